// The shutters' geometry in box coordinates and how it follows the image.

#include "BoxShutters.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace imagebox {

namespace {
// An integer from a floating-point value: add 0.5, truncate toward zero.
int Nearest(double v) { return static_cast<int>(v + 0.5); }
}  // namespace

// Takes only the first vertexCount entries, because the array has a fixed size and Clear leaves
// old vertices in it.
QPolygon BoxShutters::PolygonPoints() const {
    QPolygon points;
    for (int i = 0; i < vertexCount; ++i) points << QPoint(polygon[i].x, polygon[i].y);
    return points;
}

// Starts from "no region" so that the first shape present becomes the region and each later one
// narrows it. Absent shapes have to be skipped: intersecting with an empty one would leave nothing
// visible. Code that changes rect, circle or the polygon directly needs to call this afterwards,
// or Region() and Bounds() keep describing the old geometry.
void BoxShutters::RebuildRegion() {
    hasRegion_ = false;
    region_ = QRegion();
    if (!rect.isEmpty()) Intersect(QRegion(rect));
    if (!circle.isEmpty()) Intersect(QRegion(circle, QRegion::Ellipse));
    // With the odd-even rule, a polygon whose edges cross leaves its doubly enclosed parts outside
    // the region.
    if (vertexCount > 0) Intersect(QRegion(PolygonPoints(), Qt::OddEvenFill));
}

// hasRegion_ is kept apart from region_.isEmpty(): shapes that do not overlap give an empty region
// that still counts as one and hides everything, whereas no shutter at all hides nothing.
void BoxShutters::Intersect(const QRegion& shape) {
    region_ = hasRegion_ ? region_.intersected(shape) : shape;
    hasRegion_ = true;
}

void BoxShutters::Clear() {
    hasRegion_ = false;
    region_ = QRegion();
    rect = circle = QRect();
    vertexCount = 0;
}

// Replaces the whole geometry, but does not set the member zoom. The caller has to set it to the
// same value as boxZoom, since StoreInto divides by it.
void BoxShutters::FromImage(const imageobject::CImgAttb& set, POINT origin, double boxZoom, int rotation,
                            const std::function<POINT(POINT)>& toDisplay) {
    rect = circle = QRect();
    vertexCount = 0;
    if (set.Shutter.RectangleShutter) {
        const annotation::Rect& r = set.ShutterRect;
        // The centre is mapped rather than a corner, because after a flip or a turn another corner
        // becomes the top left one while the centre stays the centre.
        const POINT centre = toDisplay({r.x + r.width / 2, r.y + r.height / 2});
        // The half sides are halved as integers and then scaled: a width of 101 at zoom 2 gives
        // 50, then hx = 100 and a box width of 200.
        int hx = Nearest(boxZoom * (r.width / 2)), hy = Nearest(boxZoom * (r.height / 2));
        if (rotation == 90 || rotation == 270) std::swap(hx, hy);
        rect = QRect(centre.x - hx + origin.x, centre.y - hy + origin.y, 2 * hx, 2 * hy);
    }
    if (set.Shutter.CircularShutter) {
        const POINT centre = toDisplay({set.Shutter.CircleCentreX, set.Shutter.CircleCentreY});
        const int r = Nearest(set.Shutter.CircleRadius * boxZoom);
        circle = QRect(centre.x + origin.x - r, centre.y + origin.y - r, 2 * r, 2 * r);
    }
    // Caps the count at the array's size. A count of zero or less leaves the polygon absent.
    const int count = std::min(set.Shutter.VertexCount, imageobject::kMaxShutterVertices);
    if (count > 0) {
        for (int i = 0; i < count; ++i) {
            const POINT p = toDisplay(set.PolygonVertices[i]);
            polygon[i] = {p.x + origin.x, p.y + origin.y};
        }
        vertexCount = count;
    }
    RebuildRegion();
}

// Offsets from the old origin are scaled and then added to the new one. With ratio 2, old origin
// 10 and new origin 0, x = 60 becomes 50 * 2 + 0 = 100. The member zoom is not changed here, so
// the caller has to keep it in step.
void BoxShutters::Rescale(POINT oldOrigin, POINT origin, double ratio) {
    auto corner = [&](int x, int y) -> QPoint {
        return {Nearest((x - oldOrigin.x) * ratio) + origin.x, Nearest((y - oldOrigin.y) * ratio) + origin.y};
    };
    auto rescale = [&](QRect& r) {
        if (r.isEmpty()) return;
        r = QRect(corner(r.x(), r.y()), QSize(Nearest(r.width() * ratio), Nearest(r.height() * ratio)));
    };
    rescale(rect);
    rescale(circle);
    for (int i = 0; i < vertexCount; ++i) {
        const QPoint p = corner(polygon[i].x, polygon[i].y);
        polygon[i] = {p.x(), p.y()};
    }
    RebuildRegion();
}

void BoxShutters::Translate(int dx, int dy) {
    // A shift does not alter the region's shape, so it is moved along instead of being rebuilt.
    if (hasRegion_) region_.translate(dx, dy);
    rect.translate(dx, dy);
    circle.translate(dx, dy);
    for (int i = 0; i < vertexCount; ++i) polygon[i] = {polygon[i].x + dx, polygon[i].y + dy};
}

// An edge at x lands at sum - x, so a rectangle's new left edge comes from its old right one. For
// an image at 10 that is 100 wide, sum is 120: a rectangle at 20 with width 30 moves to 120 - 30 -
// 20 = 70, and its gap of 10 to the left edge becomes a gap of 10 to the right.
void BoxShutters::Mirror(bool horizontal, int sum, const std::function<void(const QRect&)>& expose) {
    for (QRect* r : {&rect, &circle}) {
        if (r->isEmpty()) continue;
        expose(*r);
        if (horizontal) r->moveLeft(sum - r->width() - r->x());
        else r->moveTop(sum - r->height() - r->y());
    }
    for (int i = 0; i < vertexCount; ++i) {
        if (horizontal) polygon[i].x = sum - polygon[i].x;
        else polygon[i].y = sum - polygon[i].y;
    }
    // Bounds() still gives the area before the flip here, because region_ is only renewed by
    // RebuildRegion below. Rebuilding first would expose the wrong area.
    if (vertexCount > 0) expose(Bounds());
    RebuildRegion();
}

// With w = 200, h = 100 and the origin at (0, 0), shift is 50 and the turned image spans x from 50
// to 150. Clockwise, the corner (0, 0) goes to (150, 0), the new top right; the other way it goes
// to (50, 200), the new bottom left. Rectangles also swap their sides and subtract one of them,
// since a different corner becomes the top left.
void BoxShutters::Turn(bool clockwise, int w, int h, POINT origin) {
    const int ox = origin.x, oy = origin.y;
    const int shift = (w - h) / 2;
    for (QRect* r : {&rect, &circle}) {
        if (r->isEmpty()) continue;
        const int x = r->x(), y = r->y(), rw = r->width(), rh = r->height();
        *r = clockwise ? QRect(shift + h + ox + oy - y - rh, oy + x - ox, rh, rw)
                       : QRect(shift + ox + y - oy, oy + ox + w - rw - x, rh, rw);
    }
    for (int i = 0; i < vertexCount; ++i) {
        const POINT p = polygon[i];
        polygon[i] = clockwise ? POINT{shift + h + ox + oy - p.y, oy + p.x - ox} : POINT{shift + ox + p.y - oy, ox + w + oy - p.x};
    }
    RebuildRegion();
}

void BoxShutters::StoreInto(imageobject::CImgAttb& set, int rotation,
                            const std::function<POINT(int x, int y)>& toImage) const {
    // All flags are reset first, so that a shutter removed in the box does not survive in the
    // attributes.
    set.Shutter.RectangleShutter = set.Shutter.CircularShutter = set.Shutter.PolygonalShutter = 0;
    set.Shutter.VertexCount = 0;
    set.Shutter.ShutterShape.clear();
    if (!rect.isEmpty()) {
        const POINT c = toImage(rect.x() + rect.width() / 2, rect.y() + rect.height() / 2);
        // Undoes the scaling of FromImage: a width of 200 at zoom 2 gives a half side of 50 image
        // pixels. The member zoom must belong to the current geometry.
        int hx = static_cast<int>((rect.width() / 2) / zoom + 0.5);
        int hy = static_cast<int>((rect.height() / 2) / zoom + 0.5);
        if (rotation == 90 || rotation == 270) std::swap(hx, hy);
        set.Shutter.RectangleShutter = 1;
        set.Shutter.LeftEdge = c.x - hx;
        set.Shutter.RightEdge = c.x + hx;
        set.Shutter.UpperEdge = c.y - hy;
        set.Shutter.LowerEdge = c.y + hy;
        set.ShutterRect = {c.x - hx, c.y - hy, 2 * hx, 2 * hy};
    }
    if (!circle.isEmpty()) {
        const POINT c = toImage(circle.x() + circle.width() / 2, circle.y() + circle.height() / 2);
        set.Shutter.CircularShutter = 1;
        set.Shutter.CircleCentreX = c.x;
        set.Shutter.CircleCentreY = c.y;
        set.Shutter.CircleRadius = static_cast<int>((circle.width() / zoom + 0.5) * 0.5);
    }
    if (vertexCount > 0) {
        set.Shutter.PolygonalShutter = 1;
        set.Shutter.VertexCount = vertexCount;
        for (int i = 0; i < vertexCount; ++i)
            set.PolygonVertices[i] = set.PolygonVerticesCopy[i] = toImage(polygon[i].x, polygon[i].y);
    }
}

// The shapes are not intersected here: the circle replaces the rectangle and the polygon replaces
// both.
RECT BoxShutters::ClipRect(const RECT& image) const {
    RECT clip = image;
    if (!rect.isEmpty())
        clip = {rect.left() + 1, rect.top() + 1, rect.left() + rect.width() - 1, rect.top() + rect.height() - 1};
    if (!circle.isEmpty()) {
        // A fifth off each side leaves a square that fits inside the circle. For a height of 100
        // it is 60 wide, and its corners lie about 42 from the centre, within the radius of 50.
        const int inset = circle.height() / 5;
        clip = {circle.left() + inset, circle.top() + inset, circle.left() + circle.width() - inset,
                circle.top() + circle.height() - inset};
    }
    if (vertexCount > 0) {
        RECT bounds{polygon[0].x, polygon[0].y, polygon[0].x, polygon[0].y};
        for (int i = 1; i < vertexCount; ++i) {
            bounds.left = std::min(bounds.left, polygon[i].x);
            bounds.top = std::min(bounds.top, polygon[i].y);
            bounds.right = std::max(bounds.right, polygon[i].x);
            bounds.bottom = std::max(bounds.bottom, polygon[i].y);
        }
        clip = bounds;
    }
    return clip;
}

// A rectangle over the left or top edge is moved inside and keeps its size if there is room; one
// over the right or bottom edge is cut. With the origin at 0 and a width of 100, x = -5 becomes 1,
// while x = 90 with width 20 is cut to 9. A rectangle wholly past the right or bottom edge ends
// with no positive size and so counts as absent.
void BoxShutters::ClampRect(QRect& r, POINT origin, int width, int height) {
    const int left = origin.x + 1, top = origin.y + 1;
    const int usableWidth = width - 2, usableHeight = height - 2;
    const QRect inside(left, top, usableWidth, usableHeight);
    if (inside.contains(r)) return;
    int x = std::max(r.x(), left), y = std::max(r.y(), top);
    const int clampedWidth = std::min(r.width(), left + usableWidth - x);
    const int clampedHeight = std::min(r.height(), top + usableHeight - y);
    r = QRect(x, y, clampedWidth, clampedHeight);
}

// The centre stays and only the radius shrinks. In a 100 by 100 image at 0, a circle of radius 30
// around (20, 50) crosses the left limit of 1 and gets the radius 19. When it crosses limits on
// both axes, the smaller distance counts.
void BoxShutters::ClampCircle(QRect& square, POINT centre, POINT origin, int width, int height) {
    const int left = origin.x + 1, top = origin.y + 1;
    const int right = left + width - 2, bottom = top + height - 2;
    if (QRect(left, top, right - left, bottom - top).contains(square)) return;
    int radius = square.width() / 2;
    std::optional<int> horizontal, vertical;
    if (square.left() < left) horizontal = centre.x - left;
    else if (square.left() + square.width() > right) horizontal = right - centre.x;
    if (square.top() < top) vertical = centre.y - top;
    else if (square.top() + square.height() > bottom) vertical = bottom - centre.y;
    if (horizontal && vertical) radius = std::min(*horizontal, *vertical);
    else if (horizontal) radius = *horizontal;
    else if (vertical) radius = *vertical;
    // A centre outside the limits gives a negative distance; zero turns the circle into an absent
    // one.
    radius = std::max(radius, 0);
    square = QRect(centre.x - radius, centre.y - radius, 2 * radius, 2 * radius);
}

// Moves single vertices, so the polygon's shape can change. Works on the first count entries
// whatever vertexCount says, and leaves the region as it is until RebuildRegion runs. std::clamp
// needs its limits in order, so width and height have to be at least 2.
void BoxShutters::ClampPolygon(int count, POINT origin, int width, int height) {
    const int n = std::clamp(count, 0, imageobject::kMaxShutterVertices);
    for (int i = 0; i < n; ++i) {
        polygon[i].x = std::clamp(polygon[i].x, origin.x + 1, origin.x + width - 1);
        polygon[i].y = std::clamp(polygon[i].y, origin.y + 1, origin.y + height - 1);
    }
}

}  // namespace imagebox
