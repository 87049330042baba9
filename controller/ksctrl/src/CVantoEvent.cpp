/*
 * Turns numbered events into calls on the attached reader session. Invoke holds handlerMutex_ for
 * the whole handler call, so session_ cannot be cleared under a running handler. Image events are
 * handled before the check for a session, because their memory block needs an owner even when
 * nobody listens.
 */
#include "CVantoEvent.h"

#include "CImageSlot.h"
#include "CReaderSession.h"

#include "ksctrl/IKSCtrl.h"
#include "vanto/IScanner.h"

namespace ksctrl {

namespace com = platform::com;

void CVantoEvent::Attach(CReaderSession& session) {
    std::lock_guard lock(handlerMutex_);
    session_ = &session;
}

// Must not be called from inside a handler: Invoke already holds this non-recursive mutex on that
// thread.
void CVantoEvent::Detach() {
    std::lock_guard lock(handlerMutex_);
    session_ = nullptr;
}

com::HRESULT CVantoEvent::QueryInterface(const com::IID& iid, void** object) {
    if (!object) return com::E_POINTER;
    *object = nullptr;
    if (iid != com::IID_IUnknown && iid != com::IID_IDispatch && iid != vanto::DIID__IScannerEvents &&
        iid != IID_IVantoEvent)
        return com::E_NOINTERFACE;
    *object = static_cast<com::IDispatch*>(this);
    // This reference belongs to the caller; the count of 1 from construction belongs to the
    // creator.
    AddRef();
    return com::S_OK;
}

std::uint32_t CVantoEvent::Release() {
    // The result of the atomic decrement is kept in a local, because refs_ is gone after the
    // delete.
    const std::uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
}

com::HRESULT CVantoEvent::Invoke(com::DISPID dispid, std::span<const com::Variant> args, com::Variant* result) {
    if (result) *result = com::Variant(std::int32_t{0});
    if (args.size() != 1) return com::DISP_E_BADINDEX;
    std::lock_guard lock(handlerMutex_);
    if (dispid == vanto::kDispidImageBuffer) {
        const auto* address = args[0].If<std::int64_t>();
        // The block's address travels as a 64-bit integer; an argument of another type becomes a
        // null block.
        auto* block = address ? reinterpret_cast<vanto::ImageBlock*>(static_cast<std::intptr_t>(*address)) : nullptr;
        if (session_) session_->OnImageBuffer(block);
        else ReleaseImageBlock(block);  // nobody will process it
        return com::S_OK;
    }
    // With no session even an unknown dispid succeeds; DISP_E_MEMBERNOTFOUND is returned only
    // while one is attached.
    if (!session_) return com::S_OK;
    if (dispid == vanto::kDispidImageFile) return com::S_OK;  // images come as memory blocks only
    const auto* value = args[0].If<std::int32_t>();
    if (!value) return com::DISP_E_BADINDEX;
    switch (dispid) {
    case vanto::kDispidError: session_->OnError(*value); break;
    case vanto::kDispidStateChange: session_->OnStateChange(*value); break;
    case vanto::kDispidCarouselType: session_->OnCarouselType(*value); break;
    case vanto::kDispidScanProgress: session_->OnScanProgress(*value); break;
    case vanto::kDispidEraseProgress: session_->OnEraseProgress(*value); break;
    default: return com::DISP_E_MEMBERNOTFOUND;
    }
    return com::S_OK;
}

}  // namespace ksctrl
