#pragma once
// Memory of the image blocks the device server hands out (vanto/ImageBlock.h):
// the C heap, so that the receiver frees it with std::free.

#include "vanto/ImageBlock.h"

namespace vanto {

// Zeroed pixel memory for width × height samples; nullptr when it cannot be had.
std::uint16_t* AllocateImageMemory(std::uint32_t width, std::uint32_t height);
void FreeImageMemory(std::uint16_t* pixels);
// Zeroed block; nullptr when it cannot be had.
ImageBlock* AllocateImageBlock();

}  // namespace vanto
