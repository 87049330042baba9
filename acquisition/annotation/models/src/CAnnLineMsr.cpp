/*
 * Measures the distance between two image points and draws it as a line with a caption that turns
 * with the line. The length is worked out from the image points and the spacing, while DrawFigure
 * gets its own set of points, so scaling the drawing never changes the number shown. A clone takes
 * over the stored length instead of measuring again.
 */
#include "acq/models/CAnnLineMsr.h"

#include "acq/models/AnnPainting.h"
#include "acq/models/CAnnGeometry.h"

#include <QPainter>

#include <cmath>
#include <cstdlib>
#include <utility>

namespace annotation {

CAnnLineMsr::CAnnLineMsr(const POINT* points, int count, const Rect& bounds, const std::array<double, 2>& spacing)
    : CAnnFigure(kAnnLineMsr, points, count), m_dSpacing(spacing) {
    m_rcBounds = bounds;
    if (m_bMeasured == 0) Recalculate();
}

CAnnLineMsr::CAnnLineMsr(const CAnnLineMsr& other)
    : CAnnFigure(other), m_dSpacing(other.m_dSpacing), m_fLength(other.m_fLength) {
    m_bMeasured = other.m_bMeasured;
}

std::unique_ptr<CAnnObj> CAnnLineMsr::Clone() const { return std::make_unique<CAnnLineMsr>(*this); }

void CAnnLineMsr::Recalculate() {
    const POINT& p0 = m_ptImage[0];
    const POINT& p1 = m_ptImage[1];
    const auto dx = static_cast<float>(std::abs(p1.x - p0.x));
    const auto dy = static_cast<float>(std::abs(p1.y - p0.y));
    m_bMeasured = 1;
    if (!CAnnGeometry::IsCalibrated(m_dSpacing)) {
        m_fLength = std::sqrt(dx * dx + dy * dy);  // pixels: the caption says so
    } else if (m_dSpacing[0] == m_dSpacing[1]) {
        // Square pixels: the length in pixels times the spacing, as always.
        const float pixels = p0.x == p1.x ? dy : (p0.y == p1.y ? dx : std::sqrt(dx * dx + dy * dy));
        m_fLength = static_cast<float>(m_dSpacing[0]) * pixels;
    } else {
        // The first spacing belongs to the rows, so dy is scaled by m_dSpacing[0] and dx by
        // m_dSpacing[1]: 100 pixels across at {0.1, 0.2} are 20 mm, 100 down are 10 mm.
        m_fLength = CAnnGeometry::SpacedLength(dx, dy, m_dSpacing);
    }
}

void CAnnLineMsr::DrawFigure(QPainter& graphics, const POINT* points, const FigureStyle& style,
                             const RECT& /*clip*/) const {
    // Ordered left to right, so that the label never stands upside down.
    POINT a = points[0], b = points[1];
    // After the swap b.x - a.x is never negative, which holds the angle below between -90 and 90
    // degrees.
    if (a.x > b.x) std::swap(a, b);
    DrawSegment(graphics, a, b, style.figure);

    const POINT middle{a.x + (b.x - a.x) / 2, a.y + (b.y - a.y) / 2};
    const auto angle = static_cast<float>(
        static_cast<float>(std::atan2(static_cast<double>(b.y - a.y), static_cast<double>(b.x - a.x))) * 180.0 /
        CAnnGeometry::kPi);
    graphics.save();
    // Move first, then rotate: the label turns about the line's middle, and its lift becomes a
    // distance at right angles to the line.
    graphics.translate(middle.x, middle.y);
    graphics.rotate(angle);
    CAnnGeometry::DrawShadowedString(graphics, Caption(), {0.0F, -style.lineLabelLift}, LabelFormat::Centred,
                                     LabelFont(style.labelPixels));
    graphics.restore();
}

QString CAnnLineMsr::Caption() const {
    return LabelText(CAnnGeometry::IsCalibrated(m_dSpacing) ? "%d mm\n" : "%d px\n", RoundHalfUp(m_fLength));
}

}  // namespace annotation
