/*
 * Looks up where the reader scans in one fixed table whose row numbers carry meaning. A normal
 * scan searches the first twelve rows by carousel and combination type, while a calibration strip
 * is reached by position: the carousel gives a first row and the strip number is added. Both
 * lookups read through the same one-based accessor and return a copy or nothing.
 */
#include "ScanArea.h"

#include <array>

namespace ksctrl {

namespace {

constexpr std::array<ScanArea, 27> kScanAreas{{
    {257, 0, 95, 32, 4215, 2000},    {261, 0, 85, 32, 2335, 2000},    {289, 0, 95, 32, 2830, 2000},
    {273, 0, 310, 32, 2345, 2000},   {273, 1, 3360, 92, 1150, 1870},  {273, 2, 310, 32, 4190, 2000},
    {315, 0, 1886, 760, 2323, 2048}, {316, 0, 1886, 760, 2323, 2048}, {317, 0, 1380, 500, 2826, 2558},
    {318, 0, 1380, 500, 2826, 2558}, {319, 0, 138, 22, 4060, 3530},   {320, 0, 138, 22, 4060, 3530},
    // Calibration strips, three per carousel.
    {261, 0, 85, 700, 2335, 210},    {261, 0, 85, 933, 2335, 210},    {261, 0, 85, 1166, 2335, 210},
    {289, 0, 95, 700, 2830, 210},    {289, 0, 95, 933, 2830, 210},    {289, 0, 95, 1166, 2830, 210},
    {257, 0, 95, 700, 4215, 210},    {257, 0, 95, 933, 4215, 210},    {257, 0, 95, 1166, 4215, 210},
    {273, 0, 340, 700, 2335, 210},   {273, 0, 340, 933, 2335, 210},   {273, 0, 340, 1166, 2335, 210},
    {257, 0, 0, 1442, 4180, 210},    {257, 0, 0, 1675, 4180, 210},    {257, 0, 0, 1908, 4180, 210},
}};
// Rows 25 to 27 hold 257 in their type column although types 319 and 320 use them, so strips
// cannot be found by searching that column. Inserting or moving a row means adjusting this count
// and the first rows below.
constexpr int kNormalRows = 12;

// First row of the three calibration strips of a carousel, 0 for none.
int FirstCalibrationRow(std::int32_t carouselType) {
    switch (carouselType) {
    case 261: return 13;
    case 289: return 16;
    case 257: return 19;
    case 273: return 22;
    case 319:
    case 320: return 25;
    default: return 0;
    }
}

}  // namespace

// Rows count from 1; `at` throws for a row outside 1 to 27, and row 0 wraps to a huge index.
const ScanArea& ScanAreaRow(int row) { return kScanAreas.at(static_cast<std::size_t>(row - 1)); }

std::optional<ScanArea> FindScanArea(std::int32_t carouselType, std::int32_t combinationType) {
    for (int row = 1; row <= kNormalRows; ++row) {
        const ScanArea& area = ScanAreaRow(row);
        if (area.carouselType != carouselType) continue;
        if (carouselType == kCombinationCarousel && area.variant != combinationType) continue;
        return area;
    }
    return std::nullopt;
}

std::optional<ScanArea> FindCalibrationStrip(std::int32_t carouselType, int image) {
    const int first = FirstCalibrationRow(carouselType);
    if (first == 0 || image < 0 || image > 2) return std::nullopt;
    // Type 289 with image 2 gives row 16 + 2 = 18, the strip at y 1166.
    return ScanAreaRow(first + image);
}

}  // namespace ksctrl
