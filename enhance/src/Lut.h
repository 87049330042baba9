#pragma once
// Tone curves of the display output and the VOI lookup table built from the
// stored window and level.

#include <cstdint>
#include <span>

namespace quillon {

// The curve of a LUT mode (0..3); empty for any other mode.
std::span<const std::int16_t> ToneCurve(int lutMode);
// "Linear", "High contrast", "Latitude", "Contrast"; empty for other modes.
const char* ToneCurveName(int lutMode);
bool IsKnownLutMode(int lutMode);

// LUT stage on a normalised image (0..1): nearest curve entry, in place.
void ApplyToneCurve(float* image, std::int64_t count, std::span<const std::int16_t> curve,
                    int processorCount);

// Fills 4096 entries: 0 below the window, 4095 above it, the curve
// interpolated linearly in between. When the window ends meet or cross, the
// table is a step at the lower end.
void BuildVoiLut(float window, float level, std::span<const std::int16_t> curve, std::int16_t* lut);

}  // namespace quillon
