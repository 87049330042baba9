// Commands that change how the image sits in the box, with the shutters
// that follow it, and the storing of the display state.

#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <optional>

#include "acq/imagebox/CImageBox.h"

#include "BoxShutters.h"
#include "tools/BoxTools.h"

namespace imagebox {

namespace {
// Fits, zooms, flips, turns, inverts and resets the image in its box, and stores the resulting
// display state in the image's attributes. The geometry commands share origin, displayed size and
// zoom, and move shutters and annotations along with them. Where the origin or zoom changes, the
// old values are kept first, because the shutters are moved from the old placement to the new one.
// The areas to erase are collected before the repaint. A resize holds repaints back with a flag
// and runs the same fitting code.
int Nearest(double v) { return static_cast<int>(v + 0.5); }
}  // namespace

// The commands a user starts need a selected box. Fit checks for the image alone, so that a resize
// can also fit a box that is not selected.
bool CImageBox::CanChangeGeometry() const { return selected_ && image_ != nullptr; }

// Call this once the new origin and zoom are set: both are read here as the target. The ratio is
// new zoom over old zoom, and the shutters then record the zoom they match.
void CImageBox::RescaleShutters(POINT oldOrigin, double ratio) {
    shutters_->Rescale(oldOrigin, origin_, ratio);
    shutters_->zoom = zoom_;
}

void CImageBox::Fit() {
    if (image_ == nullptr || renderedWidth_ == 0) return;
    SetAnnotationMode(false);
    // Origin and zoom are replaced further down, yet the shutters have to be moved from these old
    // values.
    const POINT oldOrigin = origin_;
    const double oldZoom = zoom_;
    image_->FitTo(static_cast<unsigned>(clientWidth_), static_cast<unsigned>(clientHeight_));
    zoomMode_ = kZoomFitted;
    TakeRenderedSize();
    CentreImage();
    exposed_[1] = {};
    // A centred image leaves two equal bars. In a client 800 wide with 600 pixels of image, the
    // origin is 100 and the bars run from 0 to 100 and from 700 to 800.
    if (origin_.x > 0) {
        exposed_[0] = {0, 0, origin_.x, clientHeight_};
        exposed_[1] = {origin_.x + displayedWidth_, 0, origin_.x, clientHeight_};
    } else if (origin_.y > 0) {
        exposed_[0] = {0, 0, clientWidth_, origin_.y};
        exposed_[1] = {0, origin_.y + displayedHeight_, clientWidth_, origin_.y};
    } else {
        exposed_[0] = {0, 0, clientWidth_, clientHeight_};
    }
    // The shutters move with the image, so the bars alone would not cover their old place; the
    // whole client area is renewed.
    if (shutters_->HasRegion() && !shutters_->Bounds().isEmpty()) {
        exposed_[0] = {0, 0, clientWidth_, clientHeight_};
        exposed_[1] = {};
    }
    RescaleShutters(oldOrigin, oldZoom != 0 ? zoom_ / oldZoom : 1.0);
    if (!annotations_.m_bActive) annotations_.UpdateDisplayPoints();
    modified_ = true;
    erase_ = true;
    ComputeVisibleRect();
    // Held back during a resize, which repaints once at its end.
    if (redraw_) Repaint();
}

// Makes no checks of its own: the caller must have made sure that there is an image.
void CImageBox::RenderFullResolution() {
    SetAnnotationMode(false);
    const POINT oldOrigin = origin_;
    const double oldZoom = zoom_;
    // The old size is needed to spread the growth: from 600 to 1000 pixels wide, the origin moves
    // 200 to the left.
    const int oldWidth = displayedWidth_, oldHeight = displayedHeight_;
    image_->ScaleTo(1.0);
    TakeRenderedSize();
    zoom_ = 1.0;
    zoomMode_ = kZoomExplicit;
    // Half the growth to each side: the image's centre stays.
    origin_ = {origin_.x - (displayedWidth_ - oldWidth) / 2, origin_.y - (displayedHeight_ - oldHeight) / 2};
    RescaleShutters(oldOrigin, oldZoom != 0 ? 1.0 / oldZoom : 1.0);
    shutters_->zoom = 1.0;
    if (!annotations_.m_bActive) annotations_.UpdateDisplayPoints();
    modified_ = true;
    ExposeClient();
    ComputeVisibleRect();
    if (redraw_) Repaint();
}

void CImageBox::FullResolution() {
    if (!CanChangeGeometry() || renderedWidth_ == 0 || zoom_ == 1.0) return;
    RenderFullResolution();
}

// A preview changes sizes, origin and shutters without rendering the image anew; the final call
// renders it with ScaleTo. The test is written as !(zoom > 0) so that it turns away NaN as well as
// zero and negative values.
void CImageBox::ApplyZoom(double zoom, bool preview) {
    if (!CanChangeGeometry() || !(zoom > 0)) return;
    SetAnnotationMode(false);
    // The image's centre in the box, which stays fixed while the size changes: origin -100 and
    // width 500 give 150.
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
        // A growing image covers its old outline, so the new one is enough to repaint; a shrinking
        // one keeps the old outline as the area.
        if (width > displayedWidth_) area = QRect(origin_.x, origin_.y, width, height).adjusted(-1, -1, 4, 4);
        displayedWidth_ = width;
        displayedHeight_ = height;
        // The box's zoom has already been overwritten, so the ratio is taken from the zoom the
        // shutters were last scaled to.
        RescaleShutters(oldOrigin, shutters_->zoom != 0 ? zoom / shutters_->zoom : 1.0);
    } else {
        image_->ScaleTo(zoom);
        zoomMode_ = kZoomExplicit;
        TakeRenderedSize();
        origin_ = {centre.x - renderedWidth_ / 2, centre.y - renderedHeight_ / 2};
        // A release without a preview at this zoom still moves the shutters.
        if (shutters_->zoom != zoom_)
            RescaleShutters(oldOrigin, shutters_->zoom != 0 ? zoom_ / shutters_->zoom : 1.0);
        // The rendered image may be larger or smaller than what was on screen, so old and new
        // outlines are both repainted.
        area = area.united(QRect(origin_.x, origin_.y, displayedWidth_, displayedHeight_).adjusted(-1, -1, 2, 2));
    }
    if (!annotations_.m_bActive) annotations_.UpdateDisplayPoints();
    modified_ = true;
    if (redraw_) {
        ComputeVisibleRect();
        Repaint(area);
    }
}

// Fills the first free slot, otherwise the second, overwriting what is there. Flip therefore
// clears both before the shutters report their old bounds.
void CImageBox::ExposeAround(const QRect& oldBounds) {
    if (oldBounds.isEmpty()) return;
    Area& target = exposed_[0].IsEmpty() ? exposed_[0] : exposed_[1];
    target = {oldBounds.x(), oldBounds.y(), oldBounds.width(), oldBounds.height()};
    erase_ = true;
}

void CImageBox::FlipHorizontal() { Flip(true); }

void CImageBox::FlipVertical() { Flip(false); }

void CImageBox::Flip(bool horizontal) {
    if (!CanChangeGeometry()) return;
    annotations_.EndPlacement();
    annotations_.TransformAll(horizontal ? kTransformMirrorX : kTransformMirrorY);
    exposed_[0] = exposed_[1] = {};
    // Left edge plus right edge, or top plus bottom: a coordinate mirrors to this sum minus
    // itself. With origin 100 and width 600 the sum is 800, and 150 goes to 650.
    const int sum = horizontal ? 2 * origin_.x + displayedWidth_ : 2 * origin_.y + displayedHeight_;
    shutters_->Mirror(horizontal, sum, [this](const QRect& left) { ExposeAround(left); });
    image_->Flip(horizontal, !horizontal, true);
    annotations_.UpdateTrackers();
    modified_ = true;
    Repaint(DisplayedArea());
}

void CImageBox::RotateClockwise() { TurnQuarter(true); }

void CImageBox::RotateCounterClockwise() { TurnQuarter(false); }

void CImageBox::TurnQuarter(bool clockwise) {
    if (!CanChangeGeometry()) return;
    annotations_.EndPlacement();
    annotations_.TransformAll(clockwise ? kTransformClockwise : kTransformCounterClockwise);
    // Size and origin before the turn; the shutters, the new origin and the repaint area are
    // worked out from them.
    const int w = displayedWidth_, h = displayedHeight_;
    const POINT oldOrigin = origin_;
    // What the turned image no longer covers: the side strips of a wide
    // image, the part below the new bottom edge of a tall one.
    exposed_[0] = exposed_[1] = {};
    // A 600 × 400 image becomes 400 × 600 and leaves 100 pixels free on both sides. A 400 × 600
    // image becomes 600 × 400 and leaves the lower 200 free.
    if (w > h) {
        exposed_[0] = {origin_.x, origin_.y, (w - h) / 2, h};
        exposed_[1] = {origin_.x + w - (w - h) / 2, origin_.y, (w - h) / 2, h};
    } else if (h > w) {
        exposed_[0] = {origin_.x, origin_.y + w, w, h - w};
    }
    erase_ = true;
    // Must come before the origin moves, since the shutters are turned within the old outline.
    shutters_->Turn(clockwise, w, h, origin_);
    image_->Rotate(clockwise ? 90 : 270, true);
    TakeRenderedSize();
    // Keeps the top edge and the horizontal centre: going from 600 to 400 wide moves the origin
    // 100 to the right.
    origin_.x += (w - displayedWidth_) / 2;
    annotations_.UpdateTrackers();
    modified_ = true;
    if (redraw_) {
        ComputeVisibleRect();
        // A square of the longer side, set at the further left of the two origins, covers the
        // image both before and after the turn.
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
    // The annotations pass through the image's attributes: written here, removed from the manager,
    // and created again from that list once the restored geometry is known.
    annotations_.GetAnnObjList(image_->CurrentAttributes.Annotations);
    annotations_.RemoveAll();
    const imageobject::DisplayOrientation o = GetOrientation();
    image_->RestoreStoredDisplay(static_cast<unsigned>(clientWidth_), static_cast<unsigned>(clientHeight_),
                                 o.mirror ? 1 : 0, static_cast<unsigned>(o.angle));
    const imageobject::DisplayedAreaRecord& area = image_->StoredAttributes.DisplayedArea;
    zoomMode_ = area.PresentationSizeMode == imageobject::kScaleToFit ? kZoomFitted : kZoomExplicit;
    TakeRenderedSize();
    CentreImage();
    // Clears the old shutters before they are rebuilt from the image, and does so through the
    // presentation state still in use; the pointer is set to the image's own afterwards.
    ClearShutters(false, true);
    RebuildShuttersFromImage(true);
    shutters_->zoom = zoom_;
    presentationState_ = &image_->PresentationState;
    UpdateTexts();
    MeasureTextBox();
    annotations_.CreateFromAnnObjs(image_->CurrentAttributes.Annotations);
    // Has to follow ClearShutters, which marks the box as modified when it clears the stored ones.
    modified_ = false;
    ExposeClient();
    ComputeVisibleRect();
    Repaint();
}

// Writes the current view into the image's attributes. In a zoom mode other than fitted or
// explicit, the displayed area keeps its earlier values.
void CImageBox::StoreDisplayState() {
    if (image_ == nullptr) return;
    imageobject::CImgAttb& set = image_->CurrentAttributes;
    imageobject::DisplayedAreaRecord& area = set.DisplayedArea;
    if (zoomMode_ == kZoomFitted) {
        area.PresentationSizeMode = imageobject::kScaleToFit;
        // DICOM counts the displayed area's pixels from 1, so the whole image runs from (1, 1) to
        // (columns, rows).
        area.TopLeft = {1, 1};
        area.BottomRight = {image_->GetColumns(), image_->GetRows()};
        area.PresentationPixelSpacing = image_->GetImagerPixelSpacing();
        area.PresentationAspectRatio = {1000, 1000};
        area.Magnification = 1.0f;
    } else if (zoomMode_ == kZoomExplicit) {
        area.PresentationSizeMode = imageobject::kMagnify;
        // An origin left of or above the box means that part of the image is cut off: origin -200
        // at zoom 2 starts at column 100.
        area.TopLeft = {static_cast<int>(-origin_.x / zoom_), static_cast<int>(-origin_.y / zoom_)};
        // The visible end, measured from the image's own left edge. With origin -200, 1200 pixels
        // rendered and a client 800 wide, it is 800 + 200 = 1000, or column 500 at zoom 2.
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

    const int w = displayedWidth_, h = displayedHeight_;
    // The shutters are kept in box coordinates. The callback takes off the origin and maps with
    // the shutters' own zoom, so the stored points are in image pixels.
    shutters_->StoreInto(set, image_->GetAppliedRotation(), [&](int x, int y) {
        return MapToImage({x - origin_.x, y - origin_.y}, w, h, shutters_->zoom);
    });
}

void CImageBox::ClampShutterRect(QRect& r) const {
    BoxShutters::ClampRect(r, origin_, displayedWidth_, displayedHeight_);
}

void CImageBox::ClampShutterCircle(QRect& square, POINT centre) const {
    BoxShutters::ClampCircle(square, centre, origin_, displayedWidth_, displayedHeight_);
}

void CImageBox::ClampShutterPolygon(int count) {
    shutters_->ClampPolygon(count, origin_, displayedWidth_, displayedHeight_);
}

// Drops the shutters on screen and resets the shutter tool. The stored ones go, and the box counts
// as modified, when clearStored is set and there is a presentation state.
void CImageBox::ClearShutters(bool repaint, bool clearStored) {
    shutters_->Clear();
    tools_->shutter.Reset();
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
    // With no image or no room there is nothing to fit; the new size is already kept for later.
    if (image_ == nullptr || clientWidth_ == 0 || clientHeight_ == 0) {
        update();
        return;
    }
    MakeBackBuffer();
    // Fit and RenderFullResolution below would each repaint; with the flag off they change the
    // state, and one update() at the end draws the result.
    redraw_ = false;
    // Read before Fit, which replaces the zoom.
    const double before = image_->GetZoom();
    Fit();
    // An image shown at full resolution stays at full resolution.
    if (before == 1.0 && zoom_ != 1.0) RenderFullResolution();
    if (!annotations_.m_bActive) annotations_.UpdateDisplayPoints();
    redraw_ = true;
    update();
}

}  // namespace imagebox
