/*
 * Computes the angles, lengths and crossings behind the measurements and finds where their labels
 * go. Angles are in degrees with y pointing down, so positive ones turn clockwise on the surface.
 * Directions are reduced to quadrant codes, which the label functions turn into a top-left corner
 * for the text. The label positions pass through KeepInside last, which works in whole pixels.
 */
#include "acq/models/CAnnGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace annotation {

namespace {

constexpr double kPi = CAnnGeometry::kPi;

// Every conversion from radians divides by this subsystem's pi.
float Degrees(float radians) { return static_cast<float>(radians * 180.0 / kPi); }

// The result runs from -180 to 180; two zero differences give 0, so an arm without length counts
// as pointing right.
float AtanDegrees(std::int64_t dy, std::int64_t dx) {
    return Degrees(static_cast<float>(std::atan2(static_cast<double>(dy), static_cast<double>(dx))));
}

// The squares are summed in 64 bits: a difference of 50000 squares to 2500000000, too much for a
// 32-bit int.
float Length(std::int64_t dx, std::int64_t dy) {
    return static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
}

// acos(dot / (lengthA * lengthB)) in degrees. An arm of zero length has no
// direction: such a figure shows 0 rather than a value that is no number. The
// float quotient of two parallel arms can land a rounding step beyond 1,
// which would also make the arc cosine no number; it is held at the limit.
float AcosDegrees(std::int64_t dot, float lengthA, float lengthB) {
    if (lengthA == 0.0F || lengthB == 0.0F) return 0.0F;
    const float quotient = std::clamp(static_cast<float>(dot) / (lengthA * lengthB), -1.0F, 1.0F);
    return Degrees(static_cast<float>(std::acos(static_cast<double>(quotient))));
}

}  // namespace

POINT CAnnGeometry::ToPoint(PointF p) {
    // Adding a half before the cast takes 12.4 to 12 and 12.6 to 13. Infinities and NaN become 0
    // because casting them to int is undefined.
    const auto round = [](float v) { return std::isfinite(v) ? static_cast<int>(v + 0.5F) : 0; };
    return {round(p.x), round(p.y)};
}

// The segments are compared as directions, wherever they lie, giving 0 to 180. Swapping the ends
// of one segment turns 30 into 150, so point order matters.
float CAnnGeometry::SegmentAngle(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
    const std::int64_t ux = x2 - x1, uy = y2 - y1, vx = x4 - x3, vy = y4 - y3;
    return AcosDegrees(ux * vx + uy * vy, Length(ux, uy), Length(vx, vy));
}

float CAnnGeometry::SegmentAngleOfPoints(POINT p1, POINT p2, POINT p3, POINT p4) {
    return SegmentAngle(p1.x, p1.y, p2.x, p2.y, p3.x, p3.y, p4.x, p4.y);
}

// Both arms are taken outward from p1. With p0 (10, 0), p1 (0, 0) and p2 (10, 10) the dot product
// is 100 and the lengths 10 and 14.14, giving 45.
float CAnnGeometry::VertexAngle(POINT p0, POINT p1, POINT p2) {
    const std::int64_t ax = p0.x - p1.x, ay = p0.y - p1.y, bx = p2.x - p1.x, by = p2.y - p1.y;
    return AcosDegrees(bx * ax + by * ay, Length(ax, ay), Length(bx, by));
}

CAnnGeometry::ArmAngleResult CAnnGeometry::ArmAngle(const std::array<POINT, 3>& points) {
    const POINT& p0 = points[0];
    const POINT& p1 = points[1];
    const POINT& p2 = points[2];
    ArmAngleResult result;
    result.firstArm = AtanDegrees(p0.y - p1.y, p0.x - p1.x);
    const float secondArm = AtanDegrees(p2.y - p1.y, p2.x - p1.x);
    const float g = result.firstArm - secondArm;
    // Takes the shorter way from the first arm to the second, across the jump at 180 too: arms at
    // 170 and -170 give g = 340 and a sweep of 20, not -340. The sign carries the turning
    // direction, which the arc and the label need; the shown angle is computed apart from it and
    // has no sign.
    result.sweep = g > 180.0F ? 360.0F - g : (g < -180.0F ? -360.0F - g : -g);
    result.quadrant = LabelQuadrant(result.firstArm, secondArm, result.sweep);
    result.angle = VertexAngle(p0, p1, p2);
    return result;
}

float CAnnGeometry::HeartScore(const std::array<POINT, 6>& p) {
    // The reference segment spans five vertebral bodies: one unit is a fifth.
    const float unit = static_cast<float>(Length(p[1].x - p[0].x, p[1].y - p[0].y) / 5.0);
    // A reference segment without length would divide by zero. Otherwise the pixel size cancels
    // out: a reference of 100 makes a unit of 20, and axes of 120 and 90 score 10.5.
    if (unit == 0.0F) return 0.0F;
    const float axes = Length(p[5].x - p[4].x, p[5].y - p[4].y) + Length(p[3].x - p[2].x, p[3].y - p[2].y);
    return axes / unit;
}

// Solves p0 + t * r = p2 + u * s by cross products. For (0, 0)-(10, 0) and (5, -5)-(5, 5) the
// determinant is 100, t and u are 0.5 and the crossing is (5, 0). Parallel segments return 0, even
// when they overlap, and `crossing` is written only when 1 is returned.
int CAnnGeometry::SegmentIntersection(const std::array<PointF, 4>& p, PointF& crossing) {
    const float rx = p[1].x - p[0].x, ry = p[1].y - p[0].y;
    const float sx = p[3].x - p[2].x, sy = p[3].y - p[2].y;
    const float determinant = rx * sy - ry * sx;
    if (determinant == 0.0F) return 0;
    const float qx = p[2].x - p[0].x, qy = p[2].y - p[0].y;
    const float t = (qx * sy - qy * sx) / determinant;
    const float u = (qx * ry - qy * rx) / determinant;
    // Touching at an end counts as crossing. The negated form also rejects a NaN in t or u.
    if (!(t >= 0.0F && t <= 1.0F && u >= 0.0F && u <= 1.0F)) return 0;
    crossing = {p[0].x + t * rx, p[0].y + t * ry};
    return 1;
}

void CAnnGeometry::PerpendicularPoints(PointF s0, PointF s1, PointF t, int distance, PointF& first, PointF& second) {
    const float dx = s1.x - s0.x, dy = s1.y - s0.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (length == 0.0F) {  // no direction: both stay on t
        first = second = t;
        return;
    }
    // The unit direction turned by a quarter. For a segment from (0, 0) to (10, 0), t at (5, 0)
    // and distance 150, `first` is (5, 150) and `second` (5, -150); reversing the segment swaps
    // them.
    const float nx = -dy / length, ny = dx / length;
    const auto d = static_cast<float>(distance);
    first = {t.x + d * nx, t.y + d * ny};
    second = {t.x - d * nx, t.y - d * ny};
}

bool CAnnGeometry::IsCalibrated(const std::array<double, 2>& spacing) {
    return spacing[0] > 0 && spacing[1] > 0 && std::isfinite(spacing[0]) && std::isfinite(spacing[1]);
}

float CAnnGeometry::SpacedLength(float dx, float dy, const std::array<double, 2>& spacing) {
    // Row spacing comes first in the pair and scales vertical distance, so the indices cross over.
    // With spacing {0.2, 0.1}, dx 30 and dy 20 become 3 and 4 mm, a length of 5.
    const double horizontal = dx * spacing[1];
    const double vertical = dy * spacing[0];
    return static_cast<float>(std::sqrt(horizontal * horizontal + vertical * vertical));
}

int CAnnGeometry::AngleQuadrant(float a) {
    // Total over every float, so that no direction is left without a code.
    if (a <= 0.0F) return a > -90.0F ? kQuadrantUpRight : kQuadrantUpLeft;
    // Exactly 90 still counts as down right, as 0 counts as up right and -90 as up left.
    return a <= 90.0F ? kQuadrantDownRight : kQuadrantDownLeft;
}

int CAnnGeometry::DirectionQuadrant(int x0, int y0, int x1, int y1) {
    // The direction runs from the second point to the first, the end the label belongs to: (20, 5)
    // seen from (10, 10) is up right.
    return AngleQuadrant(AtanDegrees(static_cast<std::int64_t>(y0) - y1, static_cast<std::int64_t>(x0) - x1));
}

int CAnnGeometry::LabelQuadrant(float firstArm, float secondArm, float sweep) {
    const int qa = AngleQuadrant(firstArm);
    const int qb = AngleQuadrant(secondArm);
    const bool negative = sweep < 0.0F;
    // Codes two apart are opposite quadrants; the sign of the sweep then picks one of the two
    // between them.
    if (qa - qb == 2 || qb - qa == 2) {
        if (qa == 1) return negative ? 2 : 4;
        if (qa == 3) return negative ? 4 : 2;
        if (qa == 2) return negative ? 3 : 1;
        return negative ? 1 : 3;  // 4 with 2
    }
    // Arms sharing a quadrant send the label to the opposite one; the remainder 0 stands for code
    // 4, so 2 gives 4 and 3 gives 1. Neighbouring quadrants below get one that holds neither arm.
    if (qa == qb) return (qa + 2) % 4 == 0 ? 4 : (qa + 2) % 4;
    const int low = std::min(qa, qb), high = std::max(qa, qb);
    if (low == 1 && high == 2) return 4;
    if (low == 1 && high == 4) return 2;
    return 1;  // {2, 3} and {3, 4}
}

PointF CAnnGeometry::LabelOriginAtVertex(int x, int y, const RECT& clip, int code, const RectF& size) {
    const auto fx = static_cast<float>(x), fy = static_cast<float>(y);
    const float w = size.width, h = size.height;
    PointF o{fx, fy};
    // The origin is the label's top-left corner, so going left or up also subtracts its size: an
    // 80 by 40 label up left of (200, 100) starts at (110, 55). An unknown code leaves it on the
    // vertex.
    switch (code) {
        case kQuadrantUpRight:
            o = {fx + 10.0F, fy - 5.0F - h};
            break;
        case kQuadrantUpLeft:
            o = {fx - 10.0F - w, fy - 5.0F - h};
            break;
        case kQuadrantDownLeft:
            o = {fx - 10.0F - w, fy + 5.0F};
            break;
        case kQuadrantDownRight:
            o = {fx + 10.0F, fy + 5.0F};
            break;
        default:
            break;
    }
    return KeepInside(ToPoint(o), clip, size);
}

PointF CAnnGeometry::LabelOriginBelowRight(int x, int y, const RECT& clip, const RectF& size) {
    return KeepInside({x + 5, y + 5}, clip, size);
}

PointF CAnnGeometry::LabelOriginAtLineEnd(int x0, int y0, int x1, int y1, const RECT& clip, const RectF& size) {
    const auto w = static_cast<int>(size.width), h = static_cast<int>(size.height);
    POINT o{x0, y0};
    // Sideways the label moves away from the line, but vertically back towards the other end's
    // side, so it sits beside the line. LabelOriginBeyondLineEnd moves outward on both axes
    // instead.
    switch (DirectionQuadrant(x0, y0, x1, y1)) {
        case kQuadrantUpRight:
            o = {x0 + 10, y0 + 10};
            break;
        case kQuadrantUpLeft:
            o = {x0 - w - 10, y0 + 10};
            break;
        case kQuadrantDownLeft:
            o = {x0 - w - 10, y0 - h - 10};
            break;
        case kQuadrantDownRight:
            o = {x0 + 10, y0 - h - 10};
            break;
        default:
            break;
    }
    return KeepInside(o, clip, size);
}

PointF CAnnGeometry::LabelOriginBeyondLineEnd(int x0, int y0, int x1, int y1, const RECT& clip, const RectF& size) {
    return LabelOriginAtVertex(x0, y0, clip, DirectionQuadrant(x0, y0, x1, y1), size);
}

// The two axes are corrected independently: a start left of or above the
// clip moves 3 pixels inside it, a far corner beyond the right or bottom edge
// ends 3 pixels inside it (which wins for a label larger than the clip).
PointF CAnnGeometry::KeepInside(POINT o, const RECT& clip, const RectF& size) {
    if (!PtInRect(clip, o)) {
        if (o.x < clip.left) o.x = clip.left + 3;
        if (o.y < clip.top) o.y = clip.top + 3;
    }
    const auto w = static_cast<int>(size.width), h = static_cast<int>(size.height);
    // Uses the start as already corrected. With the right edge at 1000, an 80 wide label at 950
    // ends at 1030, is pulled back to 997 and starts at 917.
    POINT far{o.x + w, o.y + h};
    if (!PtInRect(clip, far)) {
        if (clip.right < far.x) far.x = clip.right - 3;
        if (clip.bottom < far.y) far.y = clip.bottom - 3;
        o = {far.x - w, far.y - h};
    }
    return ToPointF(o);
}

}  // namespace annotation
