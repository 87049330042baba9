#pragma once
// The scan areas of the reader's carousels: where on the carousel the reader
// scans, by the carousel type it reports (256 plus its own type number).
// Rows 1 to 12 serve normal scans; rows 13 to 27 are the three strips of each
// carousel that the gain and speed-class calibration scans.

#include <cstdint>
#include <optional>

namespace ksctrl {

// Positions and sizes in tenths of a millimetre, as ScanSC takes them.
struct ScanArea {
    std::int32_t carouselType = 0;
    std::int32_t variant = 0;  // the combination type; only type 273 has several
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ScanArea&) const = default;
};

// The carousel type whose areas depend on the combination type.
inline constexpr std::int32_t kCombinationCarousel = 273;

// Row `row` (1 … 27) of the table.
const ScanArea& ScanAreaRow(int row);

// The area of a normal scan: the first of rows 1 to 12 for the carousel (and,
// for type 273, the combination type); nothing when there is none.
std::optional<ScanArea> FindScanArea(std::int32_t carouselType, std::int32_t combinationType);

// The strip `image` (0, 1 or 2) of the carousel that a calibration scans.
std::optional<ScanArea> FindCalibrationStrip(std::int32_t carouselType, int image);

}  // namespace ksctrl
