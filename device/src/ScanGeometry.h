#pragma once
// From a scan request (area in tenths of a millimetre, resolutions in dpi)
// to what the reader is told and what the image will be: the 22-sample
// groups along X, the Y steps, the binning, the image size, the mode letter
// and Y rate word of the carousel type, and the 11-byte scan block.

#include <array>
#include <cstdint>

namespace vanto {

struct ScanRequest {
    int carouselType = 0;  // 256 + the reader's code
    int x = 0, y = 0, width = 0, height = 0;
    int xdpi = 0, ydpi = 0;
};

struct ScanGeometry {
    std::uint16_t xStart = 0;   // first 22-sample group
    std::uint16_t xCount = 0;   // 22-sample groups per line
    std::uint16_t yStart = 0;   // Y position where the scan starts
    std::uint16_t yCount = 0;   // Y steps of the scan
    std::uint16_t binning = 1;  // raw samples averaged into one pixel
    std::uint16_t rawSamplesPerLine = 0;
    std::uint32_t width = 0;    // pixels per line
    std::uint32_t height = 0;   // lines
    std::uint16_t yRateWord = 0;
    std::uint8_t modeLetter = 0;
};

inline constexpr int kSamplesPerGroup = 22;       // the reader samples X in groups of 22
inline constexpr int kMaxRawSamplesPerLine = 22220;  // x + width = 4700 at 1200 dpi
inline constexpr int kMaxScanPmt = 750;               // highest PMT value the reader scans with

// The reader's carousel codes (type − 256) a device family accepts while
// spinning up (family 0 takes any).
bool CarouselCodeAccepted(int deviceFamily, int code);
// The carousel types a device family may scan (family 0 takes any).
bool ScanCarouselAccepted(int deviceFamily, int carouselType);
// 0, or 4104 when the area, a resolution or the resulting PMT is out of range.
int CheckScanLimits(const ScanRequest& request, int scanPmt);
ScanGeometry ComputeScanGeometry(const ScanRequest& request);
// The reader counts X groups from 1 and Y from its own origin: X start + 1,
// Y start + 280 for the carousel types 315 to 322, + 210 otherwise.
void ApplyReaderOrigin(ScanGeometry& geometry, int carouselType);
// Payload of the scan start command: PMT, height, X start, X count, Y end, mode letter.
std::array<std::uint8_t, 11> BuildScanBlock(std::uint16_t scanPmt, const ScanGeometry& geometry);

}  // namespace vanto
