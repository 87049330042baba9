#pragma once
// What the annotation interaction objects need of the image box that shows
// them. The box owns the annotation manager and implements this interface,
// so the interaction layer never depends on the box itself.
//
// Coordinates: image pixels are the pixels of the image as stored in its
// file; display points are box pixels relative to the displayed image's
// top-left corner; client pixels are display points plus the image origin.

#include "acq/models/AnnTypes.h"

#include <QFont>

#include <array>
#include <string>

class QWidget;

namespace annotation {

class CAnnEdit;

class IAnnotationHost {
public:
    virtual ~IAnnotationHost() = default;

    // The box window: trackers drag over it, cursors are set on it, and
    // annotation areas are repainted through it.
    virtual QWidget* HostWidget() = 0;

    // The displayed image in client pixels (right and bottom outside) and its top-left.
    virtual RECT GetImageRect() const = 0;
    virtual POINT GetImageOrigin() const = 0;
    // Where annotation handles may move: the image rectangle or the active
    // shutter's area, client pixels.
    virtual RECT GetAnnotationClipRect() const = 0;

    // Image pixels to display points and back (orientation and zoom).
    virtual POINT ImageToDisplay(POINT image) const = 0;
    virtual POINT DisplayToImage(POINT display) const = 0;
    // Both coordinates times the zoom, resp. divided by it, rounded.
    virtual POINT ZoomPoint(POINT p) const = 0;
    virtual POINT UnzoomSize(POINT p) const = 0;
    // Turns display points or a rectangle's top-left the way the image is
    // about to turn (0 mirror left-right, 1 mirror top-bottom, 2 quarter
    // turn clockwise, 3 counter-clockwise), within the displayed size.
    virtual int TransformPoints(POINT* points, int count, int code) const = 0;
    virtual POINT TransformRect(const Rect& rect, int code) const = 0;

    // The ROI histogram tool's flag: the default layouts use the whole
    // visible height instead of its upper half while it is set.
    virtual bool IsRoiHistogram() const = 0;

    // The side markers' font (the box's text font, Verdana 16, 12 or 10
    // points) and the free texts' font (Verdana 10 points).
    virtual QFont MarkerFont() const = 0;
    virtual QFont LabelFont() const = 0;
    // The box's in-place editor of free texts (hidden until used).
    virtual CAnnEdit* TextEdit() = 0;

    // The shown image's imager pixel spacing, row spacing first.
    virtual std::array<double, 2> ImagerPixelSpacing() const = 0;
    // Marks the display as modified (an annotation changed).
    virtual void SetAnnotationChanged() = 0;
    // A text of the application's string table (strings::id::kLeftMarker,
    // kRightMarker, kFreeText).
    virtual std::string ResString(int id) const = 0;
};

}  // namespace annotation
