#pragma once
// The stand-in of the controller's hidden message window: a message queue
// bound to the thread that creates it. Any thread posts; only that thread
// dispatches (PumpMessages), so the client's event sink is always called on
// it. An eventfd is readable while messages wait, for hosts that watch
// descriptors (a Qt event loop).

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <string>
#include <thread>

namespace ksctrl {

// Private messages of the window (WM_USER + 101 … 104).
inline constexpr int kMsgScan = 1125;         // wParam: state << 16 | percentage; text
inline constexpr int kMsgNotify = 1126;       // wParam: status; text
inline constexpr int kMsgErase = 1127;        // wParam: state << 16 | percentage; text
inline constexpr int kMsgSecondPlate = 1128;  // no parameters

struct WindowMessage {
    int id = 0;
    std::uintptr_t wParam = 0;
    std::unique_ptr<std::string> text;  // the heap copy made by the poster
};

class CMesgWindow {
public:
    using Procedure = std::function<void(const WindowMessage&)>;
    // Bound to the calling thread.
    explicit CMesgWindow(Procedure procedure);
    ~CMesgWindow();
    CMesgWindow(const CMesgWindow&) = delete;
    CMesgWindow& operator=(const CMesgWindow&) = delete;

    void Post(WindowMessage message);
    bool OnOwnerThread() const { return std::this_thread::get_id() == owner_; }
    // Dispatches every waiting message (and those posted meanwhile), first
    // waiting up to `wait` for one. Call on the owner thread only.
    int Pump(std::chrono::nanoseconds wait);
    int WakeDescriptor() const { return wakeFd_; }

private:
    bool PopOne(WindowMessage& message);
    const std::thread::id owner_;
    const Procedure procedure_;
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<WindowMessage> queue_;
    int wakeFd_ = -1;
};

}  // namespace ksctrl
