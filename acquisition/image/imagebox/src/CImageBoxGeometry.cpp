// Commands that change how the image sits in the box, with the shutters
// that follow it, and the storing of the display state.

#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <optional>

#include "acq/imagebox/CImageBox.h"

namespace imagebox {

namespace {
int Nearest(double v) { return static_cast<int>(v + 0.5); }
}  // namespace

bool CImageBox::CanChangeGeometry() const { return selected_ && image_ != nullptr; }

QRect CImageBox::ShutterBounds() const { return hasShutterRegion_ ? shutterRegion_.boundingRect() : QRect(); }

void CImageBox::RescaleShutters(POINT oldOrigin, double ratio) {
    auto corner = [&](int x, int y) -> QPoint {
        return {Nearest((x - oldOrigin.x) * ratio) + origin_.x, Nearest((y - oldOrigin.y) * ratio) + origin_.y};
    };
    auto rescale = [&](QRect& r) {
        if (r.isEmpty()) return;
        r = QRect(corner(r.x(), r.y()), QSize(Nearest(r.width() * ratio), Nearest(r.height() * ratio)));
    };
    rescale(rectShutter_);
    rescale(circleShutter_);
    for (int i = 0; i < vertexCount_; ++i) {
        const QPoint p = corner(polygon_[i].x, polygon_[i].y);
        polygon_[i] = {p.x(), p.y()};
    }
    RebuildShutterRegion();
    shutterZoom_ = zoom_;
}

void CImageBox::Fit() {
    if (image_ == nullptr || renderedWidth_ == 0) return;
    SetAnnotationMode(false);
    const POINT oldOrigin = origin_;
    const double oldZoom = zoom_;
    image_->FitTo(static_cast<unsigned>(clientWidth_), static_cast<unsigned>(clientHeight_));
    zoomMode_ = kZoomFitted;
    TakeRenderedSize();
    CentreImage();
    exposed_[1] = {};
    if (origin_.x > 0) {
        exposed_[0] = {0, 0, origin_.x, clientHeight_};
        exposed_[1] = {origin_.x + displayedWidth_, 0, origin_.x, clientHeight_};
    } else if (origin_.y > 0) {
        exposed_[0] = {0, 0, clientWidth_, origin_.y};
        exposed_[1] = {0, origin_.y + displayedHeight_, clientWidth_, origin_.y};
    } else {
        exposed_[0] = {0, 0, clientWidth_, clientHeight_};
    }
    if (hasShutterRegion_ && !ShutterBounds().isEmpty()) {
        exposed_[0] = {0, 0, clientWidth_, clientHeight_};
        exposed_[1] = {};
    }
    RescaleShutters(oldOrigin, oldZoom != 0 ? zoom_ / oldZoom : 1.0);
    if (!annotations_.m_bActive) annotations_.UpdateDisplayPoints();
    modified_ = true;
    erase_ = true;
    ComputeVisibleRect();
    if (redraw_) Repaint();
}

void CImageBox::RenderFullResolution() {
    SetAnnotationMode(false);
    const POINT oldOrigin = origin_;
    const double oldZoom = zoom_;
    const int oldWidth = displayedWidth_, oldHeight = displayedHeight_;
    image_->ScaleTo(1.0);
    TakeRenderedSize();
    zoom_ = 1.0;
    zoomMode_ = kZoomExplicit;
    // Half the growth to each side: the image's centre stays.
    origin_ = {origin_.x - (displayedWidth_ - oldWidth) / 2, origin_.y - (displayedHeight_ - oldHeight) / 2};
    RescaleShutters(oldOrigin, oldZoom != 0 ? 1.0 / oldZoom : 1.0);
    shutterZoom_ = 1.0;
    if (!annotations_.m_bActive) annotations_.UpdateDisplayPoints();
    modified_ = true;
    erase_ = true;
    exposed_[0] = {0, 0, clientWidth_, clientHeight_};
    exposed_[1] = {};
    ComputeVisibleRect();
    if (redraw_) Repaint();
}

void CImageBox::FullResolution() {
    if (!CanChangeGeometry() || renderedWidth_ == 0 || zoom_ == 1.0) return;
    RenderFullResolution();
}

void CImageBox::ApplyZoom(double zoom, bool preview) {
    if (!CanChangeGeometry() || !(zoom > 0)) return;
    SetAnnotationMode(false);
    const POINT centre{(2 * origin_.x + displayedWidth_) / 2, (2 * origin_.y + displayedHeight_) / 2};
    const QRect oldImage(origin_.x, origin_.y, displayedWidth_, displayedHeight_);
    QRect area = oldImage.adjusted(-1, -1, 2, 2);
    const POINT oldOrigin = origin_;
    zoom_ = zoom;
    if (preview) {
        const int width = Nearest(image_->GetColumns() * zoom), height = Nearest(image_->GetRows() * zoom);
        exposed_[0] = {oldImage.x() - 1, oldImage.y() - 1, oldImage.width() + 2, oldImage.height() + 2};
        exposed_[1] = {};
        erase_ = true;
        origin_ = {centre.x - static_cast<int>(static_cast<unsigned>(width) / 2),
                   centre.y - static_cast<int>(static_cast<unsigned>(height) / 2)};
        if (width > displayedWidth_) area = QRect(origin_.x, origin_.y, width, height).adjusted(-1, -1, 4, 4);
        displayedWidth_ = width;
        displayedHeight_ = height;
        RescaleShutters(oldOrigin, shutterZoom_ != 0 ? zoom / shutterZoom_ : 1.0);
    } else {
        image_->ScaleTo(zoom);
        zoomMode_ = kZoomExplicit;
        TakeRenderedSize();
        origin_ = {centre.x - renderedWidth_ / 2, centre.y - renderedHeight_ / 2};
        // A release without a preview at this zoom still moves the shutters.
        if (shutterZoom_ != zoom_) RescaleShutters(oldOrigin, shutterZoom_ != 0 ? zoom_ / shutterZoom_ : 1.0);
        area = area.united(QRect(origin_.x, origin_.y, displayedWidth_, displayedHeight_).adjusted(-1, -1, 2, 2));
    }
    if (!annotations_.m_bActive) annotations_.UpdateDisplayPoints();
    modified_ = true;
    if (redraw_) {
        ComputeVisibleRect();
        Repaint(area);
    }
}

void CImageBox::ExposeAround(const QRect& oldBounds) {
    if (oldBounds.isEmpty()) return;
    Area& target = exposed_[0].IsEmpty() ? exposed_[0] : exposed_[1];
    target = {oldBounds.x(), oldBounds.y(), oldBounds.width(), oldBounds.height()};
    erase_ = true;
}

void CImageBox::FlipHorizontal() {
    if (!CanChangeGeometry()) return;
    annotations_.EndPlacement();
    annotations_.TransformAll(kTransformMirrorX);
    exposed_[0] = exposed_[1] = {};
    const int sum = 2 * origin_.x + displayedWidth_;
    for (QRect* r : {&rectShutter_, &circleShutter_}) {
        if (r->isEmpty()) continue;
        ExposeAround(*r);
        r->moveLeft(sum - r->width() - r->x());
    }
    for (int i = 0; i < vertexCount_; ++i) polygon_[i].x = sum - polygon_[i].x;
    if (vertexCount_ > 0) ExposeAround(ShutterBounds());
    RebuildShutterRegion();
    image_->Flip(true, false, true);
    annotations_.UpdateTrackers();
    modified_ = true;
    Repaint(QRect(origin_.x, origin_.y, displayedWidth_, displayedHeight_));
}

void CImageBox::FlipVertical() {
    if (!CanChangeGeometry()) return;
    annotations_.EndPlacement();
    annotations_.TransformAll(kTransformMirrorY);
    exposed_[0] = exposed_[1] = {};
    const int sum = 2 * origin_.y + displayedHeight_;
    for (QRect* r : {&rectShutter_, &circleShutter_}) {
        if (r->isEmpty()) continue;
        ExposeAround(*r);
        r->moveTop(sum - r->height() - r->y());
    }
    for (int i = 0; i < vertexCount_; ++i) polygon_[i].y = sum - polygon_[i].y;
    if (vertexCount_ > 0) ExposeAround(ShutterBounds());
    RebuildShutterRegion();
    image_->Flip(false, true, true);
    annotations_.UpdateTrackers();
    modified_ = true;
    Repaint(QRect(origin_.x, origin_.y, displayedWidth_, displayedHeight_));
}

void CImageBox::TurnShutters(bool clockwise, int w, int h) {
    const int ox = origin_.x, oy = origin_.y;
    const int shift = (w - h) / 2;
    for (QRect* r : {&rectShutter_, &circleShutter_}) {
        if (r->isEmpty()) continue;
        const int x = r->x(), y = r->y(), rw = r->width(), rh = r->height();
        *r = clockwise ? QRect(shift + h + ox + oy - y - rh, oy + x - ox, rh, rw)
                       : QRect(shift + ox + y - oy, oy + ox + w - rw - x, rh, rw);
    }
    for (int i = 0; i < vertexCount_; ++i) {
        const POINT p = polygon_[i];
        polygon_[i] = clockwise ? POINT{shift + h + ox + oy - p.y, oy + p.x - ox} : POINT{shift + ox + p.y - oy, ox + w + oy - p.x};
    }
    RebuildShutterRegion();
}

void CImageBox::RotateClockwise() { TurnQuarter(true); }

void CImageBox::RotateCounterClockwise() { TurnQuarter(false); }

void CImageBox::TurnQuarter(bool clockwise) {
    if (!CanChangeGeometry()) return;
    annotations_.EndPlacement();
    annotations_.TransformAll(clockwise ? kTransformClockwise : kTransformCounterClockwise);
    const int w = displayedWidth_, h = displayedHeight_;
    const POINT oldOrigin = origin_;
    // What the turned image no longer covers: the side strips of a wide
    // image, the part below the new bottom edge of a tall one.
    exposed_[0] = exposed_[1] = {};
    if (w > h) {
        exposed_[0] = {origin_.x, origin_.y, (w - h) / 2, h};
        exposed_[1] = {origin_.x + w - (w - h) / 2, origin_.y, (w - h) / 2, h};
    } else if (h > w) {
        exposed_[0] = {origin_.x, origin_.y + w, w, h - w};
    }
    erase_ = true;
    TurnShutters(clockwise, w, h);
    image_->Rotate(clockwise ? 90 : 270, true);
    TakeRenderedSize();
    origin_.x += (w - displayedWidth_) / 2;
    annotations_.UpdateTrackers();
    modified_ = true;
    if (redraw_) {
        ComputeVisibleRect();
        const int side = std::max(renderedWidth_, renderedHeight_);
        Repaint(QRect(std::min(oldOrigin.x, origin_.x), origin_.y, side, side));
    }
}

void CImageBox::Invert() {
    if (!CanChangeGeometry()) return;
    annotations_.EndPlacement();
    image_->ToggleInvert(true);
    modified_ = true;
    if (redraw_) Repaint();
}

void CImageBox::Reset() {
    if (!CanChangeGeometry()) return;
    SetAnnotationMode(false);
    annotations_.GetAnnObjList(image_->CurrentAttributes.Annotations);
    annotations_.RemoveAll();
    const imageobject::DisplayOrientation o = GetOrientation();
    image_->RestoreStoredDisplay(static_cast<unsigned>(clientWidth_), static_cast<unsigned>(clientHeight_),
                                 o.mirror ? 1 : 0, static_cast<unsigned>(o.angle));
    const imageobject::DisplayedAreaRecord& area = image_->StoredAttributes.DisplayedArea;
    zoomMode_ = area.PresentationSizeMode == imageobject::kScaleToFit ? kZoomFitted : kZoomExplicit;
    TakeRenderedSize();
    CentreImage();
    ClearShutters(false, true);
    RebuildShuttersFromImage(true);
    shutterZoom_ = zoom_;
    presentationState_ = &image_->PresentationState;
    UpdateTexts();
    MeasureTextBox();
    annotations_.CreateFromAnnObjs(image_->CurrentAttributes.Annotations);
    modified_ = false;
    exposed_[0] = {0, 0, clientWidth_, clientHeight_};
    exposed_[1] = {};
    erase_ = true;
    ComputeVisibleRect();
    Repaint();
}

void CImageBox::StoreDisplayState() {
    if (image_ == nullptr) return;
    imageobject::CImgAttb& set = image_->CurrentAttributes;
    imageobject::DisplayedAreaRecord& area = set.DisplayedArea;
    if (zoomMode_ == kZoomFitted) {
        area.PresentationSizeMode = imageobject::kScaleToFit;
        area.TopLeft = {1, 1};
        area.BottomRight = {image_->GetColumns(), image_->GetRows()};
        area.PresentationPixelSpacing = image_->GetImagerPixelSpacing();
        area.PresentationAspectRatio = {1000, 1000};
        area.Magnification = 1.0f;
    } else if (zoomMode_ == kZoomExplicit) {
        area.PresentationSizeMode = imageobject::kMagnify;
        area.TopLeft = {static_cast<int>(-origin_.x / zoom_), static_cast<int>(-origin_.y / zoom_)};
        const int width = origin_.x + renderedWidth_ <= clientWidth_ ? renderedWidth_ : clientWidth_ - origin_.x;
        const int height = origin_.y + renderedHeight_ <= clientHeight_ ? renderedHeight_ : clientHeight_ - origin_.y;
        area.BottomRight = {static_cast<int>(width / zoom_), static_cast<int>(height / zoom_)};
        area.PresentationAspectRatio = {1000, 1000};
        area.Magnification = static_cast<float>(zoom_);
    }
    const imageobject::DisplayOrientation o = GetOrientation();
    set.HorizontalFlip = o.mirror ? 1 : 0;
    set.Rotation = static_cast<std::uint16_t>(o.angle);
    set.InvertLut = image_->IsInverted();
    set.VoiCentre = image_->GetWindowCentre();
    set.VoiWidth = image_->GetWindowWidth();
    SetAnnotationMode(false);
    annotations_.GetAnnObjList(set.Annotations);

    set.Shutter.RectangleShutter = set.Shutter.CircularShutter = set.Shutter.PolygonalShutter = 0;
    set.Shutter.VertexCount = 0;
    set.Shutter.ShutterShape.clear();
    const int w = displayedWidth_, h = displayedHeight_;
    auto toImage = [&](int x, int y) { return MapToImage({x - origin_.x, y - origin_.y}, w, h, shutterZoom_); };
    if (!rectShutter_.isEmpty()) {
        const POINT c = toImage(rectShutter_.x() + rectShutter_.width() / 2, rectShutter_.y() + rectShutter_.height() / 2);
        int hx = static_cast<int>((rectShutter_.width() / 2) / shutterZoom_ + 0.5);
        int hy = static_cast<int>((rectShutter_.height() / 2) / shutterZoom_ + 0.5);
        const int rotation = image_->GetAppliedRotation();
        if (rotation == 90 || rotation == 270) std::swap(hx, hy);
        set.Shutter.RectangleShutter = 1;
        set.Shutter.LeftEdge = c.x - hx;
        set.Shutter.RightEdge = c.x + hx;
        set.Shutter.UpperEdge = c.y - hy;
        set.Shutter.LowerEdge = c.y + hy;
        set.ShutterRect = {c.x - hx, c.y - hy, 2 * hx, 2 * hy};
    }
    if (!circleShutter_.isEmpty()) {
        const POINT c =
            toImage(circleShutter_.x() + circleShutter_.width() / 2, circleShutter_.y() + circleShutter_.height() / 2);
        set.Shutter.CircularShutter = 1;
        set.Shutter.CircleCentreX = c.x;
        set.Shutter.CircleCentreY = c.y;
        set.Shutter.CircleRadius = static_cast<int>((circleShutter_.width() / shutterZoom_ + 0.5) * 0.5);
    }
    if (vertexCount_ > 0) {
        set.Shutter.PolygonalShutter = 1;
        set.Shutter.VertexCount = vertexCount_;
        for (int i = 0; i < vertexCount_; ++i)
            set.PolygonVertices[i] = set.PolygonVerticesCopy[i] = toImage(polygon_[i].x, polygon_[i].y);
    }
}

void CImageBox::ClampShutterRect(QRect& r) const {
    const int left = origin_.x + 1, top = origin_.y + 1;
    const int usableWidth = displayedWidth_ - 2, usableHeight = displayedHeight_ - 2;
    const QRect inside(left, top, usableWidth, usableHeight);
    if (inside.contains(r)) return;
    int x = std::max(r.x(), left), y = std::max(r.y(), top);
    const int width = std::min(r.width(), left + usableWidth - x);
    const int height = std::min(r.height(), top + usableHeight - y);
    r = QRect(x, y, width, height);
}

void CImageBox::ClampShutterCircle(QRect& square, POINT centre) const {
    const int left = origin_.x + 1, top = origin_.y + 1;
    const int right = left + displayedWidth_ - 2, bottom = top + displayedHeight_ - 2;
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
    radius = std::max(radius, 0);
    square = QRect(centre.x - radius, centre.y - radius, 2 * radius, 2 * radius);
}

void CImageBox::ClampShutterPolygon(int count) {
    const int n = std::clamp(count, 0, imageobject::kMaxShutterVertices);
    for (int i = 0; i < n; ++i) {
        polygon_[i].x = std::clamp(polygon_[i].x, origin_.x + 1, origin_.x + displayedWidth_ - 1);
        polygon_[i].y = std::clamp(polygon_[i].y, origin_.y + 1, origin_.y + displayedHeight_ - 1);
    }
}

void CImageBox::ClearShutters(bool repaint, bool clearStored) {
    hasShutterRegion_ = false;
    shutterRegion_ = QRegion();
    rectShutter_ = circleShutter_ = QRect();
    vertexCount_ = 0;
    polygonOpen_ = false;
    shutterKind_ = kShutterNone;
    if (clearStored && presentationState_ != nullptr) {
        presentationState_->ClearShutters();
        modified_ = true;
    }
    if (repaint) Repaint();
}

void CImageBox::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    SetAnnotationMode(false);
    clientWidth_ = event->size().width();
    clientHeight_ = event->size().height();
    visible_ = QRect(0, 0, clientWidth_, clientHeight_);
    erase_ = true;
    if (image_ == nullptr || clientWidth_ == 0 || clientHeight_ == 0) {
        update();
        return;
    }
    MakeBackBuffer();
    redraw_ = false;
    const double before = image_->GetZoom();
    Fit();
    // An image shown at full resolution stays at full resolution.
    if (before == 1.0 && zoom_ != 1.0) RenderFullResolution();
    if (!annotations_.m_bActive) annotations_.UpdateDisplayPoints();
    redraw_ = true;
    update();
}

}  // namespace imagebox
