// The drags that change how the image is shown: window and level, zoom, pan.

#include "BoxTools.h"

#include <algorithm>

namespace imagebox {

namespace {
// The zoom drag's step per pixel and its limits.
constexpr double kZoomStep = 1.001;
constexpr double kLeastZoom = 0.1;
constexpr double kMostZoom = 1.0;
}  // namespace

// -- Window and level ----------------------------------------------------

bool BoxTools::WindowLevel::Press(POINT) {
    // Set at the press, so a click without any drag counts as well.
    box_.modified_ = true;
    return true;
}

// Works on the step since the last position, with y reversed so that up is positive. From (100,
// 100) to (103, 95) the level rises by 5 and the width by 3.
void BoxTools::WindowLevel::Drag(POINT p) {
    if (p == box_.lastMouse_) return;
    const int dy = box_.lastMouse_.y - p.y, dx = p.x - box_.lastMouse_.x;
    if (dy != 0) ChangeLevel(dy);
    if (dy != 0 && dx != 0) box_.UpdateWindowLevelText();
    if (dx != 0) ChangeWidth(dx);
    box_.UpdateWindowLevelText();
    box_.lastMouse_ = p;
}

void BoxTools::WindowLevel::ShowCursor(POINT) { box_.setCursor(Qt::SizeAllCursor); }

// Cuts the step so that the centre stops at the ends of the range. With 12 bits the top is 4095,
// so a centre of 4090 moved by 10 gets only 5; a centre of 3 moved by -10 gets -3.
void BoxTools::WindowLevel::ChangeLevel(int delta) {
    imageobject::CAImage& image = *box_.image_;
    const int top = (1 << std::clamp<int>(image.GetBitsStored(), 1, 16)) - 1;
    const int centre = static_cast<int>(image.GetWindowCentre());
    if (delta > 0) delta = std::min(delta, top - centre);
    else delta = std::max(delta, -centre);
    image.ChangeWindow(delta, 0);
}

void BoxTools::WindowLevel::ChangeWidth(int delta) {
    imageobject::CAImage& image = *box_.image_;
    const int most = 1 << std::clamp<int>(image.GetBitsStored(), 1, 16);
    const int width = static_cast<int>(image.GetWindowWidth());
    // Only growth is cut here: with 12 bits, a width of 4000 widened by 200 gets 96. A decrease is
    // passed on as it is.
    if (delta > 0) delta = std::min(delta, most - width);
    image.ChangeWindow(0, delta);
}

// -- Zoom ------------------------------------------------------------------

void BoxTools::Zoom::DragStarted(POINT) { box_.shutters_->zoom = box_.zoom_; }

// Each pixel multiplies or divides the zoom by the step, so equal distances give equal ratios: 100
// pixels up take 0.5 to about 0.55.
void BoxTools::Zoom::Drag(POINT p) {
    const int n = p.y - box_.lastMouse_.y;
    double zoom = box_.zoom_;
    if (n < 0) {
        for (int i = 0; i < -n; ++i) zoom *= kZoomStep;
        box_.erase_ = false;
    } else {
        for (int i = 0; i < n; ++i) zoom /= kZoomStep;
        // A shrinking picture uncovers ground that it covered before, which has to be erased.
        box_.erase_ = true;
    }
    // A zoom drag never magnifies beyond full resolution.
    zoom = std::clamp(zoom, kLeastZoom, kMostZoom);
    box_.lastMouse_ = p;
    box_.ApplyZoom(zoom, true);
}

void BoxTools::Zoom::Release(POINT, bool wasDragging) {
    // Applies the same zoom once more, this time not as a preview; without a drag there was no
    // preview to replace.
    if (wasDragging) box_.ApplyZoom(box_.zoom_, false);
}

void BoxTools::Zoom::ShowCursor(POINT) { box_.setCursor(Qt::SizeVerCursor); }

// -- Pan -------------------------------------------------------------------

bool BoxTools::Pan::Press(POINT) {
    box_.modified_ = true;
    return true;
}

// Compares the old origin (m, u) with the new one (o, t) and records the strips that the picture
// leaves. Moving a 400 by 300 picture from (0, 0) by (10, 5) uncovers 400 by 5 at the top and 10
// by 300 at the left.
void BoxTools::Pan::Drag(POINT p) {
    CImageBox& b = box_;
    const int dx = p.x - b.lastMouse_.x, dy = p.y - b.lastMouse_.y;
    const int m = b.origin_.x, u = b.origin_.y;
    const int o = m + dx, t = u + dy;
    const int W = b.renderedWidth_, H = b.renderedHeight_;
    b.shutters_->Translate(dx, dy);
    if (m < o && t <= u) {
        b.exposed_[0] = {m, u, o - m, H};
        b.exposed_[1] = {m, t + H, W, u - t};
    } else if (m < o) {
        b.exposed_[0] = {m, u, W, t - u};
        b.exposed_[1] = {m, u, o - m, H};
    } else if (t > u) {
        b.exposed_[0] = {m, u, W, t - u};
        b.exposed_[1] = {o + W, u, m - o, H};
    } else {
        b.exposed_[0] = {o + W, u, m - o, H};
        b.exposed_[1] = {m, t + H, W, u - t};
    }
    // With a shutter region, uncovered ground can also lie inside the old picture, so its whole
    // old area replaces the strips.
    if (b.shutters_->HasRegion() && !b.shutters_->Bounds().isEmpty()) {
        b.exposed_[0] = {m, u, W, H};
        b.exposed_[1] = {};
    }
    // The box and the image each hold the offset, so both change together, before the visible
    // rectangle is computed and the repaint is asked for.
    b.origin_ = {o, t};
    b.image_->PanOffset = {o, t};
    b.lastMouse_ = p;
    b.annotations_.UpdateTrackers();
    b.erase_ = true;
    b.ComputeVisibleRect();
    b.Repaint(b.exposed_[0].ToQRect().united(b.exposed_[1].ToQRect()).united(QRect(o, t, W, H)));
}

void BoxTools::Pan::ShowCursor(POINT) { box_.setCursor(Qt::OpenHandCursor); }

}  // namespace imagebox
