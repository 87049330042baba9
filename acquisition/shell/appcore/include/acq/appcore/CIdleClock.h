#pragma once
// The application's own idle time: the moment of the operator's last input
// to this program (recorded by the GUI's event filter) and of the program's
// long work that must count as activity (cComm::RecordActivity). Automatic
// logout and automatic deletion measure idle time with it; nothing here
// touches the desktop's own idle time or its screen lock.

#include <atomic>
#include <cstdint>

namespace appcore {

class CIdleClock {
public:
    CIdleClock();
    virtual ~CIdleClock() = default;

    // Milliseconds on a steady clock (tests override it).
    virtual std::int64_t NowMs() const;

    void RecordInput() { lastInputMs_.store(NowMs()); }
    std::int64_t LastInputMs() const { return lastInputMs_.load(); }
    // Whole seconds since the last input.
    std::int64_t IdleSeconds() const { return (NowMs() - LastInputMs()) / 1000; }

protected:
    // For clocks whose NowMs() is not usable while the base is being built.
    void Reset(std::int64_t nowMs) { lastInputMs_.store(nowMs); }

private:
    std::atomic<std::int64_t> lastInputMs_{0};
};

// The process's clock; tests may replace it (the caller keeps it alive until
// it puts nullptr back).
CIdleClock& IdleClock();
void UseIdleClock(CIdleClock* clock);

}  // namespace appcore
