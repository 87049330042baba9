#include "CPlateHandshake.h"

namespace ksctrl {

void CPlateHandshake::SetRunning(bool running) {
    {
        std::lock_guard lock(mutex_);
        running_ = running;
        // Whatever was queued before a disconnection is never waited for again.
        if (!running) SkipOutstanding();
    }
    changed_.notify_all();
}

bool CPlateHandshake::Running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

void CPlateHandshake::Announced() {
    std::lock_guard lock(mutex_);
    ++announced_;
}

void CPlateHandshake::Handled() {
    {
        std::lock_guard lock(mutex_);
        if (skipped_ > 0) --skipped_;
        else if (handled_ < announced_) ++handled_;
    }
    changed_.notify_all();
}

CPlateHandshake::Outcome CPlateHandshake::WaitHandled(std::chrono::nanoseconds limit) {
    std::unique_lock lock(mutex_);
    const bool done = changed_.wait_for(lock, limit, [this] { return !running_ || handled_ >= announced_; });
    if (!running_) return Outcome::Ended;
    if (done) return Outcome::Built;
    SkipOutstanding();
    return Outcome::TimedOut;
}

// The images announced so far are taken as handled; their hand-overs, when
// they still come, count for nothing (not for a later image).
void CPlateHandshake::SkipOutstanding() {
    skipped_ += announced_ - handled_;
    handled_ = announced_;
}

bool CPlateHandshake::Pause(std::chrono::nanoseconds duration) {
    std::unique_lock lock(mutex_);
    return !changed_.wait_for(lock, duration, [this] { return !running_; });
}

}  // namespace ksctrl
