#pragma once
// The controller's sink on the device server's _IScannerEvents: a dispatch
// object whose Invoke turns dispids 1 to 7 into the reader session's
// handlers. It runs on the device server's event thread. Detach (before the
// controller goes away) waits for a running handler and makes later events
// fall through; an image block that reaches a detached sink is released.

#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

#include <atomic>
#include <mutex>

namespace ksctrl {

class CReaderSession;

class CVantoEvent final : public platform::com::IDispatch {
public:
    CVantoEvent() = default;
    CVantoEvent(const CVantoEvent&) = delete;
    CVantoEvent& operator=(const CVantoEvent&) = delete;

    // The session learns its events from now on (SetOwner at each connection).
    void Attach(CReaderSession& session);
    void Detach();

    platform::com::HRESULT QueryInterface(const platform::com::IID& iid, void** object) override;
    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override;
    platform::com::HRESULT Invoke(platform::com::DISPID dispid, std::span<const platform::com::Variant> args,
                                  platform::com::Variant* result) override;

private:
    ~CVantoEvent() = default;
    std::atomic<std::uint32_t> refs_{1};
    std::mutex handlerMutex_;  // held while a handler runs; guards session_
    CReaderSession* session_ = nullptr;
};

}  // namespace ksctrl
