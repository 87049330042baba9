// The scanned-image attribute block (the flat tag stream the controller
// hands the application): looked up by tag, as every reader of it does.

#include <cstdint>
#include <span>

#include "dicomutil/ScannedImageAttributes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::uint32_t tag = data[0] | (data[1] << 8) | (data[2] << 16) | (std::uint32_t(data[3]) << 24);
    std::span<const std::uint8_t> block(data + 4, size - 4);
    dicomutil::FindAttribute(block, tag);
    dicomutil::FindAttributeUS(block, tag);
    dicomutil::FindAttribute(block, 0x00280010);  // Rows: the walk to a common tag
    dicomutil::FindAttribute(block, 0x7FE00010);  // Pixel Data: the walk to the end
    return 0;
}
