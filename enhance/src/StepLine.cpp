#include "StepLine.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>

#include "WorkerThread.h"

namespace quillon {

namespace {

// Non-NaN floats in increasing order as unsigned keys, −0 just below +0.
constexpr std::uint32_t KeyOf(float v) {
    const auto u = std::bit_cast<std::uint32_t>(v);
    return (u >> 31) != 0 ? ~u : (u | 0x80000000u);
}
constexpr float FloatOf(std::uint32_t key) {
    return std::bit_cast<float>((key >> 31) != 0 ? (key & 0x7fffffffu) : ~key);
}
constexpr std::int64_t kLowestKey = KeyOf(-std::numeric_limits<float>::infinity());
constexpr std::int64_t kHighestKey = KeyOf(std::numeric_limits<float>::infinity());

// The largest key whose float passes `below` (true up to some key, false
// above it), searched from `start` by doubling steps, then halving;
// kLowestKey − 1 when no key passes.
template <class Below>
std::int64_t LastKeyWhere(const Below& below, std::int64_t start) {
    std::int64_t lo, hi;  // below(lo) holds or lo = kLowestKey − 1; below(hi) fails or hi = kHighestKey + 1
    if (below(start)) {
        lo = start;
        hi = kHighestKey + 1;
        for (std::int64_t step = 1; lo < kHighestKey; step *= 2) {
            const std::int64_t next = std::min(lo + step, kHighestKey);
            if (!below(next)) {
                hi = next;
                break;
            }
            lo = next;
        }
    } else {
        hi = start;
        lo = kLowestKey - 1;
        for (std::int64_t step = 1; hi > kLowestKey; step *= 2) {
            const std::int64_t next = std::max(hi - step, kLowestKey);
            if (below(next)) {
                lo = next;
                break;
            }
            hi = next;
        }
    }
    while (hi - lo > 1) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (below(mid))
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

// Whether steps first .. end − 1 of `exact` hold on the line (see the header).
bool StepsHold(const StepFunction& exact, float slope, float intercept, float margin, std::int32_t first,
               std::int32_t end, const std::atomic<bool>& failed) {
    const auto at = [](std::int64_t key) { return FloatOf(static_cast<std::uint32_t>(key)); };
    // The line as the vector forms take it: one rounding of v · slope + intercept.
    const auto x = [&](std::int64_t key) { return static_cast<double>(std::fmaf(at(key), slope, intercept)); };
    const auto keyNear = [&](double target) {
        const double v = (target - static_cast<double>(intercept)) / static_cast<double>(slope);
        const double limit = std::numeric_limits<float>::max();
        return static_cast<std::int64_t>(KeyOf(static_cast<float>(std::clamp(v, -limit, limit))));
    };
    for (std::int32_t j = first; j < end; ++j) {
        if ((j & 63) == 0 && failed.load(std::memory_order_relaxed)) return false;
        const double low = static_cast<double>(j) - static_cast<double>(margin);
        const std::int64_t below = LastKeyWhere([&](std::int64_t k) { return x(k) <= low; }, keyNear(low));
        if (below >= kLowestKey && exact(at(below)) >= j) return false;
        const double high = static_cast<double>(j) + static_cast<double>(margin);
        const std::int64_t above = LastKeyWhere([&](std::int64_t k) { return x(k) < high; }, keyNear(high)) + 1;
        if (above <= kHighestKey && exact(at(above)) < j) return false;
    }
    return true;
}

}  // namespace

StepLine FitStepLine(const StepFunction& exact, double slope, double intercept, std::int32_t top, int processors) {
    StepLine line;
    const float a = static_cast<float>(slope), b = static_cast<float>(intercept);
    if (!(top >= 1 && top <= kLargestStepLineTop) || !(a > 0.0f) || !std::isfinite(a) || !std::isfinite(b))
        return line;
    if (exact(std::numeric_limits<float>::quiet_NaN()) != 0) return line;  // the vector forms give NaN 0
    // A margin takes 2·margin of the samples to the exact way; the smallest
    // that holds is kept.
    for (float margin : {0x1p-9f, 0x1p-7f, 0x1p-5f}) {
        std::atomic<bool> failed{false};
        ParallelRanges(processors, processors > 1, top, [&](std::int64_t begin, std::int64_t end) {
            const auto first = static_cast<std::int32_t>(begin + 1), end1 = static_cast<std::int32_t>(end + 1);
            if (!StepsHold(exact, a, b, margin, first, end1, failed)) failed.store(true, std::memory_order_relaxed);
            return 0;
        });
        if (!failed.load()) {
            line = StepLine{a, b, margin, top, true};
            break;
        }
    }
    return line;
}

}  // namespace quillon
