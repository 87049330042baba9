#pragma once
// A millisecond stopwatch: the auto-repeat button times its steps with it.

#include <chrono>

namespace ws {

class MilliTimer {
public:
    // Nothing while running; otherwise the elapsed time restarts from 0.
    void Start();
    // When running: stops and returns the milliseconds since Start; else 0.
    long Stop();
    // When running: the milliseconds since Start (also kept); else 0.
    long Elapsed();
    bool Running() const { return running_; }

private:
    using Clock = std::chrono::steady_clock;
    long Between(Clock::time_point from, Clock::time_point to) const;

    bool running_ = false;
    long elapsed_ = 0;
    Clock::time_point start_{};
    Clock::time_point stop_{};
};

}  // namespace ws
