/*
 * Turns stored pixel values into display levels through a linear range held as a multiplier and a
 * shift. The mapping is worked out once per range; the remapping then checks the shapes and picks
 * a route by pixel size. Colour bytes and narrow grey values go through a small table, wider ones
 * are computed pixel by pixel. Every route takes its levels from DisplayMapping::Map.
 */
#include "ws/pixels/DisplayRemap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace ws {
namespace {

// Sources of one or two bytes go through a table of every value they can
// hold, made with the same mapping.
template <typename Out>
void RemapThroughTable(const ConstPixelView& src, const PixelView& dst, const DisplayMapping& mapping,
                       const ProgressFn& progress) {
    const std::size_t entries = src.bytesPerPixel == 1 ? 256 : 65536;
    std::vector<Out> table(entries);
    for (std::size_t v = 0; v < entries; ++v) table[v] = static_cast<Out>(mapping.Map(static_cast<std::int64_t>(v)));
    for (int y = 0; y < src.height; ++y) {
        const std::uint8_t* in = src.Row(y);
        std::uint8_t* out = dst.Row(y);
        for (int x = 0; x < src.width; ++x) {
            const std::size_t v = src.bytesPerPixel == 1 ? in[x] : static_cast<std::size_t>(in[2 * x] | in[2 * x + 1] << 8);
            // Out must be as wide as a dst pixel; memcpy is used because a byte row promises no
            // alignment for 16-bit writes.
            std::memcpy(out + sizeof(Out) * static_cast<std::size_t>(x), &table[v], sizeof(Out));
        }
        if (progress && y % 256 == 0) progress(y * 100 / src.height);
    }
}

}  // namespace

DisplayMapping MakeDisplayMapping(std::int64_t low, std::int64_t high, std::int64_t levels) {
    DisplayMapping m;
    m.low = low;
    // A range with high at or below low becomes one value wide, which keeps the division by w
    // below from being by zero.
    m.high = std::max(high, low + 1);
    m.top = std::max<std::int64_t>(levels, 2) - 1;
    const std::int64_t w = m.high - m.low;
    // 2^shift always exceeds w, so rounding the multiplier moves a result by less than half a
    // level. Range 100..300 with 256 levels: w = 200, shift 8, multiplier 326, and value 200 gives
    // 100 * 326 >> 8 = 127.
    m.shift = static_cast<int>(std::log2(static_cast<double>(std::max<std::int64_t>(w, 30))) + 1);
    m.multiplier = std::llround(std::ldexp(static_cast<double>(m.top), m.shift) / static_cast<double>(w));
    return m;
}

bool RemapToDisplay(const ConstPixelView& src, bool colour, const PixelView& dst, const DisplayMapping& mapping,
                    const ProgressFn& progress) {
    if (src.Empty() || dst.Empty() || dst.width != src.width || dst.height != src.height) return false;
    if (colour) {
        if (dst.bytesPerPixel != src.bytesPerPixel) return false;
        std::uint8_t table[256];
        // Levels above 255 are held at 255; a bare cast would wrap them round to dark.
        for (int v = 0; v < 256; ++v) table[v] = static_cast<std::uint8_t>(std::min<std::int64_t>(mapping.Map(v), 255));
        const std::size_t n = static_cast<std::size_t>(src.width) * src.bytesPerPixel;
        for (int y = 0; y < src.height; ++y) {
            const std::uint8_t* in = src.Row(y);
            std::uint8_t* out = dst.Row(y);
            for (std::size_t k = 0; k < n; ++k) out[k] = table[in[k]];
        }
        return true;
    }
    const bool tabled = src.bytesPerPixel <= 2 && dst.bytesPerPixel <= 2;
    if (tabled && dst.bytesPerPixel == 1) {
        RemapThroughTable<std::uint8_t>(src, dst, mapping, progress);
    } else if (tabled) {
        RemapThroughTable<std::uint16_t>(src, dst, mapping, progress);
    } else {
        // A table for 3 or 4 byte sources would be far too large, so each value is mapped
        // directly.
        for (int y = 0; y < src.height; ++y) {
            const std::uint8_t* in = src.Row(y);
            std::uint8_t* out = dst.Row(y);
            for (int x = 0; x < src.width; ++x)
                StoreValue(out + static_cast<std::size_t>(x) * dst.bytesPerPixel, dst.bytesPerPixel,
                           mapping.Map(LoadStoredValue(in + static_cast<std::size_t>(x) * src.bytesPerPixel, src.bytesPerPixel)));
            if (progress && y % 256 == 0) progress(y * 100 / src.height);
        }
    }
    return true;
}

}  // namespace ws
