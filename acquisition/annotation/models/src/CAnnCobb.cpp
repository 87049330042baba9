/*
 * Measures the angle between the lines p0-p1 and p2-p3 and draws both with a connector and a
 * label. The constructor computes the value; after a change to the image points, Recalculate must
 * run before the caption is right.
 */
#include "acq/models/CAnnCobb.h"

#include "acq/models/AnnPainting.h"

namespace annotation {

CAnnCobb::CAnnCobb(const POINT* points, int count) : CAnnFigure(kAnnCobb, points, count) { Recalculate(); }

CAnnCobb::CAnnCobb(const CAnnCobb& other) : CAnnFigure(other), m_fAngle(other.m_fAngle) {}

std::unique_ptr<CAnnObj> CAnnCobb::Clone() const { return std::make_unique<CAnnCobb>(*this); }

void CAnnCobb::Recalculate() {
    const auto& p = m_ptImage;
    m_fAngle = FoldAngle(CAnnGeometry::SegmentAngleOfPoints(p[0], p[1], p[2], p[3]));
}

// `d` places the figure only; the caption shows the angle stored from the image points, so scaling
// the output leaves it unchanged.
void CAnnCobb::DrawFigure(QPainter& graphics, const POINT* d, const FigureStyle& style, const RECT& clip) const {
    DrawSegment(graphics, d[0], d[1], style.figure);
    DrawSegment(graphics, d[2], d[3], style.figure);
    // The connector between the lines' middles is white on screen as well.
    DrawDottedConnector(graphics, Midpoint(d[0], d[1]), Midpoint(d[2], d[3]), kConnectorColour);
    DrawLabel(graphics, Caption(), style.labelPixels,
              [&](const RectF& size) { return CAnnGeometry::LabelOriginBelowRight(d[1].x, d[1].y, clip, size); });
}

QString CAnnCobb::Caption() const { return LabelText("%5.2f\u00B0\n", static_cast<double>(m_fAngle)); }

}  // namespace annotation
