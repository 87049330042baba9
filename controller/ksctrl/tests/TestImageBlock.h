#pragma once
// Image blocks as the device server hands them over: block and pixels on the
// C heap, owned by the receiver from then on.

#include "vanto/ImageBlock.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace ksctrl::test {

// Pixels not yet set.
inline vanto::ImageBlock* NewImageBlock(int width, int height) {
    auto* block = static_cast<vanto::ImageBlock*>(std::calloc(1, sizeof(vanto::ImageBlock)));
    block->width = static_cast<std::uint32_t>(width);
    block->height = static_cast<std::uint32_t>(height);
    block->byteCount = block->width * block->height * 2;
    block->pixels = static_cast<std::uint16_t*>(std::malloc(block->byteCount));
    return block;
}

inline vanto::ImageBlock* ImageBlockOf(const std::uint16_t* samples, int width, int height) {
    vanto::ImageBlock* block = NewImageBlock(width, height);
    std::memcpy(block->pixels, samples, block->byteCount);
    return block;
}

inline vanto::ImageBlock* UniformImageBlock(int width, int height, std::uint16_t value) {
    vanto::ImageBlock* block = NewImageBlock(width, height);
    std::fill(block->pixels, block->pixels + static_cast<std::size_t>(width) * height, value);
    return block;
}

}  // namespace ksctrl::test
