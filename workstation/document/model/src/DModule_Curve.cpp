/*
 * Holds one annotation curve in two forms: points as doubles for geometry and hit tests, and
 * packed 16-bit pairs for the data set. Read fills the pairs, settles the kind and has Unpack make
 * the points; Write has Pack turn the points back into pairs before it pushes the elements. Kinds
 * 4 and 9 keep their points in a list, kinds 0 to 3 and 5 to 8 in the fixed array p. Layout
 * restores the geometric rules of a kind; Distance and GetBounds run it first, so even a query can
 * move points.
 */
#include "ws/model/DModule_Curve.h"

#include "ws/dicomdata/DICOMObject.h"
#include "ws/dicomdata/VR.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <utility>

namespace ws {
namespace {

// Elements of a curve group.
constexpr std::uint16_t kDimensions = 0x0005;
constexpr std::uint16_t kNumberOfPoints = 0x0010;
constexpr std::uint16_t kTypeOfData = 0x0020;
constexpr std::uint16_t kKind = 0x0021;  // private: the annotation kind
constexpr std::uint16_t kRepresentation = 0x0103;
constexpr std::uint16_t kLabel = 0x2500;
constexpr std::uint16_t kData = 0x3000;

constexpr std::size_t kTypeLength = 15;
// Points are kept this far apart, and segments off each other's lines.
constexpr double kApart = 0.1;
// Bound on the cross product of two segments, below which they count as parallel; the next
// constant is a fraction of a segment's length that keeps a crossing or foot off its very ends.
constexpr double kParallel = 0.00001;
constexpr double kInside = 0.00001;
constexpr double kNoDistance = 1e20;

// One generator per thread, so no lock is needed. Only 24 bits are kept, so two curves can by
// chance get the same number.
std::uint32_t NewIdentifier() {
    static thread_local std::mt19937 random{std::random_device{}()};
    return random() & 0xFFFFFF;
}

double Cross(const Point2D& a, const Point2D& b) { return a.x * b.y - a.y * b.x; }
Point2D Minus(const Point2D& a, const Point2D& b) { return {a.x - b.x, a.y - b.y}; }

// A text element's value without its padding.
std::string TextOf(const VR& e, std::size_t limit) {
    if (!e.data || e.length == 0) return {};
    std::string text(reinterpret_cast<const char*>(e.data), std::min<std::size_t>(e.length, limit));
    // Cuts at the first null byte; trailing blanks go afterwards, so "ROI" padded with a blank
    // still compares equal to "ROI".
    text.resize(std::strlen(text.c_str()));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The clamp must come before the cast, as converting an out-of-range double is undefined. 40000
// becomes 32767, and -1.7 becomes -1.
std::int16_t StoredCoordinate(double v) {
    return static_cast<std::int16_t>(std::clamp<double>(std::trunc(v), INT16_MIN, INT16_MAX));
}

VR* NewElement(std::uint16_t group, std::uint16_t element, std::uint16_t code, const void* data, std::size_t length) {
    auto* e = new VR(group, element, static_cast<std::uint32_t>(length), const_cast<void*>(data), true);
    e->vr = code;
    return e;
}

// Takes over the element in either case: the data set owns it after a successful push, otherwise
// it is deleted here.
bool PushElement(DICOMObject& dataSet, VR* e) {
    if (dataSet.Push(e)) return true;
    delete e;
    return false;
}

}  // namespace

DModule_Curve::DModule_Curve() : identifier_(NewIdentifier()) { Clear(); }

// A copy takes over the group but gets an identifier of its own. Assignment changes neither,
// because Assign leaves both alone.
DModule_Curve::DModule_Curve(const DModule_Curve& other) : DModule(), group(other.group), identifier_(NewIdentifier()) {
    Assign(other);
}

DModule_Curve& DModule_Curve::operator=(const DModule_Curve& other) {
    Assign(other);
    return *this;
}

void DModule_Curve::Clear() {
    kind = kNoKind;
    anchor = 0;
    p = {};
    dimensions = 2;
    pointCount = 0;
    representation = 1;
    typeText.clear();
    label.clear();
    packed.clear();
    points.RemoveAll();
}

bool DModule_Curve::IsPresent() const { return pointCount != 0; }

// The number of points the kind is defined by, regardless of pointCount; -1 for an unknown kind.
// Kind 7 counts three although p[3] is used too, since Layout computes that one from the others.
int DModule_Curve::PointCount() const {
    switch (kind) {
        case 0: return 1;
        case 1: return 2;
        case 5:
        case 7: return 3;
        case 4:
        case 9: return static_cast<int>(points.Count());
        case 2:
        case 3:
        case 6:
        case 8: return 4;
        default: return -1;
    }
}

// An index out of range never fails: fixed kinds clamp it to their first or last point, and list
// kinds fall back to p[0].
const Point2D& DModule_Curve::GetPoint(int i) const {
    switch (kind) {
        case 4:
        case 9:
            if (i >= 0 && static_cast<std::uint32_t>(i) < points.Count()) {
                // Get only moves the list's cursor.
                auto* node = const_cast<Polygon2D&>(points).Get(static_cast<std::uint32_t>(i));
                return node->element;
            }
            return p[0];
        case 0: return p[0];
        case 1: return i == 0 ? p[0] : p[1];
        case 5:
        case 7: return p[static_cast<std::size_t>(std::clamp(i, 0, 2))];
        case 2:
        case 3:
        case 6:
        case 8: return p[static_cast<std::size_t>(std::clamp(i, 0, 3))];
        default: return p[0];
    }
}

Point2D& DModule_Curve::GetPoint(int i) { return const_cast<Point2D&>(std::as_const(*this).GetPoint(i)); }

bool DModule_Curve::Read(DICOMObject& dataSet, const char*, bool) {
    Clear();
    dimensions = 2;  // (G,0005) is read but a curve always has two
    VR* count = dataSet.Find(group, kNumberOfPoints);
    VR* type = dataSet.Find(group, kTypeOfData);
    if (!count || !type || !count->GetUShort(pointCount) || pointCount == 0 || !type->data) {
        Clear();
        return false;
    }
    typeText = TextOf(*type, kTypeLength);
    if (typeText != "ROI") typeText = "POLY";
    if (VR* e = dataSet.Find(group, kKind)) e->GetUShort(kind);
    if (VR* e = dataSet.Find(group, kRepresentation)) {
        e->GetUShort(representation);
        if (representation == 0 || representation > 4) representation = 1;
    }
    VR* data = dataSet.Find(group, kData);
    // Curve Data must hold every value its point count promises: a curve
    // whose data is shorter is not read, and nothing past the element is.
    const int values = 2 * pointCount;
    if (!data || data->length / 2 < static_cast<std::uint32_t>(values)) {
        Clear();
        return false;
    }
    packed.resize(static_cast<std::size_t>(values));
    for (int i = 0; i < values; ++i) {
        std::uint16_t v = 0;
        data->GetUShort(v, i + 1);
        // The cast brings back the sign: a stored 65535 is the coordinate -1.
        packed[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(v);
    }
    if (kind == 4 || kind == 9)
        for (int i = 0; i < pointCount; ++i) points.Add({static_cast<double>(packed[2 * i]), static_cast<double>(packed[2 * i + 1])});
    // The label has to be read before Unpack, which rejects a kind 0 curve without one.
    if (VR* e = dataSet.Find(group, kLabel)) label = TextOf(*e, kLabelLength);
    NormalizeKind();
    if (!Unpack()) {
        Clear();
        return false;
    }
    return true;
}

// A known kind dictates the point count; without one, the kind is inferred from the type text and
// the count. Four points under "ROI" become kind 2, two under "POLY" kind 1, and unmatched counts
// kind 4. Read and Unpack both call it, the second time with the kind already set.
void DModule_Curve::NormalizeKind() {
    if (kind != kNoKind) {
        const int n = PointCount();
        // An unknown kind answers -1 here and leaves the count as read.
        if (n >= 0 && n <= UINT16_MAX) pointCount = static_cast<std::uint16_t>(n);
        return;
    }
    if (typeText == "ROI") {
        switch (pointCount) {
            case 1: kind = 0; return;
            case 3: kind = 5; return;
            case 4: kind = 2; return;
            case 5: kind = 6; return;
            case 6: kind = 7; return;
            case 20: kind = 3; return;
            default: break;
        }
    } else if (typeText == "POLY") {
        kind = pointCount == 2 ? 1 : 4;
        return;
    }
    kind = 4;
    typeText = "POLY";
}

bool DModule_Curve::Unpack() {
    if (dimensions != 2 || packed.empty()) return false;
    const std::size_t pairs = packed.size() / 2;
    // Outlines and polylines read under another kind (curves without the
    // kind element) still have their points in the data: take them there.
    if ((kind == 4 || kind == 9 || kind > 9) && points.Count() == 0)
        for (std::size_t i = 0; i < pairs; ++i) points.Add({static_cast<double>(packed[2 * i]), static_cast<double>(packed[2 * i + 1])});
    // Done before NormalizeKind, so that the point count is taken from the list just filled.
    if (kind > 9) kind = 4;
    NormalizeKind();
    if (kind == 0 && label.empty()) return false;  // a marker needs a text
    if (kind <= 8 && kind != 4) {
        points.RemoveAll();
        const int n = PointCount();
        // Checked before the pairs are read: a kind 2 curve with only three pairs is refused.
        // Surplus pairs are ignored, so 20 points under "ROI", inferred as kind 3, supply just the
        // first four.
        if (static_cast<std::size_t>(n) > pairs) return false;
        pointCount = static_cast<std::uint16_t>(n);
        for (int i = 0; i < n; ++i)
            GetPoint(i) = {static_cast<double>(packed[2 * static_cast<std::size_t>(i)]),
                           static_cast<double>(packed[2 * static_cast<std::size_t>(i) + 1])};
        Layout();
        return true;
    }
    if (pointCount == 0) return false;
    Layout();
    return true;
}

bool DModule_Curve::Pack() {
    if (kind == 0 && label.empty()) return false;
    dimensions = 2;
    representation = 1;
    typeText = "ROI";
    if (kind > 9) kind = 4;
    // Layout runs before the points are counted and copied, so the stored pairs describe the
    // corrected shape.
    Layout();
    const int n = PointCount();
    if (n < 0 || n > UINT16_MAX) return false;  // more points than a curve holds
    pointCount = static_cast<std::uint16_t>(n);
    packed.assign(2 * static_cast<std::size_t>(n), 0);
    if (kind == 4 || kind == 9) typeText = "POLY";
    for (int i = 0; i < n; ++i) {
        const Point2D& q = GetPoint(i);
        packed[2 * static_cast<std::size_t>(i)] = StoredCoordinate(q.x);
        packed[2 * static_cast<std::size_t>(i) + 1] = StoredCoordinate(q.y);
    }
    return true;
}

bool DModule_Curve::Write(DICOMObject& dataSet) {
    if (!Pack()) return false;
    const std::uint16_t two = 2, one = 1;
    bool ok = PushElement(dataSet, NewElement(group, kDimensions, vr::US, &two, 2));
    // The push stands before "&& ok" so that it still runs after an earlier failure. False
    // therefore means that at least one element is missing, not that none was added.
    ok = PushElement(dataSet, NewElement(group, kNumberOfPoints, vr::US, &pointCount, 2)) && ok;
    ok = PushElement(dataSet, NewElement(group, kTypeOfData, vr::CS, typeText.data(), typeText.size())) && ok;
    ok = PushElement(dataSet, NewElement(group, kKind, vr::US, &kind, 2)) && ok;
    ok = PushElement(dataSet, NewElement(group, kRepresentation, vr::US, &one, 2)) && ok;
    ok = PushElement(dataSet, NewElement(group, kData, vr::SS, packed.data(), packed.size() * 2)) && ok;
    if (!label.empty()) ok = PushElement(dataSet, NewElement(group, kLabel, vr::LO, label.data(), label.size())) && ok;
    return ok;
}

// Gives a new curve its starting shape of size s and returns the index of the vertex lying at (x,
// y). For kind 5 at (100, 100) with s = 20 the points are (90, 120), (100, 100), (110, 120) and
// the anchor is 1. For kind 7 they are (100, 100), (140, 100), (120, 120), and Layout adds the
// foot (120, 100).
int DModule_Curve::PlaceAt(double x, double y, int s) {
    const int half = s / 2;
    p = {Point2D{x, y}, Point2D{x + s, y}, Point2D{x + s, y + s}, Point2D{x, y + s}};
    anchor = 0;
    points.RemoveAll();
    if (kind == 4 || kind == 9) points.Add({x, y});
    if (kind == 5 || kind == 8) {
        p[0] = {x - half, y + s};
        p[1] = {x, y};
        p[2] = {x + half, y + s};
        anchor = 1;
        if (kind == 8) p[3] = {x - half, y + static_cast<double>(half)};
    } else if (kind == 7) {
        p[1] = {x + 2.0 * s, y};
        p[2] = {x + s, y + s};
    }
    Layout();
    return anchor;
}

// Returns the foot of the perpendicular from c on the segment a-b. All three points may be moved:
// a and b are kept apart, c is kept off the line, and the foot stays strictly between a and b.
Point2D PerpendicularFoot(Point2D& a, Point2D& b, Point2D& c) {
    a.SeparateFrom(b, kApart);
    const Point2D v = Minus(b, a);
    const double lengthSquared = v.x * v.x + v.y * v.y;
    // The foot's position as a fraction of a-b: for a = (0, 0), b = (10, 0), c = (4, 3) it is 40 /
    // 100 = 0.4, so the foot is (4, 0).
    const double t = lengthSquared > 0 ? ((c.x - a.x) * v.x + (c.y - a.y) * v.y) / lengthSquared : 0.0;
    const double clamped = std::clamp(t, kInside, 1 - kInside);
    const Point2D foot{a.x + clamped * v.x, a.y + clamped * v.y};
    if (c.DistanceTo(foot) < kApart) {
        const double length = std::sqrt(lengthSquared);
        Point2D n{-v.y, v.x};
        if (length >= 1e-6) n = {n.x / length, n.y / length};
        // Pushes c away on the side where it already lies; a point exactly on the line goes to the
        // positive side.
        const double side = Cross(v, Minus(c, a)) < 0 ? -1.0 : 1.0;
        c = {c.x + side * kApart * n.x, c.y + side * kApart * n.y};
    }
    // When the foot was pulled back inside the segment, c slides along by the same amount, which
    // keeps the angle right. With a = (0, 0) and b = (10, 0), c = (15, 3) becomes (9.9999, 3).
    if (clamped != t) c = {c.x + (clamped - t) * v.x, c.y + (clamped - t) * v.y};
    return foot;
}

void DModule_Curve::Layout() {
    switch (kind) {
        case 1: p[0].SeparateFrom(p[1], kApart); break;
        case 2:
        case 3: {
            // The anchor corner and the one opposite define the rectangle; the other two are
            // recomputed. With anchor 1, p[1] = (50, 10) and p[3] = (20, 40) give (20, 10), (50,
            // 10), (50, 40), (20, 40).
            const bool mainDiagonal = anchor == 0 || anchor == 2;
            const Point2D& a = mainDiagonal ? p[0] : p[1];
            const Point2D& b = mainDiagonal ? p[2] : p[3];
            // The extremes are taken as values first, because a and b refer into p, which is
            // overwritten below.
            const double x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
            const double x1 = std::max(std::max(a.x, b.x), x0 + kApart);
            const double y1 = std::max(std::max(a.y, b.y), y0 + kApart);
            p = {Point2D{x0, y0}, Point2D{x1, y0}, Point2D{x1, y1}, Point2D{x0, y1}};
            break;
        }
        // Kind 6 is two segments, p[0]-p[2] and p[1]-p[3], that must cross each other inside both.
        case 6: {
            p[0].SeparateFrom(p[2], kApart);
            p[1].SeparateFrom(p[3], kApart);
            Point2D d1 = Minus(p[2], p[0]), d2 = Minus(p[3], p[1]);
            double c = d2.y * d1.x - d2.x * d1.y;
            // One step off always suffices (d1 is at least 0.1 long); the
            // bound only guards against values that are not numbers.
            for (int tries = 0; std::fabs(c) < kParallel && tries < 8; ++tries) {
                const double length = std::hypot(d1.x, d1.y);
                const Point2D n = length > 0 ? Point2D{d1.x / length, d1.y / length} : Point2D{1, 0};
                // Shifts one end of the second segment at right angles to the first, which turns
                // it out of parallel.
                p[1].x -= kApart * n.y;
                p[1].y += kApart * n.x;
                d2 = Minus(p[3], p[1]);
                c = d2.y * d1.x - d2.x * d1.y;
            }
            if (std::fabs(c) < kParallel) break;
            // The crossing is p[0] + t d1 = p[1] + u d2. For (0, 0)-(10, 0) and (4, 2)-(4, 8), t
            // is 24 / 60 = 0.4 and u is -2 / 6, so the crossing lies before p[1].
            const double t = Cross(Minus(p[1], p[0]), d2) / c;
            // u from the larger component of d2, so that a level segment
            // does not divide by zero.
            const double u = std::fabs(d2.y) >= std::fabs(d2.x) ? (t * d1.y - p[1].y + p[0].y) / d2.y
                                                                 : (t * d1.x - p[1].x + p[0].x) / d2.x;
            const double tc = std::clamp(t, kInside, 1 - kInside);
            const double uc = std::clamp(u, kInside, 1 - kInside);
            if (tc == t) {
                // The end of the second segment nearer the crossing is moved onto it: in the
                // example above p[1] becomes (4, 0). If the crossing misses the first segment
                // instead, that segment's nearer end is joined to an end of the second.
                if (uc != u) (u <= 0 ? p[1] : p[3]) = {p[0].x + t * d1.x, p[0].y + t * d1.y};
            } else {
                (t <= 0 ? p[0] : p[2]) = u <= 0 ? p[1] : p[3];
            }
            break;
        }
        case 7: p[3] = PerpendicularFoot(p[0], p[1], p[2]); break;
        case 8:
            p[0].SeparateFrom(p[2], kApart);
            // Only the side effect counts here: p[3] is kept off the line p[0]-p[1] and beside
            // that segment. The returned foot is not needed.
            PerpendicularFoot(p[0], p[1], p[3]);
            break;
        default: break;
    }
}

void DModule_Curve::Translate(double dx, double dy) {
    for (Point2D& q : p) q = {q.x + dx, q.y + dy};
    // Subtracting the negated offset moves the listed points by the same amount as the array.
    points.Subtract(-dx, -dy);
}

void DModule_Curve::Transform(int mode, double a, double b) {
    // The array is passed through a temporary polygon so that both stores undergo the very same
    // transformation.
    Polygon2D fixed;
    for (const Point2D& q : p) fixed.Add(q);
    fixed.Transform(mode, a, b);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = *fixed.At(static_cast<std::uint32_t>(i));
    points.Transform(mode, a, b);
}

void DModule_Curve::Assign(const DModule_Curve& other) {
    if (&other == this) return;
    dimensions = other.dimensions;
    pointCount = other.pointCount;
    representation = other.representation;
    typeText = other.typeText;
    label = other.label;
    p = other.p;
    anchor = other.anchor;
    kind = other.kind;
    packed = other.packed;
    points.SetPoints(other.points.Points());
}

// On a tie the lower index wins. Without points the index is left untouched and 1e20 is returned.
double DModule_Curve::NearestVertex(const Point2D& point, int& index) const {
    double best = kNoDistance;
    const int n = PointCount();
    for (int i = 0; i < n; ++i) {
        const double d = point.DistanceTo(GetPoint(i));
        if (d < best) {
            best = d;
            index = i;
        }
    }
    return best;
}

// Returns the distance to the drawn shape, while index receives the vertex to take hold of. The
// two can differ: a point on the middle of a long edge has distance 0 but still names the nearer
// end.
double DModule_Curve::Distance(const Point2D& point, int& index) {
    Layout();
    auto nearestOf = [&](int n) {
        double best = kNoDistance;
        for (int i = 0; i < n; ++i) {
            const double d = point.DistanceTo(p[static_cast<std::size_t>(i)]);
            if (d < best) {
                best = d;
                index = i;
            }
        }
        return best;
    };
    auto segment = [&](int a, int b) {
        return point.DistanceToSegment(p[static_cast<std::size_t>(a)], p[static_cast<std::size_t>(b)]);
    };
    switch (kind) {
        case 0: index = 0; return point.DistanceTo(p[0]);
        case 1:
            index = point.DistanceTo(p[1]) < point.DistanceTo(p[0]) ? 1 : 0;
            return segment(0, 1);
        case 5: nearestOf(3); return std::min(segment(0, 1), segment(1, 2));
        case 6: nearestOf(4); return std::min(segment(0, 2), segment(1, 3));
        // The search covers only the first three vertices, since p[3] is the computed foot, yet
        // the perpendicular 2-3 counts for the distance.
        case 7: nearestOf(3); return std::min(segment(0, 1), segment(2, 3));
        case 8: {
            // Vertex distances join the minimum because p[3] lies on neither segment and would
            // otherwise not be hit.
            const double vertex = nearestOf(4);
            return std::min({vertex, segment(0, 1), segment(1, 2)});
        }
        case 4:
        case 9: {
            int seg = 0;
            const double d = points.DistanceToPolyline(point, seg);
            if (d < 0) return -1;
            // A single point has no segment, so reading the point at seg + 1 would run past the
            // list.
            if (points.Count() == 1) {
                index = 0;
                return d;
            }
            const Point2D a = *points.At(static_cast<std::uint32_t>(seg));
            const Point2D b = *points.At(static_cast<std::uint32_t>(seg + 1));
            index = point.DistanceTo(b) < point.DistanceTo(a) ? seg + 1 : seg;
            return d;
        }
        case 2:
        case 3: {
            double best = kNoDistance;
            for (int e = 0; e < 4; ++e) {
                // The remainder closes the outline: edge 3 runs from corner 3 back to corner 0.
                const int f = (e + 1) % 4;
                const double d = segment(e, f);
                if (d < best) {
                    best = d;
                    index = point.DistanceTo(p[static_cast<std::size_t>(f)]) < point.DistanceTo(p[static_cast<std::size_t>(e)]) ? f : e;
                }
            }
            return best;
        }
        default: return -1;
    }
}

void DModule_Curve::GetBounds(Point2D& min, Point2D& max) {
    Layout();
    if (kind == 4) {
        points.GetBounds(min, max);
        return;
    }
    Polygon2D shape;
    if (kind == 9) {
        shape.SetPoints(points.Points());
    } else {
        // Kind 7 leaves out p[3], which lies between p[0] and p[1] and cannot widen the bounds.
        for (int i = 0, n = PointCount(); i < n; ++i) shape.Add(GetPoint(i));
    }
    shape.GetBounds(min, max);
}

// Tests against the bounding box, not the outline. Bounds of 0..10 with margin 3 accept values
// strictly between 3 and 7; with margin 5 or more nothing is inside.
bool DModule_Curve::IsWellInside(double x, double y, double margin) {
    Point2D min, max;
    GetBounds(min, max);
    return min.x + margin < x && x < max.x - margin && min.y + margin < y && y < max.y - margin;
}

}  // namespace ws
