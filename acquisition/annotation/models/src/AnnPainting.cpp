/*
 * Draws the line, circle, arrow and connector shapes of the measurement figures and supplies the
 * fixed style and font of their burned-in form. The drawing functions take points in the surface's
 * pixels, build a flat-capped pen and wrap their work in save and restore, so the caller's pen and
 * brush survive. Arrowheads and dots are filled as paths on top of the line just drawn.
 */
#include "acq/models/AnnPainting.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <cmath>

namespace annotation {

namespace {

// Dash and gap lengths, in pen widths, of the dashed lines.
const QList<qreal> kDashPattern{3, 1};
constexpr double kConnectorWidth = 0.5;
constexpr double kDotSize = 3.0;

QPen SolidPen(const QColor& colour, double width) {
    QPen pen(colour, width);
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

QPen DashedPen(const QColor& colour, double width) {
    QPen pen = SolidPen(colour, width);
    pen.setDashPattern(kDashPattern);
    return pen;
}

// Filled triangle with its tip on `tip`, pointing away from `from`.
void FillArrowhead(QPainter& graphics, QPointF from, QPointF tip, double height, double width) {
    const double dx = tip.x() - from.x(), dy = tip.y() - from.y();
    const double length = std::hypot(dx, dy);
    // Coinciding points give no direction to divide by, so no head is drawn. From (0, 0) to a tip
    // at (10, 0), height 4 and width 2 put the other corners at (6, 1) and (6, -1).
    if (length == 0.0) return;
    const double ux = dx / length, uy = dy / length;
    const QPointF base(tip.x() - ux * height, tip.y() - uy * height);
    const QPointF side(-uy * width / 2.0, ux * width / 2.0);
    QPainterPath head;
    head.moveTo(tip);
    head.lineTo(base + side);
    head.lineTo(base - side);
    head.closeSubpath();
    graphics.fillPath(head, graphics.pen().color());
}

void FillDot(QPainter& graphics, QPointF centre, const QColor& colour) {
    QPainterPath dot;
    // Starting 1 before the centre with size 3 covers the centre's pixel and one on either side:
    // 10 gives 9 to 12.
    dot.addEllipse(QRectF(centre.x() - 1.0, centre.y() - 1.0, kDotSize, kDotSize));
    graphics.fillPath(dot, colour);
}

}  // namespace

// Built once, on the first call. The values are positional and must keep the order of
// FigureStyle's fields.
const FigureStyle& BurnInStyle() {
    static const FigureStyle style{
        QColor::fromRgba(0xFFFFFFFF),  // figure
        36,                            // label pixels
        20.0F,                         // line label lift
        75,                            // arc radius
        QColor::fromRgba(0xFFFFFFFF),  // arc
        150,                           // TPLO perpendicular reach, image pixels
        QColor::fromRgba(0xFFEEEEEE),  // the perpendicular, a little softer than the figure
        75,                            // TTA label shift: the screen's 25 with the label's 3 times the size
        false,                         // TPLO label from the drawn lines
    };
    return style;
}

QFont LabelFont(int pixels) {
    QFont font(QStringLiteral("Verdana"));
    font.setPixelSize(pixels);
    return font;
}

// Rounds to whole pixels: an offset of (2, 2) is 2.83 long and gives 3.
int CircleRadius(POINT centre, POINT onCircle) {
    const double dx = onCircle.x - centre.x, dy = onCircle.y - centre.y;
    return static_cast<int>(std::sqrt(dx * dx + dy * dy) + 0.5);
}

void DrawSegment(QPainter& graphics, POINT a, POINT b, const QColor& colour, double width) {
    graphics.save();
    graphics.setPen(SolidPen(colour, width));
    graphics.drawLine(ToQPointF(a), ToQPointF(b));
    graphics.restore();
}

void DrawCircle(QPainter& graphics, POINT centre, POINT onCircle, const QColor& colour) {
    const int r = CircleRadius(centre, onCircle);
    graphics.save();
    graphics.setPen(SolidPen(colour, 1.0));
    graphics.setBrush(Qt::NoBrush);
    graphics.drawEllipse(QRectF(centre.x - r, centre.y - r, 2.0 * r, 2.0 * r));
    graphics.restore();
}

void DrawArrowLine(QPainter& graphics, POINT from, POINT to, int ends, double height, double width,
                   const QColor& colour) {
    graphics.save();
    graphics.setPen(SolidPen(colour, 1.0));
    graphics.drawLine(ToQPointF(from), ToQPointF(to));
    // `ends` is a bit mask, so both heads can be asked for. The start head swaps the points to put
    // its tip on `from`; its colour comes from the pen set above.
    if ((ends & kArrowAtStart) != 0) FillArrowhead(graphics, ToQPointF(to), ToQPointF(from), height, width);
    if ((ends & kArrowAtEnd) != 0) FillArrowhead(graphics, ToQPointF(from), ToQPointF(to), height, width);
    graphics.restore();
}

void DrawDottedConnector(QPainter& graphics, POINT a, POINT b, const QColor& colour) {
    graphics.save();
    graphics.setPen(DashedPen(colour, kConnectorWidth));
    graphics.drawLine(ToQPointF(a), ToQPointF(b));
    FillDot(graphics, ToQPointF(a), colour);
    FillDot(graphics, ToQPointF(b), colour);
    graphics.restore();
}

void DrawDashedLine(QPainter& graphics, PointF a, PointF b, const QColor& colour, double width) {
    graphics.save();
    graphics.setPen(DashedPen(colour, width));
    graphics.drawLine(ToQPointF(a), ToQPointF(b));
    graphics.restore();
}

}  // namespace annotation
