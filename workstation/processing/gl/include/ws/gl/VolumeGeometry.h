#pragma once
// The geometry of a stack of slices as the volume renderer takes it: the
// voxel range of a box of interest, the power-of-two texture that samples
// it, the texels themselves (grey through a display range, linear between
// slices), and the volume's normalised coordinates. Plain values in and
// out; the caller samples its own slices.

#include "ws/foundation/Vector3D.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>

namespace ws::gl {

// Inclusive voxel ranges along columns, rows and slices.
struct VolumeExtent {
    int col0 = 0, col1 = 0;
    int row0 = 0, row1 = 0;
    int slice0 = 0, slice1 = 0;
};

// The box's voxel coordinates (minimum and maximum column, row, slice)
// rounded and clamped to a stack of `slices` images of columns x rows; an
// empty or inverted slice range takes the whole stack. False unless every
// range holds more than one voxel.
bool ClampVolumeExtent(const Vector3D& min, const Vector3D& max, int columns, int rows, int slices, VolumeExtent& out);

// The texture side for a voxel range: 2^max(2, round(log2(range))), and 256
// in place of 512 or more.
int TextureSize(int range);

// first x 1000 + last: one number for a range, as the texture cache keeps it.
inline int PackRange(int first, int last) { return first * 1000 + last; }

// An owned block of width x height x depth RGBA texels, each grey level in
// all four bytes; texels is null when there is none.
struct TexelBlock {
    std::unique_ptr<std::uint32_t[]> texels;
    int width = 0, height = 0, depth = 0;
};

// The texels of the extent: texture slice k samples between slices i and
// i + 1 at z = k (slice range - 1) / depth + slice0; row j (bottom row
// first) at y = (height - j - 1) row range / height + row0; column c at
// x = c column range / width + col0. sample(i, x, y) gives slice i's value
// at (x, y); both values are clamped to low..high, blended by the fraction
// of z and scaled to 0..255. Null for a range below 2 or when memory is
// short.
template <typename Sample>
TexelBlock BuildTexels(const VolumeExtent& e, std::int64_t low, std::int64_t high, Sample&& sample) {
    TexelBlock block;
    const int colRange = e.col1 - e.col0, rowRange = e.row1 - e.row0, sliceRange = e.slice1 - e.slice0;
    if (colRange < 2 || rowRange < 2 || sliceRange < 2) return block;
    const int w = TextureSize(colRange), h = TextureSize(rowRange), d = TextureSize(sliceRange);
    const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * static_cast<std::size_t>(d);
    block.texels.reset(new (std::nothrow) std::uint32_t[count]);
    if (!block.texels) return block;
    block.width = w, block.height = h, block.depth = d;
    const double lo = static_cast<double>(low), hi = static_cast<double>(high);
    const double span = std::max(hi - lo, 1.0);
    const double scale = 255.0 / span;
    std::uint32_t* out = block.texels.get();
    for (int k = 0; k < d; ++k) {
        const double z = k * (sliceRange - 1.0) / d + e.slice0;
        const int i = static_cast<int>(z);
        const double f = z - i;
        for (int j = 0; j < h; ++j) {
            const double y = (h - j - 1) * (static_cast<double>(rowRange) / h) + e.row0;
            for (int c = 0; c < w; ++c) {
                const double x = c * (static_cast<double>(colRange) / w) + e.col0;
                const double a = std::clamp(static_cast<double>(sample(i, x, y)), lo, hi);
                const double b = std::clamp(static_cast<double>(sample(i + 1, x, y)), lo, hi);
                const auto level = static_cast<std::uint32_t>(((a - lo) * (1 - f) + (b - lo) * f) * scale + 0.5);
                *out++ = level * 0x01010101u;
            }
        }
    }
    return block;
}

// Per axis (point - p0) / (p1 - p0): 0 at p0, 1 at p1. The point comes back
// unchanged when any axis of p1 - p0 is shorter than 1e-10.
Vector3D ToVolumeCoordinates(const Vector3D& point, const Vector3D& p0, const Vector3D& p1);

}  // namespace ws::gl
