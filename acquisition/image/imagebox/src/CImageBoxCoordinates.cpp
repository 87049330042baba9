// Conversions between box, display and image coordinates.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "acq/imagebox/CImageBox.h"

#include "BoxShutters.h"

namespace imagebox {

namespace {
// An integer from a floating-point value: add 0.5, truncate toward zero.
int Nearest(double v) { return static_cast<int>(v + 0.5); }
}  // namespace

// Reduces flip state, applied rotation and the image's own orientation to one mirror flag and one
// angle, which the mappings below share. Without an image it returns the default.
imageobject::DisplayOrientation CImageBox::GetOrientation() const {
    if (image_ == nullptr) return {};
    // A state no row names only scales.
    return imageobject::LookupOrientation(image_->GetFlipState(), image_->GetAppliedRotation(),
                                          image_->GetOrientation())
        .value_or(imageobject::DisplayOrientation{});
}

POINT CImageBox::MapToDisplay(POINT image, int w, int h, double zoom) const {
    return MapToDisplay(image, w, h, zoom, GetOrientation());
}

POINT CImageBox::MapToImage(POINT display, int w, int h, double zoom) const {
    return MapToImage(display, w, h, zoom, GetOrientation());
}

// Scales first, then turns and mirrors; w and h are the size of the image as displayed, after the
// turn. At 90 degrees without mirror, zoom 0.5 and w 300, image point (100, 40) scales to (50, 20)
// and lands at (280, 50).
POINT CImageBox::MapToDisplay(POINT image, int w, int h, double zoom, imageobject::DisplayOrientation o) {
    const int x = Nearest(image.x * zoom), y = Nearest(image.y * zoom);
    switch (o.angle) {
        case 90: return {w - y, o.mirror ? h - x : x};
        case 180: return {o.mirror ? x : w - x, h - y};
        case 270: return {y, o.mirror ? x : h - x};
        default: return {o.mirror ? w - x : x, y};
    }
}

// Undoes MapToDisplay in reverse order: first the turn and mirror in display pixels, then the
// zoom. With the same figures, (280, 50) goes back to (50, 20) and then to (100, 40).
POINT CImageBox::MapToImage(POINT display, int w, int h, double zoom, imageobject::DisplayOrientation o) {
    const int x = display.x, y = display.y;
    POINT p;
    switch (o.angle) {
        case 90: p = {o.mirror ? h - y : y, w - x}; break;
        case 180: p = {o.mirror ? x : w - x, h - y}; break;
        case 270: p = {o.mirror ? y : h - y, x}; break;
        default: p = {o.mirror ? w - x : x, y}; break;
    }
    // A zoom of zero cannot be divided by, so the point is returned turned but unscaled.
    if (zoom == 0) return p;
    return {Nearest(p.x / zoom), Nearest(p.y / zoom)};
}

POINT CImageBox::ImageToDisplay(POINT image) const {
    return MapToDisplay(image, displayedWidth_, displayedHeight_, zoom_);
}

POINT CImageBox::DisplayToImage(POINT display) const {
    return MapToImage(display, displayedWidth_, displayedHeight_, zoom_);
}

// A turn or mirror can swap which corner is top-left, so the smaller coordinates and the absolute
// differences are taken. The result keeps a non-negative size.
Rect CImageBox::DisplayRectToImage(const Rect& display) const {
    const POINT a = DisplayToImage({display.x, display.y});
    const POINT b = DisplayToImage({display.x + display.width, display.y + display.height});
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
}

POINT CImageBox::ZoomPoint(POINT p) const { return {Nearest(p.x * zoom_), Nearest(p.y * zoom_)}; }

POINT CImageBox::UnzoomSize(POINT p) const {
    if (zoom_ == 0) return p;
    return {Nearest(p.x / zoom_), Nearest(p.y / zoom_)};
}

// Works in place on display points relative to the image's corner, with the displayed size from
// before the turn. In a 300 × 200 image, (10, 20) turned clockwise becomes (180, 10). An unknown
// code leaves the points unchanged.
int CImageBox::TransformPoints(POINT* points, int count, int code) const {
    const int w = displayedWidth_, h = displayedHeight_;
    for (int i = 0; i < count; ++i) {
        POINT& p = points[i];
        switch (code) {
            case kTransformMirrorX: p.x = w - p.x; break;
            case kTransformMirrorY: p.y = h - p.y; break;
            case kTransformClockwise: p = {h - p.y, p.x}; break;
            case kTransformCounterClockwise: p = {p.y, w - p.x}; break;
            default: break;
        }
    }
    return count;
}

// Returns the new top-left corner of a rectangle that keeps its width and height: its centre is
// turned and the halves are taken off again. In a 300 × 200 image, a 40 × 20 rectangle at (10, 20)
// has its centre at (30, 30); clockwise that goes to (170, 30), so the corner is (150, 20).
POINT CImageBox::TransformRect(const Rect& r, int code) const {
    const int w = displayedWidth_, h = displayedHeight_;
    const int a = r.width / 2, b = r.height / 2;
    switch (code) {
        case kTransformMirrorX: return {w - r.x - 2 * a, r.y};
        case kTransformMirrorY: return {r.x, h - r.y - 2 * b};
        case kTransformClockwise: return {h - r.y - b - a, r.x + a - b};
        case kTransformCounterClockwise: return {r.y + b - a, w - r.x - a - b};
        default: return {r.x, r.y};
    }
}

// Right and bottom are origin plus size, one past the last pixel.
RECT CImageBox::GetImageRect() const {
    return {origin_.x, origin_.y, origin_.x + displayedWidth_, origin_.y + displayedHeight_};
}

RECT CImageBox::GetAnnotationClipRect() const { return shutters_->ClipRect(GetImageRect()); }

}  // namespace imagebox
