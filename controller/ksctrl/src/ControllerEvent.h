#pragma once
// A small auto- or manual-reset event for the controller's threads (the
// plate-done handshake with the image-processing thread).

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ksctrl {

class ControllerEvent {
public:
    enum class Mode { AutoReset, ManualReset };
    explicit ControllerEvent(Mode mode) : mode_(mode) {}

    void Set() {
        {
            std::lock_guard lock(mutex_);
            signalled_ = true;
        }
        cv_.notify_all();
    }
    void Reset() {
        std::lock_guard lock(mutex_);
        signalled_ = false;
    }
    bool IsSet() const {
        std::lock_guard lock(mutex_);
        return signalled_;
    }
    // True when signalled within `timeout`; an auto-reset event is consumed.
    bool WaitFor(std::chrono::nanoseconds timeout) {
        std::unique_lock lock(mutex_);
        if (!cv_.wait_for(lock, timeout, [this] { return signalled_; })) return false;
        if (mode_ == Mode::AutoReset) signalled_ = false;
        return true;
    }

private:
    const Mode mode_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_ = false;
};

}  // namespace ksctrl
