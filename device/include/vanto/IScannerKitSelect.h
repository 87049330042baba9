#pragma once
// A private, in-process interface of the Scanner for test rigs and the desk
// demo: before Open it may be given another USB kit (the emulated reader)
// and another clock (a faster one for tests). Nothing outside the process
// can reach it. Both objects must outlive the Scanner. Calls while the
// reader is connected return E_ACCESSDENIED.

#include "platform/com/Unknown.h"
#include "platform/usb/UsbKit.h"
#include "vanto/Clock.h"

namespace vanto {

inline constexpr platform::com::IID IID_IScannerKitSelect =
    platform::com::MakeGuid("5D0B6E1C-7A43-4F5E-8C21-3B9A0E7D4F16");

class IScannerKitSelect : public platform::com::IUnknown {
public:
    // nullptr returns to the libusb kit.
    virtual platform::com::HRESULT UseKit(platform::usb::IUsbKit* kit) = 0;
    // nullptr returns to real time.
    virtual platform::com::HRESULT UseClock(IClock* clock) = 0;

protected:
    ~IScannerKitSelect() = default;
};

}  // namespace vanto
