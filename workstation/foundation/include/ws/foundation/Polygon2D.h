#pragma once
// A polygon of an image plane: its points in order, a tag naming what it
// belongs to, an attached XML document of attributes (or none), a flag and
// its cached perimeter; the operations the region, contour and annotation
// tools and the curve modules run on it. Also the edge record of the
// polygon rasteriser and its order.
//
// Coordinates are image pixel coordinates (x = column, y = row) as doubles.

#include "ws/foundation/Array.h"
#include "ws/foundation/Point2D.h"
#include "ws/foundation/XML.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ws {

class ByteMask;

// One polygon side prepared for scanline filling: its rows, and the x (and
// a second value z) stepped from row to row with integer error terms.
struct Edge {
    bool horizontal = false;
    int firstRow = 0;  // truncated y of the upper end
    int lastRow = 0;   // truncated y of the lower end, >= firstRow
    int rowDelta2 = 0;  // 2 (lastRow - firstRow)
    int x = 0;          // truncated x of the upper end, then of the current row
    int xDelta2 = 0;    // 2 |dx|
    int xError = 0;
    int xStep = 1;  // +1 or -1
    int z = 0;
    int zDelta2 = 0;
    int zError = 0;
    int zStep = 1;
    double xSlope = 0;  // dx/dy
    double zSlope = 0;  // dz/dy

    // The side from (x1, y1, z1) to (x2, y2, z2); the end with the smaller
    // y comes first (the second when y2 <= y1).
    void Set(double x1, double y1, double z1, double x2, double y2, double z2);
    // To the next row.
    void Step();
};
// The edge table's order: by first row, then by last row.
int CompareEdges(const Edge* a, const Edge* b);

class Polygon2D : public Array<Point2D> {
public:
    static constexpr double kNoPerimeter = -1.0;
    // Fill value of ToMask.
    static constexpr std::uint8_t kFill = 255;
    // ConvexHull works on 4 to this many points.
    static constexpr int kMaxHullPoints = 100000;

    Polygon2D() = default;
    // Copies are what Array<Polygon2D> stores.
    Polygon2D(const Polygon2D& other) : Array<Point2D>() { Assign(other); }
    Polygon2D& operator=(const Polygon2D& other) {
        Assign(other);
        return *this;
    }
    ~Polygon2D() override;

    // The other's points, tag, document (deep copy), flag and perimeter.
    void Assign(const Polygon2D& other);

    // What the polygon belongs to (a curve, a reference series number), as
    // a pointer-sized value; 0 when nothing.
    std::uintptr_t Tag() const { return tag_; }
    void SetTag(std::uintptr_t tag) { tag_ = tag; }
    XML* Document() const { return document_.get(); }
    void AttachDocument(std::unique_ptr<XML> document) { document_ = std::move(document); }
    std::uint8_t Flag() const { return flag_; }
    void SetFlag(std::uint8_t flag) { flag_ = flag; }
    double Measure() const { return measure_; }
    void SetMeasure(double measure) { measure_ = measure; }

    // The points as a vector, and replaced by one.
    std::vector<Point2D> Points() const;
    void SetPoints(const std::vector<Point2D>& points);

    // Queries.
    // Minimum and maximum of x and y; min and max untouched when empty.
    void GetBounds(Point2D& min, Point2D& max) const;
    // The cached perimeter when it is > 0 and force is false; otherwise the
    // closed perimeter, computed and cached.
    double Perimeter(bool force);
    // The nearest point's index (the first of equals), -1 when empty.
    int NearestPoint(const Point2D& p, double& distance) const;
    // The index of the point whose x is nearest x, -1 when empty.
    int FindNearestX(double x, double& distance) const;
    // The distance to the open polyline (to the only point for one point)
    // and the nearest segment's index; -1 when empty.
    double DistanceToPolyline(const Point2D& p, int& segment) const;
    // Side i (point i to point (i + 1) mod n) relative to the origin.
    void GetEdge(Edge& edge, const Point2D& origin, int i);
    // Whether the polygon, filled (even-odd), covers the pixel of p.
    bool Contains(const Point2D& p);

    // Changes.
    // Every point moved by (-dx, -dy).
    void Subtract(double dx, double dy);
    // src's points a to b inclusive; when b < a, b to the last and then the
    // first to a.
    void AppendRange(Polygon2D& src, int a, int b);
    // The flips and quarter turns of the image (a, b its extents): 0 y = b - y,
    // 1 x = a - x, 2 (y, a - x), 3 both flips, 4 (b - y, x); others nothing.
    void Transform(int mode, double a, double b);
    // The midpoint of every side of the closed polygon inserted after its
    // first point.
    void InsertMidpoints();
    // Runs of points closer than d to their run's first point are cut to
    // their middle point.
    void Thin(double d);
    // The convex hull of 4 to 100,000 points; others unchanged.
    void ConvexHull();
    // An outline of the box (x0, y0)-(x1, y1): a rectangle, or the ellipse
    // inscribed in it, sampled every `step` pixels (0: about 20 points).
    void MakeShape(double x0, double y0, double x1, double y1, bool rectangle, double step);
    // Replaces the spike at `index` by m + 1 points on a parabola from its
    // neighbours through its tip (only with flag 1).
    void ReplaceSpike(int index, int m, int flag);
    // Cuts the polygon at its first self-crossing, keeps the larger loop;
    // false when no two sides cross.
    bool RemoveOneSelfIntersection(bool smooth);
    void RemoveSelfIntersections(bool smooth);
    // Scan conversion (even-odd rule) into the mask, value 255 (0 with
    // clear); with newMask a mask over the polygon's bounds is made.
    // False for fewer than 3 points or a polygon too large for a mask.
    bool ToMask(ByteMask& mask, bool newMask, bool clear);

private:
    std::uintptr_t tag_ = 0;
    std::unique_ptr<XML> document_;
    std::uint8_t flag_ = 1;
    double measure_ = kNoPerimeter;
};

}  // namespace ws
