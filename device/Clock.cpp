/*
 * Provides a clock that runs speedUp_ times as fast as real time: NowMs multiplies the elapsed
 * real time, while the sleeping and waiting calls divide their milliseconds through Real.
 */
#include "vanto/Clock.h"

#include <thread>

namespace vanto {

// A factor of zero or less becomes 1, which keeps the division in Real valid.
ScaledClock::ScaledClock(double speedUp)
    : speedUp_(speedUp > 0 ? speedUp : 1.0), start_(std::chrono::steady_clock::now()) {}

std::int64_t ScaledClock::NowMs() const {
    const auto real = std::chrono::steady_clock::now() - start_;
    const double ms = std::chrono::duration<double, std::milli>(real).count() * speedUp_;
    return static_cast<std::int64_t>(ms);
}

std::chrono::nanoseconds ScaledClock::Real(std::int64_t ms) const {
    // Example: 500 ms at factor 10 is 500 * 1e6 / 10 = 50,000,000 ns, or 50 real ms.
    return std::chrono::nanoseconds(static_cast<std::int64_t>(static_cast<double>(ms) * 1e6 / speedUp_));
}

void ScaledClock::SleepMs(std::int64_t ms) {
    if (ms > 0) std::this_thread::sleep_for(Real(ms));
}

bool ScaledClock::WaitMs(Event& event, std::int64_t ms) { return event.WaitFor(Real(ms > 0 ? ms : 0)); }

}  // namespace vanto
