#pragma once
// The tiny in-process server the COM tests build as libComTestServer.so:
// one class "ComTest.Widget" with IWidget and an event interface whose
// single event (dispid 1) carries the widget's new total.

#include "platform/com/Unknown.h"

namespace comtest {

using namespace platform::com;

inline constexpr CLSID CLSID_Widget = MakeGuid("6B1F7E52-3C0A-4D7E-9E2B-1A5C0D4F8E01");
inline constexpr IID IID_IWidget = MakeGuid("6B1F7E52-3C0A-4D7E-9E2B-1A5C0D4F8E02");
inline constexpr IID DIID_WidgetEvents = MakeGuid("6B1F7E52-3C0A-4D7E-9E2B-1A5C0D4F8E03");
inline constexpr DISPID kDispidTotalChanged = 1;

class IWidget : public IUnknown {
public:
    // Adds `amount` and fires TotalChanged(total).
    virtual HRESULT Add(std::int32_t amount, std::int32_t* total) = 0;

protected:
    ~IWidget() = default;
};

}  // namespace comtest

// Live widgets in the server (for reference-count tests).
extern "C" int ComTestLiveWidgets();
