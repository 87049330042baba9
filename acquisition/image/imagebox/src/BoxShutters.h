#pragma once
// The image box's shutters in box coordinates: a rectangle, a circle (its
// bounding square) and a polygon of at most 50 vertices, each absent when
// empty, and the region of the image they leave visible (their
// intersection). Plain geometry: the box hands in where the image sits.
//
// The geometry follows the image through every command: it is rescaled
// with the zoom, moved with a pan, mirrored with a flip and turned with a
// quarter turn, and written back into the image's attributes in image
// pixels when the display state is stored.

#include <QPolygon>
#include <QRect>
#include <QRegion>

#include <array>
#include <functional>

#include "acq/imageobject/CImgAttb.h"

namespace imagebox {

using annotation::POINT;
using annotation::RECT;

class BoxShutters {
public:
    using Vertices = std::array<POINT, imageobject::kMaxShutterVertices>;

    QRect rect;             // zero size: no rectangular shutter
    QRect circle;           // the circle's bounding square; zero size: none
    Vertices polygon{};     // the polygon's vertices
    int vertexCount = 0;    // 0: no polygonal shutter
    double zoom = 1.0;      // the zoom at which this geometry was computed

    // The region the shutters leave visible; none when there is no shutter.
    bool HasRegion() const { return hasRegion_; }
    const QRegion& Region() const { return region_; }
    QRect Bounds() const { return hasRegion_ ? region_.boundingRect() : QRect(); }
    QPolygon PolygonPoints() const;

    // The region again from the rectangle, the circle and the polygon.
    void RebuildRegion();
    // A new shape narrows the region (it becomes the region when there is none).
    void Intersect(const QRegion& shape);
    // No shutter, no region.
    void Clear();

    // The image's current shutters (in image pixels) in box coordinates:
    // `toDisplay` maps an image pixel to display coordinates, `origin` is the
    // image's top-left corner in the box, `rotation` the image's angle that
    // swaps the rectangle's sides at 90 and 270.
    void FromImage(const imageobject::CImgAttb& set, POINT origin, double boxZoom, int rotation,
                   const std::function<POINT(POINT)>& toDisplay);
    // Scaled by `ratio` about the old origin, placed at the new one.
    void Rescale(POINT oldOrigin, POINT origin, double ratio);
    void Translate(int dx, int dy);
    // Mirrored about the image's middle (`sum` = twice the middle's box
    // coordinate); `expose` receives every area a shutter leaves, the
    // polygon's as the region's bounds before the flip.
    void Mirror(bool horizontal, int sum, const std::function<void(const QRect&)>& expose);
    // A quarter turn of a displayed image of `width` × `height` at `origin`,
    // whose horizontal centre and top edge stay.
    void Turn(bool clockwise, int width, int height, POINT origin);
    // Back into the image's attributes in image pixels: `toImage` maps a box
    // point to an image pixel; `rotation` as for FromImage.
    void StoreInto(imageobject::CImgAttb& set, int rotation, const std::function<POINT(int x, int y)>& toImage) const;

    // Where annotations may be drawn: inside the shutters, else the image.
    RECT ClipRect(const RECT& image) const;

    // Keeps a shape inside the displayed image (`width` × `height` at
    // `origin`), one pixel in from its edges.
    static void ClampRect(QRect& r, POINT origin, int width, int height);
    static void ClampCircle(QRect& square, POINT centre, POINT origin, int width, int height);
    void ClampPolygon(int count, POINT origin, int width, int height);

private:
    QRegion region_;
    bool hasRegion_ = false;
};

}  // namespace imagebox
