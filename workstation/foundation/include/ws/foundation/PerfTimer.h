/*
 * Measures the seconds since construction or the latest Start. Reading neither stops nor resets
 * the timer, so successive readings grow from the same starting point, unaffected by wall-clock
 * changes.
 */
#pragma once
// Elapsed time on the monotonic clock.

#include <chrono>

namespace ws {

class PerfTimer {
public:
    PerfTimer() { Start(); }
    void Start() {
        start_ = std::chrono::steady_clock::now();
        valid_ = true;
    }
    bool IsValid() const { return valid_; }
    double GetElapsedSeconds() const {
        if (!valid_) return 0.0;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    bool valid_ = false;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace ws
