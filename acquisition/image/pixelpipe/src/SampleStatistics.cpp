/*
 * Computes mean and deviation over a whole stage, and the same plus a histogram over a rectangle
 * of it. Both paths gather integer sums first and turn to floating point only at the end. The
 * whole-stage path splits the samples between workers and merges their sums, while the region path
 * runs in one thread, because it fills a single set of counters.
 */
#include "acq/pixelpipe/SampleStatistics.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Parallel.h"
#include "acq/pixelpipe/DiPixelRepresentationTemplate.h"

namespace pixelpipe {

namespace {

// Sums of the values and of their squares, exact in integers, so that the
// result does not depend on how the samples were split between workers.
struct Sums {
    std::int64_t count = 0;
    std::int64_t sum = 0;
    // 2³² samples of 65535 give squares of about 1.8e19 in total, beyond the 9.2e18 of a 64-bit
    // integer; the plain sum stays near 2.8e14.
    __int128 squares = 0;

    void Add(std::int32_t v) {
        ++count;
        sum += v;
        // Widened before multiplying: 65535² is 4294836225, too large for 32 signed bits.
        squares += static_cast<__int128>(std::int64_t{v} * v);
    }
    void Add(const Sums& other) {
        count += other.count;
        sum += other.sum;
        squares += other.squares;
    }
    double Mean() const { return count > 0 ? static_cast<double>(sum) / static_cast<double>(count) : 0.0; }
    // Sample deviation over n − 1; a single sample deviates by nothing.
    double Deviation() const {
        // Also keeps n − 1 from becoming a zero divisor below.
        if (count < 2) return 0.0;
        // n·Σv² − (Σv)² = n·Σ(v − mean)², exactly.
        const __int128 spread = static_cast<__int128>(count) * squares - static_cast<__int128>(sum) * sum;
        // For 1, 2, 3, 4 the spread is 4·30 − 10² = 20, and 20 / (4·3) ≈ 1.67 gives a deviation of
        // about 1.29.
        const double n = static_cast<double>(count);
        return std::sqrt(static_cast<double>(spread) / (n * (n - 1)));
    }
};

// Work is not called for a stage without samples or with another code, so callers must set up a
// result that is right for that case.
template <typename Work>
void WithSamples(const DiMonoPixel& stage, Work&& work) {
    const void* samples = stage.GetSamples();
    if (samples == nullptr) return;
    switch (stage.RepresentationCode()) {
        case kUnsigned8: work(static_cast<const std::uint8_t*>(samples)); break;
        case kSigned8: work(static_cast<const std::int8_t*>(samples)); break;
        case kUnsigned16: work(static_cast<const std::uint16_t*>(samples)); break;
        case kSigned16: work(static_cast<const std::int16_t*>(samples)); break;
        default: break;
    }
}

}  // namespace

SampleStatistics ComputeSampleStatistics(const DiMonoPixel& stage) {
    SampleStatistics result;
    WithSamples(stage, [&](const auto* samples) {
        const std::size_t count = stage.GetSampleCount();
        // Sized with the same count and grain as the loop below, so that every part number has its
        // own element and workers share nothing.
        std::vector<Sums> parts(detail::PartCount(count, detail::kParallelGrain));
        detail::ParallelFor(count, detail::kParallelGrain, [&](std::size_t part, std::size_t begin, std::size_t end) {
            Sums s;
            for (std::size_t i = begin; i < end; ++i) s.Add(samples[i]);
            parts[part] = s;
        });
        Sums all;
        for (const Sums& s : parts) all.Add(s);
        result.mean = all.Mean();
        result.deviation = all.Deviation();
    });
    return result;
}

// Right and bottom are exclusive. On false the result is left untouched; this happens for a zero
// column count, missing extremes, a stage of one single value or a region without counted samples.
bool ComputeRegionStatistics(const DiMonoPixel& stage, std::uint32_t columns, std::int32_t left,
                             std::int32_t top, std::int32_t right, std::int32_t bottom,
                             RegionStatistics& result) {
    double lowValue = 0, highValue = 0;
    if (columns == 0 || stage.GetMinMax(lowValue, highValue) == 0) return false;
    const auto lo = static_cast<std::int32_t>(lowValue);
    const auto hi = static_cast<std::int32_t>(highValue);
    if (lo >= hi) return false;
    const std::int64_t rows = stage.GetSampleCount() / columns;
    // Only points inside the stage count; every counter index is checked,
    // whatever the sample type.
    const std::int64_t x0 = std::max<std::int64_t>(left, 0), x1 = std::min<std::int64_t>(right, columns);
    // With 10 columns, left −3 and right 4 visit columns 0 to 3. A reversed or outlying rectangle
    // makes the loops empty and ends at the count check.
    const std::int64_t y0 = std::max<std::int64_t>(top, 0), y1 = std::min<std::int64_t>(bottom, rows);
    std::vector<std::int32_t> counters(static_cast<std::size_t>(hi - lo) + 1, 0);
    Sums sums;
    // Started the wrong way round, so that the first counted sample sets both.
    std::int32_t lowest = hi, highest = lo;
    WithSamples(stage, [&](const auto* samples) {
        for (std::int64_t y = y0; y < y1; ++y) {
            for (std::int64_t x = x0; x < x1; ++x) {
                const std::int32_t v = samples[y * columns + x];
                // A skipped sample is left out of the sums too, so the histogram and the mean
                // describe the same samples.
                if (v < lo || v > hi) continue;
                ++counters[static_cast<std::size_t>(v - lo)];
                sums.Add(v);
                lowest = std::min(lowest, v);
                highest = std::max(highest, v);
            }
        }
    });
    if (sums.count == 0) return false;
    // Trims the counters to the values found: with lo 10, lowest 12 and highest 15, entries 2 to 5
    // are copied, and histogram[0] counts the value 12. The count check above ensures that lowest
    // does not exceed highest.
    result.histogram.assign(counters.begin() + (lowest - lo), counters.begin() + (highest - lo) + 1);
    result.lowest = lowest;
    result.highest = highest;
    result.mean = sums.Mean();
    result.deviation = sums.Deviation();
    return true;
}

}  // namespace pixelpipe
