/*
 * Turns a box in voxel coordinates into inclusive index ranges, picks a power-of-two texture side
 * for a range, and maps points to fractions of a box; the functions share no state, and
 * BuildTexels calls TextureSize once per axis.
 */
#include "ws/gl/VolumeGeometry.h"

#include <algorithm>
#include <cmath>

namespace ws::gl {
namespace {

constexpr double kShortestSpan = 1e-10;
constexpr int kLargestSide = 256;

// Adding 0.5 and truncating rounds non-negative values to the nearest (40.5 gives 41); a negative
// one such as -3.2 becomes -2, which the caller's clamp turns into 0.
int Round(double v) { return static_cast<int>(v + 0.5); }

}  // namespace

bool ClampVolumeExtent(const Vector3D& min, const Vector3D& max, int columns, int rows, int slices, VolumeExtent& out) {
    if (columns < 1 || rows < 1 || slices < 1) return false;
    out.col0 = std::clamp(Round(min.x), 0, columns - 1);
    out.col1 = std::clamp(Round(max.x), 0, columns - 1);
    out.row0 = std::clamp(Round(min.y), 0, rows - 1);
    out.row1 = std::clamp(Round(max.y), 0, rows - 1);
    out.slice0 = std::clamp(Round(min.z), 0, slices - 1);
    out.slice1 = std::clamp(Round(max.z), 0, slices - 1);
    // A stack of one image stays 0..0 even after this, so the final check still returns false.
    if (out.slice0 >= out.slice1) {
        out.slice0 = 0;
        out.slice1 = slices - 1;
    }
    return out.col0 < out.col1 && out.row0 < out.row1 && out.slice0 < out.slice1;
}

int TextureSize(int range) {
    const int power = std::max(2, static_cast<int>(std::log2(std::max(range, 1)) + 0.5));
    // A side of 512 or more is taken as 256: at most 256³ texels (64 MB).
    return power >= 9 ? kLargestSide : 1 << power;
}

Vector3D ToVolumeCoordinates(const Vector3D& point, const Vector3D& p0, const Vector3D& p1) {
    const double dx = p1.x - p0.x, dy = p1.y - p0.y, dz = p1.z - p0.z;
    if (std::fabs(dx) < kShortestSpan || std::fabs(dy) < kShortestSpan || std::fabs(dz) < kShortestSpan) return point;
    return Vector3D{(point.x - p0.x) / dx, (point.y - p0.y) / dy, (point.z - p0.z) / dz};
}

}  // namespace ws::gl
