/*
 * Works out distances, crossings of segments and convex hulls on plain x, y points. ConvexHull
 * runs Chain twice, once with ComparePoints and once with its reverse, and joins the halves.
 * SegmentIntersection uses a tolerance of 1e-10, so nearly parallel segments are treated as
 * parallel.
 */
#include "ws/foundation/Point2D.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ws {
namespace {

// One chain over points[0..n) sorted by compare: the kept points are swapped
// to the front; the index of the last one kept.
int Chain(Point2D* points, int n, int (*compare)(const Point2D*, const Point2D*)) {
    std::sort(points, points + n,
              [compare](const Point2D& a, const Point2D& b) { return compare(&a, &b) < 0; });
    if (n < 2) return n - 1;
    int last = 1;
    for (int i = 2; i < n; ++i) {
        const Point2D p = points[i];
        while (last >= 1) {
            const Point2D& a = points[last - 1];
            const Point2D& b = points[last];
            // The middle point b stays only if the path a, b, p turns the wanted way. From (0,0)
            // over (1,1) to (2,0) the value is -2 and b goes; over (1,-1) it is 2 and b stays.
            // Points on a line and duplicates give 0 and go too.
            if ((a.y - b.y) * (p.x - b.x) - (p.y - b.y) * (a.x - b.x) > 0) break;
            --last;
        }
        // A swap, not a copy, because the second chain still needs the dropped points.
        std::swap(points[++last], points[i]);
    }
    return last;
}

}  // namespace

void Point2D::SeparateFrom(Point2D& other, double d) const {
    if (std::fabs(other.x - x) + std::fabs(other.y - y) > d) return;
    other.x = other.x > x ? other.x + d : other.x - d;
}

double Point2D::DistanceToSegment(const Point2D& a, const Point2D& b) const {
    const double vx = b.x - a.x, vy = b.y - a.y;
    const double lengthSquared = vx * vx + vy * vy;
    // A segment without length would divide by zero; a itself is then the nearest point.
    if (lengthSquared <= 0.0) return DistanceTo(a);
    const double t = std::clamp(((x - a.x) * vx + (y - a.y) * vy) / lengthSquared, 0.0, 1.0);
    return DistanceTo({a.x + t * vx, a.y + t * vy});
}

bool Point2D::IsOnSegment(const Point2D& a, const Point2D& b) const {
    return std::fabs(a.DistanceTo(b) - DistanceTo(a) - DistanceTo(b)) < 1e-10;
}

bool SegmentIntersection(const Point2D& a, const Point2D& b, const Point2D& c, const Point2D& d,
                         Point2D& out) {
    if (std::max(a.x, b.x) < std::min(c.x, d.x) || std::max(c.x, d.x) < std::min(a.x, b.x) ||
        std::max(a.y, b.y) < std::min(c.y, d.y) || std::max(c.y, d.y) < std::min(a.y, b.y))
        return false;
    constexpr double kTiny = 1e-10;
    const double den = (d.y - c.y) * (b.x - a.x) - (d.x - c.x) * (b.y - a.y);
    const double num = (d.y - c.y) * (c.x - a.x) - (d.x - c.x) * (c.y - a.y);
    if (std::fabs(den) < kTiny) {
        if (std::fabs(num) > kTiny) return false;  // parallel, apart
        if (c.IsOnSegment(a, b)) {
            out = c;
            return true;
        }
        if (d.IsOnSegment(a, b)) {
            out = d;
            return true;
        }
        return false;
    }
    // For (0,0)-(4,4) and (0,4)-(4,0), den is -32 and num -16, so t = 0.5 and the crossing is
    // (2,2). Ends count: t and u may be exactly 0 or 1.
    const double t = num / den;
    if (t < 0.0 || t > 1.0) return false;
    const Point2D at{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
    if (std::fabs(d.x - c.x) > kTiny) {
        const double u = (at.x - c.x) / (d.x - c.x);
        if (u < 0.0 || u > 1.0) return false;
    } else if (std::fabs(d.y - c.y) > kTiny) {
        const double u = (at.y - c.y) / (d.y - c.y);
        if (u < 0.0 || u > 1.0) return false;
    } else if (!at.IsOnSegment(c, d)) {
        return false;
    }
    out = at;
    return true;
}

int ComparePoints(const Point2D* a, const Point2D* b) {
    if (a->x > b->x) return 1;
    if (a->x < b->x) return -1;
    if (a->y < b->y) return 1;
    if (a->y > b->y) return -1;
    return 0;
}

int ComparePointsReversed(const Point2D* a, const Point2D* b) { return ComparePoints(b, a); }

int ConvexHull(Point2D* points, int n) {
    if (n <= 0 || !points) return 0;
    if (n == 1) return 1;
    const int a = Chain(points, n, ComparePoints);
    // The array must have room for n + 1 points: the start is repeated at the end so the second
    // chain can close on it. The result a + b leaves this repeat out; a square with a point inside
    // gives 2 + 2 = 4.
    points[n] = points[0];
    const int b = Chain(points + a, n - a + 1, ComparePointsReversed);
    return a + b;
}

}  // namespace ws
