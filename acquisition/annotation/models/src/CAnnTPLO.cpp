/*
 * Measures a circle's radius and the angle between a line and the perpendicular to the plateau
 * line, then draws both lines, the circle and a caption. Points 0 and 1 span the plateau line, 2
 * and 3 the second line, 4 and 5 the circle's centre and a point on it. Results are computed from
 * image points at construction and copied by Clone; DrawFigure tests the crossing again on the
 * points it draws.
 */
#include "acq/models/CAnnTPLO.h"

#include "acq/models/AnnPainting.h"

#include <cmath>
#include <cstdlib>

namespace annotation {

namespace {
// Half length of the perpendicular to the plateau line through the crossing
// from which the plateau angle is measured, image pixels (its ends are
// rounded to whole pixels, so the length shows in the last digits).
constexpr int kPerpendicularReach = 150;
// Arrowhead at the plateau line's start: length and width, pixels.
constexpr double kPlateauArrow = 10.0;

// Where lines p0-p1 and p2-p3 cross, if they do.
bool LinesCross(const std::array<POINT, 6>& p, PointF& crossing) {
    const std::array<PointF, 4> lines{CAnnGeometry::ToPointF(p[0]), CAnnGeometry::ToPointF(p[1]),
                                      CAnnGeometry::ToPointF(p[2]), CAnnGeometry::ToPointF(p[3])};
    // Only the segments themselves count, not their extensions. Touching ends cross; parallel or
    // collinear segments do not.
    return CAnnGeometry::SegmentIntersection(lines, crossing) == 1;
}

}  // namespace

CAnnTPLO::CAnnTPLO(const POINT* points, int count, const std::array<double, 2>& spacing)
    : CAnnFigure(kAnnTPLO, points, count), m_dSpacing(spacing) {
    Recalculate();
}

CAnnTPLO::CAnnTPLO(const CAnnTPLO& other)
    : CAnnFigure(other),
      m_fLineAngle(other.m_fLineAngle),
      m_fPlateauAngle(other.m_fPlateauAngle),
      m_fRadiusMm(other.m_fRadiusMm),
      m_fRadiusPx(other.m_fRadiusPx),
      m_bCrossing(other.m_bCrossing),
      m_dSpacing(other.m_dSpacing) {}

std::unique_ptr<CAnnObj> CAnnTPLO::Clone() const { return std::make_unique<CAnnTPLO>(*this); }

void CAnnTPLO::Recalculate() {
    const auto& p = m_ptImage;
    const int dx = p[4].x - p[5].x, dy = p[4].y - p[5].y;
    // Widened to double before multiplying, so that large coordinates cannot overflow an int.
    // Offsets of 60 and 80 give a radius of 100 pixels.
    m_fRadiusPx = static_cast<float>(std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy));
    m_fLineAngle = CAnnGeometry::SegmentAngleOfPoints(p[0], p[1], p[2], p[3]);
    PointF crossing;
    m_bCrossing = LinesCross(p, crossing) ? 1 : 0;
    // Stays 0 when the lines do not cross, as there is then no point to raise the perpendicular
    // from.
    m_fPlateauAngle = 0.0F;
    if (m_bCrossing != 0) {
        PointF first, second;
        CAnnGeometry::PerpendicularPoints(CAnnGeometry::ToPointF(p[0]), CAnnGeometry::ToPointF(p[1]), crossing,
                                          kPerpendicularReach, first, second);
        // For a level plateau line crossed at (300, 300), the perpendicular runs from (300, 450)
        // to (300, 150). A second line with direction (200, 200) makes 135 degrees with it before
        // folding.
        m_fPlateauAngle = FoldAngle(CAnnGeometry::SegmentAngleOfPoints(p[2], p[3], CAnnGeometry::ToPoint(first),
                                                                       CAnnGeometry::ToPoint(second)));
    }
    if (!CAnnGeometry::IsCalibrated(m_dSpacing)) {
        m_fRadiusMm = m_fRadiusPx;  // pixels: the caption says so
    } else if (m_dSpacing[0] == m_dSpacing[1]) {
        // Square pixels: the radius in pixels times the spacing, as always.
        m_fRadiusMm = static_cast<float>(m_fRadiusPx * m_dSpacing[0]);
    } else {
        m_fRadiusMm =
            CAnnGeometry::SpacedLength(static_cast<float>(std::abs(dx)), static_cast<float>(std::abs(dy)), m_dSpacing);
    }
}

void CAnnTPLO::DrawFigure(QPainter& graphics, const POINT* d, const FigureStyle& style, const RECT& clip) const {
    DrawArrowLine(graphics, d[0], d[1], kArrowAtStart, kPlateauArrow, kPlateauArrow, style.figure);
    DrawSegment(graphics, d[2], d[3], style.figure);
    DrawCircle(graphics, d[4], d[5], style.figure);

    PointF crossing;
    // LinesCross wants an array of six, so the points are copied, though it reads only the first
    // four.
    const std::array<POINT, 6> drawn{d[0], d[1], d[2], d[3], d[4], d[5]};
    const bool cross = LinesCross(drawn, crossing);
    if (cross) {
        PointF first, second;
        // The reach comes from the style here, because it is a length on the drawing; the
        // measurement keeps its own fixed reach in image pixels.
        CAnnGeometry::PerpendicularPoints(CAnnGeometry::ToPointF(d[0]), CAnnGeometry::ToPointF(d[1]), crossing,
                                          style.perpendicularReach, first, second);
        DrawDashedLine(graphics, first, second, style.perpendicularColour, 1.0);
    }
    // The style decides whether the stored crossing or the one just found on the drawn points puts
    // the angle into the caption. The angle's value is the stored one either way.
    DrawLabel(graphics, Caption(style.tploCaptionFromModel ? m_bCrossing != 0 : cross), style.labelPixels,
              [&](const RectF& size) {
                  return CAnnGeometry::LabelOriginAtLineEnd(d[0].x, d[0].y, d[1].x, d[1].y, clip, size);
              });
}

QString CAnnTPLO::Caption(bool crossing) const {
    const int radius = RoundHalfUp(m_fRadiusMm);
    const bool mm = CAnnGeometry::IsCalibrated(m_dSpacing);
    // With a crossing the angle stands on the first line and the radius below it; without one the
    // radius stands alone.
    if (crossing)
        return LabelText(mm ? "%5.2f\u00B0\n%d mm" : "%5.2f\u00B0\n%d px", static_cast<double>(m_fPlateauAngle), radius);
    return LabelText(mm ? "%d mm" : "%d px", radius);
}

}  // namespace annotation
