/*
 * Moves, recolours and measures pixels in buffers that the caller owns, reached through views
 * carrying size, stride and bytes per pixel. Flips, the half turn and value changes work in place,
 * while the quarter turn, resize and region copy write to a second view. Contrast work takes two
 * steps: a table is built from a gamma or from sampled pixels, then ApplyLookup runs the image
 * through it. The two histogram functions share a sparse sampling and a guarded allocation. No
 * state is kept between calls.
 */
#include "ws/pixels/Transforms.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <random>
#include <utility>

namespace ws {
namespace {

// Rows per progress report of the row loops.
constexpr int kRowsPerReport = 100;

// The percentage is rounded down, and the long long product keeps large row counts from
// overflowing. Loops that report every kRowsPerReport rows stop short of 100: a left-right flip of
// 250 rows reports 0, 40 and 80, so a caller must not wait for 100.
void Report(const ProgressFn& progress, long long done, long long total) {
    if (progress && total > 0) progress(static_cast<int>(done * 100 / total));
}

// Swaps whole pixels from both ends inwards, keeping the byte order inside each pixel. With an odd
// width the two pointers meet on the middle pixel, which stays where it is.
template <int B>
void ReverseRow(std::uint8_t* row, int width) {
    std::uint8_t* a = row;
    std::uint8_t* b = row + static_cast<std::size_t>(width - 1) * B;
    for (; a < b; a += B, b -= B)
        for (int k = 0; k < B; ++k) std::swap(a[k], b[k]);
}

// Picks the pixel size once per row so that the inner loop has a constant length. Every size other
// than 1, 2 or 3 is handled as 4 bytes.
void ReverseRow(std::uint8_t* row, int width, int bytesPerPixel) {
    switch (bytesPerPixel) {
        case 1: std::reverse(row, row + width); break;
        case 2: ReverseRow<2>(row, width); break;
        case 3: ReverseRow<3>(row, width); break;
        default: ReverseRow<4>(row, width); break;
    }
}

// The quarter turn in square tiles, so that both the rows read and the rows
// written stay in the cache while a tile is moved.
template <int B>
void RotateTiles(const ConstPixelView& src, const PixelView& dst, bool clockwise, const ProgressFn& progress) {
    // Tiles at the right and bottom edges are cut by ex and ey, so neither side has to be a
    // multiple of 64.
    constexpr int kTile = 64;
    const int w = src.width, h = src.height;
    for (int by = 0; by < h; by += kTile) {
        const int ey = std::min(by + kTile, h);
        for (int bx = 0; bx < w; bx += kTile) {
            const int ex = std::min(bx + kTile, w);
            for (int x = bx; x < ex; ++x) {
                // Source column x becomes destination row x (clockwise) or
                // row w - 1 - x; source row y lands in column h - 1 - y or y.
                const int dy = clockwise ? x : w - 1 - x;
                std::uint8_t* out = dst.Row(dy);
                // Points at column x of source row 0; the loops below add y strides to walk down
                // that column. For a 3 x 2 source turned clockwise, pixel (0, 0) lands in row 0,
                // column 1 of the target.
                const std::uint8_t* in = src.data + static_cast<std::size_t>(x) * B;
                if (clockwise) {
                    for (int y = by; y < ey; ++y)
                        std::memcpy(out + static_cast<std::size_t>(h - 1 - y) * B, in + static_cast<std::size_t>(y) * src.stride, B);
                } else {
                    for (int y = by; y < ey; ++y)
                        std::memcpy(out + static_cast<std::size_t>(y) * B, in + static_cast<std::size_t>(y) * src.stride, B);
                }
            }
        }
        // Reported once per band of tiles with the rows finished so far, so the last report is
        // 100.
        Report(progress, ey, h);
    }
}

// Visits every step-th sample in storage order (row by row, padding left
// out): whole pixels, or single bytes when perByte.
template <typename F>
void ForEachSample(const ConstPixelView& v, bool perByte, std::size_t step, F&& f) {
    // The step counts bytes when perByte and pixels otherwise, so a colour image yields about
    // bytesPerPixel times as many samples for the same step. The step must be at least 1, or the
    // loop would not advance.
    const std::size_t perRow = perByte ? static_cast<std::size_t>(v.width) * v.bytesPerPixel
                                       : static_cast<std::size_t>(v.width);
    const std::size_t total = perRow * static_cast<std::size_t>(v.height);
    for (std::size_t k = 0; k < total; k += step) {
        // Splitting the running index into row and offset lets a step cross row ends without
        // landing in the padding. An empty view gives a total of 0, so the division by perRow is
        // not reached.
        const std::size_t row = k / perRow, at = k % perRow;
        const std::uint8_t* r = v.Row(static_cast<int>(row));
        f(perByte ? std::int64_t{r[at]} : LoadStoredValue(r + at * v.bytesPerPixel, v.bytesPerPixel));
    }
}

bool PerByte(const ConstPixelView& v, bool colour) { return colour || v.bytesPerPixel == 1; }

// Aims at roughly a thousand pixels whatever the image size: 512 x 512 gives step 262 and 1001
// grey samples. Below 2000 pixels the step is 1 and every pixel is read.
std::size_t SampleStep(const ConstPixelView& v) {
    const std::size_t pixels = static_cast<std::size_t>(v.width) * static_cast<std::size_t>(v.height);
    return std::max<std::size_t>(pixels / 1000, 1);
}

// Gives a zero-filled table, or false when the size is out of bounds or memory runs out. The bound
// is checked before allocating, so a 32-bit value range is refused without asking for gigabytes.
template <typename T>
bool MakeTable(std::vector<T>& table, std::int64_t entries) {
    if (entries <= 0 || entries > kLargestLookup) return false;
    try {
        table.assign(static_cast<std::size_t>(entries), T{});
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace

void FlipTopBottom(const PixelView& v, const ProgressFn& progress) {
    if (v.Empty()) return;
    // Only the pixel bytes of a row are moved; stride padding keeps its content.
    const std::size_t bytes = static_cast<std::size_t>(v.width) * v.bytesPerPixel;
    std::vector<std::uint8_t> spare(bytes);
    for (int y = 0, z = v.height - 1; y < z; ++y, --z) {
        std::memcpy(spare.data(), v.Row(y), bytes);
        std::memcpy(v.Row(y), v.Row(z), bytes);
        std::memcpy(v.Row(z), spare.data(), bytes);
        // Each pass finishes two rows, hence 2 * y: at y = 100 of 1000 rows the report is 20.
        if (y % kRowsPerReport == 0) Report(progress, 2LL * y, v.height);
    }
}

void FlipLeftRight(const PixelView& v, const ProgressFn& progress) {
    if (v.Empty()) return;
    for (int y = 0; y < v.height; ++y) {
        ReverseRow(v.Row(y), v.width, v.bytesPerPixel);
        if (y % kRowsPerReport == 0) Report(progress, y, v.height);
    }
}

// A half turn is a top-bottom flip plus a left-right flip, done on one pair of rows at a time
// without a spare buffer.
void Rotate180(const PixelView& v, const ProgressFn& progress) {
    if (v.Empty()) return;
    const std::size_t bytes = static_cast<std::size_t>(v.width) * v.bytesPerPixel;
    for (int y = 0, z = v.height - 1; y <= z; ++y, --z) {
        // The middle row of an odd height has no partner and is reversed once; going through the
        // pair code would reverse it twice and so leave it unturned.
        if (y == z) {
            ReverseRow(v.Row(y), v.width, v.bytesPerPixel);
            break;
        }
        std::uint8_t* a = v.Row(y);
        std::uint8_t* b = v.Row(z);
        std::swap_ranges(a, a + bytes, b);
        ReverseRow(a, v.width, v.bytesPerPixel);
        ReverseRow(b, v.width, v.bytesPerPixel);
        if (y % kRowsPerReport == 0) Report(progress, 2LL * y, v.height);
    }
}

// The target must have width and height exchanged and the same pixel size, otherwise nothing is
// written and false is returned. It also needs memory of its own, because tiles written in place
// would overwrite pixels not yet read.
bool RotateQuarter(const ConstPixelView& src, const PixelView& dst, bool clockwise, const ProgressFn& progress) {
    if (src.Empty() || dst.Empty() || dst.width != src.height || dst.height != src.width ||
        dst.bytesPerPixel != src.bytesPerPixel)
        return false;
    switch (src.bytesPerPixel) {
        case 1: RotateTiles<1>(src, dst, clockwise, progress); break;
        case 2: RotateTiles<2>(src, dst, clockwise, progress); break;
        case 3: RotateTiles<3>(src, dst, clockwise, progress); break;
        default: RotateTiles<4>(src, dst, clockwise, progress); break;
    }
    return true;
}

// Exchanges bytes 0 and 2 of each pixel and leaves a fourth byte alone, so a second call restores
// the image. Pixels under 3 bytes are not touched.
void SwapRedBlue(const PixelView& v) {
    if (v.Empty() || v.bytesPerPixel < 3) return;
    for (int y = 0; y < v.height; ++y) {
        std::uint8_t* p = v.Row(y);
        for (int x = 0; x < v.width; ++x, p += v.bytesPerPixel) std::swap(p[0], p[2]);
    }
}

void Negate(const PixelView& v, bool colour, std::int64_t maxValue, const ProgressFn& progress) {
    if (v.Empty()) return;
    for (int y = 0; y < v.height; ++y) {
        std::uint8_t* p = v.Row(y);
        if (colour || v.bytesPerPixel == 1) {
            // Colour bytes are mirrored in 0..255 whatever maxValue says. One-byte grey uses
            // maxValue, held to what a byte can store.
            const std::uint8_t top = colour ? 255 : static_cast<std::uint8_t>(std::min<std::int64_t>(maxValue, 255));
            const std::size_t n = static_cast<std::size_t>(v.width) * v.bytesPerPixel;
            // Values above top count as top, which keeps the subtraction from wrapping: with top
            // 127, 27 becomes 100 and 200 becomes 0.
            for (std::size_t k = 0; k < n; ++k) p[k] = static_cast<std::uint8_t>(top - std::min(p[k], top));
        } else {
            for (int x = 0; x < v.width; ++x, p += v.bytesPerPixel) {
                const std::int64_t value = LoadStoredValue(p, v.bytesPerPixel);
                StoreValue(p, v.bytesPerPixel, std::max<std::int64_t>(maxValue - value, 0));
            }
        }
        if (y % kRowsPerReport == 0) Report(progress, y, v.height);
    }
}

// Replaces each value by its table entry, per byte for colour and per pixel for grey. The table
// need not cover every stored value, since indexes outside it take the nearest end entry.
void ApplyLookup(const PixelView& v, bool colour, const std::int32_t* table, std::size_t size, std::int64_t maxValue,
                 const ProgressFn& progress) {
    if (v.Empty() || !table || size == 0) return;
    auto look = [&](std::int64_t value) -> std::int64_t {
        // This must come before the cast to size_t, where a negative value would turn huge and
        // select the last entry instead of the first.
        if (value < 0) value = 0;
        const std::size_t i = std::min(static_cast<std::size_t>(value), size - 1);
        return table[i];
    };
    for (int y = 0; y < v.height; ++y) {
        std::uint8_t* p = v.Row(y);
        if (colour) {
            const std::size_t n = static_cast<std::size_t>(v.width) * v.bytesPerPixel;
            for (std::size_t k = 0; k < n; ++k) p[k] = static_cast<std::uint8_t>(std::clamp<std::int64_t>(look(p[k]), 0, 255));
        } else {
            for (int x = 0; x < v.width; ++x, p += v.bytesPerPixel)
                StoreValue(p, v.bytesPerPixel, std::clamp<std::int64_t>(look(LoadStoredValue(p, v.bytesPerPixel)), 0, maxValue));
        }
        if (y % kRowsPerReport == 0) Report(progress, y, v.height);
    }
}

// Entry i is maxValue * (i / maxValue)^(1 / gamma), so a gamma above 1 lifts the middle tones:
// with maxValue 255 and gamma 2, entry 64 is 128. The table comes back empty when the range is too
// large, and ApplyLookup needs its size to be non-zero.
std::vector<std::int32_t> GammaTable(std::int64_t maxValue, double gamma) {
    std::vector<std::int32_t> table;
    if (!MakeTable(table, maxValue + 1)) return table;
    // Keeps 1 / gamma finite and positive for a gamma of zero or below.
    gamma = std::max(gamma, 0.1);
    const double m = static_cast<double>(maxValue);
    // Entry 0 stays at the zero set by MakeTable. Starting at 1 also means that maxValue 0 never
    // divides by m.
    for (std::int64_t i = 1; i <= maxValue; ++i) {
        const double t = std::round(m * std::pow(static_cast<double>(i) / m, 1.0 / gamma));
        table[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(std::min(m, t));
    }
    return table;
}

// Builds a cumulative histogram curve for ApplyLookup. The table is usable only on Made; after
// NoSamples it has its full size but holds zeros, which would turn the image black.
TableResult EqualisationTable(const ConstPixelView& v, bool colour, std::int64_t maxValue,
                              std::vector<std::int32_t>& table) {
    constexpr std::int64_t kBinCap = 2000000;
    std::vector<std::int64_t> bins;
    if (!MakeTable(bins, maxValue + 1) || !MakeTable(table, maxValue + 1)) return TableResult::TooLarge;
    if (v.Empty()) return TableResult::NoSamples;
    ForEachSample(v, PerByte(v, colour), SampleStep(v), [&](std::int64_t s) {
        const std::size_t i = static_cast<std::size_t>(std::clamp<std::int64_t>(s, 0, maxValue));
        if (bins[i] < kBinCap) ++bins[i];
    });
    // The two extreme values are left out, so large areas of plain background or saturation do not
    // flatten the curve for everything between them. An image holding only those two values ends
    // as NoSamples.
    bins[0] = 0;
    bins[static_cast<std::size_t>(maxValue)] = 0;
    std::int64_t total = 0;
    for (std::int64_t b : bins) total += b;
    if (total < 1) return TableResult::NoSamples;
    std::int64_t running = 0;
    for (std::size_t i = 0; i < bins.size(); ++i) {
        running += bins[i];
        // Example with maxValue 255, one sample at 100 and three at 200: entries below 100 are 0,
        // 100 to 199 are 63 (255 * 1 / 4, cut), and 200 upwards are 255.
        table[i] = static_cast<std::int32_t>(static_cast<double>(maxValue) * static_cast<double>(running) /
                                             static_cast<double>(total));
    }
    return TableResult::Made;
}

// Finds a value range around the mean that holds more than 100 - p percent of the counted samples.
// The outputs low and high are written only on Found, so callers keep their old range in every
// other case.
RangeResult AutoDisplayRange(const ConstPixelView& v, bool colour, std::int64_t maxValue, bool roundField, int p,
                             std::int64_t& low, std::int64_t& high) {
    constexpr std::int64_t kBinCap = 20000;
    if (p <= 0 || p > 99) return RangeResult::Unchanged;
    std::vector<std::int64_t> bins;
    if (!MakeTable(bins, maxValue + 1)) return RangeResult::TooLarge;
    if (v.Empty()) return RangeResult::WholeOrEmpty;
    auto count = [&](std::int64_t s) {
        const std::size_t i = static_cast<std::size_t>(std::clamp<std::int64_t>(s, 0, maxValue));
        if (bins[i] < kBinCap) ++bins[i];
    };
    const std::size_t n = SampleStep(v);
    if (roundField) {
        // The ellipse covers about 0.785 of the image rectangle, so a grid spacing of sqrt(0.8 n)
        // in both directions reads about as many pixels as taking every n-th one of the whole
        // image.
        const int step = std::max(static_cast<int>(std::sqrt(0.8 * static_cast<double>(n))), 1);
        const double halfWidth = v.width / 2.0, halfHeight = v.height / 2.0;
        for (int x = 0; x < v.width; x += step) {
            const double t = (x - halfWidth) / halfWidth;
            // Half the height of the inscribed ellipse at this column. In a 100 x 100 image column
            // 50 spans all rows, column 20 about rows 10 to 89, and column 0 none.
            const double extent = halfHeight * std::sqrt(std::max(0.0, 1.0 - t * t));
            const int y0 = std::max(0, static_cast<int>(halfHeight - extent));
            const int y1 = std::min(v.height, static_cast<int>(halfHeight + extent));
            for (int y = y0; y < y1; y += step) {
                const std::uint8_t* px = v.At(x, y);
                if (colour)
                    for (int k = 0; k < 3; ++k) count(px[k]);
                else
                    count(LoadStoredValue(px, v.bytesPerPixel));
            }
        }
    } else {
        ForEachSample(v, PerByte(v, colour), n, count);
    }
    std::int64_t total = 0;
    double weighted = 0;
    for (std::size_t i = 0; i < bins.size(); ++i) {
        total += bins[i];
        weighted += static_cast<double>(bins[i]) * static_cast<double>(i);
    }
    if (total == 0) return RangeResult::WholeOrEmpty;
    // The mean is at most maxValue because the samples were clamped on counting, so it is a valid
    // bin index.
    const std::int64_t m = std::llround(weighted / static_cast<double>(total));
    std::int64_t lo = m, hi = m, inside = bins[static_cast<std::size_t>(m)];
    const double wanted = static_cast<double>(total) * (100 - p) / 100.0;
    // Widens by one bin on each side per pass; once one side reaches its end, only the other
    // grows. With 1000 samples and p = 2 it stops when more than 980 are inside.
    do {
        if (lo > 0) inside += bins[static_cast<std::size_t>(--lo)];
        if (hi < maxValue) inside += bins[static_cast<std::size_t>(++hi)];
    } while (static_cast<double>(inside) <= wanted && (lo > 0 || hi < maxValue));
    if ((lo == 0 && hi == maxValue) || hi <= lo) return RangeResult::WholeOrEmpty;
    low = lo;
    high = hi;
    return RangeResult::Found;
}

void ResizeNearest(const ConstPixelView& src, const PixelView& dst, int w, int h, const ProgressFn& progress) {
    if (src.Empty() || dst.Empty() || src.bytesPerPixel != dst.bytesPerPixel || w <= 0 || h <= 0) return;
    // The size is limited before the mapping is computed, so an oversized request squeezes the
    // whole source into the target instead of cropping it.
    w = std::min(w, dst.width);
    h = std::min(h, dst.height);
    const int b = src.bytesPerPixel;
    std::vector<int> from(static_cast<std::size_t>(w));
    // Source columns are worked out once and reused for every row. Rounding down keeps them below
    // src.width: 4 columns stretched to 8 give 0 0 1 1 2 2 3 3. The 64-bit product avoids
    // overflow.
    for (int i = 0; i < w; ++i)
        from[static_cast<std::size_t>(i)] = static_cast<int>(static_cast<std::int64_t>(i) * src.width / w);
    for (int j = 0; j < h; ++j) {
        const std::uint8_t* in = src.Row(static_cast<int>(static_cast<std::int64_t>(j) * src.height / h));
        std::uint8_t* out = dst.Row(j);
        for (int i = 0; i < w; ++i)
            std::memcpy(out + static_cast<std::size_t>(i) * b, in + static_cast<std::size_t>(from[static_cast<std::size_t>(i)]) * b, static_cast<std::size_t>(b));
        if (j % kRowsPerReport == 0) Report(progress, j, h);
    }
}

// Source pixel (x0, y0) lands at the target's origin, and either offset may be negative. With
// equal pixel sizes, target pixels that have no source keep their content; in the converting loop
// they are set to 0.
void CopyRegion(const ConstPixelView& src, const PixelView& dst, int x0, int y0) {
    if (src.Empty() || dst.Empty()) return;
    if (src.bytesPerPixel == dst.bytesPerPixel) {
        const int b = src.bytesPerPixel;
        // Columns of the target that have a source column.
        const int first = std::max(0, -x0);
        // Example: x0 = -2, a source 5 wide and a target 10 wide give first 2 and last 7, so
        // target columns 2 to 6 receive source columns 0 to 4.
        const int last = std::min(dst.width, src.width - x0);
        for (int y = 0; y < dst.height; ++y) {
            const int sy = y + y0;
            if (sy < 0 || sy >= src.height || first >= last) continue;
            std::memcpy(dst.Row(y) + static_cast<std::size_t>(first) * b, src.At(x0 + first, sy),
                        static_cast<std::size_t>(last - first) * b);
        }
        return;
    }
    for (int y = 0; y < dst.height; ++y)
        for (int x = 0; x < dst.width; ++x) {
            const int sx = x + x0, sy = y + y0;
            const bool inside = sx >= 0 && sy >= 0 && sx < src.width && sy < src.height;
            StoreValue(dst.At(x, y), dst.bytesPerPixel, inside ? LoadValue(src.At(sx, sy), src.bytesPerPixel) : 0);
        }
}

// Fills the region with pixels picked at random up to 4 columns and rows behind the scan. Those
// lie outside the region or were already replaced, so the surrounding texture spreads inwards. The
// right and bottom edges are exclusive, and the same seed repeats the same fill.
void EraseRegion(const PixelView& v, int left, int top, int right, int bottom, bool ellipse, std::uint32_t seed) {
    if (v.Empty()) return;
    left = std::max(left, 0), top = std::max(top, 0);
    right = std::min(right, v.width), bottom = std::min(bottom, v.height);
    if (right <= left || bottom <= top) return;
    const bool fullWidth = left == 0 && right == v.width;
    const bool fullHeight = top == 0 && bottom == v.height;
    // This return also keeps the draw loop below finite: with both axes full, dx and dy would stay
    // 0 for ever.
    if (fullWidth && fullHeight) return;  // nothing outside to take from
    // Scan away from the image side the region touches, so the first
    // pixels of the scan find the outside behind them.
    const int dirX = left == 0 && !fullWidth ? -1 : 1;
    const int dirY = top == 0 && !fullHeight ? -1 : 1;
    std::minstd_rand random(seed ? seed : 1);
    auto draw = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const double cx = (left + right) / 2.0, cy = (top + bottom) / 2.0;
    const double rx = (right - left) / 2.0, ry = (bottom - top) / 2.0;
    const int b = v.bytesPerPixel;
    for (int i = 0; i < right - left; ++i) {
        const int x = dirX > 0 ? left + i : right - 1 - i;
        for (int j = 0; j < bottom - top; ++j) {
            const int y = dirY > 0 ? top + j : bottom - 1 - j;
            if (ellipse) {
                // Tests the pixel centre against the ellipse inscribed in the clipped region: for
                // columns 10 to 13, cx is 12 and rx 2, so column 10 gives -0.75. Skipped pixels
                // keep their values and can serve as sources.
                const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
                if (dx * dx + dy * dy > 1.0) continue;
            }
            int dx, dy;
            do {
                dx = fullWidth ? 0 : draw(5);
                dy = fullHeight ? 0 : draw(5);
            } while (dx == 0 && dy == 0);
            // Clamping at the image border still gives a pixel outside the region, since the scan
            // direction points away from a side that the region touches.
            const int sx = std::clamp(x - dirX * dx, 0, v.width - 1);
            const int sy = std::clamp(y - dirY * dy, 0, v.height - 1);
            std::memcpy(v.At(x, y), v.At(sx, sy), static_cast<std::size_t>(b));
        }
    }
}

// Draws the mask's non-zero pixels in a contrasting value: bright pixels take the sampled minimum,
// darker ones the maximum. Only the area shared by image and mask is changed.
void BurnMask(const PixelView& v, bool colour, const ConstPixelView& mask) {
    if (v.Empty() || mask.Empty()) return;
    constexpr int kGrid = 4;
    // The range is sampled before any pixel is written, so the marks do not influence their own
    // threshold. Pixel (0, 0) is on the grid, so lo and hi are set for every non-empty image.
    std::int64_t lo = INT64_MAX, hi = INT64_MIN;
    for (int y = 0; y < v.height; y += kGrid)
        for (int x = 0; x < v.width; x += kGrid) {
            const std::int64_t g = GreyAt(v, colour, x, y);
            lo = std::min(lo, g), hi = std::max(hi, g);
        }
    const std::int64_t threshold = lo + 3 * (hi - lo) / 4;
    const int w = std::min(v.width, mask.width), h = std::min(v.height, mask.height);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!*mask.At(x, y)) continue;
            const std::int64_t value = GreyAt(v, colour, x, y) >= threshold ? lo : hi;
            std::uint8_t* p = v.At(x, y);
            if (colour)
                p[0] = p[1] = p[2] = static_cast<std::uint8_t>(std::min<std::int64_t>(value, 255));
            else
                StoreValue(p, v.bytesPerPixel, value);
        }
}

}  // namespace ws
