#pragma once
// The stand-in of the controller's hidden message window: a queue of the
// controller's events bound to the thread that creates it. Any thread posts;
// only that thread dispatches (PumpMessages), so the client's event sink is
// always called on it. An eventfd is readable while events wait, for hosts
// that watch descriptors (a Qt event loop).

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <condition_variable>
#include <string>
#include <thread>

namespace ksctrl {

// What the controller queues for its client's thread.
enum EventKind : int {
    kEventScan = 1,         // OnScan: state, percentage, text
    kEventNotify = 2,       // OnNotify: state is the status, text
    kEventErase = 3,        // OnErase: state, percentage, text
    kEventSecondPlate = 4,  // the second plate of a two-plate scan is due
};

struct QueuedEvent {
    EventKind kind = kEventScan;
    std::int32_t state = 0;
    std::int32_t percentage = 0;
    std::string text;
};

class CMesgWindow {
public:
    using Procedure = std::function<void(const QueuedEvent&)>;
    // Bound to the calling thread.
    explicit CMesgWindow(Procedure procedure);
    ~CMesgWindow();
    CMesgWindow(const CMesgWindow&) = delete;
    CMesgWindow& operator=(const CMesgWindow&) = delete;

    void Post(QueuedEvent event);
    bool OnOwnerThread() const { return std::this_thread::get_id() == owner_; }
    // Dispatches every waiting message (and those posted meanwhile), first
    // waiting up to `wait` for one. Call on the owner thread only.
    int Pump(std::chrono::nanoseconds wait);
    int WakeDescriptor() const { return wakeFd_; }

private:
    bool PopOne(QueuedEvent& event);
    const std::thread::id owner_;
    const Procedure procedure_;
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<QueuedEvent> queue_;
    int wakeFd_ = -1;
};

}  // namespace ksctrl
