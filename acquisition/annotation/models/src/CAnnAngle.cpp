#include "acq/models/CAnnAngle.h"

#include "acq/models/AnnPainting.h"
#include "acq/models/CAnnGeometry.h"

#include <QPainter>
#include <QPen>

namespace annotation {

CAnnAngle::CAnnAngle(const POINT* points, int count) : CAnnFigure(kAnnAngle, points, count) { Recalculate(); }

CAnnAngle::CAnnAngle(const CAnnAngle& other)
    : CAnnFigure(other),
      m_fFirstArm(other.m_fFirstArm),
      m_fSweep(other.m_fSweep),
      m_nQuadrant(other.m_nQuadrant),
      m_fAngle(other.m_fAngle) {}

std::unique_ptr<CAnnObj> CAnnAngle::Clone() const { return std::make_unique<CAnnAngle>(*this); }

void CAnnAngle::Recalculate() {
    const auto arms = CAnnGeometry::ArmAngle(m_ptImage);
    m_fFirstArm = arms.firstArm;
    m_fSweep = arms.sweep;
    m_nQuadrant = arms.quadrant;
    m_fAngle = arms.angle;
}

void CAnnAngle::DrawFigure(QPainter& graphics, const POINT* points, const FigureStyle& style, const RECT& clip) const {
    const POINT& vertex = points[1];
    DrawSegment(graphics, points[0], vertex, style.figure);
    DrawSegment(graphics, points[2], vertex, style.figure);
    // The drawing surface may be turned or mirrored against the image: the
    // arc and the label side follow the drawn arms, the value is the image's.
    const auto arms = CAnnGeometry::ArmAngle({points[0], points[1], points[2]});
    DrawArmArc(graphics, vertex, style.arcRadius, arms.firstArm, arms.sweep, style.arcColour);
    DrawLabel(graphics, Caption(), style.labelPixels, [&](const RectF& size) {
        return CAnnGeometry::LabelOriginAtVertex(vertex.x, vertex.y, clip, arms.quadrant, size);
    });
}

void DrawArmArc(QPainter& graphics, POINT vertex, int radius, float firstArm, float sweep, const QColor& colour) {
    graphics.save();
    QPen pen(colour, 1.0);
    pen.setCapStyle(Qt::FlatCap);
    graphics.setPen(pen);
    // Qt counts angles counter-clockwise in sixteenths of a degree; these
    // turn clockwise on the y-down surface.
    graphics.drawArc(QRectF(vertex.x - radius, vertex.y - radius, 2.0 * radius, 2.0 * radius),
                     qRound(-firstArm * 16.0F), qRound(-sweep * 16.0F));
    graphics.restore();
}

QString CAnnAngle::Caption() const { return LabelText("%5.2f\u00B0\n", static_cast<double>(m_fAngle)); }

}  // namespace annotation
