/*
 * Turns a few measured points into dense tone curves and applies them in two ways: directly to a
 * normalised image, or baked with a window into a table indexed by log pixel value. The curves are
 * built together on first use and kept for the rest of the program, so the spans handed out stay
 * valid. Callers pick a curve by mode first and pass it on; both consumers scale positions to the
 * curve's own length, so curves of different lengths serve the same 0..1 range.
 */
#include "Lut.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "WorkerThread.h"

namespace quillon {

namespace {

// Entries must rise strictly from 0: slopes divide by their differences, and the last one sets the
// curve's length.
struct CurvePoint {
    int entry;
    int value;
};

// Measured tone curves, known at these entries; the curves between them are
// monotone cubic interpolations (they never decrease, as a display curve must).
constexpr std::array<CurvePoint, 11> kHighContrast = {{{0, 0}, {300, 103}, {601, 237}, {901, 407},
    {1201, 625}, {1502, 909}, {1802, 1271}, {2102, 1737}, {2402, 2334}, {2703, 3106}, {3003, 4094}}};
constexpr std::array<CurvePoint, 11> kLatitude = {{{0, 0}, {206, 83}, {412, 216}, {618, 462}, {824, 873},
    {1030, 1449}, {1236, 2082}, {1442, 2672}, {1648, 3205}, {1854, 3690}, {2060, 4094}}};
constexpr std::array<CurvePoint, 11> kContrast = {{{0, 0}, {256, 83}, {511, 211}, {767, 393}, {1023, 687},
    {1278, 1083}, {1534, 1552}, {1790, 2083}, {2046, 2679}, {2301, 3391}, {2557, 4095}}};

constexpr int kTopCode = 4095;

// Fritsch-Carlson tangents keep a cubic Hermite interpolation monotone.
std::vector<std::int16_t> MonotoneCurve(const std::array<CurvePoint, 11>& points) {
    const std::size_t k = points.size();
    std::vector<double> slope(k - 1), tangent(k);
    for (std::size_t i = 0; i + 1 < k; ++i)
        slope[i] = static_cast<double>(points[i + 1].value - points[i].value) /
                   (points[i + 1].entry - points[i].entry);
    tangent[0] = slope[0];
    tangent[k - 1] = slope[k - 2];
    // An inner tangent is a weighted harmonic mean of its two neighbouring slopes, which stays
    // near the smaller one. In kHighContrast at entry 300, slopes 0.343 and 0.445 give about
    // 0.388.
    for (std::size_t i = 1; i + 1 < k; ++i) {
        // A flat stretch or a turn gets a level tangent, which also keeps a zero slope out of the
        // division below.
        if (slope[i - 1] * slope[i] <= 0.0) {
            tangent[i] = 0.0;
            continue;
        }
        double h0 = points[i].entry - points[i - 1].entry;
        double h1 = points[i + 1].entry - points[i].entry;
        tangent[i] = 3.0 * (h0 + h1) / ((2.0 * h1 + h0) / slope[i - 1] + (h1 + 2.0 * h0) / slope[i]);
    }
    std::vector<std::int16_t> curve(static_cast<std::size_t>(points.back().entry) + 1);
    for (std::size_t i = 0; i + 1 < k; ++i) {
        const double x0 = points[i].entry, x1 = points[i + 1].entry, h = x1 - x0;
        // Both ends are included, so an inner point is written twice, with the same measured value
        // each time.
        for (int x = points[i].entry; x <= points[i + 1].entry; ++x) {
            double t = (x - x0) / h;
            double t2 = t * t, t3 = t2 * t;
            double y = (2 * t3 - 3 * t2 + 1) * points[i].value + (t3 - 2 * t2 + t) * h * tangent[i] +
                       (-2 * t3 + 3 * t2) * points[i + 1].value + (t3 - t2) * h * tangent[i + 1];
            curve[x] = static_cast<std::int16_t>(std::lround(std::clamp(y, 0.0, double(kTopCode))));
        }
    }
    // A running maximum removes any dip left by floating-point error or rounding.
    for (std::size_t x = 1; x < curve.size(); ++x) curve[x] = std::max(curve[x], curve[x - 1]);
    return curve;
}

std::vector<std::int16_t> LinearCurve() {
    std::vector<std::int16_t> curve(kTopCode + 1);
    for (int i = 0; i <= kTopCode; ++i) curve[i] = static_cast<std::int16_t>(i);
    return curve;
}

const std::array<std::vector<std::int16_t>, 4>& Curves() {
    // The position here is the LUT mode, so the order must match the names in ToneCurveName and
    // the range in IsKnownLutMode.
    static const std::array<std::vector<std::int16_t>, 4> curves = {
        LinearCurve(), MonotoneCurve(kHighContrast), MonotoneCurve(kLatitude), MonotoneCurve(kContrast)};
    return curves;
}

}  // namespace

bool IsKnownLutMode(int lutMode) { return lutMode >= 0 && lutMode <= 3; }

std::span<const std::int16_t> ToneCurve(int lutMode) {
    if (!IsKnownLutMode(lutMode)) return {};
    return Curves()[static_cast<std::size_t>(lutMode)];
}

const char* ToneCurveName(int lutMode) {
    static const char* const names[] = {"Linear", "High contrast", "Latitude", "Contrast"};
    return IsKnownLutMode(lutMode) ? names[lutMode] : "";
}

void ApplyToneCurve(float* image, std::int64_t count, std::span<const std::int16_t> curve, int processorCount) {
    // The curve must not be empty, since even the darkest sample reads entry 0.
    const double top = static_cast<double>(curve.size()) - 1.0;
    const auto last = static_cast<std::int64_t>(curve.size()) - 1;
    ParallelRanges(processorCount, count >= (1 << 16), count, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t i = begin; i < end; ++i) {
            // With the 3004 entries of kHighContrast, a sample of 0.5 gives trunc(1501.5 + 0.5) =
            // 1502, which holds 909.
            double index = std::trunc(static_cast<double>(image[i]) * top + 0.5);
            // Negative samples and NaN fail the comparison and take entry 0; samples above 1 take
            // the last entry.
            std::int64_t k = index > 0.0 ? std::min(static_cast<std::int64_t>(index), last) : 0;
            image[i] = static_cast<float>(curve[static_cast<std::size_t>(k)]);
        }
        return 0;
    });
}

void BuildVoiLut(float window, float level, std::span<const std::int16_t> curve, std::int16_t* lut) {
    constexpr double kPixelUnitsPerDecade = 1250.0;
    const float low = static_cast<float>(static_cast<double>(level) - static_cast<double>(window) / 2.0);
    const float high = static_cast<float>(static_cast<double>(level) + static_cast<double>(window) / 2.0);
    // Same rounding to whole pixel units as in FindWindow. Window 2 and level 2 give ends 1 and 3,
    // so p0 = 1250 and p1 = 3750.
    const double p0 = std::trunc(low * kPixelUnitsPerDecade + 0.5);
    const double p1 = std::trunc(high * kPixelUnitsPerDecade + 0.5);
    const auto last = static_cast<std::int64_t>(curve.size()) - 1;
    for (int x = 0; x <= kTopCode; ++x) {
        // Tested first, so that entries below p0 are 0 even when the ends cross.
        if (x < p0) {
            lut[x] = 0;
        } else if (x > p1 || p1 <= p0) {
            // With the ends met or crossed there is no ramp: a step at p0.
            lut[x] = kTopCode;
        } else {
            // Continuing that window with the linear curve, x = 2500 gives f = 2047.5, halfway
            // between 2047 and 2048, and the entry rounds to 2048.
            const float f = static_cast<float>((x - p0) / (p1 - p0) * static_cast<double>(last));
            const auto k = std::max<std::int64_t>(static_cast<std::int64_t>(std::trunc(f)), 0);
            // At x = p1, k is already the last entry, so the neighbour is held there instead of
            // reading past the end.
            const auto k1 = std::min<std::int64_t>(k + 1, last);
            const double tk = curve[static_cast<std::size_t>(std::min(k, last))];
            const double tk1 = curve[static_cast<std::size_t>(k1)];
            lut[x] = static_cast<std::int16_t>(std::trunc(tk + (f - static_cast<double>(k)) * (tk1 - tk) + 0.5));
        }
    }
}

}  // namespace quillon
