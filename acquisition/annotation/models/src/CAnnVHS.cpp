#include "models/CAnnVHS.h"

#include "models/AnnPainting.h"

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
    m_fScore = CAnnGeometry::HeartScore(p);
    m_fAxisAngle = CAnnGeometry::SegmentAngleOfPoints(p[2], p[3], p[4], p[5]);
}

void CAnnVHS::Draw(QPainter& graphics) {
    const auto& d = m_ptDraw;
    DrawSegment(graphics, d[0], d[1], kBurnInColour);
    DrawArrowLine(graphics, d[2], d[3], kArrowAtStart | kArrowAtEnd, kAxisArrow, kAxisArrow, kBurnInColour);
    DrawArrowLine(graphics, d[4], d[5], kArrowAtStart | kArrowAtEnd, kAxisArrow, kAxisArrow, kBurnInColour);
    DrawLabel(graphics, Caption(), kBurnInLabelPixels,
              [&](const RectF& size) { return CAnnGeometry::LabelOriginBelowRight(d[5].x, d[5].y, m_rcClip, size); });
}

QString CAnnVHS::Caption() const {
    return LabelText("%5.2f (%5.2f\u00B0)\n", static_cast<double>(m_fScore), static_cast<double>(m_fAxisAngle));
}

}  // namespace annotation
