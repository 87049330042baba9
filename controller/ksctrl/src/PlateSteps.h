#pragma once
// The small, pure steps of the image pipeline, kept apart so that their
// rules can be checked one by one: trimming a plate to even dimensions, the
// bypass mapping, which plates are left unenhanced, the stitching pitch and
// band by plate width, the laser-power value and the reprocessing region.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ksctrl {

// Plate types (carousel codes) that change the pipeline.
inline constexpr std::int32_t kPlateTypeCombination = 0x111;  // 273: no exposure index, no enhancement
inline constexpr std::int32_t kPlateTypeLarge1 = 0x13F;       // 319: same at 600 dpi
inline constexpr std::int32_t kPlateTypeLarge2 = 0x140;       // 320: same at 600 dpi
// The 12-bit display range of a processed image.
inline constexpr std::uint16_t kDisplayMaximum = 4095;

struct PlateSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::size_t Samples() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height); }
    bool operator==(const PlateSize&) const = default;
};

// An odd width loses its last column, an odd height its last row.
PlateSize TrimmedSize(std::uint32_t width, std::uint32_t height);

// Copies the trimmed plate out of the block's samples (rows of `sourceWidth`)
// into `work`, which only grows (new room zero-filled).
void CopyTrimmed(const std::uint16_t* source, std::uint32_t sourceWidth, PlateSize size,
                 std::vector<std::uint16_t>& work);

// The same within the block's own samples: the rows of the trimmed plate
// move up to close the cut columns.
void TrimInPlace(std::uint16_t* samples, std::uint32_t sourceWidth, PlateSize size);

// Turns the plate in `samples` clockwise by 90, 180 or 270 degrees (any
// other angle changes nothing); the size it has afterwards.
PlateSize TurnClockwise(std::vector<std::uint16_t>& samples, PlateSize size, std::int32_t degrees);

// The bypass of the enhancement: s → ⌊s × 4095 / 65535⌋.
void BypassMapping(std::uint16_t* samples, std::size_t count);

// True when the plate gets exposure index "0000" and is not enhanced.
bool SkipsEnhancement(std::int32_t plateType, std::int32_t resolutionDpi);

// Pixels per millimetre of a resolution: 150 → 6, 300 → 12, 600 → 24, else 0.
std::int32_t PixelsPerMm(std::int32_t resolutionDpi);

// What the stitching library is told about a plate of `columns` columns.
struct StitchGeometry {
    std::int32_t pixelsPerMm = 12;
    std::uint8_t bandFlag = 0;
    bool operator==(const StitchGeometry&) const = default;
};
StitchGeometry StitchGeometryFor(std::int32_t columns);

// Raw data heights that hold two plates one after the other.
bool IsStitchedRawHeight(std::int32_t height);

// The laser command value of a percentage: clamped to 0 … 100, scaled to
// 1024 steps and rounded, at most 1023.
std::int32_t LaserPowerValue(std::int32_t percent);

// A reprocessing region that lies inside a W × H image and is not empty.
bool RegionInsideImage(std::int32_t imageWidth, std::int32_t imageHeight, std::int32_t left, std::int32_t top,
                       std::int32_t width, std::int32_t height);

}  // namespace ksctrl
