/*
 * Derives the numbers that JPEG-LS coding works with from the sample range, NEAR and optional
 * presets, and builds the gradient lookup table from them. MakeParameters must succeed before
 * Build, which relies on ascending thresholds and sizes the table by maxValue.
 */
#include "JpegLSCoding.h"

#include <algorithm>

namespace ws::jls {

namespace {

// Basic thresholds of T.87 C.2.4.1.1.
constexpr int kBasicT1 = 3, kBasicT2 = 7, kBasicT3 = 21;

// CLAMP of T.87 C.2.4.1.1: j when i is above maxValue or below j.
int ClampThreshold(int i, int j, int maxValue) { return (i > maxValue || i < j) ? j : i; }

// Rounds up: 256 gives 8, 257 gives 9.
int BitsFor(int value) {  // ceil(log2(value))
    int bits = 0;
    while ((1 << bits) < value) ++bits;
    return bits;
}

void DefaultThresholds(int maxValue, int near, int& t1, int& t2, int& t3) {
    // For 12-bit samples and NEAR 0 the factor is 4223 / 256 = 16, giving 18, 67 and 276; 8-bit
    // samples get the basic 3, 7, 21.
    if (maxValue >= 128) {
        const int factor = (std::min(maxValue, 4095) + 128) / 256;
        t1 = ClampThreshold(factor * (kBasicT1 - 2) + 2 + 3 * near, near + 1, maxValue);
        t2 = ClampThreshold(factor * (kBasicT2 - 3) + 3 + 5 * near, t1, maxValue);
        t3 = ClampThreshold(factor * (kBasicT3 - 4) + 4 + 7 * near, t2, maxValue);
    } else {
        const int factor = 256 / (maxValue + 1);
        t1 = ClampThreshold(std::max(2, kBasicT1 / factor + 3 * near), near + 1, maxValue);
        t2 = ClampThreshold(std::max(3, kBasicT2 / factor + 5 * near), t1, maxValue);
        t3 = ClampThreshold(std::max(4, kBasicT3 / factor + 7 * near), t2, maxValue);
    }
}

}  // namespace

// p is partly written even when the thresholds are refused, so use it on true alone.
bool MakeParameters(int maxValue, int near, int t1, int t2, int t3, int reset, Parameters& p, std::string& why) {
    if (maxValue < 3 || maxValue > 65535) {
        why = "JPEG-LS: sample range outside 2 to 16 bits";
        return false;
    }
    if (near < 0 || near > std::min(255, maxValue / 2)) {
        why = "JPEG-LS: NEAR out of range";
        return false;
    }
    int d1 = 0, d2 = 0, d3 = 0;
    DefaultThresholds(maxValue, near, d1, d2, d3);
    p.maxValue = maxValue;
    p.near = near;
    p.t1 = t1 ? t1 : d1;
    p.t2 = t2 ? t2 : d2;
    p.t3 = t3 ? t3 : d3;
    p.reset = reset ? reset : kDefaultReset;
    if (p.t1 < near + 1 || p.t1 > maxValue || p.t2 < p.t1 || p.t2 > maxValue || p.t3 < p.t2 || p.t3 > maxValue ||
        p.reset < 3 || p.reset > std::max(255, maxValue)) {
        why = "JPEG-LS: coding thresholds or reset value out of range";
        return false;
    }
    // With maxValue 255, NEAR 0 gives range 256 and 8 bits; NEAR 2 gives 259 / 5 + 1 = 52 and 6
    // bits. limit is 32 in both cases.
    p.range = (maxValue + 2 * near) / (2 * near + 1) + 1;
    p.qbpp = BitsFor(p.range);
    p.bpp = std::max(2, BitsFor(maxValue + 1));
    p.limit = 2 * (p.bpp + std::max(8, p.bpp));
    return true;
}

void Quantizer::Build(const Parameters& p) {
    const int span = p.maxValue;
    table_.resize(2 * static_cast<std::size_t>(span) + 1);
    // Taken after the resize, which may move the table. Gradient 0 sits in the middle, so indexes
    // down to -maxValue are valid.
    zero_ = table_.data() + span;
    for (int d = -span; d <= span; ++d) {
        int q;
        if (d <= -p.t3) q = -4;
        else if (d <= -p.t2) q = -3;
        else if (d <= -p.t1) q = -2;
        else if (d < -p.near) q = -1;
        else if (d <= p.near) q = 0;
        else if (d < p.t1) q = 1;
        else if (d < p.t2) q = 2;
        else if (d < p.t3) q = 3;
        else q = 4;
        table_[static_cast<std::size_t>(d + span)] = static_cast<std::int8_t>(q);
    }
}

}  // namespace ws::jls
