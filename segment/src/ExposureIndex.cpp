#include "ExposureIndex.h"

#include <cmath>

namespace maskwell {

namespace {

struct FactorEntry {
    int pixelsPerMm;
    double whole;  // flag set (the controller's whole-plate mode); 0 = no entry
    double other;  // flag clear; 0 = no entry
};

constexpr FactorEntry kFactors[] = {
    {6, 1.0, 1.0},
    {9, 0.0, 1.27},
    {12, 1.39, 0.0},
    {24, 2.27, 0.0},
};

}  // namespace

std::optional<double> ResolutionFactor(int pixelsPerMm, bool flag) {
    for (const FactorEntry& e : kFactors) {
        if (e.pixelsPerMm != pixelsPerMm) continue;
        // The factor belongs to the pitch: a pitch measured in one mode only
        // takes that mode's factor.
        const double preferred = flag ? e.whole : e.other;
        return preferred != 0.0 ? preferred : (flag ? e.other : e.whole);
    }
    return std::nullopt;
}

std::optional<std::int32_t> ExposureIndex(double mean, int pixelsPerMm, bool flag) {
    const std::optional<double> factor = ResolutionFactor(pixelsPerMm, flag);
    if (!factor || !(mean > 0.0)) return std::nullopt;
    const double value =
        2000.0 + 300.0 / std::log10(2.0) * std::log10(mean * *factor / kReferenceCount) + 0.5;
    return static_cast<std::int32_t>(value);
}

}  // namespace maskwell
