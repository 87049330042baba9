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
            if ((a.y - b.y) * (p.x - b.x) - (p.y - b.y) * (a.x - b.x) > 0) break;
            --last;
        }
        std::swap(points[++last], points[i]);
    }
    return last;
}

}  // namespace

void Point2D::SeparateFrom(Point2D& other, double d) const {
    if (std::fabs(other.x - x) + std::fabs(other.y - y) > d) return;
    other.x = other.x > x ? other.x + d : other.x - d;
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
    points[n] = points[0];
    const int b = Chain(points + a, n - a + 1, ComparePointsReversed);
    return a + b;
}

}  // namespace ws
