/*
 * Draws annotations over an image with a QPainter: text boxes, lines, frames, ellipses, markers,
 * arrows, point lists and mask borders. The compound shapes come down to DrawLine, which paints
 * axis-parallel and 45-degree lines with a solid pen and blends other lines pixel by pixel through
 * DrawPointAA. Colours are plain ints turned into Qt colours by OverlayQColor, where a negative
 * value selects a shared atomic default. Drawing code that changes the painter saves and restores
 * it around the change, except ClipToImageRect, whose clip stays in force for the caller. Text is
 * measured and drawn with the same font, so the box and its lines agree.
 */
#include "ws/image/Overlay.h"

#include "ws/foundation/ByteMask.h"
#include "ws/model/Display.h"

#include <QPainter>
#include <QFontMetrics>
#include <QPaintDevice>
#include <QPolygon>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace ws {

namespace {

// Red sits in the lowest byte, then green, then blue, so 0x0000FF00 is pure green. It is atomic so
// that one thread may set it while another draws.
std::atomic<int> gDefaultOverlayColour{0x0000FF00};

// Solid 1-pixel drawing: no antialiasing, whatever the painter had.
class SolidPen {
public:
    // The painter's state is saved here and restored by the destructor, so the object must live
    // exactly as long as the drawing it serves and nest properly with other save and restore
    // pairs.
    SolidPen(QPainter& dc, int colour) : dc_(dc) {
        dc_.save();
        dc_.setRenderHint(QPainter::Antialiasing, false);
        QPen pen(OverlayQColor(colour));
        pen.setWidth(1);
        // A flat cap would not cover the end point of a line; the square cap does, so both end
        // pixels are painted.
        pen.setCapStyle(Qt::SquareCap);
        dc_.setPen(pen);
        dc_.setBrush(Qt::NoBrush);
    }
    ~SolidPen() { dc_.restore(); }
    // A copy would restore the painter a second time for a single save.
    SolidPen(const SolidPen&) = delete;
    SolidPen& operator=(const SolidPen&) = delete;

private:
    QPainter& dc_;
};

// Halves towards minus infinity, where plain division goes towards zero: -19 gives -((19 + 1) / 2)
// = -10, not -9. Centres therefore round the same way on both sides of the origin.
int FloorDiv2(int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

PointI RoundPoint(double x, double y) {
    return {TruncateToInt(std::floor(x + 0.5)), TruncateToInt(std::floor(y + 0.5))};
}

}  // namespace

int DefaultOverlayColour() { return gDefaultOverlayColour.load(); }
// The mask clears the top byte, so the stored default can never be negative. A negative colour
// means "use the default" in OverlayQColor, so the default itself must be a real colour.
void SetDefaultOverlayColour(int colour) { gDefaultOverlayColour.store(colour & 0x00FFFFFF); }

// Unpacks red from the low byte upwards: 0x000000FF is red, 0x00FF0000 is blue. Bits above the
// lowest 24 are ignored for colours that are not negative.
QColor OverlayQColor(int colour) {
    if (colour < 0) colour = DefaultOverlayColour();
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

QFont OverlayFont() {
    // The display has to be probed before its measurement font is read. The changes below go to a
    // local copy of that font.
    EnsureDisplayProbed();
    QFont font = Display().measurementFont;
    font.setFamily(QString::fromLatin1(kTextFontFamily));
    font.setStyleHint(QFont::SansSerif);
    return font;
}

namespace {

// Drops one leading \x01 so that it is neither measured nor painted, and decodes the rest as
// UTF-8. The length is passed along, so the conversion does not depend on a terminating zero.
QString OverlayString(const std::string& text) {
    std::string_view v(text);
    if (!v.empty() && v.front() == '\x01') v.remove_prefix(1);
    return QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size()));
}

}  // namespace

// Metrics are taken for the painter's own device, because the same font measures differently on a
// screen and on a printer.
QSize MeasureText(const std::string& text, QPainter& dc) {
    const QFontMetrics metrics(OverlayFont(), dc.device());
    const QStringList lines = OverlayString(text).split(QLatin1Char('\n'));
    if (lines.size() <= 1) return metrics.size(Qt::TextSingleLine, lines.value(0));
    int widest = 0;
    for (const QString& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line));
    // Several lines get the width of an extra 'A' as slack and one font height each. Empty lines
    // count too: a text that starts with a line break, followed by one line, is two lines high.
    return {widest + metrics.horizontalAdvance(QLatin1Char('A')), metrics.height() * int(lines.size())};
}

// A painter that is not active has no device and counts as not printing.
bool IsPrinterDevice(const QPainter& dc) {
    return dc.device() != nullptr && dc.device()->devType() == QInternal::Printer;
}

// Paints the text on a black box placed inside the bounds, or inside the visible part of the
// device when bounds is null. Alignment 1 centres, 2 aligns right and other values align left,
// within the box and not around the point. With limitToHalf the box is kept under half of the area
// and the text is shortened to fit.
void DrawOverlayText(const std::string& text, PointI point, QPainter& dc, int alignment, bool limitToHalf, int colour,
                     const Rect* bounds) {
    std::string cut = text;
    while (!cut.empty() && cut.back() == ' ') cut.pop_back();
    if (!cut.empty() && cut.front() == '\x01') cut.erase(0, 1);
    // This comes after trailing blanks and the leading \x01 are gone, so a text of nothing else
    // leaves no empty black box.
    if (cut.empty() || dc.device() == nullptr) return;
    Rect area;
    if (bounds) {
        area = *bounds;
    } else {
        // A scrolled view paints through a translated painter.
        bool invertible = false;
        // The device rectangle is taken back into the painter's own coordinates, in which the
        // point is given. With a painter shifted by -100 on a device 500 wide, the visible range
        // is 100 to 600.
        const QTransform inverse = dc.deviceTransform().inverted(&invertible);
        const QRect whole(0, 0, dc.device()->width(), dc.device()->height());
        const QRect shown = invertible ? inverse.mapRect(whole) : whole;
        // QRect's right() is the last column inside, so left plus width is used to get the
        // exclusive edge that Rect works with.
        area = {shown.left(), shown.top(), shown.left() + shown.width(), shown.top() + shown.height()};
    }
    QSize size = MeasureText(cut, dc);
    if (limitToHalf) {
        // An area 400 wide allows a box of at most 400 / 2 - 12 = 188.
        size.setWidth(std::min(size.width(), area.Width() / 2 - 12));
        size.setHeight(std::min(size.height(), area.Height() / 2 - 12));
    }
    Rect box = RectFromSize(point.x, point.y, size.width(), size.height());
    Rect inside;
    // The area is first shrunk by 4 on each side, which keeps the box off its edges.
    MoveRectInside(box, {area.left + 4, area.top + 4, area.right - 4, area.bottom - 4}, inside, true);
    // This must stay ahead of the save below, because nothing between that save and its restore
    // may return.
    if (inside.Width() < 2 || inside.Height() < 2) return;
    const QRect r(inside.left, inside.top, inside.Width(), inside.Height());
    const int flags = (alignment == 1 ? Qt::AlignHCenter : alignment == 2 ? Qt::AlignRight : Qt::AlignLeft) |
                      Qt::AlignTop;
    dc.save();
    dc.setFont(OverlayFont());
    dc.fillRect(r, Qt::black);
    dc.setPen(OverlayQColor(colour));
    // Taken after setFont, so the line height is the one MeasureText used when it sized the box.
    const QFontMetrics metrics(dc.font(), dc.device());
    const QStringList lines = OverlayString(cut).split(QLatin1Char('\n'));
    int y = r.top();
    for (const QString& line : lines) {
        if (y >= r.bottom()) break;
        dc.drawText(QRect(r.left(), y, r.width(), metrics.height()), flags,
                    metrics.elidedText(line, Qt::ElideRight, r.width()));
        y += metrics.height();
    }
    dc.restore();
}

// Projects the point on the infinite line: t is 0 at the start and 1 at the end, and it is not
// limited to that range, so the foot may lie beyond either end. For the point (3, 4) and the line
// (0, 0) to (10, 0), t is 30 / 100 and the foot is (3, 0).
Point2D FootOnLine(const Point2D& point, const Point2D& lineStart, const Point2D& lineEnd) {
    const double dx = lineEnd.x - lineStart.x;
    const double dy = lineEnd.y - lineStart.y;
    const double len2 = dx * dx + dy * dy;
    // Coinciding ends give no direction, and the division below would be by zero.
    if (len2 <= 0) return {0, 0};
    const double t = ((point.x - lineStart.x) * dx + (point.y - lineStart.y) * dy) / len2;
    return {lineStart.x + t * dx, lineStart.y + t * dy};
}

PointI FootOnLineRounded(PointI point, PointI lineStart, PointI lineEnd) {
    const Point2D foot = FootOnLine({double(point.x), double(point.y)}, {double(lineStart.x), double(lineStart.y)},
                                           {double(lineEnd.x), double(lineEnd.y)});
    return RoundPoint(foot.x, foot.y);
}

// Scales the vector to length 1 in place. A vector shorter than 1e-6 is left as it was and
// reported with false, so callers must test the result before using it as a direction.
bool NormalizeVector(Point2D& v) {
    const double len = std::hypot(v.x, v.y);
    if (len < 1e-6) return false;
    v.x /= len;
    v.y /= len;
    return true;
}

// Spreads one point over the four pixels around it, weighted by nearness; the weights add up to 1.
// The point (10.25, 5.5) gives 0.375 each to (10, 5) and (10, 6), and 0.125 each to (11, 5) and
// (11, 6).
void DrawPointAA(int colour, const Point2D& point, QPainter& dc) {
    if (!std::isfinite(point.x) || !std::isfinite(point.y)) return;
    const double fx0 = std::floor(point.x);
    const double fy0 = std::floor(point.y);
    // Converting a double outside the int range is undefined, and the limit also leaves room for
    // the + 1 of the neighbouring cells.
    if (std::abs(fx0) > 1e9 || std::abs(fy0) > 1e9) return;
    const int x0 = static_cast<int>(fx0);
    const int y0 = static_cast<int>(fy0);
    const double fx = point.x - fx0;
    const double fy = point.y - fy0;
    const struct {
        int dx, dy;
        double w;
    } cells[4] = {{0, 0, (1 - fy) * (1 - fx)}, {1, 1, fy * fx}, {0, 1, (1 - fx) * fy}, {1, 0, (1 - fy) * fx}};
    const QColor base = OverlayQColor(colour);
    dc.save();
    dc.setRenderHint(QPainter::Antialiasing, false);
    dc.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (const auto& c : cells) {
        // A point on whole coordinates has all its weight in one cell, so the other three are
        // skipped.
        if (c.w <= 0.001) continue;
        QColor blended = base;
        blended.setAlphaF(static_cast<float>(std::min(1.0, c.w)));
        dc.fillRect(QRect(x0 + c.dx, y0 + c.dy, 1, 1), blended);
    }
    dc.restore();
}

// The end point comes first and the start after the painter, so callers must watch the order. Both
// ends are painted.
void DrawLine(PointI to, QPainter& dc, PointI from, int colour) {
    // Widened before subtracting, since the difference of two ints may not fit in an int.
    const long long dx = static_cast<long long>(to.x) - from.x;
    const long long dy = static_cast<long long>(to.y) - from.y;
    // These directions pass through pixel centres and need no blending. A line of zero length
    // lands here too, which keeps the divisions by steps below away from zero.
    if (dx == 0 || dy == 0 || std::llabs(dx) == std::llabs(dy)) {
        SolidPen pen(dc, colour);
        dc.drawLine(QPoint(from.x, from.y), QPoint(to.x, to.y));
        return;
    }
    // Steps along the longer axis; a line far outside any device is not
    // walked pixel by pixel.
    const long long steps = std::max(std::llabs(dx), std::llabs(dy));
    if (steps > 1 << 16) {
        dc.save();
        dc.setRenderHint(QPainter::Antialiasing, true);
        dc.setPen(QPen(OverlayQColor(colour), 1));
        dc.drawLine(QPointF(from.x, from.y), QPointF(to.x, to.y));
        dc.restore();
        return;
    }
    // One of the two increments is 1 or -1. From (0, 0) to (4, 2) there are 4 steps of (1, 0.5),
    // so the point at step 1 is shared equally by two pixels.
    const double sx = double(dx) / double(steps);
    const double sy = double(dy) / double(steps);
    for (long long i = 0; i <= steps; ++i)
        DrawPointAA(colour, {from.x + sx * double(i), from.y + sy * double(i)}, dc);
}

// Draws the rectangle's outline or, when asRectangle is false, the ellipse that fits it, and
// diamonds on the corners if asked. Right and bottom are painted as given, not treated as
// exclusive edges.
void DrawFrameShape(int colour, QPainter& dc, Rect rect, bool asRectangle, bool cornerMarkers) {
    if (rect.left > rect.right) std::swap(rect.left, rect.right);
    if (rect.top > rect.bottom) std::swap(rect.top, rect.bottom);
    // A single point draws nothing, not even markers, while a rectangle flat in just one direction
    // still goes on.
    if (rect.right == rect.left && rect.bottom == rect.top) return;
    const PointI tl{rect.left, rect.top}, tr{rect.right, rect.top};
    const PointI br{rect.right, rect.bottom}, bl{rect.left, rect.bottom};
    if (asRectangle) {
        DrawLine(tr, dc, tl, colour);
        DrawLine(br, dc, tr, colour);
        DrawLine(bl, dc, br, colour);
        DrawLine(tl, dc, bl, colour);
    } else {
        // FloorDiv2 keeps the centre steady for negative coordinates: left 6 and right 14 give 10,
        // and left -14 and right -6 give -10.
        const int cx = FloorDiv2(rect.left + rect.right + 1);
        const int cy = FloorDiv2(rect.top + rect.bottom + 1);
        const double a = cx - rect.left;
        const double b = rect.bottom - cy;
        // Both half-axes are whole numbers, so this catches a zero one, which would divide by zero
        // further down.
        if (a < 0.4 || b < 0.4) {
            DrawLine(br, dc, tl, colour);
        } else {
            // Works out one quarter of the ellipse and mirrors each point into the other three.
            auto plot4 = [&](double x, double y) {
                DrawPointAA(colour, {cx + x, cy + y}, dc);
                DrawPointAA(colour, {cx - x, cy + y}, dc);
                DrawPointAA(colour, {cx + x, cy - y}, dc);
                DrawPointAA(colour, {cx - x, cy - y}, dc);
            };
            // Where the slope is 1: x steps up to there, y steps beyond.
            const double r = std::sqrt(a * a + b * b);
            // Stepping x only up to this point leaves no gaps where the curve gets steep. For
            // half-axes 40 and 30, r is 50 and the turn is at (32, 18), which lies on the ellipse:
            // 0.64 + 0.36 = 1.
            const double xTurn = a * a / r;
            const double yTurn = b * b / r;
            // Rounding can push the term under the root slightly below zero near the end of an
            // axis, hence the max.
            for (int x = 0; x <= xTurn; ++x) plot4(x, b * std::sqrt(std::max(0.0, 1 - double(x) * x / (a * a))));
            for (int y = 0; y <= yTurn; ++y) plot4(a * std::sqrt(std::max(0.0, 1 - double(y) * y / (b * b))), y);
        }
    }
    if (cornerMarkers) {
        for (const PointI& p : {tl, tr, br, bl}) DrawMarker(dc, p, colour, true);
    }
}

void DrawMarker(QPainter& dc, PointI p, int colour, bool diamond) {
    auto draw = [&](PointI c, int col) {
        SolidPen pen(dc, col);
        if (diamond) {
            // The first point is repeated because drawPolyline does not close the shape.
            const QPoint pts[5] = {{c.x, c.y - 3}, {c.x + 3, c.y}, {c.x, c.y + 3}, {c.x - 3, c.y}, {c.x, c.y - 3}};
            dc.drawPolyline(pts, 5);
        } else {
            dc.drawLine(QPoint(c.x - 5, c.y), QPoint(c.x + 5, c.y));
            dc.drawLine(QPoint(c.x, c.y - 5), QPoint(c.x, c.y + 5));
        }
    };
    // A black copy one pixel to the right goes first, so the marker painted over it stays visible
    // on a bright background. A black marker needs none.
    if (colour != 0) draw({p.x + 1, p.y}, 0);
    draw(p, colour);
}

void DrawAngleMarker(PointI end1, int colour, PointI vertex, QPainter& dc, PointI end2) {
    DrawLine(end1, dc, vertex, colour);
    DrawLine(end2, dc, vertex, colour);
    // The square of 4 around the vertex gives a circle of radius 4 centred exactly on it.
    DrawFrameShape(colour, dc, {vertex.x - 4, vertex.y - 4, vertex.x + 4, vertex.y + 4}, false, false);
}

// The second line ends at the rounded foot, which may lie on the extension of the first line and
// not on its drawn part.
void DrawPerpendicularLine(int colour, PointI point, QPainter& dc, PointI lineStart, PointI lineEnd) {
    DrawLine(lineEnd, dc, lineStart, colour);
    DrawLine(FootOnLineRounded(point, lineStart, lineEnd), dc, point, colour);
}

void DrawAngleAndPerpendicular(int colour, PointI point, QPainter& dc, PointI lineStart, PointI lineEnd,
                               PointI angleEnd) {
    DrawPerpendicularLine(colour, point, dc, lineStart, lineEnd);
    // The angle sits at lineEnd, with its sides running to lineStart and angleEnd.
    DrawAngleMarker(lineStart, colour, lineEnd, dc, angleEnd);
}

void DrawTwoSegments(PointI a, PointI b, PointI c, QPainter& dc, PointI d, int colour) {
    DrawLine(b, dc, a, colour);
    DrawLine(d, dc, c, colour);
}

void DrawTriangle(PointI p, QPainter& dc, PointI q, PointI r, int colour) {
    DrawLine(q, dc, p, colour);
    DrawLine(r, dc, q, colour);
    DrawLine(p, dc, r, colour);
}

// Finds the base of the head 12 short of the tip and its corners 5 to either side. From (0, 0) to
// (20, 0) the shaft ends at (8, 0) and the corners are (8, 5) and (8, -5).
ArrowShape ComputeArrow(PointI tip, PointI start) {
    ArrowShape shape;
    Point2D u{double(tip.x) - start.x, double(tip.y) - start.y};
    const double length = std::hypot(u.x, u.y);
    // NormalizeVector also turns u into the unit vector used below, so the call cannot be dropped
    // from the condition. Arrows up to 15 long are a bare line to the tip.
    if (length <= 15 || !NormalizeVector(u)) {
        shape.shaftEnd = tip;
        return shape;
    }
    const double d = std::max(2.0, length - 12);
    const double bx = start.x + d * u.x;
    const double by = start.y + d * u.y;
    shape.hasHead = true;
    shape.shaftEnd = RoundPoint(bx, by);
    shape.headLeft = RoundPoint(bx - 5 * u.y, by + 5 * u.x);
    shape.headRight = RoundPoint(bx + 5 * u.y, by - 5 * u.x);
    return shape;
}

void DrawArrow(PointI tip, QPainter& dc, PointI start, int colour) {
    const ArrowShape shape = ComputeArrow(tip, start);
    DrawLine(shape.shaftEnd, dc, start, colour);
    if (!shape.hasHead) return;
    dc.save();
    dc.setRenderHint(QPainter::Antialiasing, true);
    // Without a pen the polygon is only filled; DrawTriangle adds the outline after the painter is
    // restored.
    dc.setPen(Qt::NoPen);
    dc.setBrush(OverlayQColor(colour));
    const QPoint head[3] = {{tip.x, tip.y}, {shape.headLeft.x, shape.headLeft.y}, {shape.headRight.x, shape.headRight.y}};
    dc.drawPolygon(head, 3);
    dc.restore();
    DrawTriangle(tip, dc, shape.headLeft, shape.headRight, colour);
}

// Converts all points first and then draws between neighbours. With kPointListDevice the points
// are already in painter coordinates, and neither the map nor the offset is applied to them.
void DrawPointList(int flags, const Point2D* points, int count, QPainter& dc, const RectMap& map, PointI offset,
                   int colour) {
    if (points == nullptr || count < 2) return;
    std::vector<PointI> device(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        if (flags & kPointListDevice) {
            device[i] = RoundPoint(points[i].x, points[i].y);
        } else {
            const PointI s = map.ImageToScreenRounded(points[i].x, points[i].y);
            device[i] = {s.x - offset.x, s.y - offset.y};
        }
    }
    // A list whose last two points coincide also counts as closed, without the flag.
    const bool closed = (flags & kPointListClosed) || points[count - 1] == points[count - 2];
    const bool lines = !(flags & kPointListMarkersOnly);
    // kPointListMarkersOnly alone is enough to get markers; it switches the lines off as well.
    const bool markers = flags & (kPointListMarkers | kPointListMarkersOnly);
    const bool diamonds = flags & kPointListDiamonds;
    auto segment = [&](const PointI& a, const PointI& b) {
        if (lines) DrawLine(b, dc, a, colour);
        if (markers) {
            DrawMarker(dc, a, colour, diamonds);
            DrawMarker(dc, b, colour, diamonds);
        }
    };
    // This returns before the closing segment, so closing has no effect in this mode.
    if (flags & kPointListLastSegment) {
        segment(device[count - 2], device[count - 1]);
        return;
    }
    for (int i = 0; i + 1 < count; ++i) segment(device[i], device[i + 1]);
    if (closed) segment(device[count - 1], device[0]);
}

void DrawMaskBorder(const RectMap& map, double zoom, QPainter& dc, const ByteMask& mask, PointI offset) {
    const QColor red(255, 0, 0);
    // Half the side of the square painted for each border cell: a zoom of 5 gives 2 and squares of
    // 5 pixels, a zoom of 1 gives 0 and single pixels. A zoom that is not finite is treated as 0.
    const int h = std::isfinite(zoom) ? TruncateToInt(0.5 * zoom) : 0;
    const QRect screen(map.screen.left - offset.x, map.screen.top - offset.y, map.screen.Width(), map.screen.Height());
    // These starting values describe an empty range, so the loops do not run unless GetBounds sets
    // real bounds.
    int left = 0, top = 0, right = -1, bottom = -1;
    mask.GetBounds(left, top, right, bottom);
    dc.save();
    dc.setRenderHint(QPainter::Antialiasing, false);
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            const std::uint8_t v = mask.Get(x, y);
            // Cells marked fully outside or fully inside are passed over, which leaves the border.
            if (v == ByteMask::kOutside || v == ByteMask::kInside) continue;
            const PointI s = map.ImageToScreen(x, y);
            const int px = s.x - offset.x, py = s.y - offset.y;
            if (h <= 0)
                dc.fillRect(QRect(px, py, 1, 1), red);
            else
                dc.fillRect(QRect(px - h, py - h, 2 * h + 1, 2 * h + 1).intersected(screen), red);
        }
    }
    dc.restore();
}

// Leaves a margin of 6 on each side: an image 100 wide at 10 is clipped to 88 from 16. An image
// narrower than 12 gets an empty clip. This replaces the painter's current clip, so a caller that
// needs the old one must save the painter first.
void ClipToImageRect(const RectMap& map, QPainter& dc, PointI offset) {
    const Rect& s = map.screen;
    dc.setClipRect(QRect(s.left - offset.x + 6, s.top - offset.y + 6, std::max(0, s.Width() - 12),
                         std::max(0, s.Height() - 12)));
}

}  // namespace ws
