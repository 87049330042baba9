/*
 * Measures two angles against the line joining two circle centres, and draws the circles, the
 * lines and one label for each angle. Points 1 and 4 are the centres, 2 and 5 lie on the circles,
 * and 0 and 3 end the outer arms. The angles come from the image points; DrawFigure only places
 * them.
 */
#include "acq/models/CAnnNorberg.h"

#include "acq/models/AnnPainting.h"

namespace annotation {

CAnnNorberg::CAnnNorberg(const POINT* points, int count) : CAnnFigure(kAnnNorberg, points, count) { Recalculate(); }

CAnnNorberg::CAnnNorberg(const CAnnNorberg& other)
    : CAnnFigure(other), m_fAngle1(other.m_fAngle1), m_fAngle2(other.m_fAngle2) {}

std::unique_ptr<CAnnObj> CAnnNorberg::Clone() const { return std::make_unique<CAnnNorberg>(*this); }

void CAnnNorberg::Recalculate() {
    const auto& p = m_ptImage;
    // The middle argument is the vertex. With arms (-60, -80) and (220, 0) the cosine is -0.6,
    // which gives 126.87 degrees.
    m_fAngle1 = CAnnGeometry::VertexAngle(p[0], p[1], p[4]);
    m_fAngle2 = CAnnGeometry::VertexAngle(p[3], p[4], p[1]);
}

void CAnnNorberg::DrawFigure(QPainter& graphics, const POINT* d, const FigureStyle& style, const RECT& clip) const {
    DrawSegment(graphics, d[0], d[1], style.figure);
    DrawCircle(graphics, d[1], d[2], style.figure);
    DrawSegment(graphics, d[3], d[4], style.figure);
    DrawCircle(graphics, d[4], d[5], style.figure);
    DrawSegment(graphics, d[1], d[4], style.figure);
    // Each label sits beyond its rim point, away from the head centre.
    const auto beyond = [&clip](POINT rim, POINT centre) {
        // The points are captured by value because this function outlives the call that made it.
        return [&clip, rim, centre](const RectF& size) {
            return CAnnGeometry::LabelOriginBeyondLineEnd(rim.x, rim.y, centre.x, centre.y, clip, size);
        };
    };
    DrawLabel(graphics, Caption(m_fAngle1), style.labelPixels, beyond(d[0], d[1]));
    DrawLabel(graphics, Caption(m_fAngle2), style.labelPixels, beyond(d[3], d[4]));
}

QString CAnnNorberg::Caption(float angle) { return LabelText("%5.2f\u00B0\n", static_cast<double>(angle)); }

}  // namespace annotation
