// The pixel pipeline on what a file says about its samples: bits allocated,
// bits stored, high bit, pixel representation and window come from outside
// and decide buffer types, shifts, masks, table sizes and indexes. Runs the
// image object's whole path: extraction, automatic window, flip, quarter
// turn, scaling and windowed output.
//
// Input: 14 bytes of description, then the samples.
//   0 columns − 1 (mod 48), 1 rows − 1 (mod 48), 2 bits allocated,
//   3 bits stored, 4 high bit, 5 pixel representation (bit 0),
//   6 MONOCHROME1 (bit 0) and inversion (bit 1), 7–8 window centre (int16),
//   9–10 window width (int16; below 1: none), 11 rotation (× 90, mod 4),
//   12 flips (bit 0 horizontal, bit 1 vertical), 13 zoom (n + 1) / 32.

#include <cstdint>
#include <string>

#include "ImageRender.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kHeader = 14;
    if (size < kHeader) return 0;
    renderimage::SourceImage image;
    image.columns = static_cast<std::uint16_t>(1 + data[0] % 48);
    image.rows = static_cast<std::uint16_t>(1 + data[1] % 48);
    image.bitsAllocated = data[2];
    image.bitsStored = data[3];
    image.highBit = data[4];
    image.pixelRepresentation = data[5] & 1;
    image.photometric = (data[6] & 1) != 0 ? "MONOCHROME1" : "MONOCHROME2";
    image.samples.assign(data + kHeader, data + size);
    renderimage::RenderOptions options;
    options.invert = (data[6] & 2) != 0;
    const auto centre = static_cast<std::int16_t>(data[7] | (data[8] << 8));
    const auto width = static_cast<std::int16_t>(data[9] | (data[10] << 8));
    if (width >= 1) {
        options.centre = centre;
        options.width = width;
    }
    options.rotate = (data[11] % 4) * 90;
    options.flipHorizontal = (data[12] & 1) != 0;
    options.flipVertical = (data[12] & 2) != 0;
    options.zoom = (data[13] + 1) / 32.0;
    renderimage::GreyImage grey;
    std::string error;
    renderimage::RenderGrey(image, options, grey, error);
    return 0;
}
