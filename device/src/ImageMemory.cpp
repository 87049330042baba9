/*
 * Allocates and frees image memory with calloc and free.
 */
#include "ImageMemory.h"

#include <cstdlib>

namespace vanto {

std::uint16_t* AllocateImageMemory(std::uint32_t width, std::uint32_t height) {
    // Widened first: 70000 × 70000 would wrap in 32 bits.
    const std::size_t count = static_cast<std::size_t>(width) * height;
    // For zero samples calloc may return a non-null pointer.
    if (count == 0) return nullptr;
    return static_cast<std::uint16_t*>(std::calloc(count, sizeof(std::uint16_t)));
}

void FreeImageMemory(std::uint16_t* pixels) { std::free(pixels); }

ImageBlock* AllocateImageBlock() { return static_cast<ImageBlock*>(std::calloc(1, sizeof(ImageBlock))); }

}  // namespace vanto
