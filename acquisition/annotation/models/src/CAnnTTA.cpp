#include "acq/models/CAnnTTA.h"

#include "acq/models/AnnPainting.h"

namespace annotation {

CAnnTTA::CAnnTTA(const POINT* points, int count) : CAnnFigure(kAnnTTA, points, count) { Recalculate(); }

CAnnTTA::CAnnTTA(const CAnnTTA& other) : CAnnFigure(other), m_fAngle(other.m_fAngle) {}

std::unique_ptr<CAnnObj> CAnnTTA::Clone() const { return std::make_unique<CAnnTTA>(*this); }

void CAnnTTA::Recalculate() {
    const auto& p = m_ptImage;
    m_fAngle = FoldAngle(CAnnGeometry::SegmentAngleOfPoints(p[0], p[2], p[4], p[5]));
}

// A burned-in copy shows the TTA figure the operator saw on screen: both
// circles, their centre line, the tuberosity line, the connector between
// the two lines' middles and the angle with one decimal.
void CAnnTTA::DrawFigure(QPainter& graphics, const POINT* d, const FigureStyle& style, const RECT& clip) const {
    DrawCircle(graphics, d[0], d[1], style.figure);
    DrawCircle(graphics, d[2], d[3], style.figure);
    DrawSegment(graphics, d[0], d[2], style.figure);
    DrawSegment(graphics, d[4], d[5], style.figure);
    const POINT centres = Midpoint(d[0], d[2]);
    const POINT line = Midpoint(d[4], d[5]);
    DrawDottedConnector(graphics, centres, line, kConnectorColour);
    const POINT anchor{(centres.x + line.x) / 2 - style.ttaLabelShift, (centres.y + line.y) / 2};
    DrawLabel(graphics, Caption(), style.labelPixels,
              [&](const RectF& size) { return CAnnGeometry::LabelOriginBelowRight(anchor.x, anchor.y, clip, size); });
}

QString CAnnTTA::Caption() const { return LabelText("%5.1f\u00B0\n", static_cast<double>(m_fAngle)); }

}  // namespace annotation
