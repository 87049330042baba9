#pragma once
// The overlay primitives the image drawing and the interactive tools share:
// lines and sub-pixel points, markers, rectangles and ellipses, arrows,
// angle and perpendicular constructions, point lists and mask borders, all
// in device pixels on a QPainter (an image, a widget or a printer).
//
// Colours are 0x00BBGGRR values, as the stored settings and curves keep
// them; a negative colour is the default overlay colour. Sub-pixel points
// are blended by the painter (alpha = the bilinear weight) rather than by
// reading the device back, so every target behaves the same, printers too.
//
// The routines that place image positions take the image's RectMap and
// zoom, not the image, so the tools can call them for any mapping.

#include "ws/foundation/Point2D.h"
#include "ws/model/RectMap.h"

#include <QColor>
#include <QFont>
#include <QSize>
#include <QString>

#include <string>

class QPainter;

namespace ws {

class ByteMask;

// The default overlay colour, RGB(0, 255, 0) until set at start-up.
int DefaultOverlayColour();
void SetDefaultOverlayColour(int colour);
// The colour as a QColor; a negative colour is the default one.
QColor OverlayQColor(int colour);
// The overlay text font: the display's measurement font, in the family
// metric-compatible with the "Arial" the drawings were laid out with
// (Liberation Sans).
QFont OverlayFont();
// The size of the text in the overlay font (a leading byte 1 ignored);
// several lines: the widest plus the width of "A", by the line height times
// the lines.
QSize MeasureText(const std::string& text, QPainter& dc);
// The text in the overlay font on an opaque black box at the point, moved
// (and if need be shrunk) inside the bounds less 4 pixels each side;
// alignment 0 left, 1 centred, 2 right; limitToHalf caps the box at half
// the bounds less 12 each way. The bounds: the given rectangle (an image's
// destination), else what the painter's device shows in the painter's
// coordinates. Trailing blanks cut, a leading byte 1 dropped; nothing for
// an empty text or a box under 2 pixels a side.
void DrawOverlayText(const std::string& text, PointI point, QPainter& dc, int alignment, bool limitToHalf, int colour,
                     const Rect* bounds = nullptr);
// The painter draws on a printer page.
bool IsPrinterDevice(const QPainter& dc);

// The foot of the perpendicular from the point on the line through
// lineStart and lineEnd; (0, 0) when the line has zero length.
Point2D FootOnLine(const Point2D& point, const Point2D& lineStart, const Point2D& lineEnd);
PointI FootOnLineRounded(PointI point, PointI lineStart, PointI lineEnd);
// Divides the vector by its length; false (unchanged) below 1e-6.
bool NormalizeVector(Point2D& v);
// (x, y, x + width, y + height).
inline Rect RectFromSize(int x, int y, int width, int height) { return {x, y, x + width, y + height}; }

// A point at sub-pixel position: the four pixels around it get the colour
// by their bilinear weights (weights of 0.001 or less skipped).
void DrawPointAA(int colour, const Point2D& point, QPainter& dc);
// Horizontal, vertical or exactly diagonal: a solid 1-pixel pen; otherwise
// one sub-pixel point per pixel along the longer axis.
void DrawLine(PointI to, QPainter& dc, PointI from, int colour);
// A rectangle, or the ellipse inscribed in it (a diagonal line when it is
// flatter than 0.4 pixel either way); diamonds at the corners on request.
// Nothing when the rectangle has neither width nor height.
void DrawFrameShape(int colour, QPainter& dc, Rect rect, bool asRectangle, bool cornerMarkers);
// A diamond of radius 3 or a cross of arms 5; a coloured marker gets a black
// one a pixel to its right first, so it shows on any background.
void DrawMarker(QPainter& dc, PointI point, int colour, bool diamond);
void DrawAngleMarker(PointI end1, int colour, PointI vertex, QPainter& dc, PointI end2);
void DrawPerpendicularLine(int colour, PointI point, QPainter& dc, PointI lineStart, PointI lineEnd);
// The perpendicular from the point on lineStart-lineEnd, and the angle at
// lineEnd between lineStart and angleEnd.
void DrawAngleAndPerpendicular(int colour, PointI point, QPainter& dc, PointI lineStart, PointI lineEnd,
                               PointI angleEnd);
void DrawTwoSegments(PointI a, PointI b, PointI c, QPainter& dc, PointI d, int colour);
void DrawTriangle(PointI p, QPainter& dc, PointI q, PointI r, int colour);

// Where an arrow's parts go: up to 15 pixels long it is a plain line;
// longer, a head 12 pixels deep and 10 wide at its base, the shaft ending at
// the middle of the base.
struct ArrowShape {
    bool hasHead = false;
    PointI shaftEnd;  // the tip when there is no head
    PointI headLeft;
    PointI headRight;
};
ArrowShape ComputeArrow(PointI tip, PointI start);
void DrawArrow(PointI tip, QPainter& dc, PointI start, int colour);

// Point list flags.
enum : int {
    kPointListLastSegment = 1,
    kPointListClosed = 2,
    kPointListDevice = 4,
    kPointListMarkers = 8,
    kPointListMarkersOnly = 0x10,
    kPointListDiamonds = 0x20,
};
// Nothing with fewer than 2 points; image positions are mapped through the
// map and moved by minus the offset, device ones only rounded. Closed also
// when the last two points are equal.
void DrawPointList(int flags, const Point2D* points, int count, QPainter& dc, const RectMap& map, PointI offset,
                   int colour);
// Every mask cell that is neither outside (0) nor inside (255) in red: one
// pixel below a zoom of 2, otherwise a square of half-size zoom / 2 clipped
// to the screen rectangle.
void DrawMaskBorder(const RectMap& map, double zoom, QPainter& dc, const ByteMask& mask, PointI offset);
// Clips the painter to the screen rectangle moved by minus the offset and
// shrunk by 6 pixels each side.
void ClipToImageRect(const RectMap& map, QPainter& dc, PointI offset);

}  // namespace ws
