/*
 * Finds the neighbours of a point that lie in the image and whose mask cell is still 0, and tests
 * grey values against an inclusive window.
 */
#include "ws/foundation/AreaFill.h"

namespace ws {

bool AreaFill::NextFreeNeighbour(const Point2D& point, Point2D& position, int& direction) const {
    if (direction < 0 || direction > 7) return false;
    const long long x = TruncateToInt(point.x), y = TruncateToInt(point.y);
    while (direction <= 7) {
        const ByteMask::Step& s = ByteMask::kOrderA[direction];
        const long long nx = x + s.dx, ny = y + s.dy;
        // Advanced before the tests, so the next call resumes behind this neighbour; once
        // direction is 8, further calls return false.
        ++direction;
        if (nx < 0 || ny < 0 || nx >= width_ || ny >= height_) continue;
        if (mask_.Get(static_cast<int>(nx), static_cast<int>(ny)) != 0) continue;
        position = {static_cast<double>(nx), static_cast<double>(ny)};
        return true;
    }
    return false;
}

bool AreaFill::IsInWindow(const Point2D& point) const {
    const int grey = image_ ? image_->GetGrayValue(TruncateToInt(point.x), TruncateToInt(point.y)) : -1;
    return grey >= low_ && grey <= high_;
}

}  // namespace ws
