#pragma once
// Repeated failed logins are slowed down: after n failures in a row the next
// attempt waits 2^(n-1) seconds (1, 2, 4, ... at most 30). A success starts
// the count again. Guessing passwords at the station becomes slow without
// locking out an operator who mistyped.

#include <cstdint>

namespace appcore {

class CLoginThrottle {
public:
    static constexpr std::int64_t kFirstDelayMs = 1000;
    static constexpr std::int64_t kMaximumDelayMs = 30000;

    void RecordFailure() { ++failures_; }
    void RecordSuccess() { failures_ = 0; }
    int Failures() const { return failures_; }
    // How long the next attempt must wait.
    std::int64_t DelayMs() const;

private:
    int failures_ = 0;
};

}  // namespace appcore
