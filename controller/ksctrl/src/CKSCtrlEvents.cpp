// The event bridge: every event of the controller is copied, queued for the
// thread that connected the reader, and fired to the client's sinks when
// that thread pumps the queue.

#include "CKSCtrl.h"

#include "CStringTable.h"
#include "ControllerLog.h"

namespace ksctrl {

namespace com = platform::com;

namespace {

// Texts handed to the client's sinks hold 259 characters.
constexpr std::size_t kEventTextLimit = 259;

std::string EventText(const std::string& text) {
    if (text.size() <= kEventTextLimit) return text;
    std::size_t cut = kEventTextLimit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // whole UTF-8 characters
    return text.substr(0, cut);
}

}  // namespace

void CKSCtrl::PostEvent(int kind, std::int32_t state, const std::string& text, std::int32_t percentage) {
    std::lock_guard lock(eventLock_);
    if (exit_ != Exit::Running || !window_) return;
    if (kind != kEventScan && kind != kEventNotify && kind != kEventErase) return;
    if (calibration_.Calibrating() && calibration_.Route(kind, state, text, percentage)) return;
    if (kind == kEventScan && state == SCAN_FINISHED) handshake_.Announced();
    window_->Post({static_cast<EventKind>(kind), state, kind == kEventNotify ? 0 : percentage, text});
}

void CKSCtrl::PostSecondPlate() {
    std::lock_guard lock(eventLock_);
    if (!window_) return;
    window_->Post({kEventSecondPlate, 0, 0, {}});
}

void CKSCtrl::PumpOwnMessages() {
    if (window_ && window_->OnOwnerThread()) window_->Pump(std::chrono::nanoseconds(0));
}

bool CKSCtrl::Firing() const { return exit_ == Exit::Running; }

void CKSCtrl::WindowProcedure(const QueuedEvent& event) {
    switch (event.kind) {
    case kEventScan: FireScan(event.state, event.percentage, event.text); break;
    case kEventNotify: FireNotify(event.state, event.text); break;
    case kEventErase: FireErase(event.state, event.percentage, event.text); break;
    case kEventSecondPlate:
        Prompt().Ask({GetResString(str::kCaption), GetResString(str::kSecondPlate), platform::PromptButtons::Ok,
                      platform::PromptIcon::Information});
        Scan();
        break;
    }
}

// The event lock is not held while a sink runs: a sink may call back into
// the controller (even release it), and the device event thread must be
// able to post meanwhile.
void CKSCtrl::FireScan(std::int32_t state, std::int32_t percentage, const std::string& text) {
    if (!Firing()) {
        if (state == SCAN_FINISHED) handshake_.Handled();
        return;
    }
    // The application asks for the image as soon as it hears of it: the
    // attribute block (and the raw file's final name) must be ready first.
    if (state == SCAN_FINISHED) {
        BuildAttributeBlock();
        handshake_.Handled();
    }
    const com::Variant args[] = {com::Variant(state), com::Variant(percentage), com::Variant(Bstr(EventText(text)))};
    events_.Fire(kDispidOnScan, args);
}

void CKSCtrl::FireNotify(std::int32_t status, const std::string& text) {
    if (!Firing()) return;
    const com::Variant args[] = {com::Variant(status), com::Variant(Bstr(text))};
    events_.Fire(kDispidOnNotify, args);
    Log(text, status == STATUS_ERROR);
}

void CKSCtrl::FireErase(std::int32_t state, std::int32_t percentage, const std::string& text) {
    if (!Firing()) return;
    const com::Variant args[] = {com::Variant(state), com::Variant(percentage), com::Variant(Bstr(text))};
    events_.Fire(kDispidOnErase, args);
}

}  // namespace ksctrl
