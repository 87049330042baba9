#pragma once
// The pair of rectangles every image carries: where its visible part is
// drawn in the view (screen, view pixels) and which part of the image that
// is (image, image pixels), with the integer map between them; and the
// rectangle helpers of the view and the tools.
//
// Integer arithmetic throughout: half the divisor is added before a
// division that truncates toward zero. A side of zero length maps every
// coordinate to the other rectangle's origin.

#include "ws/model/Rect.h"

namespace ws {

struct RectMap {
    Rect screen{0, 0, 10, 10};
    Rect image{0, 0, 10, 10};

    PointI ScreenToImage(int x, int y) const;
    PointI ImageToScreen(int x, int y) const;
    // ImageToScreen of the rounded point (truncated toward zero after adding
    // 0.5, so -1.7 gives -1).
    PointI ImageToScreenRounded(double x, double y) const;
    Rect ScreenRectToImage(const Rect& r) const;
    Rect OffsetScreenRectToImage(const Rect& r, int dx, int dy) const;
    // Screen pixels per image pixel.
    double GetZoom() const;
    bool Differs(const RectMap& other) const { return !(screen == other.screen) || !(image == other.image); }
    // Width and height of both rectangles exchanged about their top-left.
    void Transpose();
    // Scales the screen rectangle to fit the target, keeping its shape,
    // centred in it; the image rectangle stays.
    void FitInto(int left, int top, int right, int bottom);
};

// The point clamped into the rectangle, both edges inclusive.
void ClampPointToRect(PointI& out, const Rect& r, PointI p);
// out: rect (normalised in place) moved inside the bounds, one pixel off
// their edges; (0, 0, 0, 0) when that changed its size and shrinking is not
// allowed.
void MoveRectInside(Rect& rect, const Rect& bounds, Rect& out, bool allowShrink);
// Divides the rectangle's size by the factor about its centre (zooming in),
// keeping at least 8 pixels each way.
void ScaleRectAboutCenter(double factor, Rect& r);
// Each edge snapped to a multiple of n and pushed one more step outward.
void ExpandRectToGrid(int n, Rect& r);

}  // namespace ws
