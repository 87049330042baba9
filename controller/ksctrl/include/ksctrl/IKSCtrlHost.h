#pragma once
// The controller's in-process hosting interface (QueryInterface on the
// KSCtrl object; nothing outside the process can reach it):
//
// - Pumping. The controller's events are queued for the thread that called
//   ConnectToReader first (the stand-in of its hidden message window). A
//   plain thread calls PumpMessages in its loop; a Qt thread watches
//   get_WakeDescriptor with a QSocketNotifier and calls PumpMessages(0)
//   when it becomes readable. Events are fired only inside these calls (and
//   inside DisconnectFromReader, which pumps what is waiting).
// - The prompt form for the controller's message boxes (the application
//   hands in its GUI form; the default answers silently).
// - For test rigs and the desk demo: the clock behind every wait, the folder
//   that stands for the module folder (settings file, working folders,
//   language files), and the device control.

#include "ksctrl/IKSCtrl.h"

#include <chrono>
#include <cstdint>

namespace platform {
class IPrompt;
}
namespace vanto {
class IScanner;
}

namespace ksctrl {

inline constexpr platform::com::IID IID_IKSCtrlHost = platform::com::MakeGuid("3F0B9C2E-61D4-4A7B-9E35-C8A1D2F07B54");
// Pumping on a thread other than the queue's.
inline constexpr HRESULT RPC_E_WRONG_THREAD = static_cast<HRESULT>(0x8001010E);

// The clock behind the controller's sleeps and time-outs. Real time unless a
// host sets a faster one (tests never sleep through real time-outs).
class IControllerClock {
public:
    virtual ~IControllerClock() = default;
    // The real duration of `ms` controller milliseconds.
    virtual std::chrono::nanoseconds Real(std::int64_t ms) const = 0;
};

class IKSCtrlHost : public platform::com::IUnknown {
public:
    using L = std::int32_t;
    // Fires every event waiting for the calling thread, first waiting up to
    // `timeoutMs` for one to arrive. `dispatched` (may be null) gets how
    // many were handled. S_FALSE when none; RPC_E_WRONG_THREAD off the
    // queue's thread; S_FALSE before the first ConnectToReader.
    virtual HRESULT PumpMessages(L timeoutMs, L* dispatched) = 0;
    // A descriptor that is readable while events wait; -1 before the first
    // ConnectToReader. The controller owns it.
    virtual HRESULT get_WakeDescriptor(L* descriptor) = 0;
    // nullptr returns to the silent form. The form must outlive the object.
    virtual HRESULT UsePrompt(platform::IPrompt* prompt) = 0;
    // nullptr returns to real time. The clock must outlive the object.
    virtual HRESULT UseClock(IControllerClock* clock) = 0;
    // Stands for the module folder from the next ConnectToReader on, and
    // reloads the language texts from it. E_ACCESSDENIED while connected.
    virtual HRESULT UseModuleFolder(const Bstr& folder) = 0;
    // The device control (a new reference), or S_FALSE and null without one.
    virtual HRESULT GetDevice(vanto::IScanner** device) = 0;
    // Replaces the device control (its events are advised to the
    // controller's sink). E_ACCESSDENIED while connected.
    virtual HRESULT UseDevice(vanto::IScanner* device) = 0;

protected:
    ~IKSCtrlHost() = default;
};

}  // namespace ksctrl
