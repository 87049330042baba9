#pragma once
// Exposure index value (EIV) from the mean exposure count of the field.

#include <cstdint>
#include <optional>

namespace maskwell {

// Mean count that a plate at the reference exposure (EIV 2000) reads at
// 6 pixels per mm; the controller's gain calibration aims at the same count.
inline constexpr double kReferenceCount = 3165.56;

// Factor that brings the mean count of a pixel pitch to the 6 pixel/mm scale;
// empty when none is known for that pitch.
std::optional<double> ResolutionFactor(int pixelsPerMm, bool flag);

// trunc(2000 + 300 x log2(mean x factor / 3165.56) + 0.5); empty when the mean
// is not positive or no factor is known.
std::optional<std::int32_t> ExposureIndex(double mean, int pixelsPerMm, bool flag);

}  // namespace maskwell
