#include "models/CAnnCobb.h"

#include "models/AnnPainting.h"

namespace annotation {

CAnnCobb::CAnnCobb(const POINT* points, int count) : CAnnFigure(kAnnCobb, points, count) { Recalculate(); }

CAnnCobb::CAnnCobb(const CAnnCobb& other) : CAnnFigure(other), m_fAngle(other.m_fAngle) {}

std::unique_ptr<CAnnObj> CAnnCobb::Clone() const { return std::make_unique<CAnnCobb>(*this); }

void CAnnCobb::Recalculate() {
    const auto& p = m_ptImage;
    m_fAngle = FoldAngle(CAnnGeometry::SegmentAngleOfPoints(p[0], p[1], p[2], p[3]));
}

void CAnnCobb::Draw(QPainter& graphics) {
    const auto& d = m_ptDraw;
    DrawSegment(graphics, d[0], d[1], kBurnInColour);
    DrawSegment(graphics, d[2], d[3], kBurnInColour);
    DrawDottedConnector(graphics, Midpoint(d[0], d[1]), Midpoint(d[2], d[3]), kBurnInColour);
    DrawLabel(graphics, Caption(), kBurnInLabelPixels,
              [&](const RectF& size) { return CAnnGeometry::LabelOriginBelowRight(d[1].x, d[1].y, m_rcClip, size); });
}

QString CAnnCobb::Caption() const { return LabelText("%5.2f\u00B0\n", static_cast<double>(m_fAngle)); }

}  // namespace annotation
