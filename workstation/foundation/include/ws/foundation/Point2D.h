#pragma once
// A point of an image plane (x to the right, y downwards) and the convex
// hull of a point set.

#include <climits>
#include <cmath>

namespace ws {

// A coordinate truncated towards zero as a pixel index; values beyond the
// int range are clamped and NaN is 0.
inline int TruncateToInt(double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}

struct Point2D {
    double x = 0;
    double y = 0;

    Point2D Subtract(const Point2D& other) const { return {x - other.x, y - other.y}; }
    // When other lies within Manhattan distance d of this point, other.x
    // moves by d away from x.
    void SeparateFrom(Point2D& other, double d) const;

    double DistanceTo(const Point2D& other) const { return std::hypot(x - other.x, y - other.y); }
    // To the nearest point of the segment a-b (to a when a = b).
    double DistanceToSegment(const Point2D& a, const Point2D& b) const;
    // | |a-b| - |p-a| - |p-b| | < 1e-10.
    bool IsOnSegment(const Point2D& a, const Point2D& b) const;
    bool operator==(const Point2D& other) const { return x == other.x && y == other.y; }
};

// Whether the segments a-b and c-d meet; out is the meeting point (for
// collinear overlapping segments c, else d, whichever lies on a-b).
bool SegmentIntersection(const Point2D& a, const Point2D& b, const Point2D& c, const Point2D& d,
                         Point2D& out);

// x ascending, then y descending (Array<Point2D>::Sort order).
int ComparePoints(const Point2D* a, const Point2D* b);
int ComparePointsReversed(const Point2D* a, const Point2D* b);

// Andrew's monotone chain, in place: the hull's vertices in order at the
// start of the array, their number returned; collinear points are dropped.
// The array must have room for n + 1 points.
int ConvexHull(Point2D* points, int n);

}  // namespace ws
