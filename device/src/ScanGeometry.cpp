/*
 * Works out, without keeping any state, what a scan request means in reader units and image
 * pixels. CheckScanLimits has to accept a request first, because ComputeScanGeometry divides by
 * both resolutions and narrows its results to 16 bits without checking. ApplyReaderOrigin then
 * shifts the start positions in place, and BuildScanBlock packs the shifted values for the reader.
 * The carousel type selects the Y limit, step rate, origin and mode row, so the same type must be
 * used throughout.
 */
#include "ScanGeometry.h"

#include "vanto/DeviceStatus.h"

#include <algorithm>

namespace vanto {

namespace {

constexpr int kMaxXEnd = 4700;          // tenths of a millimetre
constexpr int kMaxYEndLong = 3580;      // carousel types 315 to 322
constexpr int kMaxYEndShort = 2055;     // every other type
constexpr int kMinHeight = 127;
constexpr int kSamplesPerInch = 1200;   // X sampling of the reader
constexpr int kTenthsPerInch = 254;
constexpr int kXStartDivisor = 5588;    // tenths per inch × 22
constexpr int kYStepsShort = 600;       // Y steps per inch
constexpr int kYStepsLong = 800;        // Y steps per inch, carousel types 315 to 322
constexpr int kYOriginShort = 210;
constexpr int kYOriginLong = 280;

bool LongCarousel(int type) { return type >= 315 && type <= 322; }
bool ValidDpi(int dpi) { return dpi == 150 || dpi == 300 || dpi == 600 || dpi == 1200; }
// Rounds up for a ≥ 0 and b > 0: 6 / 3 gives 2, 7 / 3 gives 3.
int CeilDiv(long long a, long long b) { return static_cast<int>((a + b - 1) / b); }

struct ModeRow {
    std::uint8_t letter;
    std::uint16_t rate[4];  // 1200, 600, 300, 150 dpi
};

ModeRow ModeOf(int type) {
    switch (type) {
    case 258: case 265: case 273: return {'t', {0xBD05, 0xDE9D, 0xEF69, 0xF7CF}};
    case 315: return {'|', {0xCACD, 0xE581, 0xF2DB, 0xF988}};
    case 316: return {'Y', {0xDA0F, 0xED22, 0xF6AC, 0xFB70}};
    case 317: case 319: case 321: return {'Y', {0xD9E5, 0xED0D, 0xF6A1, 0xFB6B}};
    case 318: case 320: case 322: return {'G', {0xE1A5, 0xF0ED, 0xF891, 0xFC63}};
    default: return {'Y', {0xCCA5, 0xE66D, 0xF351, 0xF9C3}};
    }
}

// The order must match ModeRow::rate. Any other value lands in the 150 dpi column.
int RateColumn(int ydpi) { return ydpi == 1200 ? 0 : ydpi == 600 ? 1 : ydpi == 300 ? 2 : 3; }

}  // namespace

// These codes plus 256 are the types in ScanCarouselAccepted, for example 59 to 66 and 315 to 322,
// so the two lists have to change together.
bool CarouselCodeAccepted(int deviceFamily, int code) {
    switch (deviceFamily) {
    case 1: return code == 2 || code == 3 || code == 9;
    case 2: return code == 1 || code == 5 || code == 17 || code == 33 || (code >= 59 && code <= 66);
    default: return true;
    }
}

bool ScanCarouselAccepted(int deviceFamily, int type) {
    switch (deviceFamily) {
    case 1: return type == 258 || type == 259 || type == 265;
    case 2: return type == 257 || type == 261 || type == 273 || type == 289 || LongCarousel(type);
    default: return true;
    }
}

int CheckScanLimits(const ScanRequest& r, int scanPmt) {
    const int maxYEnd = LongCarousel(r.carouselType) ? kMaxYEndLong : kMaxYEndShort;
    // The upper limits are inclusive: with y = 0, a height of 2055 passes for a short carousel and
    // 2056 does not.
    const bool ok = r.x >= 0 && r.width >= 1 && r.x + r.width <= kMaxXEnd && r.y >= 0 && r.height >= kMinHeight &&
                    r.y + r.height <= maxYEnd && ValidDpi(r.xdpi) && ValidDpi(r.ydpi) && scanPmt >= 0 &&
                    scanPmt <= kMaxScanPmt;
    return ok ? status::kSuccess : status::kArgumentOutOfRange;
}

ScanGeometry ComputeScanGeometry(const ScanRequest& r) {
    ScanGeometry g;
    const int xEnd = r.x + r.width, yEnd = r.y + r.height;
    // The start is rounded down and the end up to whole groups, so the requested area is covered.
    // With x = 100, width = 1000 and 300 dpi, the start is group 21, the end 1300 pixels or 5200
    // samples, hence group 237: 216 groups, 4752 samples, 1188 pixels.
    g.xStart = static_cast<std::uint16_t>(r.x * kSamplesPerInch / kXStartDivisor);
    const int samplesAtDpi = CeilDiv(static_cast<long long>(xEnd) * r.xdpi, kTenthsPerInch);
    const int groupEnd = CeilDiv(static_cast<long long>(samplesAtDpi) * (kSamplesPerInch / r.xdpi), kSamplesPerGroup);
    g.xCount = static_cast<std::uint16_t>(groupEnd - g.xStart);
    const int u = LongCarousel(r.carouselType) ? kYStepsLong : kYStepsShort;
    g.yStart = static_cast<std::uint16_t>(r.y * u / kTenthsPerInch);
    // Both ends are rounded down before subtracting. The added term is one line's worth of steps,
    // at least 1, since 600 / 1200 would give 0.
    g.yCount = static_cast<std::uint16_t>(yEnd * u / kTenthsPerInch - g.yStart + std::max(1, u / r.ydpi));
    g.binning = static_cast<std::uint16_t>(kSamplesPerInch / r.xdpi);
    g.rawSamplesPerLine = static_cast<std::uint16_t>(g.xCount * kSamplesPerGroup);
    // Samples that do not fill a last pixel are dropped: one group at 150 dpi gives 22 / 8 = 2
    // pixels.
    g.width = g.rawSamplesPerLine / g.binning;
    // Lines are counted in 600 dpi steps for every carousel type.
    const int lines600 = yEnd * kYStepsShort / kTenthsPerInch - r.y * kYStepsShort / kTenthsPerInch +
                         std::max(1, kYStepsShort / r.ydpi);
    // For y = 100, height = 500 and 150 dpi: 1417 − 236 + 4 = 1185 steps, which make 296 lines.
    g.height = static_cast<std::uint32_t>(lines600 * r.ydpi / kYStepsShort);
    const ModeRow mode = ModeOf(r.carouselType);
    g.modeLetter = mode.letter;
    g.yRateWord = mode.rate[RateColumn(r.ydpi)];
    return g;
}

void ApplyReaderOrigin(ScanGeometry& g, int carouselType) {
    // Call this once per geometry, as a second call would shift the starts again. Counts and image
    // size stay as they are.
    g.xStart = static_cast<std::uint16_t>(g.xStart + 1);
    g.yStart = static_cast<std::uint16_t>(g.yStart + (LongCarousel(carouselType) ? kYOriginLong : kYOriginShort));
}

std::array<std::uint8_t, 11> BuildScanBlock(std::uint16_t scanPmt, const ScanGeometry& g) {
    const std::uint16_t words[5] = {scanPmt, static_cast<std::uint16_t>(g.height), g.xStart, g.xCount,
                                    static_cast<std::uint16_t>(g.yStart + g.yCount)};
    std::array<std::uint8_t, 11> block{};
    for (int i = 0; i < 5; ++i) {
        // Low byte first: 660, or 0x0294, becomes 0x94, 0x02.
        block[2 * i] = static_cast<std::uint8_t>(words[i]);
        block[2 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
    }
    block[10] = g.modeLetter;
    return block;
}

}  // namespace vanto
