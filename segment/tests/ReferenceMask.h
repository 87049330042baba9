#pragma once
// The field mask computed the slow, literal way on full working images
// (a working copy, a 16-bit marker image and a byte field mask), as a
// reference for the library's interval form. It shares only the strip walk,
// which has its own hand-worked tests; its side-line fit is the literal one
// (every pair of records, every other record counted for each).

#include "EdgeLines.h"

#include <cstdint>
#include <vector>

namespace reference {

// A side's line through its records, marking those it excludes, the way
// maskwell::FitSide is specified.
maskwell::EdgeLine FitSide(std::vector<maskwell::EdgeRecord>& records, const maskwell::FitRules& rules);

std::vector<std::uint16_t> Mask(const std::uint16_t* image, int width, int height,
                                int pixelsPerMm, bool flag);

}  // namespace reference
