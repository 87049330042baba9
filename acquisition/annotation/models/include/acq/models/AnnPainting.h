#pragma once
// Drawing pieces shared by the annotation models (burned-in copies: white
// figures, 36-pixel labels) and the interaction objects (screen: green
// figures, 12-pixel labels): lines, circles given by centre and a point on
// them, arrowheads and dot caps drawn as filled shapes, and label texts.

#include "acq/models/AnnTypes.h"
#include "acq/models/CAnnGeometry.h"

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QString>

#include <cstdio>

class QPainter;

namespace annotation {

// How a measurement figure is drawn: burned into an output image (white,
// 36-pixel labels) or on screen over the image box (green, 12-pixel labels).
struct FigureStyle {
    QColor figure;        // lines and circles
    int labelPixels;      // label height
    float lineLabelLift;  // line length label: above the line's middle, along it
    int arcRadius;        // arc between the arms of an angle
    QColor arcColour;
    int perpendicularReach;  // TPLO: half length of the perpendicular through the crossing
    QColor perpendicularColour;
    int ttaLabelShift;  // TTA: the label starts this far left of the connector's middle
    // TPLO label: the model's crossing flag decides (screen), or whether the
    // drawn lines cross (burned-in copies).
    bool tploCaptionFromModel;
};

// The dashed connectors of the Cobb and TTA figures, on screen as well.
inline const QColor kConnectorColour = QColor::fromRgba(0xFFFFFFFF);

// White figures, 36-pixel labels, 75-pixel arcs, 150-pixel perpendicular.
const FigureStyle& BurnInStyle();

inline QPointF ToQPointF(POINT p) { return {static_cast<double>(p.x), static_cast<double>(p.y)}; }
inline QPointF ToQPointF(PointF p) { return {p.x, p.y}; }

// "Verdana", regular, `pixels` high.
QFont LabelFont(int pixels);

// A label from a printf format with the degree sign written in UTF-8.
template <typename... Args>
QString LabelText(const char* format, Args... args) {
    char text[128];
    std::snprintf(text, sizeof text, format, args...);
    return QString::fromUtf8(text);
}

// A measured value in whole millimetres or pixels: plus 0.5, truncated.
inline int RoundHalfUp(float value) { return static_cast<int>(value + 0.5F); }

// Radius of the circle through `onCircle` around `centre`, rounded half up
// to whole pixels.
int CircleRadius(POINT centre, POINT onCircle);

void DrawSegment(QPainter& graphics, POINT a, POINT b, const QColor& colour, double width = 1.0);
void DrawCircle(QPainter& graphics, POINT centre, POINT onCircle, const QColor& colour);

// A line with filled arrowheads of `height` along the line and `width`
// across it, their tips on the line's ends.
enum ArrowEnds { kArrowAtStart = 1, kArrowAtEnd = 2 };
void DrawArrowLine(QPainter& graphics, POINT from, POINT to, int ends, double height, double width,
                   const QColor& colour);

// The dashed connector of the Cobb and TTA figures: a thin dashed line with
// a filled 3 x 3 pixel dot on each end.
void DrawDottedConnector(QPainter& graphics, POINT a, POINT b, const QColor& colour);

// A label of `pixels` height at the top-left corner `place` gives for its
// measured size.
template <typename Place>
void DrawLabel(QPainter& graphics, const QString& text, int pixels, Place place) {
    const QFont font = LabelFont(pixels);
    const RectF size = CAnnGeometry::MeasureLabel(graphics, text, font);
    CAnnGeometry::DrawShadowedString(graphics, text, place(size), LabelFormat::TopLeft, font);
}

// Middle of a segment by integer halving of the sums.
inline POINT Midpoint(POINT a, POINT b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

// An angle between two lines above 90 degrees becomes 180 minus itself.
inline float FoldAngle(float degrees) { return degrees > 90.0F ? 180.0F - degrees : degrees; }

// A dashed line (TPLO perpendicular).
void DrawDashedLine(QPainter& graphics, PointF a, PointF b, const QColor& colour, double width);

}  // namespace annotation
