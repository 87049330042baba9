#pragma once
// The field mask computed the slow, literal way on full working images
// (a working copy, a 16-bit marker image and a byte field mask), as a
// reference for the library's interval form. It shares only the strip walk
// and the line fit, which have their own hand-worked tests.

#include <cstdint>
#include <vector>

namespace reference {

std::vector<std::uint16_t> Mask(const std::uint16_t* image, int width, int height,
                                int pixelsPerMm, bool flag);

}  // namespace reference
