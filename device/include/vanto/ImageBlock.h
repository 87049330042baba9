#pragma once
// The image block handed over with the ImageBuffer event: the system's form
// of a raw plate image leaving the device server. The first three fields
// keep their 32-bit layout; the pixel address is pointer-sized (offset 16 on
// a 64-bit build) instead of a 32-bit value.
//
// Ownership passes to the receiver when the event fires: it frees the pixel
// memory and then the block, both with std::free (FreeImageBlock).

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace vanto {

struct ImageBlock {
    std::uint32_t width;      // pixels per line
    std::uint32_t height;     // lines
    std::uint32_t byteCount;  // width × height × 2
    std::uint16_t* pixels;    // width × height samples, row-major, first line first
};
static_assert(offsetof(ImageBlock, width) == 0 && offsetof(ImageBlock, height) == 4 &&
              offsetof(ImageBlock, byteCount) == 8 && offsetof(ImageBlock, pixels) % alignof(void*) == 0);

// Frees the pixel memory, then the block. Accepts nullptr.
inline void FreeImageBlock(ImageBlock* block) {
    if (!block) return;
    std::free(block->pixels);
    std::free(block);
}

}  // namespace vanto
