/*
 * Edits and rasterises closed polygons held as a linked list of points. Larger edits copy the list
 * with Points, work on the vector in a free helper and write it back with SetPoints; crossing
 * removal can thus recurse on plain vectors. For filling, ToMask turns each side into an Edge,
 * which walks down the rows in integer steps, and fills between pairs of them; Contains asks the
 * mask that ToMask makes. The last point is taken as joined to the first, though
 * DistanceToPolyline leaves that side out.
 */
#include "ws/foundation/Polygon2D.h"

#include "ws/foundation/ByteMask.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace ws {
namespace {

// Also brings negative indices into range: Wrap(-1, 5) is 4. n must not be zero.
int Wrap(int i, int n) { return ((i % n) + n) % n; }

// Bounds of a point list (which must not be empty).
void Bounds(const std::vector<Point2D>& v, Point2D& min, Point2D& max) {
    min = max = v.front();
    for (const Point2D& p : v) {
        min.x = std::min(min.x, p.x);
        min.y = std::min(min.y, p.y);
        max.x = std::max(max.x, p.x);
        max.y = std::max(max.y, p.y);
    }
}

// The parabola from P (w = 0) to Q (w = 1) through the tip T, in y over x,
// or in x over y for a nearly vertical P-Q.
class SpikeCurve {
public:
    SpikeCurve(const Point2D& p, const Point2D& q, const Point2D& t) : p_(p), q_(q) {
        constexpr double kTolerance = 1e-6;
        byX_ = std::fabs(q.x - p.x) > kTolerance;
        if (byX_) {
            const double s = (t.x - p.x) / (q.x - p.x);
            // A tip level with an end or beyond it would give a zero or negative divisor below, so
            // a straight line is used.
            if (s < kTolerance || 1.0 - s < kTolerance) {
                a_ = q.y - p.y;
                b_ = 0.0;
            } else {
                // s is where the tip lies between P and Q, and the curve is p.y + a_ * w + b_ * w
                // * w. With P (0,0), Q (4,0) and T (1,3), s = 0.25, a_ = 16 and b_ = -16, so
                // At(0.25) gives y = 4 - 1 = 3.
                a_ = (t.y - p.y - (q.y - p.y) * s * s) / (s * (1.0 - s));
                b_ = (q.y - p.y) - a_;
            }
        } else {
            // P and Q must differ here, or this divides by zero; ReplaceSpikePoints returns early
            // when they are equal.
            const double s = (t.y - p.y) / (q.y - p.y);
            c_ = (s > kTolerance && 1.0 - s > kTolerance) ? (t.x - p.x) / (s * (s - 1.0)) : 0.0;
        }
    }
    Point2D At(double w) const {
        if (byX_) return {p_.x + (q_.x - p_.x) * w, p_.y + a_ * w + b_ * w * w};
        return {p_.x + c_ * w * w - c_ * w, p_.y + (q_.y - p_.y) * w};
    }

private:
    Point2D p_, q_;
    bool byX_ = true;
    double a_ = 0, b_ = 0, c_ = 0;
};

void ThinPoints(std::vector<Point2D>& v, double d) {
    const int n = static_cast<int>(v.size());
    if (n < 2 || d < 0) return;
    const Point2D first = v.front();
    // Points of a run are marked by taking the first point's place; the
    // marks and real duplicates of the first point go together below.
    for (int e = 0; e < n - 1;) {
        // A run holds at most a quarter of the points, so a large d can't swallow a whole outline;
        // with fewer than 8 points no run forms.
        const int limit = std::min(n, e + n / 4);
        int i = e + 1;
        while (i < limit && v[i].DistanceTo(v[e]) < d) ++i;
        i = std::min(i, n - 1);
        if (e + 1 < i) {
            // For a run of points 4 to 6, e is 4 and i is 7, so point 5 stays for all three.
            const int middle = (i + e - 1) / 2;
            for (int k = e; k < i; ++k)
                if (k != middle) v[k] = first;
        }
        e = i;
    }
    std::vector<Point2D> kept{first};
    for (int k = 1; k < n; ++k)
        if (!(v[k] == first)) kept.push_back(v[k]);
    // The last point neighbours the first, so it goes too when they are close, provided at least 4
    // points remain.
    if (kept.size() >= 5 && kept.back().DistanceTo(kept.front()) < d) kept.pop_back();
    v = std::move(kept);
}

void ReplaceSpikePoints(std::vector<Point2D>& v, int index, int m, int flag) {
    const int n = static_cast<int>(v.size());
    if (flag != 1 || n <= 2 || index < 0 || index >= n || m == 0) return;
    int prev = Wrap(index - 1, n), next = Wrap(index + 1, n);
    const Point2D tip = v[index];
    bool back = true;
    // Equal neighbours give the curve no width, so the window grows by one point at a time, first
    // backwards and then forwards. m grows with it to make up for each extra point that falls
    // away.
    for (int round = 0; v[prev] == v[next] && round < n - 3; ++round) {
        if (back) prev = Wrap(prev - 1, n);
        else next = Wrap(next + 1, n);
        back = !back;
        ++m;
    }
    if (v[prev] == v[next]) return;  // the window took the whole polygon
    const SpikeCurve curve(v[prev], v[next], tip);
    const int span = Wrap(next - prev, n);
    std::vector<Point2D> out;
    out.reserve(static_cast<std::size_t>(n) + static_cast<std::size_t>(std::max(m + 1, 0)));
    int prevAt = -1;
    for (int i = 0; i < n; ++i) {
        const int ahead = Wrap(i - prev, n);
        if (ahead > 0 && ahead < span) continue;  // strictly between prev and next
        if (i == prev) prevAt = static_cast<int>(out.size());
        out.push_back(v[i]);
    }
    std::vector<Point2D> inserted;
    // m + 1 points replace those inside the window, evenly spaced between its ends: m = 1 puts
    // them at w = 1/3 and 2/3. The ends themselves stay in the list.
    for (int j = 1; j <= m + 1; ++j) inserted.push_back(curve.At(static_cast<double>(j) / (m + 2)));
    out.insert(out.begin() + prevAt + 1, inserted.begin(), inserted.end());
    v = std::move(out);
}

// Degenerate outlines (sides that touch over and over) could keep a cut
// going for ever; a polygon gets at most this many cuts per point, and loops
// inside loops are cleaned this deep (a spiral would otherwise recurse once
// per turn and could exhaust the stack).
constexpr long long kCutsPerPoint = 4;
constexpr int kDeepestLoop = 256;

bool RemoveOneCrossing(std::vector<Point2D>& v, bool smooth, long long& budget, int depth = 0) {
    const int n = static_cast<int>(v.size());
    if (budget <= 0 || depth > kDeepestLoop) return false;
    for (int i = 0; i < n; ++i) {
        const Point2D& a = v[i];
        const Point2D& b = v[(i + 1) % n];
        // k starts at i + 2 because neighbouring sides share a corner, which would count as a
        // crossing.
        for (int k = i + 2; k < n; ++k) {
            if (i == 0 && k == n - 1) continue;  // the side before side 0
            Point2D crossing;
            if (!SegmentIntersection(a, b, v[k], v[(k + 1) % n], crossing)) continue;
            // The budget is shared by reference through the whole recursion, so it bounds all cuts
            // together.
            --budget;
            // The crossing splits the outline in two. For (0,0), (4,4), (4,0), (0,4) sides 0 and 2
            // meet at (2,2): loopA becomes (0,0), (2,2), (0,4) and loopB (4,4), (4,0).
            std::vector<Point2D> loopA(v.begin(), v.begin() + i + 1);
            loopA.push_back(crossing);
            loopA.insert(loopA.end(), v.begin() + k + 1, v.end());
            std::vector<Point2D> loopB(v.begin() + i + 1, v.begin() + k + 1);
            while (RemoveOneCrossing(loopA, smooth, budget, depth + 1)) {
            }
            while (RemoveOneCrossing(loopB, smooth, budget, depth + 1)) {
            }
            // The loop with more points survives, loopA on a tie; the point count decides, not the
            // area.
            const bool keepA = loopA.size() >= loopB.size();
            const int m = static_cast<int>(keepA ? loopB.size() : loopA.size());
            v = keepA ? std::move(loopA) : std::move(loopB);
            if (smooth) ReplaceSpikePoints(v, i, m - 1, 1);
            return true;
        }
    }
    return false;
}

}  // namespace

void Edge::Set(double x1, double y1, double z1, double x2, double y2, double z2) {
    *this = Edge{};
    // Afterwards y1 <= y2, so an edge runs down the rows whichever way its side was drawn.
    if (y2 <= y1) {
        std::swap(x1, x2);
        std::swap(y1, y2);
        std::swap(z1, z2);
    }
    firstRow = TruncateToInt(y1);
    lastRow = TruncateToInt(y2);
    x = TruncateToInt(x1);
    z = TruncateToInt(z1);
    if (firstRow == lastRow) {
        horizontal = true;
        return;
    }
    const int dy = lastRow - firstRow;
    rowDelta2 = 2 * dy;
    const int dx = TruncateToInt(x2) - x;
    const int dz = TruncateToInt(z2) - z;
    xStep = dx < 0 ? -1 : 1;
    zStep = dz < 0 ? -1 : 1;
    xDelta2 = 2 * std::abs(dx);
    zDelta2 = 2 * std::abs(dz);
    // Starting at minus dy puts the first change of x half way to a full cell. With dy = 4 and dx
    // = 2, Step gives x = 0, 1, 1, 2, 2 over rows 0 to 4, ending exactly on x2.
    xError = zError = -dy;
    xSlope = (x2 - x1) / (y2 - y1);
    zSlope = (z2 - z1) / (y2 - y1);
}

void Edge::Step() {
    xError += xDelta2;
    // A loop, because a flat edge moves several cells in one row.
    while (xError >= 0) {
        x += xStep;
        xError -= rowDelta2;
    }
    zError += zDelta2;
    while (zError >= 0) {
        z += zStep;
        zError -= rowDelta2;
    }
}

int CompareEdges(const Edge* a, const Edge* b) {
    if (a->firstRow != b->firstRow) return a->firstRow < b->firstRow ? -1 : 1;
    if (a->lastRow != b->lastRow) return a->lastRow < b->lastRow ? -1 : 1;
    return 0;
}

Polygon2D::~Polygon2D() {
    if (document_) document_->Clear();
    document_.reset();
}

void Polygon2D::Assign(const Polygon2D& other) {
    // RemoveAll would empty the source if a polygon were assigned to itself.
    if (&other == this) return;
    RemoveAll();
    for (auto* n = other.First(); n; n = n->next) Add(n->element);
    tag_ = other.tag_;
    if (other.document_) {
        document_ = std::make_unique<XML>();
        document_->Assign(*other.document_);
    } else {
        document_.reset();
    }
    flag_ = other.flag_;
    measure_ = other.measure_;
}

std::vector<Point2D> Polygon2D::Points() const {
    std::vector<Point2D> v;
    v.reserve(Count());
    for (auto* n = First(); n; n = n->next) v.push_back(n->element);
    return v;
}

void Polygon2D::SetPoints(const std::vector<Point2D>& points) {
    RemoveAll();
    for (const Point2D& p : points) Add(p);
}

void Polygon2D::GetBounds(Point2D& min, Point2D& max) const {
    if (Count() == 0) return;
    Bounds(Points(), min, max);
}

double Polygon2D::Perimeter(bool force) {
    // A stored positive length is returned as it is; force has the sides summed again, including
    // the one from the last point to the first.
    if (measure_ > 0 && !force) return measure_;
    double sum = 0;
    for (auto* n = First(); n; n = n->next) {
        const Point2D& following = n->next ? n->next->element : First()->element;
        sum += n->element.DistanceTo(following);
    }
    measure_ = sum;
    return sum;
}

// distance is output only: its incoming value isn't used, and it stays untouched with the result
// -1 when there are no points. Of equally near points the first wins.
int Polygon2D::NearestPoint(const Point2D& p, double& distance) const {
    int best = -1, i = 0;
    for (auto* n = First(); n; n = n->next, ++i) {
        const double d = p.DistanceTo(n->element);
        if (best < 0 || d < distance) {
            best = i;
            distance = d;
        }
    }
    return best;
}

int Polygon2D::FindNearestX(double x, double& distance) const {
    int best = -1, i = 0;
    for (auto* n = First(); n; n = n->next, ++i) {
        const double d = std::fabs(n->element.x - x);
        if (best < 0 || d < distance) {
            best = i;
            distance = d;
        }
    }
    return best;
}

double Polygon2D::DistanceToPolyline(const Point2D& p, int& segment) const {
    if (Count() == 0) return -1;
    segment = 0;
    if (Count() == 1) return p.DistanceTo(First()->element);
    double best = -1;
    int i = 0;
    for (auto* n = First(); n->next; n = n->next, ++i) {
        const double d = p.DistanceToSegment(n->element, n->next->element);
        if (best < 0 || d < best) {
            best = d;
            segment = i;
        }
    }
    return best;
}

void Polygon2D::GetEdge(Edge& edge, const Point2D& origin, int i) {
    const int n = static_cast<int>(Count());
    if (n == 0) return;
    const Point2D a = *At(static_cast<std::uint32_t>(Wrap(i, n)));
    const Point2D b = *At(static_cast<std::uint32_t>(Wrap(i + 1, n)));
    edge.Set(a.x - origin.x, a.y - origin.y, 0, b.x - origin.x, b.y - origin.y, 0);
}

bool Polygon2D::Contains(const Point2D& p) {
    ByteMask mask;
    // Each call fills a whole new mask, so the cost grows with the area of the polygon's bounds,
    // and the answer is that of a pixel, not of the exact outline.
    if (!ToMask(mask, true, false)) return false;
    return mask.Get(TruncateToInt(p.x + 0.5), TruncateToInt(p.y + 0.5)) != 0;
}

void Polygon2D::Subtract(double dx, double dy) {
    for (auto* n = First(); n; n = n->next) {
        n->element.x -= dx;
        n->element.y -= dy;
    }
}

void Polygon2D::AppendRange(Polygon2D& src, int a, int b) {
    // Copied first, so src may be this same polygon. In a 5-point outline the range 3 to 1 adds
    // points 3, 4, 0 and 1.
    const std::vector<Point2D> v = src.Points();
    const int n = static_cast<int>(v.size());
    auto add = [&](int from, int to) {
        for (int i = std::max(from, 0); i <= to && i < n; ++i) Add(v[i]);
    };
    if (a <= b) {
        add(a, b);
    } else {  // the range wraps round the end of the closed outline
        add(a, n - 1);
        add(0, b);
    }
}

void Polygon2D::Transform(int mode, double a, double b) {
    for (auto* n = First(); n; n = n->next) {
        Point2D& p = n->element;
        switch (mode) {
            case 0: p.y = b - p.y; break;
            case 1: p.x = a - p.x; break;
            // Mode 4 with b equal to this a undoes mode 2: with 10, (3,4) becomes (4,7) and comes
            // back as (3,4).
            case 2: p = {p.y, a - p.x}; break;
            case 3: p = {a - p.x, b - p.y}; break;
            case 4: p = {b - p.y, p.x}; break;
            default: return;
        }
    }
}

void Polygon2D::InsertMidpoints() {
    std::vector<Point2D> v = Points();
    const std::size_t n = v.size();
    std::vector<Point2D> out;
    out.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        const Point2D& a = v[i];
        const Point2D& b = v[(i + 1) % n];
        out.push_back(a);
        out.push_back({(a.x + b.x) / 2, (a.y + b.y) / 2});
    }
    SetPoints(out);
}

void Polygon2D::Thin(double d) {
    std::vector<Point2D> v = Points();
    ThinPoints(v, d);
    if (v.size() != Count()) SetPoints(v);
}

void Polygon2D::ConvexHull() {
    const int n = static_cast<int>(Count());
    if (n < 4 || n > kMaxHullPoints) return;
    std::vector<Point2D> v = Points();
    // ws::ConvexHull writes one point past the n it is given, so room is made first; the second
    // resize cuts to the hull.
    v.resize(static_cast<std::size_t>(n) + 1);
    v.resize(static_cast<std::size_t>(ws::ConvexHull(v.data(), n)));
    SetPoints(v);
}

void Polygon2D::MakeShape(double x0, double y0, double x1, double y1, bool rectangle, double step) {
    RemoveAll();
    // A reversed or empty side is put in order and gains 1: 10 to 4 becomes 4 to 11. A box of
    // ordinary size thus has no zero width or height, which the divisions by rx and ry below need.
    if (x1 <= x0) {
        const double old = x0;
        x0 = x1;
        x1 = old + 1;
    }
    if (y1 <= y0) {
        const double old = y0;
        y0 = y1;
        y1 = old + 1;
    }
    // Boxes are image sized; a box made of non-numbers has no outline.
    if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1)) return;
    // A step too small to move a coordinate ends its side (coordinates far
    // beyond any image).
    auto advances = [](double v, double by) { return v + by != v; };
    if (rectangle) {
        // One twentieth of the perimeter; step can only make the points sparser, so a rectangle
        // gets about 20 at most.
        double s = ((x1 - x0) + (y1 - y0)) * 2 / 20;
        if (step > 0 && step > s) s = step;
        // Each side stops short of its end corner, which the next side adds as its first point.
        for (double x = x0; x < x1 && advances(x, s); x += s) Add({x, y0});
        for (double y = y0; y < y1 && advances(y, s); y += s) Add({x1, y});
        for (double x = x1; x > x0 && advances(x, -s); x -= s) Add({x, y1});
        for (double y = y1; y > y0 && advances(y, -s); y -= s) Add({x0, y});
        return;
    }
    const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    const double rx = x1 - cx, ry = y1 - cy;
    double s = (x1 - x0) * 2 / 20;
    // Unlike for the rectangle, step may also make the points denser, but it is ignored if three
    // steps or fewer span the width.
    if (step > 0 && (x1 - x0) / step > 3) s = step;
    for (double x = x0; x < x1 && advances(x, s); x += s) {
        const double u = (x - cx) / rx, root = 1 - u * u;
        if (root >= 0) Add({x, cy + ry * std::sqrt(root)});
    }
    for (double x = x1; x > x0 && advances(x, -s); x -= s) {
        const double u = (x - cx) / rx, root = 1 - u * u;
        if (root >= 0) Add({x, cy - ry * std::sqrt(root)});
    }
}

void Polygon2D::ReplaceSpike(int index, int m, int flag) {
    std::vector<Point2D> v = Points();
    ReplaceSpikePoints(v, index, m, flag);
    SetPoints(v);
}

bool Polygon2D::RemoveOneSelfIntersection(bool smooth) {
    std::vector<Point2D> v = Points();
    long long budget = kCutsPerPoint * static_cast<long long>(v.size()) + 16;
    if (!RemoveOneCrossing(v, smooth, budget)) return false;
    SetPoints(v);
    return true;
}

void Polygon2D::RemoveSelfIntersections(bool smooth) {
    std::vector<Point2D> v = Points();
    long long budget = kCutsPerPoint * static_cast<long long>(v.size()) + 16;
    bool changed = false;
    while (RemoveOneCrossing(v, smooth, budget)) changed = true;
    if (changed) SetPoints(v);
}

bool Polygon2D::ToMask(ByteMask& mask, bool newMask, bool clear) {
    if (Count() < 3) return false;
    const std::vector<Point2D> v = Points();
    Point2D min, max;
    Bounds(v, min, max);
    // Edges step in ints; outlines are image sized.
    constexpr double kLargestSide = 1 << 30;
    // Written as a negated test so that NaN differences are refused as well.
    if (!(max.x - min.x < kLargestSide && max.y - min.y < kLargestSide)) return false;
    const double dx = max.x - min.x, dy = max.y - min.y;
    const int rows = TruncateToInt(dy + 1.5);
    long long left = 0, top = 0;
    if (newMask) {
        mask.Clear();
        mask.Create(min, max, {dx + 1, dy + 1});
        if (!mask.Cells()) return false;
    } else {
        // An existing mask keeps its own origin, so the polygon is placed by an offset that may be
        // negative; fillRow clips what falls outside.
        left = TruncateToInt(min.x - mask.XMin());
        top = TruncateToInt(min.y - mask.YMin());
    }

    std::vector<Edge> table;
    const int n = static_cast<int>(v.size());
    for (int i = 0; i < n; ++i) {
        Edge e;
        const Point2D& a = v[i];
        const Point2D& b = v[(i + 1) % n];
        e.Set(a.x - min.x, a.y - min.y, 0, b.x - min.x, b.y - min.y, 0);
        // A side that starts and ends in one row is left out; by the rule below it covers no row.
        if (!e.horizontal) table.push_back(e);
    }
    std::stable_sort(table.begin(), table.end(),
                     [](const Edge& a, const Edge& b) { return CompareEdges(&a, &b) < 0; });

    const std::uint8_t value = clear ? 0 : kFill;
    std::uint8_t* cells = mask.Cells();
    const long long width = mask.Width(), height = mask.Height();
    auto fillRow = [&](int row, int from, int to) {
        const long long y = top + row;
        if (!cells || y < 0 || y >= height) return;
        const long long a = std::max<long long>(left + from, 0);
        const long long b = std::min<long long>(left + to, width - 1);
        if (a > b) return;
        std::fill(cells + y * width + a, cells + y * width + b + 1, value);
    };
    auto byX = [](const Edge& a, const Edge& b) { return a.x < b.x; };

    // Each side covers the rows from its upper end down to, not including,
    // its lower end: where one side ends and the next begins, the row is
    // crossed once, as the even-odd rule needs.
    std::vector<Edge> active;
    std::size_t next = 0;
    while (next < table.size() && table[next].firstRow == 0) active.push_back(table[next++]);
    std::stable_sort(active.begin(), active.end(), byX);
    for (int j = 0; j <= rows - 2 && !active.empty(); ++j) {
        // Sorted by x, crossings pair up as entry and exit: 2, 5, 8, 9 fills 2 to 5 and 8 to 9,
        // both ends included.
        for (std::size_t k = 0; k + 1 < active.size(); k += 2) fillRow(j, active[k].x, active[k + 1].x);
        // Finished sides leave before the rest step, and new ones join after, since those already
        // stand at their x for row j + 1.
        std::erase_if(active, [j](const Edge& e) { return e.lastRow <= j + 1; });
        for (Edge& e : active) e.Step();
        while (next < table.size() && table[next].firstRow == j + 1) active.push_back(table[next++]);
        std::stable_sort(active.begin(), active.end(), byX);
        if (top + j + 1 >= height) break;  // the rest lies below the mask
    }
    return true;
}

}  // namespace ws
