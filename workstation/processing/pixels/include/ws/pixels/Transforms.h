#pragma once
// Flips and quarter turns as the screen shows them (row 0 the top), value
// lookups (negative, tone tables, histogram equalisation), the automatic
// display range, nearest-neighbour scaling, region copies, the erasing of a
// region and the burning of a drawn mask into the pixels.

#include "ws/pixels/PixelView.h"

#include <cstdint>
#include <vector>

namespace ws {

// Lookup tables larger than this many entries are not made (a 32-bit image
// would need 16 GB): the callers treat it as a lack of memory.
inline constexpr std::int64_t kLargestLookup = std::int64_t{1} << 24;

void FlipTopBottom(const PixelView& v, const ProgressFn& progress = {});
void FlipLeftRight(const PixelView& v, const ProgressFn& progress = {});
void Rotate180(const PixelView& v, const ProgressFn& progress = {});
// A quarter turn of src into dst, which is src.height wide and src.width
// high with the same bytes per pixel; counter-clockwise unless clockwise.
// False (dst untouched) when the shapes do not fit.
bool RotateQuarter(const ConstPixelView& src, const PixelView& dst, bool clockwise, const ProgressFn& progress = {});

// Exchanges the first and third byte of every pixel of 3 or more bytes.
void SwapRedBlue(const PixelView& v);
// v becomes maxValue - v; colour: every byte b becomes 255 - b.
void Negate(const PixelView& v, bool colour, std::int64_t maxValue, const ProgressFn& progress = {});
// Every value v becomes table[v] (the last entry at or past the size, the
// first for a negative value); colour: each byte. Results are clamped to
// 0..maxValue (0..255 for colour bytes).
void ApplyLookup(const PixelView& v, bool colour, const std::int32_t* table, std::size_t size, std::int64_t maxValue,
                 const ProgressFn& progress = {});

// table[0] = 0, table[i] = min(maxValue, round(maxValue (i / maxValue)^(1 / gamma))),
// gamma below 0.1 taken as 0.1. Empty when maxValue + 1 entries are too many.
std::vector<std::int32_t> GammaTable(std::int64_t maxValue, double gamma);
// Histogram equalisation of every n-th sample (n = pixels / 1000, at least
// 1; colour and one-byte images per byte), bins capped at 2,000,000, bins
// 0 and maxValue left out: table[i] = maxValue x (count up to i) / total.
// Empty when nothing is left to count or the table would be too large.
enum class TableResult { Made, NoSamples, TooLarge };
TableResult EqualisationTable(const ConstPixelView& v, bool colour, std::int64_t maxValue, std::vector<std::int32_t>& table);

// The display range that leaves p percent of the samples outside it: a
// histogram of every n-th sample (n = pixels / 1000; a round field samples
// a grid of step sqrt(0.8 n) inside its inscribed ellipse), bins capped at
// 20,000, widened from the mean bin one bin each way per step until more
// than (100 - p) % of the samples lie inside, at least one step.
enum class RangeResult { Unchanged, Found, WholeOrEmpty, TooLarge };
RangeResult AutoDisplayRange(const ConstPixelView& v, bool colour, std::int64_t maxValue, bool roundField, int p,
                             std::int64_t& low, std::int64_t& high);

// Fills the first w columns and h rows of dst from src by nearest neighbour
// (column i from i x src.width / w, row j from j x src.height / h); the rest
// of dst is left as it is. Same bytes per pixel.
void ResizeNearest(const ConstPixelView& src, const PixelView& dst, int w, int h, const ProgressFn& progress = {});

// dst receives src's pixels from column x0, row y0 of src on: with the same
// bytes per pixel row by row (rows outside src skipped, columns clipped),
// otherwise pixel by pixel, 0 where the position lies outside src.
void CopyRegion(const ConstPixelView& src, const PixelView& dst, int x0, int y0);

// Covers the rectangle (left, top inclusive; right, bottom exclusive),
// or the ellipse inscribed in it, with the texture around it: each pixel
// takes the value of a pixel up to four columns and rows back along the
// scan, which is outside the region or was already replaced, so no value
// of the region itself survives. The scan runs away from the side of the
// image the region touches. Seeded, so a repeat gives the same pixels.
void EraseRegion(const PixelView& v, int left, int top, int right, int bottom, bool ellipse, std::uint32_t seed);

// Burns a drawn mask (one byte per pixel of the image's size, non-zero
// where something was drawn) into the pixels: with min and max the grey
// range sampled on a 4-pixel grid, a drawn pixel whose value lies at or
// above min + 3 (max - min) / 4 becomes min, any other max, so the marks
// stand out of what lies beneath. Colour pixels get the value in all three
// bytes (at most 255).
void BurnMask(const PixelView& v, bool colour, const ConstPixelView& mask);

}  // namespace ws
