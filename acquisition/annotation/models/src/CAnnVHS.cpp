/*
 * Scores two heart axes against a reference line and draws all three with one caption. Points 0
 * and 1 span the reference line, 2 to 5 the two axes. Score and axis angle are computed from the
 * image points at construction and copied by Clone.
 */
#include "acq/models/CAnnVHS.h"

#include "acq/models/AnnPainting.h"

namespace annotation {

namespace {
// Arrowheads on both ends of both heart axes: length and width, pixels.
constexpr double kAxisArrow = 5.0;
}  // namespace

CAnnVHS::CAnnVHS(const POINT* points, int count) : CAnnFigure(kAnnVHS, points, count) { Recalculate(); }

CAnnVHS::CAnnVHS(const CAnnVHS& other)
    : CAnnFigure(other), m_fScore(other.m_fScore), m_fAxisAngle(other.m_fAxisAngle) {}

std::unique_ptr<CAnnObj> CAnnVHS::Clone() const { return std::make_unique<CAnnVHS>(*this); }

void CAnnVHS::Recalculate() {
    const auto& p = m_ptImage;
    // A reference line of 100 with axes of 60 and 50 scores 5.5; a reference line without length
    // scores 0.
    m_fScore = CAnnGeometry::HeartScore(p);
    // Not folded, so the direction in which each axis was set matters and the angle can exceed 90
    // degrees.
    m_fAxisAngle = CAnnGeometry::SegmentAngleOfPoints(p[2], p[3], p[4], p[5]);
}

void CAnnVHS::DrawFigure(QPainter& graphics, const POINT* d, const FigureStyle& style, const RECT& clip) const {
    DrawSegment(graphics, d[0], d[1], style.figure);
    DrawArrowLine(graphics, d[2], d[3], kArrowAtStart | kArrowAtEnd, kAxisArrow, kAxisArrow, style.figure);
    DrawArrowLine(graphics, d[4], d[5], kArrowAtStart | kArrowAtEnd, kAxisArrow, kAxisArrow, style.figure);
    DrawLabel(graphics, Caption(), style.labelPixels,
              [&](const RectF& size) { return CAnnGeometry::LabelOriginBelowRight(d[5].x, d[5].y, clip, size); });
}

QString CAnnVHS::Caption() const {
    return LabelText("%5.2f (%5.2f\u00B0)\n", static_cast<double>(m_fScore), static_cast<double>(m_fAxisAngle));
}

}  // namespace annotation
