#pragma once
// The one clock behind every time-out and wait of the device server (attach
// wait, settle time, poll cycles, state time-outs). ScaledClock(1) is real
// time; tests and the desk demo hand the control a faster one
// (IScannerKitSelect::UseClock), so nothing ever sleeps through a real
// 30-second time-out.

#include "platform/Event.h"

#include <chrono>
#include <cstdint>
#include <thread>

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
    explicit ScaledClock(double speedUp = 1.0)
        : speedUp_(speedUp > 0 ? speedUp : 1.0), start_(std::chrono::steady_clock::now()) {}

    std::int64_t NowMs() const override {
        const auto real = std::chrono::steady_clock::now() - start_;
        return static_cast<std::int64_t>(std::chrono::duration<double, std::milli>(real).count() * speedUp_);
    }
    void SleepMs(std::int64_t ms) override {
        if (ms > 0) std::this_thread::sleep_for(Real(ms));
    }
    bool WaitMs(Event& event, std::int64_t ms) override { return event.WaitFor(Real(ms > 0 ? ms : 0)); }

private:
    std::chrono::nanoseconds Real(std::int64_t ms) const {
        return std::chrono::nanoseconds(static_cast<std::int64_t>(static_cast<double>(ms) * 1e6 / speedUp_));
    }
    const double speedUp_;
    const std::chrono::steady_clock::time_point start_;
};

}  // namespace vanto
