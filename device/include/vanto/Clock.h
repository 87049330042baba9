#pragma once
// The one clock behind every time-out and wait of the device server (attach
// wait, settle time, poll cycles, state time-outs). ScaledClock(1) is real
// time; tests and the desk demo run the same code faster with a larger
// factor, so nothing ever sleeps through a real 30-second time-out.

#include "platform/Event.h"

#include <chrono>
#include <cstdint>

namespace vanto {

using Event = platform::Event;

class IClock {
public:
    virtual ~IClock() = default;
    // Milliseconds since an arbitrary start, never going back.
    virtual std::int64_t NowMs() const = 0;
    virtual void SleepMs(std::int64_t ms) = 0;
    // True when `event` was signalled within `ms`.
    virtual bool WaitMs(Event& event, std::int64_t ms) = 0;
};

class ScaledClock final : public IClock {
public:
    // `speedUp` 1 is real time; 100 makes a 30000 ms time-out last 0.3 s.
    explicit ScaledClock(double speedUp = 1.0);
    std::int64_t NowMs() const override;
    void SleepMs(std::int64_t ms) override;
    bool WaitMs(Event& event, std::int64_t ms) override;

private:
    std::chrono::nanoseconds Real(std::int64_t ms) const;
    const double speedUp_;
    const std::chrono::steady_clock::time_point start_;
};

}  // namespace vanto
