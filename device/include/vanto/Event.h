#pragma once
// A small auto- or manual-reset event: the device server's threads signal
// each other with it (attach, close-done, stop, thread ended).

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vanto {

class Event {
public:
    enum class Mode { AutoReset, ManualReset };
    explicit Event(Mode mode) : mode_(mode) {}

    void Set();
    void Reset();
    bool IsSet() const;
    // True when the event was signalled within `timeout`; an auto-reset
    // event is consumed by the waiter that sees it.
    bool WaitFor(std::chrono::nanoseconds timeout);
    void Wait();

private:
    const Mode mode_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_ = false;
};

}  // namespace vanto
