/*
 * Holds the stateless steps and lookups for processing a plate of 16-bit samples. Plates are
 * stored row after row without padding, so the width is also the distance between rows. Steps that
 * change the shape return the new size or are given it, and later steps must go on with that size,
 * as a buffer may be longer than its plate.
 */
#include "PlateSteps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ksctrl {

namespace {
// Plate widths (columns) that the stitching library knows by pitch and band.
constexpr std::int32_t kNarrowBandWidth6 = 1674;   // 6 px/mm, with band
constexpr std::int32_t kWideWidth6 = 2490;         // 6 px/mm, without band
constexpr std::int32_t kNarrowBandWidth12 = 3348;  // 12 px/mm, with band
// Heights of raw data holding two plates (two plates of 1182 or 2362 rows).
constexpr std::int32_t kStitchedHeights[] = {2364, 4724};
// The laser's power register has 10 bits.
constexpr std::int32_t kLaserSteps = 1024;
}  // namespace

// Clearing the lowest bit rounds down to even numbers: 1675 × 1183 becomes 1674 × 1182, and a side
// of 1 becomes 0.
PlateSize TrimmedSize(std::uint32_t width, std::uint32_t height) {
    return {static_cast<std::int32_t>(width & ~1u), static_cast<std::int32_t>(height & ~1u)};
}

void CopyTrimmed(const std::uint16_t* source, std::uint32_t sourceWidth, PlateSize size,
                 std::vector<std::uint16_t>& work) {
    const std::size_t n = size.Samples();
    // The buffer grows but never shrinks, so it can be reused from plate to plate; samples beyond
    // n are leftovers.
    if (work.size() < n) work.resize(n, 0);
    // With equal widths the rows are contiguous and one copy does; a dropped last row is simply
    // not counted in n.
    if (static_cast<std::uint32_t>(size.width) == sourceWidth) {
        std::memcpy(work.data(), source, n * sizeof(std::uint16_t));
        return;
    }
    for (std::int32_t row = 0; row < size.height; ++row)
        std::memcpy(work.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(size.width),
                    source + static_cast<std::size_t>(row) * sourceWidth,
                    static_cast<std::size_t>(size.width) * sizeof(std::uint16_t));
}

void TrimInPlace(std::uint16_t* samples, std::uint32_t sourceWidth, PlateSize size) {
    // Losing only the last row needs no move. Otherwise row 0 is already in place, and memmove is
    // needed because a row shifted by a few samples overlaps itself.
    if (static_cast<std::uint32_t>(size.width) == sourceWidth) return;
    // Row r moves to r × width, never past its own start: top down, each row
    // is read before a later one lands on it.
    for (std::int32_t row = 1; row < size.height; ++row)
        std::memmove(samples + static_cast<std::size_t>(row) * static_cast<std::size_t>(size.width),
                     samples + static_cast<std::size_t>(row) * sourceWidth,
                     static_cast<std::size_t>(size.width) * sizeof(std::uint16_t));
}

PlateSize TurnClockwise(std::vector<std::uint16_t>& samples, PlateSize size, std::int32_t degrees) {
    if (degrees != 90 && degrees != 180 && degrees != 270) return size;
    const std::size_t w = static_cast<std::size_t>(size.width), h = static_cast<std::size_t>(size.height);
    if (degrees == 180) {
        // Reversing the whole sequence reverses rows and columns at once. It stops at w × h to
        // leave out any spare samples behind the plate.
        std::reverse(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(w * h));
        return size;
    }
    std::vector<std::uint16_t> turned(w * h);
    // Clockwise: row r of the source becomes column h - 1 - r; counter-clockwise
    // (270): column r, read from the bottom.
    for (std::size_t r = 0; r < h; ++r)
        for (std::size_t c = 0; c < w; ++c) {
            // The turned plate is h samples wide. Example with w = 3, h = 2: the first sample goes
            // to index 1 at 90 degrees, the top right corner, and to index 4 at 270, the bottom
            // left.
            const std::size_t to = degrees == 90 ? c * h + (h - 1 - r) : (w - 1 - c) * h + r;
            turned[to] = samples[r * w + c];
        }
    // Copied back rather than swapped, so a buffer longer than the plate keeps its length.
    std::copy(turned.begin(), turned.end(), samples.begin());
    return {size.height, size.width};
}

void BypassMapping(std::uint16_t* samples, std::size_t count) {
    // Scales 16 bits to 12 and cuts off the fraction: 65535 gives 4095, 32768 gives 2047.
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<std::uint16_t>(static_cast<double>(samples[i]) * 4095.0 / 65535.0);
}

bool SkipsEnhancement(std::int32_t plateType, std::int32_t resolutionDpi) {
    if (plateType == kPlateTypeCombination) return true;
    return resolutionDpi == 600 && (plateType == kPlateTypeLarge1 || plateType == kPlateTypeLarge2);
}

std::int32_t PixelsPerMm(std::int32_t resolutionDpi) {
    switch (resolutionDpi) {
    case 150: return 6;
    case 300: return 12;
    case 600: return 24;
    // 0 marks an unsupported resolution; check for it before dividing by the result.
    default: return 0;
    }
}

StitchGeometry StitchGeometryFor(std::int32_t columns) {
    StitchGeometry g;
    // A width that is not listed counts as 12 px/mm without band. Examples: 2490 gives 6 and 0,
    // 3348 gives 12 and 1.
    g.pixelsPerMm = columns == kNarrowBandWidth6 || columns == kWideWidth6 ? 6 : 12;
    g.bandFlag = columns == kNarrowBandWidth6 || columns == kNarrowBandWidth12 ? 1 : 0;
    return g;
}

bool IsStitchedRawHeight(std::int32_t height) {
    return std::find(std::begin(kStitchedHeights), std::end(kStitchedHeights), height) != std::end(kStitchedHeights);
}

std::int32_t LaserPowerValue(std::int32_t percent) {
    const std::int32_t clamped = std::clamp(percent, 0, 100);
    const auto value = static_cast<std::int32_t>(std::lround(clamped * static_cast<double>(kLaserSteps) / 100.0));
    // 50 percent gives 512. 100 percent would give 1024, which does not fit in 10 bits, so it is
    // lowered to 1023.
    return std::min(value, kLaserSteps - 1);
}

bool RegionInsideImage(std::int32_t imageWidth, std::int32_t imageHeight, std::int32_t left, std::int32_t top,
                       std::int32_t width, std::int32_t height) {
    if (imageWidth <= 0 || imageHeight <= 0 || width <= 0 || height <= 0 || left < 0 || top < 0) return false;
    // Added in 64 bits, since left + width could overflow 32. A region that ends exactly at the
    // image's edge is inside.
    return static_cast<std::int64_t>(left) + width <= imageWidth &&
           static_cast<std::int64_t>(top) + height <= imageHeight;
}

}  // namespace ksctrl
