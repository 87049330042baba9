#pragma once
// Stored values to display levels through a display range, in integer
// fixed point: with w = high - low, s = int(log2(max(w, 30)) + 1) and
// m = round(2^s (L - 1) / w), a value v gives 0 at or below low, L - 1 at
// or above high, else ((v - low) m) >> s. The product is taken in 64 bits:
// 32-bit images and deep display tables (L up to 2^32) overflow 32.

#include "ws/pixels/PixelView.h"

#include <cstdint>

namespace ws {

struct DisplayMapping {
    std::int64_t low = 0;
    std::int64_t high = 1;
    std::int64_t top = 255;  // L - 1
    int shift = 0;
    std::int64_t multiplier = 0;

    std::int64_t Map(std::int64_t v) const {
        if (v <= low) return 0;
        if (v >= high) return top;
        return static_cast<std::int64_t>((static_cast<unsigned __int128>(v - low) * static_cast<std::uint64_t>(multiplier)) >> shift);
    }
};

// levels: the number of display levels L (at least 2); high above low.
DisplayMapping MakeDisplayMapping(std::int64_t low, std::int64_t high, std::int64_t levels);

// Maps every value of src into dst (same width and height; dst holds
// display levels of dst.bytesPerPixel bytes, 3 bytes low byte first). A
// colour src maps each of its bytes into the same byte of a colour dst.
// False when the shapes do not fit.
bool RemapToDisplay(const ConstPixelView& src, bool colour, const PixelView& dst, const DisplayMapping& mapping,
                    const ProgressFn& progress = {});

}  // namespace ws
