#pragma once
// A small auto- or manual-reset event, the stand-in of the Win32 event the
// device server's and the controller's threads signal each other with.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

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

}  // namespace platform
