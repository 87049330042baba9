#pragma once
// Sizes of the field search by pixel pitch, and the plate sizes that the
// controller's whole-plate mode takes as one field without analysis.

#include <cstdint>

namespace maskwell_legacy {

struct MaskSizes {
    int block;      // B: rows (columns) averaged together when marking bright blocks
    int strip;      // D: rows (columns) of one strip of the edge estimate
    int stripStep;  // D/2: strips overlap by half
    int margin;     // D: an edge this near the image border is "near the border"
    int tolerance;  // D/4: how far a strip's edge may lie off its side's line
};

constexpr MaskSizes SizesFor(int pixelsPerMm) {
    int block = 64, strip = 512;
    switch (pixelsPerMm) {
        case 6: block = 16; strip = 128; break;
        case 9: block = 24; strip = 192; break;
        case 12: block = 32; strip = 256; break;
        default: break;
    }
    return {block, strip, strip / 2, strip, strip / 4};
}

// W x H products of the reader's small plate formats at its resolutions.
inline bool IsWholeImageSize(std::int64_t width, std::int64_t height) {
    static constexpr std::int64_t kWholeImageSizes[] = {
        24400, 97600, 392000, 40592, 164256, 657024, 143440, 573760, 2295040};
    const std::int64_t product = width * height;
    for (std::int64_t size : kWholeImageSizes)
        if (product == size) return true;
    return false;
}

}  // namespace maskwell_legacy
