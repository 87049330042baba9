/*
 * Keeps a flag under a mutex beside a condition variable, so a Set made before the wait is not
 * lost. Several Sets before a wait count as one.
 */
#include "platform/Event.h"

namespace platform {

void Event::Set() {
    {
        std::lock_guard lock(mutex_);
        signalled_ = true;
    }
    // All waiters wake, but in auto-reset mode the first to retake the lock clears the flag and
    // the others sleep on.
    cv_.notify_all();
}

void Event::Reset() {
    std::lock_guard lock(mutex_);
    signalled_ = false;
}

bool Event::IsSet() const {
    std::lock_guard lock(mutex_);
    return signalled_;
}

bool Event::WaitFor(std::chrono::nanoseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, timeout, [this] { return signalled_; })) return false;
    if (mode_ == Mode::AutoReset) signalled_ = false;
    return true;
}

void Event::Wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return signalled_; });
    if (mode_ == Mode::AutoReset) signalled_ = false;
}

}  // namespace platform
