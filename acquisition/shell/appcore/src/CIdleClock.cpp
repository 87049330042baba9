/*
 * Supplies the process's idle clock: the one set through UseIdleClock, else a built-in one.
 */
#include "acq/appcore/CIdleClock.h"

#include <chrono>

namespace appcore {

namespace {

std::atomic<CIdleClock*> g_clock{nullptr};

}  // namespace

CIdleClock::CIdleClock() { lastInputMs_.store(CIdleClock::NowMs()); }

std::int64_t CIdleClock::NowMs() const {
    using namespace std::chrono;
    // Steady time never jumps, so setting the system clock does not change the measured idle time.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

CIdleClock& IdleClock() {
    static CIdleClock real;
    CIdleClock* clock = g_clock.load();
    return clock ? *clock : real;
}

void UseIdleClock(CIdleClock* clock) { g_clock.store(clock); }

}  // namespace appcore
