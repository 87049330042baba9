/*
 * Converts points and rectangles between a screen rectangle and an image rectangle, each axis on
 * its own by integer proportion. Fitting and transposing change the stored rectangles, so later
 * conversions follow them. The free functions work on plain rectangles: they clamp, move, scale or
 * snap them to a grid.
 */
#include "ws/model/RectMap.h"

#include "ws/foundation/Point2D.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace ws {
namespace {

// v from a side of `from` units onto one of `to` units, rounded: (v from + from
// / 2) / from, truncated toward zero; the other side's origin for a side of 0.
int MapCoordinate(int v, int fromOrigin, int from, int toOrigin, int to) {
    if (from == 0) return toOrigin;
    // The 64-bit product avoids int overflow. From a side of 10 to one of 4, both origins 0, v = 5
    // gives (20 + 5) / 10 = 2.
    const std::int64_t scaled = (static_cast<std::int64_t>(v) - fromOrigin) * to + from / 2;
    return static_cast<int>(std::clamp<std::int64_t>(scaled / from + toOrigin, INT_MIN, INT_MAX));
}

int ClampToInt(long long v) { return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)); }

void TransposeRect(Rect& r) {
    // Both sizes are read first, since setting right changes the width. The top left corner stays
    // put.
    const int w = r.Width(), h = r.Height();
    r.right = r.left + h;
    r.bottom = r.top + w;
}

}  // namespace

PointI RectMap::ScreenToImage(int x, int y) const {
    return {MapCoordinate(x, screen.left, screen.Width(), image.left, image.Width()),
            MapCoordinate(y, screen.top, screen.Height(), image.top, image.Height())};
}

PointI RectMap::ImageToScreen(int x, int y) const {
    return {MapCoordinate(x, image.left, image.Width(), screen.left, screen.Width()),
            MapCoordinate(y, image.top, image.Height(), screen.top, screen.Height())};
}

PointI RectMap::ImageToScreenRounded(double x, double y) const {
    return ImageToScreen(TruncateToInt(x + 0.5), TruncateToInt(y + 0.5));
}

Rect RectMap::ScreenRectToImage(const Rect& r) const {
    // Corners are mapped separately, so rectangles that share an edge on screen still share it in
    // the image.
    const PointI a = ScreenToImage(r.left, r.top), b = ScreenToImage(r.right, r.bottom);
    return {a.x, a.y, b.x, b.y};
}

Rect RectMap::OffsetScreenRectToImage(const Rect& r, int dx, int dy) const {
    return ScreenRectToImage({r.left + dx, r.top + dy, r.right + dx, r.bottom + dy});
}

// The small addends keep the quotient finite for an image of width 0; only widths count.
double RectMap::GetZoom() const { return (screen.Width() + 0.0001) / (image.Width() + 0.0001); }

void RectMap::Transpose() {
    TransposeRect(screen);
    TransposeRect(image);
}

void RectMap::FitInto(int left, int top, int right, int bottom) {
    const int w = screen.Width(), h = screen.Height();
    if (w < 0 || h < 0) return;
    // The smaller ratio fits both sides and keeps the proportions; the + 1 avoids dividing by 0. A
    // 99 x 49 screen in 200 x 200 gets scale 2 and becomes (1, 51, 199, 149).
    const double scale = std::min(static_cast<double>(right - left) / (w + 1), static_cast<double>(bottom - top) / (h + 1));
    const int cx = (left + right) / 2, cy = (top + bottom) / 2;
    const int hw = TruncateToInt(std::max(w * scale, 4.0)) / 2;
    const int hh = TruncateToInt(std::max(h * scale, 4.0)) / 2;
    screen = {ClampToInt(static_cast<long long>(cx) - hw), ClampToInt(static_cast<long long>(cy) - hh),
              ClampToInt(static_cast<long long>(cx) + hw), ClampToInt(static_cast<long long>(cy) + hh)};
}

// Right and bottom are allowed results; if the rectangle is inverted, left and top win.
void ClampPointToRect(PointI& out, const Rect& r, PointI p) {
    out.x = std::max(r.left, std::min(p.x, r.right));
    out.y = std::max(r.top, std::min(p.y, r.bottom));
}

// Puts rect's sides in order in place, then shifts a copy that crosses an edge to one unit inside
// it. With bounds 0 to 100, a span of 90 to 110 becomes 79 to 99.
void MoveRectInside(Rect& rect, const Rect& bounds, Rect& out, bool allowShrink) {
    if (rect.left > rect.right) std::swap(rect.left, rect.right);
    if (rect.top > rect.bottom) std::swap(rect.top, rect.bottom);
    out = rect;
    const int width = rect.Width(), height = rect.Height();
    if (rect.left < bounds.left) {
        out.left = bounds.left + 1;
        out.right = std::min(bounds.right - 1, bounds.left + width + 1);
    } else if (rect.right > bounds.right) {
        out.right = bounds.right - 1;
        out.left = std::max(bounds.left + 1, bounds.right - width - 1);
    }
    if (rect.top < bounds.top) {
        out.top = bounds.top + 1;
        out.bottom = std::min(bounds.bottom - 1, bounds.top + height + 1);
    } else if (rect.bottom > bounds.bottom) {
        out.bottom = bounds.bottom - 1;
        out.top = std::max(bounds.top + 1, bounds.bottom - height - 1);
    }
    // A span of -10 to 110 in those bounds is cut to 1 to 99, so without allowShrink the result is
    // reset.
    if (!allowShrink && (out.Width() != width || out.Height() != height)) out = {};
}

void ScaleRectAboutCenter(double factor, Rect& r) {
    if (factor < 0.0001 || factor == 1 || r.IsEmpty()) return;
    const int w = r.Width(), h = r.Height();
    // The result keeps at least 8 pixels each way; a rectangle already
    // narrower than 16 cannot be zoomed into by more than the 8 it keeps.
    constexpr int kSmallest = 8;
    // Integer division: width 100 caps the factor at 12, width 12 at 1. One factor serves both
    // sides, so the tighter cap wins.
    if (w / kSmallest >= 1 && factor > w / kSmallest) factor = w / kSmallest;
    if (h / kSmallest >= 1 && factor > h / kSmallest) factor = h / kSmallest;
    const long long nw = TruncateToInt(std::max(w / factor, static_cast<double>(kSmallest)));
    const long long nh = TruncateToInt(std::max(h / factor, static_cast<double>(kSmallest)));
    const long long left = (static_cast<long long>(r.left) + r.right) / 2 - nw / 2;
    const long long top = (static_cast<long long>(r.top) + r.bottom) / 2 - nh / 2;
    // Right and bottom come from the new size, so halving an odd size loses no pixel.
    r = {ClampToInt(left), ClampToInt(top), ClampToInt(left + nw), ClampToInt(top + nh)};
}

// Each side moves outward even from a grid line: with n = 10, 20 to 40 becomes 10 to 50, and 23 to
// 47 does too.
void ExpandRectToGrid(int n, Rect& r) {
    if (n <= 0) return;
    r = {n * (r.left / n - 1), n * (r.top / n - 1), n * (r.right / n + 1), n * (r.bottom / n + 1)};
}

}  // namespace ws
