// A scanned image as the application receives it from the controller (or
// the image server): the attribute block and the pixel bytes turned into an
// image and its series. Input: the block's length (4 bytes, little-endian),
// the block, then the pixels.

#include <cstdint>
#include <span>

#include "acq/dicomfiles/DicomRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::size_t length = data[0] | (data[1] << 8) | (data[2] << 16) | (std::size_t(data[3]) << 24);
    if (length > size - 4) return 0;
    const std::span<const std::uint8_t> attributes(data + 4, length);
    const std::span<const std::uint8_t> pixels(data + 4 + length, size - 4 - length);
    dicomfiles::ImageRecord image;
    dicomfiles::SeriesRecord series;
    dicomfiles::ReadScannedImage(attributes, pixels, image, series);
    return 0;
}
