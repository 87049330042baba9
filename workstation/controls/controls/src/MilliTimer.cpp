/*
 * Measures a span in whole milliseconds, cutting off the fraction, and answers 0 while it is not
 * running.
 */
#include "ws/controls/MilliTimer.h"

namespace ws {

long MilliTimer::Between(Clock::time_point from, Clock::time_point to) const {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

void MilliTimer::Start() {
    // A second Start keeps the first start time, so the span goes on growing until Stop.
    if (running_) return;
    running_ = true;
    elapsed_ = 0;
    start_ = Clock::now();
}

long MilliTimer::Stop() {
    if (!running_) return 0;
    stop_ = Clock::now();
    running_ = false;
    elapsed_ = Between(start_, stop_);
    return elapsed_;
}

long MilliTimer::Elapsed() {
    if (!running_) return 0;
    elapsed_ = Between(start_, Clock::now());
    return elapsed_;
}

}  // namespace ws
