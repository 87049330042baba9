#pragma once
// The calculator and label painter every annotation model and interaction
// object calls: point conversions, the angle and length formulas of the
// measurements, the vertebral heart score, segment intersections and
// perpendiculars, the rules that keep a label next to its figure and inside
// the visible area, the font fitting of side markers, and shadowed labels.
//
// Angles are degrees. The measurements shown to the operator and stored in
// presentation states are single-precision results with pi taken as
// 3.14159265: every square root, quotient, arc cosine and degree value is
// rounded to a float before the next step, so values match the figures the
// clinic has always seen to the last digit.
//
// The calculations keep no state; only the three text operations need Qt
// (QtGui, no widgets).

#include "acq/models/AnnTypes.h"

#include <array>
#include <cstdint>

class QFont;
class QPaintDevice;
class QPainter;
class QString;

namespace annotation {

// Label quadrant codes around a point (y axis down).
enum LabelQuadrantCode : int {
    kQuadrantUpRight = 1,
    kQuadrantUpLeft = 2,
    kQuadrantDownLeft = 3,
    kQuadrantDownRight = 4,
};

// How a label's origin is read when it is drawn.
enum class LabelFormat {
    TopLeft,  // the origin is the text's top-left corner
    Centred,  // the text is centred on the origin, both ways
};

class CAnnGeometry {
public:
    // The value of pi of every angle this subsystem shows.
    static constexpr double kPi = 3.14159265;
    // Label text and its one-pixel shadow (ARGB).
    static constexpr std::uint32_t kTextColour = 0xFFC0C0C0;
    static constexpr std::uint32_t kShadowColour = 0xFF404040;

    struct ArmAngleResult {
        float angle = 0.0F;     // unsigned angle between the arms, 0 to 180
        float firstArm = 0.0F;  // direction of the first arm, atan2 degrees
        float sweep = 0.0F;     // signed turn from the first arm to the second, -180 to 180
        int quadrant = 0;       // where the label goes, a LabelQuadrantCode
    };

    // Conversions. ToPoint adds 0.5 and truncates toward zero.
    static PointF ToPointF(POINT p) { return {static_cast<float>(p.x), static_cast<float>(p.y)}; }
    static POINT ToPoint(PointF p);
    static RECT ToRECT(const Rect& r) { return {r.x, r.y, r.x + r.width, r.y + r.height}; }
    static Rect ToRect(const RECT& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }

    // Angle between segment (x1,y1)->(x2,y2) and segment (x3,y3)->(x4,y4),
    // 0 to 180, not folded.
    static float SegmentAngle(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
    static float SegmentAngleOfPoints(POINT p1, POINT p2, POINT p3, POINT p4);
    // Whether a row\column spacing gives millimetres: both values positive
    // and finite. Without it a length is shown in pixels, never as 0 mm.
    static bool IsCalibrated(const std::array<double, 2>& spacing);
    // Angle at p1 between the rays to p0 and p2, 0 to 180.
    static float VertexAngle(POINT p0, POINT p1, POINT p2);
    // Angle at the vertex points[1] with what an arc and its label need.
    static ArmAngleResult ArmAngle(const std::array<POINT, 3>& points);
    // Vertebral heart score: points 0-1 span five vertebral bodies, 2-3 and
    // 4-5 are the heart's axes.
    static float HeartScore(const std::array<POINT, 6>& points);
    // 1 with the crossing point when segments 0-1 and 2-3 cross (ends
    // included); 0 otherwise, also for parallel segments.
    static int SegmentIntersection(const std::array<PointF, 4>& points, PointF& crossing);
    // The points `distance` away from t on both sides, along the normal of s0->s1.
    static void PerpendicularPoints(PointF s0, PointF s1, PointF t, int distance, PointF& first, PointF& second);
    // Length in millimetres of a (dx, dy) pixel step: the column spacing
    // scales the horizontal part, the row spacing the vertical one
    // (spacing is the imager pixel spacing pair, row spacing first).
    static float SpacedLength(float dx, float dy, const std::array<double, 2>& spacing);

    static int AngleQuadrant(float degrees);
    // Quadrant of the direction from (x1, y1) toward (x0, y0).
    static int DirectionQuadrant(int x0, int y0, int x1, int y1);
    // The quadrant around a vertex that holds neither arm.
    static int LabelQuadrant(float firstArm, float secondArm, float sweep);

    // Top-left corner of a label of `size` (only width and height count),
    // kept inside `clip`.
    static PointF LabelOriginAtVertex(int x, int y, const RECT& clip, int code, const RectF& size);
    static PointF LabelOriginBelowRight(int x, int y, const RECT& clip, const RectF& size);
    static PointF LabelOriginAtLineEnd(int x0, int y0, int x1, int y1, const RECT& clip, const RectF& size);
    static PointF LabelOriginBeyondLineEnd(int x0, int y0, int x1, int y1, const RECT& clip, const RectF& size);

    // Label text (Qt): size of `text` in `font` on the painter's device,
    // the text with its shadow, and the marker font size that covers `box`.
    static RectF MeasureLabel(QPainter& graphics, const QString& text, const QFont& font);
    static RectF MeasureLabel(const QPaintDevice* device, const QString& text, const QFont& font);
    static void DrawShadowedString(QPainter& graphics, const QString& text, PointF origin, LabelFormat format,
                                   const QFont& font);
    static int FitFontSize(QPainter& graphics, const QString& text, const Rect& box);

private:
    static PointF KeepInside(POINT origin, const RECT& clip, const RectF& size);
};

}  // namespace annotation
