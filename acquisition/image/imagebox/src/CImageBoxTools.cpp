// The box's tools: the current tool code decides what the mouse does —
// one-shot commands, window/level, zoom and pan drags, magnifier and pixel
// read-out, shutter drawing, the line-profile and region-histogram
// overlays, annotations — and the histogram, reprocessing and protocol
// commands.

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>

#include <cmath>
#include <cstring>

#include "acq/dicomfiles/CLeadToolsUtil.h"
#include "acq/dicomkit/LDicomDS.h"
#include "acq/imagebox/CImageBox.h"
#include "acq/imagetools/CHistogramDlg.h"
#include "acq/imagetools/CMagnifyingGlass.h"
#include "acq/imagetools/CPixelWnd.h"
#include "acq/records/CSeries.h"
#include "acq/records/CStudy.h"

namespace imagebox {

namespace {

// Turns mouse input into changes of the box's state, which paintEvent later composes into a frame.
// A press goes to the annotations while they are active, otherwise to a tracker or to StartDrag,
// and moves and the release then run the handler that currentTool_ selects. Handlers that move or
// uncover the picture note the stale rectangles in exposed_, raise erase_ and then ask for a
// repaint, so those two must be set first. Mouse points and shutters are in client pixels;
// subtracting origin_ and dividing by the zoom leads to image pixels. Shutters drawn here are also
// the input of Reprocess, which pastes a returned block into the samples.
enum Phase { kDown, kMove, kUp };

// The zoom drag's step per pixel and its limits.
constexpr double kZoomStep = 1.001;
constexpr double kLeastZoom = 0.1;
constexpr double kMostZoom = 1.0;

// The runner sits in a function-local static and is handed out by reference, so SetDialogRunner
// assigns straight into it and the change holds for every box in the process.
std::function<int(QDialog&)>& DialogRunner() {
    static std::function<int(QDialog&)> runner = [](QDialog& dialog) { return dialog.exec(); };
    return runner;
}

// Works like DialogRunner. The default blocks in exec and gives back the chosen action, or null
// when the menu is dismissed, so a replacement has to keep to that for contextMenuEvent.
std::function<QAction*(QMenu&, const QPoint&)>& MenuRunner() {
    static std::function<QAction*(QMenu&, const QPoint&)> runner = [](QMenu& menu, const QPoint& at) {
        return menu.exec(at);
    };
    return runner;
}

// The two range tests depend on the numeric order of the tool codes: a code added between the end
// points becomes an annotation tool without any change here.
bool IsAnnotationTool(int code) {
    return (code >= kToolLeftMarker && code <= kToolFreeText) || code == kToolLineMeasurement ||
           (code >= kToolAngle && code <= kToolTTA);
}

// Tools whose trackers own the mouse moves.
bool IsTrackerTool(int code) {
    // For these codes mouseMoveEvent and mouseReleaseEvent return before their drag handling, and
    // SetToolCursor leaves the cursor as it is.
    return code == kToolLineMeasurement || code == kToolLineProfile || code == kToolRegionHistogram ||
           code == kToolAngle;
}

// The position is rounded to whole pixels, in coordinates of the widget itself.
POINT PointOf(const QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    return {p.x(), p.y()};
}

}  // namespace

// An empty function puts the default modal exec back, so the stored runner can be called without a
// test.
void CImageBox::SetDialogRunner(std::function<int(QDialog&)> runner) {
    DialogRunner() = runner ? std::move(runner) : [](QDialog& dialog) { return dialog.exec(); };
}

// As with the dialogs, an empty function restores the default.
void CImageBox::SetMenuRunner(std::function<QAction*(QMenu&, const QPoint&)> runner) {
    MenuRunner() = runner ? std::move(runner) : [](QMenu& menu, const QPoint& at) { return menu.exec(at); };
}

// Cleaning up after the old tool happens only when the code changes, but the switch below runs on
// each call: choosing kToolInvert twice calls Invert twice. Choosing the same code again also
// makes previousTool_ equal to currentTool_.
void CImageBox::SetActiveTool(int code) {
    previousTool_ = currentTool_;
    const int old = currentTool_;
    currentTool_ = code;
    if (code != old) {
        // Leaving comes before entering: going from one annotation tool to another switches the
        // mode off here and on again in the default branch below.
        if (IsAnnotationTool(old)) SetAnnotationMode(false);
        if (old == kToolLineProfile) update();
        if (old == kToolRegionHistogram) {
            const RECT& r = roiTracker_.m_rect;
            // The area reaches 20 pixels above the rectangle because RoiMouseDown keeps a
            // clickable square there, plus a margin of 2 on each side. A rectangle with its top at
            // 100 is repainted from 78 down.
            update(QRect(r.left, r.top - 20, r.right - r.left, r.bottom - r.top + 20).adjusted(-2, -2, 2, 2));
            // update() only queues a paint event, so the flag is already down when that paint
            // runs.
            roiHistogram_ = false;
        }
    }
    switch (code) {
        case kToolNone:
        case kToolLayout: annotations_.EndPlacement(); break;
        case kToolReset: Reset(); break;
        case kToolInvert: Invert(); break;
        case kToolFlipHorizontal: FlipHorizontal(); break;
        case kToolFlipVertical: FlipVertical(); break;
        case kToolRotateClockwise: RotateClockwise(); break;
        case kToolRotateCounterClockwise: RotateCounterClockwise(); break;
        case kToolFullResolution: FullResolution(); break;
        case kToolFit:
            // Fit and the histogram act on a selected box only; on another box the tool code still
            // changes.
            if (selected_) Fit();
            break;
        case kToolHistogram:
            SetAnnotationMode(false);
            if (selected_) ShowHistogram(false);
            break;
        case kToolWindowLevel:
        case kToolMagnifier:
        case kToolZoom:
        case kToolPan:
        case kToolPixelValue: SetAnnotationMode(false); break;
        case kToolShutter:
            SetAnnotationMode(false);
            // Reprocess divides shutter coordinates by this zoom to get image pixels, so it is
            // noted when the tool is chosen, before a shutter is drawn.
            shutterZoom_ = zoom_;
            break;
        case kToolLineProfile:
            SetAnnotationMode(false);
            update(QRect(origin_.x, origin_.y, displayedWidth_, displayedHeight_));
            PlaceProfileLine();
            break;
        case kToolRegionHistogram:
            SetAnnotationMode(false);
            update(QRect(origin_.x, origin_.y, displayedWidth_, displayedHeight_));
            roiHistogram_ = true;
            PlaceRoiRect();
            break;
        default:
            // Without an image the tool code is still stored, but no annotation is created and the
            // mode stays off.
            if (IsAnnotationTool(code) && image_ != nullptr) {
                SetAnnotationMode(true);
                annotations_.CreateByTool(code);
            }
            break;
    }
}

void CImageBox::SetToolCursor(POINT p) {
    switch (currentTool_) {
        case kToolWindowLevel: setCursor(Qt::SizeAllCursor); break;
        case kToolMagnifier: setCursor(Qt::CrossCursor); break;
        case kToolZoom: setCursor(Qt::SizeVerCursor); break;
        case kToolPan: setCursor(Qt::OpenHandCursor); break;
        case kToolShutter:
            // The cross appears only where a press can start a shutter: a shape has been chosen
            // and the pointer is over the image. FinishShutter clears the shape, which brings the
            // arrow back.
            setCursor(shutterKind_ != kShutterNone && annotation::PtInRect(GetImageRect(), p) ? Qt::CrossCursor
                                                                                              : Qt::ArrowCursor);
            break;
        default:
            if (!IsTrackerTool(currentTool_)) setCursor(Qt::ArrowCursor);
            break;
    }
}

// Common start of the drags. lastMouse_ becomes the point the first move is measured from, and the
// grab keeps moves and the release coming when the pointer leaves the box. The grab has to be
// undone by mouseReleaseEvent or FinishShutter.
void CImageBox::StartDrag(POINT p) {
    dragging_ = true;
    lastMouse_ = p;
    Select();
    if (owner_ != nullptr) owner_->SelectThumbnail(image_);
    grabMouse();
    if (image_ != nullptr && owner_ != nullptr) owner_->DeselectAllBut(index_);
}

void CImageBox::mousePressEvent(QMouseEvent* event) {
    const POINT p = PointOf(event);
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Active annotations take the mouse ahead of the current tool, here and in the move, release
    // and double-click handlers, so none of the drag state changes meanwhile.
    if (annotations_.m_bActive) {
        annotations_.OnLButtonDown(p);
        lastMouse_ = p;
        return;
    }
    // This first switch holds the tools that do without StartDrag or may refuse it; the second
    // one, after StartDrag, does what a tool needs at the start of its drag.
    switch (currentTool_) {
        case kToolRegionHistogram: RoiMouseDown(p); return;
        case kToolLineProfile: ProfileMouseDown(p); return;
        case kToolLineMeasurement:
            measuringLine_.Track(this, p, [this](bool) { update(); });
            return;
        case kToolWindowLevel:
        // The flag is set by the press itself, before it is known whether the mouse will move.
        case kToolPan: modified_ = true; break;
        case kToolShutter:
            if (!annotation::PtInRect(GetImageRect(), p)) return;
            break;
        default: break;
    }
    StartDrag(p);
    switch (currentTool_) {
        case kToolMagnifier: MagnifierMouse(kDown, p); break;
        case kToolZoom: shutterZoom_ = zoom_; break;
        case kToolPixelValue: PixelValueMouse(kDown, p); break;
        case kToolShutter: ShutterMouse(kDown, p); break;
        default: break;
    }
}

void CImageBox::mouseMoveEvent(QMouseEvent* event) {
    const POINT p = PointOf(event);
    if (annotations_.m_bActive) {
        annotations_.OnMouseMove(p);
        lastMouse_ = p;
        return;
    }
    // The cursor is set before the drag test, so it also follows moves made without a drag.
    SetToolCursor(p);
    // The drag handlers below use image_ without testing it again, ChangeLevel, ChangeWidth and
    // PanDrag among them, so this test must stay ahead of them.
    if (IsTrackerTool(currentTool_) || !dragging_ || image_ == nullptr) return;
    switch (currentTool_) {
        case kToolWindowLevel: {
            if (p == lastMouse_) return;
            // Moving up raises the level and moving right widens the window, one unit per pixel.
            // From (100, 100) to (103, 95), dy is 5 and dx is 3, so the centre rises by 5 and the
            // width by 3. lastMouse_ then advances, so the next move adds only its own distance.
            const int dy = lastMouse_.y - p.y, dx = p.x - lastMouse_.x;
            if (dy != 0) ChangeLevel(dy);
            if (dy != 0 && dx != 0) UpdateWindowLevelText();
            if (dx != 0) ChangeWidth(dx);
            UpdateWindowLevelText();
            lastMouse_ = p;
            break;
        }
        case kToolZoom: ZoomDrag(p); break;
        case kToolPan: PanDrag(p); break;
        case kToolMagnifier: MagnifierMouse(kMove, p); break;
        case kToolPixelValue: PixelValueMouse(kMove, p); break;
        case kToolShutter: ShutterMouse(kMove, p); break;
        default: break;
    }
}

void CImageBox::mouseReleaseEvent(QMouseEvent* event) {
    const POINT p = PointOf(event);
    if (event->button() != Qt::LeftButton) {
        // Ending the band here stops it from following the pointer while the menu is used. The
        // vertices stay, so ClosePolygon or CancelPolygon can still finish the shutter.
        if (event->button() == Qt::RightButton) polygonOpen_ = false;
        QWidget::mouseReleaseEvent(event);
        return;
    }
    if (annotations_.m_bActive) {
        annotations_.OnLButtonUp(p);
        lastMouse_ = p;
        return;
    }
    if (IsTrackerTool(currentTool_)) return;
    // Noted before the flag is cleared, because a release without a drag must neither apply a zoom
    // nor end a shutter. ShutterMouse may raise dragging_ again for a polygon, which is why the
    // test before releaseMouse reads the member and not this copy.
    const bool wasDragging = dragging_;
    dragging_ = false;
    switch (currentTool_) {
        case kToolMagnifier: MagnifierMouse(kUp, p); break;
        case kToolZoom:
            // ZoomDrag passes true as the second argument during the drag; the release applies the
            // zoom reached once more with false.
            if (wasDragging) ApplyZoom(zoom_, false);
            break;
        case kToolPixelValue: PixelValueMouse(kUp, p); break;
        case kToolShutter:
            if (wasDragging) ShutterMouse(kUp, p);
            break;
        default: break;
    }
    // A polygon keeps its rubber band following the mouse.
    if (!dragging_) releaseMouse();
    Select();
}

void CImageBox::mouseDoubleClickEvent(QMouseEvent* event) {
    const POINT p = PointOf(event);
    if (annotations_.m_bActive) {
        annotations_.OnLButtonDblClk(p);
        lastMouse_ = p;
        return;
    }
    if (currentTool_ == kToolRegionHistogram && annotation::PtInRect(roiTracker_.m_rect, p)) ShowHistogram(true);
}

// The cases are tried in order and exclude one another: an unfinished polygon shutter, a current
// annotation, then the general menu of the owner. Each menu is bracketed by ContextMenuShown(true)
// and ContextMenuShown(false), so a new return between the two would leave the owner believing a
// menu is open.
void CImageBox::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    if (currentTool_ == kToolShutter && shutterKind_ == kShutterPolygon) {
        QAction* close = menu.addAction("Close Polygon");
        QAction* cancel = menu.addAction("Cancel Shuttering");
        if (owner_ != nullptr) owner_->ContextMenuShown(true);
        QAction* chosen = MenuRunner()(menu, event->globalPos());
        if (owner_ != nullptr) owner_->ContextMenuShown(false);
        // A dismissed menu gives null, which matches neither action, and the polygon stays as it
        // is.
        if (chosen == close) ClosePolygon();
        else if (chosen == cancel) CancelPolygon();
        return;
    }
    if (annotations_.m_bActive && annotations_.m_pCurrent != nullptr) {
        QAction* remove = menu.addAction("Delete");
        if (owner_ != nullptr) owner_->ContextMenuShown(true);
        QAction* chosen = MenuRunner()(menu, event->globalPos());
        if (owner_ != nullptr) owner_->ContextMenuShown(false);
        if (chosen == remove) DeleteCurrentAnnotation();
        return;
    }
    if (currentTool_ == kToolMagnifier) {
        unsetCursor();
        // While the magnifier is on screen the right button opens no menu.
        if (magnifier_ != nullptr && magnifier_->isVisible()) return;
    }
    Select();
    if (owner_ != nullptr) {
        owner_->ContextMenuShown(true);
        owner_->ShowViewContextMenu(*this, event->globalPos());
        owner_->ContextMenuShown(false);
    }
}

// -- Window and level ----------------------------------------------------

void CImageBox::ChangeLevel(int delta) {
    // The centre is kept between 0 and the highest stored value: with 12 bits that is 4095, so at
    // a centre of 4090 a step of 10 becomes 5. Limiting the bit count to 1 to 16 keeps the shift
    // valid whatever the image reports.
    const int top = (1 << std::clamp<int>(image_->GetBitsStored(), 1, 16)) - 1;
    const int centre = static_cast<int>(image_->GetWindowCentre());
    if (delta > 0) delta = std::min(delta, top - centre);
    else delta = std::max(delta, -centre);
    image_->ChangeWindow(delta, 0);
}

// Widening stops at the full range, 4096 for 12 bits: at a width of 4000 a step of 200 becomes 96.
// Narrowing is passed to ChangeWindow as it is.
void CImageBox::ChangeWidth(int delta) {
    const int most = 1 << std::clamp<int>(image_->GetBitsStored(), 1, 16);
    const int width = static_cast<int>(image_->GetWindowWidth());
    if (delta > 0) delta = std::min(delta, most - width);
    image_->ChangeWindow(0, delta);
}

// Must match the place where paintEvent puts windowText_. In a client area of 500 by 400 with a
// text box of 120 by 16, the corner is at (380, 382).
QRect CImageBox::TextCornerBox() const {
    const int w = static_cast<int>(textBox_.width()), h = static_cast<int>(textBox_.height());
    return QRect(clientWidth_ - w, clientHeight_ - h - 2, w, h);
}

// The texts are renewed first, so the repaint shows the new numbers. The corner is marked for
// blackening because it can lie outside the picture, where drawing the image would not cover the
// old text.
void CImageBox::UpdateWindowLevelText() {
    UpdateTexts();
    const QRect box = TextCornerBox();
    exposed_[0] = {box.x(), box.y(), box.width(), box.height()};
    erase_ = true;
    Repaint(QRect(origin_.x, origin_.y, displayedWidth_, displayedHeight_).united(box));
}

void CImageBox::SetWindowLevel(double centre, double width) {
    if (image_ == nullptr) return;
    // A width below 1 is raised to 1 before it reaches the image.
    image_->SetWindow(centre, std::max(width, 1.0));
    UpdateWindowLevelText();
}

// -- Zoom and pan --------------------------------------------------------

void CImageBox::ZoomDrag(POINT p) {
    // Upward movement enlarges by 0.1 percent per pixel, compounded: 100 pixels up from 0.5 give
    // about 0.553, and 100 down about 0.452. Shrinking uncovers client area the larger picture
    // used to fill, so it asks for an erase; growing does not.
    const int n = p.y - lastMouse_.y;
    double zoom = zoom_;
    if (n < 0) {
        for (int i = 0; i < -n; ++i) zoom *= kZoomStep;
        erase_ = false;
    } else {
        for (int i = 0; i < n; ++i) zoom /= kZoomStep;
        erase_ = true;
    }
    // A zoom drag never magnifies beyond full resolution.
    zoom = std::clamp(zoom, kLeastZoom, kMostZoom);
    lastMouse_ = p;
    ApplyZoom(zoom, true);
}

// Moves the picture by the distance since the last event. Here m and u are the old origin, o and t
// the new one. The shutters are kept in client coordinates, so they have to move by the same
// amount or they would slide over the image.
void CImageBox::PanDrag(POINT p) {
    const int dx = p.x - lastMouse_.x, dy = p.y - lastMouse_.y;
    const int m = origin_.x, u = origin_.y;
    const int o = m + dx, t = u + dy;
    const int W = renderedWidth_, H = renderedHeight_;
    if (hasShutterRegion_) shutterRegion_.translate(dx, dy);
    rectShutter_.translate(dx, dy);
    circleShutter_.translate(dx, dy);
    for (int i = 0; i < vertexCount_; ++i) polygon_[i] = {polygon_[i].x + dx, polygon_[i].y + dy};
    // The four branches pick the strips the old picture covered and the new one does not, one
    // beside it and one above or below. A 300 by 200 picture going from (10, 20) to (14, 17)
    // uncovers (10, 20) sized 4 by 200 and (10, 217) sized 300 by 3.
    if (m < o && t <= u) {
        exposed_[0] = {m, u, o - m, H};
        exposed_[1] = {m, t + H, W, u - t};
    } else if (m < o) {
        exposed_[0] = {m, u, W, t - u};
        exposed_[1] = {m, u, o - m, H};
    } else if (t > u) {
        exposed_[0] = {m, u, W, t - u};
        exposed_[1] = {o + W, u, m - o, H};
    } else {
        exposed_[0] = {o + W, u, m - o, H};
        exposed_[1] = {m, t + H, W, u - t};
    }
    // With a shutter the visible edge is that of the region, not of the picture, so two strips
    // would leave remains of the old outline. The whole old rectangle is cleared instead.
    if (hasShutterRegion_ && !ShutterBounds().isEmpty()) {
        exposed_[0] = {m, u, W, H};
        exposed_[1] = {};
    }
    origin_ = {o, t};
    image_->PanOffset = {o, t};
    lastMouse_ = p;
    annotations_.UpdateTrackers();
    erase_ = true;
    // Has to follow the change of origin_ and precede the repaint, because paintEvent clips to
    // visible_ when there is no shutter region.
    ComputeVisibleRect();
    Repaint(exposed_[0].ToQRect().united(exposed_[1].ToQRect()).united(QRect(o, t, W, H)));
}

// -- Shutters ------------------------------------------------------------

std::vector<QPoint> CImageBox::RubberBand() const {
    // For a rectangle these are two opposite corners, for a circle the centre and a point on its
    // rim, for a polygon the last vertex and the pointer.
    return {QPoint(shutterAnchor_.x, shutterAnchor_.y), QPoint(shutterEnd_.x, shutterEnd_.y)};
}

// Rectangle and circle are drawn in one drag and completed by the release. A polygon gains a
// vertex at each release and stays open until the context menu closes or cancels it.
void CImageBox::ShutterMouse(int phase, POINT p) {
    auto bandArea = [&] {
        // One area serves the three shapes: the square around a circle centred on the anchor,
        // joined with the box between the two points, plus 2 pixels for the line. Anchor (100,
        // 100) and end (103, 104) give radius 5 and an area from 93 to 107 on both axes.
        const int r = static_cast<int>(std::hypot(shutterEnd_.x - shutterAnchor_.x, shutterEnd_.y - shutterAnchor_.y));
        return QRect(shutterAnchor_.x - r, shutterAnchor_.y - r, 2 * r + 1, 2 * r + 1)
            .united(QRect(QPoint(shutterAnchor_.x, shutterAnchor_.y), QPoint(shutterEnd_.x, shutterEnd_.y)).normalized())
            .adjusted(-2, -2, 2, 2);
    };
    switch (phase) {
        case kDown:
            shutterAnchor_ = shutterEnd_ = p;
            polygonOpen_ = false;
            shutterDrawing_ = shutterKind_ == kShutterRectangle || shutterKind_ == kShutterCircle;
            setCursor(Qt::CrossCursor);
            return;
        case kMove: {
            // Taken before the end point moves, so the repaint removes the old band as well as
            // showing the new one.
            const QRect before = bandArea();
            shutterEnd_ = p;
            if (shutterDrawing_ || (shutterKind_ == kShutterPolygon && polygonOpen_)) update(before.united(bandArea()));
            return;
        }
        default: break;
    }
    shutterEnd_ = p;
    if (shutterKind_ == kShutterRectangle) {
        shutterDrawing_ = false;
        QRect r = QRect(QPoint(shutterAnchor_.x, shutterAnchor_.y), QPoint(shutterEnd_.x, shutterEnd_.y)).normalized();
        // A QRect made from two corner points counts both end pixels. Dragging from (10, 10) to
        // (60, 40) would give 51 by 31, and this line brings it to 50 by 30, the distance dragged.
        r = QRect(r.x(), r.y(), std::abs(shutterEnd_.x - shutterAnchor_.x), std::abs(shutterEnd_.y - shutterAnchor_.y));
        ClampShutterRect(r);
        rectShutter_ = r;
        // A further shutter is cut with the region already there, so it can only narrow what is
        // visible. rectShutter_ in contrast holds just the latest rectangle.
        shutterRegion_ = hasShutterRegion_ ? shutterRegion_.intersected(QRegion(r)) : QRegion(r);
        hasShutterRegion_ = true;
        FinishShutter();
    } else if (shutterKind_ == kShutterCircle) {
        shutterDrawing_ = false;
        // The anchor is the centre, and the radius is cut to whole pixels: an end point 3 across
        // and 4 down gives 5, hence a square of 10 by 10. The elliptical region is made from the
        // square after the clamp, so both agree.
        const int r = static_cast<int>(std::sqrt(std::pow(shutterEnd_.x - shutterAnchor_.x, 2.0) +
                                                 std::pow(shutterEnd_.y - shutterAnchor_.y, 2.0)));
        QRect square(shutterAnchor_.x - r, shutterAnchor_.y - r, 2 * r, 2 * r);
        ClampShutterCircle(square, shutterAnchor_);
        circleShutter_ = square;
        const QRegion circle(square, QRegion::Ellipse);
        shutterRegion_ = hasShutterRegion_ ? shutterRegion_.intersected(circle) : circle;
        hasShutterRegion_ = true;
        FinishShutter();
    } else if (shutterKind_ == kShutterPolygon) {
        // The vertices of a closed polygon are kept until the next one begins, because Reprocess
        // still reads them.
        if (polygonClosed_) {
            polygonClosed_ = false;
            vertexCount_ = 0;
        }
        shutterAnchor_ = shutterEnd_ = p;
        // The vertex lists hold 50: a 51st vertex is refused.
        if (vertexCount_ < imageobject::kMaxShutterVertices) polygon_[vertexCount_++] = p;
        polygonOpen_ = true;
        // mouseReleaseEvent has just cleared this flag. Raising it again keeps the mouse grabbed
        // and lets later moves pass the drag test with no button held, so the band runs from the
        // new vertex to the pointer.
        dragging_ = true;
        update();
    }
}

void CImageBox::ClosePolygon() {
    // With no vertex placed there is nothing to close, and the polygon shutter remains chosen.
    if (vertexCount_ == 0) return;
    // The polygon ends where it began, when the lists have room for it.
    if (vertexCount_ < imageobject::kMaxShutterVertices) polygon_[vertexCount_++] = polygon_[0];
    ClampShutterPolygon(vertexCount_);
    QPolygon polygon;
    for (int i = 0; i < vertexCount_; ++i) polygon << QPoint(polygon_[i].x, polygon_[i].y);
    // With the odd-even rule, a part the outline encloses twice, as where a polygon crosses
    // itself, is left out of the region.
    const QRegion region(polygon, Qt::OddEvenFill);
    shutterRegion_ = hasShutterRegion_ ? shutterRegion_.intersected(region) : region;
    hasShutterRegion_ = true;
    polygonOpen_ = false;
    FinishShutter();
    polygonClosed_ = true;
}

// Drops the vertices of the open polygon only; a region left by earlier shutters stays in force.
void CImageBox::CancelPolygon() {
    polygonClosed_ = true;
    polygonOpen_ = false;
    vertexCount_ = 0;
    FinishShutter();
}

// Common end of the shutter paths, finished or cancelled. The whole visible rectangle is
// blackened, because paintEvent then draws the image only inside the region and what lies outside
// would otherwise keep the old picture.
void CImageBox::FinishShutter() {
    setCursor(Qt::ArrowCursor);
    shutterKind_ = kShutterNone;  // a new shutter needs the menu command again
    shutterDrawing_ = false;
    exposed_[0] = {visible_.x(), visible_.y(), visible_.width(), visible_.height()};
    exposed_[1] = {};
    // Needed for a polygon ended from the menu, whose drag is still on. After a rectangle or
    // circle the flag is already down, and mouseReleaseEvent gives the mouse back itself.
    if (dragging_) releaseMouse();
    dragging_ = false;
    modified_ = true;
    erase_ = true;
    Repaint();
}

// -- Magnifier and pixel read-out ---------------------------------------

void CImageBox::MagnifierMouse(int phase, POINT p) {
    if (magnifier_ == nullptr || magnifier_->parentWidget() == nullptr || image_ == nullptr) return;
    // Half the size is taken off so that the glass is centred on the pointer: with size 200 and
    // the pointer at (300, 250), its corner belongs at (200, 150) of this box, converted here to
    // the magnifier's coordinates.
    const int half = magnifier_->GetSize() / 2;
    const QPoint square = magnifier_->mapFromGlobal(mapToGlobal(QPoint(p.x - half, p.y - half)));
    switch (phase) {
        case kDown:
            // The image is captured before the glass is shown and first moved. The later moves use
            // that capture and do not take a new one.
            magnifier_->Capture(image_);
            magnifier_->raise();
            magnifier_->show();
            magnifier_->MoveTo(p.x - origin_.x, p.y - origin_.y, square.x(), square.y());
            setCursor(Qt::BlankCursor);
            break;
        case kMove:
            lastMouse_ = p;
            erase_ = false;
            magnifier_->MoveTo(p.x - origin_.x, p.y - origin_.y, square.x(), square.y());
            break;
        default:
            magnifier_->lower();
            magnifier_->hide();
            if (QWidget* parent = magnifier_->parentWidget()) parent->setFocus();
            unsetCursor();
            ComputeVisibleRect();
            break;
    }
}

void CImageBox::PixelValueMouse(int phase, POINT p) {
    if (image_ == nullptr || pixelWindow_ == nullptr) return;
    // Dragging out of the client area hides the read-out just as a release does, but the drag goes
    // on.
    const bool inside = p.x >= 0 && p.y >= 0 && p.x <= clientWidth_ && p.y <= clientHeight_;
    if (phase == kUp || !inside) {
        pixelWindow_->lower();
        pixelWindow_->hide();
        return;
    }
    if (phase == kDown) pixelWindow_->Attach(image_);
    const QPoint screen = mapToGlobal(QPoint(p.x, p.y));
    pixelWindow_->Update(p.x - origin_.x, p.y - origin_.y, screen.x(), screen.y(), zoom_);
    const QRect window(mapFromGlobal(pixelWindow_->pos()), pixelWindow_->size());
    // A read-out that is not wholly on the picture has covered ground that redrawing the image
    // does not restore, so the whole client area is blackened and repainted. Otherwise repainting
    // the picture is enough.
    if (!QRect(origin_.x, origin_.y, renderedWidth_, renderedHeight_).contains(window)) {
        exposed_[0] = {0, 0, clientWidth_, clientHeight_};
        exposed_[1] = {};
        erase_ = true;
        Repaint();
    } else {
        Repaint(QRect(origin_.x, origin_.y, displayedWidth_, displayedHeight_));
    }
}

// -- Overlays: region histogram and line profile --------------------------

void CImageBox::PlaceProfileLine() {
    // The line starts as the middle half of the visible picture, at half its height. A visible
    // part of 400 by 300 at (50, 20) gives end points (150, 170) and (350, 170).
    RECT r = GetAnnotationClipRect();
    r = annotation::IntersectRect(r, {0, 0, clientWidth_, clientHeight_});
    const int w = r.right - r.left, h = r.bottom - r.top;
    const int y = h / 2 + std::max(r.top, 0);
    profileLine_.SetBoundRect(GetImageRect());
    profileLine_.SetPoints({w / 4 + std::max(r.left, 0), y}, {3 * w / 4 + std::max(r.left, 0), y});
}

void CImageBox::PlaceRoiRect() {
    const RECT r = GetAnnotationClipRect();
    roiTracker_.SetNormalizedRect(r);
    roiTracker_.ClampToLimit();
    const RECT client{0, 0, clientWidth_, clientHeight_};
    const bool fits = r.left >= 0 && r.top >= 0 && r.right <= clientWidth_ && r.bottom <= clientHeight_;
    // When part of the picture lies outside the box, the client area is used instead, so the
    // rectangle starts within reach of the mouse. It takes the middle half both ways: 800 by 600
    // at (0, 0) gives (200, 150) to (600, 450).
    const RECT area = fits ? r : client;
    const int w = area.right - area.left, h = area.bottom - area.top;
    roiTracker_.m_rect = {area.left + w / 4, area.top + h / 4, area.left + 3 * w / 4, area.top + 3 * h / 4};
}

void CImageBox::RoiMouseDown(POINT p) {
    if (roiTracker_.HitTest(p) != CRctTracker::kHitNothing) roiTracker_.Track(this, p, [this](bool) { update(); });
    const RECT& r = roiTracker_.m_rect;
    // The 20 by 20 square standing on the top edge at the right corner opens the region's
    // histogram. With right 300 and top 100 it spans x 280 to 299 and y 80 to 99.
    if (QRect(r.right - 20, r.top - 20, 20, 20).contains(QPoint(p.x, p.y))) ShowHistogram(true);
}

void CImageBox::ProfileMouseDown(POINT p) {
    profileLine_.Track(this, p, [this](bool) {
        POINT p1, p2;
        profileLine_.GetPoints(p1, p2);
        // The profile is allowed 15 pixels to the left of the first point and 100 below the
        // second. Where that reaches past the picture, redrawing the image would leave old traces,
        // so the whole client area is erased.
        const QRect profile = QRect(QPoint(p1.x - 15, p1.y), QPoint(p2.x, p2.y + 100)).normalized();
        const QRect image(origin_.x, origin_.y, renderedWidth_, renderedHeight_);
        if (!image.contains(profile)) {
            exposed_[0] = {0, 0, clientWidth_, clientHeight_};
            exposed_[1] = {};
            erase_ = true;
        }
        Repaint();
    });
}

// -- Histogram -----------------------------------------------------------

void CImageBox::ShowHistogram(bool roi) {
    // Collects the counts for the region or the whole image, then shows them in a modal dialog. If
    // no counts can be had, no dialog appears, and the cursor is restored either way.
    if (image_ == nullptr) return;
    setCursor(Qt::WaitCursor);
    std::vector<std::int32_t> counts;
    std::int32_t first = 0;
    double mean = 0, deviation = 0;
    if (roi) {
        const RECT& r = roiTracker_.m_rect;
        // Converts an offset on the screen to image pixels: 150 in a picture 500 wide showing 2000
        // columns gives 600. The product is formed in 64 bits so it cannot overflow an int, and a
        // rendered size of 0 yields 0 instead of a division by zero.
        auto scale = [](std::int64_t v, std::int64_t size, std::int64_t rendered) {
            return rendered > 0 ? static_cast<int>(std::llround(static_cast<double>(v * size) / rendered)) : 0;
        };
        const int x1 = scale(r.left - origin_.x, image_->GetColumns(), renderedWidth_);
        const int x2 = scale(r.right - origin_.x, image_->GetColumns(), renderedWidth_);
        const int y1 = scale(r.top - origin_.y, image_->GetRows(), renderedHeight_);
        const int y2 = scale(r.bottom - origin_.y, image_->GetRows(), renderedHeight_);
        imageobject::RegionStatistics statistics;
        if (image_->GetRegionStatistics(x1, y1, x2, y2, statistics)) {
            counts = std::move(statistics.histogram);
            first = statistics.lowest;
            mean = statistics.mean;
            deviation = statistics.deviation;
        }
    } else {
        std::unique_ptr<std::int32_t[]> whole;
        std::uint32_t length = 0;
        if (image_->GetHistogram(whole, length) == 1) counts.assign(whole.get(), whole.get() + length);
        first = image_->GetMinSample();
        mean = image_->GetMeanSample();
        deviation = image_->GetSampleDeviation();
    }
    if (!counts.empty()) {
        // The limits follow the DICOM linear window, centre - 0.5 plus or minus (width - 1) / 2.
        // Centre 2048 and width 4096 give 0 and 4095.
        const double w = std::max(image_->GetWindowWidth() - 1, 1.0);
        const int low = static_cast<int>(image_->GetWindowCentre() - 0.5 - w / 2);
        const int high = static_cast<int>(image_->GetWindowCentre() - 0.5 + w / 2);
        imagetools::CHistogramDlg dialog(this);
        dialog.SetRoiMode(roi);
        dialog.SetData(counts.data(), static_cast<std::uint32_t>(counts.size()), first, this);
        dialog.SetMeanStdDev(mean, deviation);
        dialog.SetWindowRange(low, high);
        dialog.SetPhotometric(QString::fromStdString(image_->GetPhotometricInterpretation()), image_->IsInverted() != 0);
        DialogRunner()(dialog);
    }
    setCursor(Qt::ArrowCursor);
}

// -- Reprocessing and the exam protocol -----------------------------------

void CImageBox::Reprocess() {
    // Works in two coordinate systems: area is the part requested from the controller, in stored
    // orientation, while place is the top left corner in the picture as displayed, where the
    // answer is pasted. Nothing is changed until the owner has returned a choice.
    if (!CanChangeGeometry() || owner_ == nullptr) return;
    auto nearest = [](double v) { return static_cast<int>(v + 0.5); };
    // A zoom of 0 means none was noted and counts as 1, which keeps the divisions below defined.
    const double z = shutterZoom_ != 0 ? shutterZoom_ : 1.0;
    Rect area{};
    POINT place{};
    bool shutter = true;
    // The first shape present decides: rectangle, then circle, then polygon. The combined region
    // is not consulted.
    if (!rectShutter_.isEmpty()) {
        area = DisplayRectToImage({rectShutter_.x() - origin_.x, rectShutter_.y() - origin_.y, rectShutter_.width(),
                                   rectShutter_.height()});
        // A shutter at x 110 with the origin at 10 and zoom 0.5 lies at image column 200.
        place = {nearest((rectShutter_.x() - origin_.x) / z), nearest((rectShutter_.y() - origin_.y) / z)};
    } else if (!circleShutter_.isEmpty()) {
        const QRect& c = circleShutter_;
        const POINT centre = DisplayToImage({c.x() - origin_.x + c.width() / 2, c.y() - origin_.y + c.width() / 2});
        // Rounds the diameter in image pixels and halves it: a square 100 wide at zoom 0.5 gives
        // (200 + 0.5) * 0.5, cut to 100, so the area is 200 by 200 around the centre.
        const int radius = static_cast<int>((c.width() / z + 0.5) * 0.5);
        area = {centre.x - radius, centre.y - radius, 2 * radius, 2 * radius};
        place = {nearest((c.x() - origin_.x) / z), nearest((c.y() - origin_.y) / z)};
    } else if (vertexCount_ > 0) {
        // The polygon is sent as its bounding box. low and place start at the far end and high at
        // 0, so the first vertex can replace them; the repeated closing vertex changes nothing.
        POINT low{image_->GetColumns(), image_->GetRows()}, high{0, 0};
        place = {std::numeric_limits<int>::max(), std::numeric_limits<int>::max()};
        for (int i = 0; i < vertexCount_; ++i) {
            const POINT v = MapToImage({polygon_[i].x - origin_.x, polygon_[i].y - origin_.y}, displayedWidth_,
                                       displayedHeight_, z);
            low = {std::min(low.x, v.x), std::min(low.y, v.y)};
            high = {std::max(high.x, v.x), std::max(high.y, v.y)};
            place = {std::min(place.x, nearest((polygon_[i].x - origin_.x) / z)),
                     std::min(place.y, nearest((polygon_[i].y - origin_.y) / z))};
        }
        area = {low.x, low.y, high.x - low.x, high.y - low.y};
    } else {
        shutter = false;
    }
    const int angle = GetOrientation().angle;
    const bool quarter = angle == 90 || angle == 270;
    // After a quarter turn the displayed rows are the stored columns. An image shown as 3000
    // columns by 2000 rows is stored 2000 wide and 3000 high.
    const int storedWidth = quarter ? image_->GetRows() : image_->GetColumns();
    const int storedHeight = quarter ? image_->GetColumns() : image_->GetRows();
    if (!shutter) {
        area = {0, 0, storedWidth, storedHeight};
        place = {0, 0};
    }
    const std::string current = image_->GetSeries() != nullptr ? image_->GetSeries()->GetProtocolName() : std::string();
    const std::optional<ReprocessChoice> choice = owner_->AskReprocess(current, shutter);
    if (!choice || (!choice->newExamType && !choice->shutteredArea)) return;

    setCursor(Qt::WaitCursor);
    SetAnnotationMode(false);
    // The exam's name goes into the new instance once there is one: an
    // instance that has left the station is never changed under its UID.
    bool renamed = false;
    if (!image_->HasLeftStation()) {
        SetProtocolName(choice->examType);
        renamed = true;
    }
    // A new exam type without the shuttered area means the whole image is processed, even though a
    // shutter is set.
    if (!choice->shutteredArea && shutter) {
        area = {0, 0, storedWidth, storedHeight};
        place = {0, 0};
    }
    std::vector<std::uint8_t> result;
    const bool answered = owner_->ReprocessWithController(choice->examType, image_->GetSOPInstanceUID(), storedWidth,
                                                          storedHeight, area, result);
    const std::size_t n = result.size() / 2;
    // The answer is used only if it holds exactly one 16-bit sample for each pixel of the area;
    // 200 by 100 needs 40000 bytes. The paste loop below indexes block on the strength of this
    // test.
    if (answered && area.width > 0 && area.height > 0 &&
        n == static_cast<std::size_t>(area.width) * static_cast<std::size_t>(area.height)) {
        std::vector<std::uint16_t> block(n);
        std::memcpy(block.data(), result.data(), n * 2);
        const imageobject::DisplayOrientation o = GetOrientation();
        std::vector<std::uint16_t> samples = image_->ModalitySamples();
        if (!samples.empty() &&
            image_->PrepareReprocessedPixels(area.width, area.height, block, o.mirror, static_cast<unsigned>(o.angle))) {
            // From here the block is read in display orientation, so its sides change places after
            // a quarter turn.
            const int w = quarter ? area.height : area.width, h = quarter ? area.width : area.height;
            const int columns = image_->GetColumns(), rows = image_->GetRows();
            // Pastes the block and drops what falls outside the image on any side. With place.x at
            // -2 the first two samples of a row are skipped and the third lands in column 0.
            for (int y = 0; y < h && place.y + y < rows; ++y) {
                if (place.y + y < 0) continue;
                for (int x = 0; x < w && place.x + x < columns; ++x)
                    if (place.x + x >= 0)
                        samples[static_cast<std::size_t>(place.y + y) * columns + place.x + x] =
                            block[static_cast<std::size_t>(y) * w + x];
            }
            // Noted before the save, because the owner is told the UID the image had until now.
            const std::string previous = image_->GetSOPInstanceUID();
            // The samples in memory are replaced only after the save has succeeded, so a failed
            // save leaves them as they were.
            if (image_->SaveReprocessedPixels(samples, o.mirror, static_cast<unsigned>(o.angle)) &&
                image_->ReplaceModalitySamples(samples)) {
                if (!renamed) SetProtocolName(choice->examType);
                TakeRenderedSize();
                modified_ = true;
                owner_->ImageReprocessed(*image_, previous);
            }
        }
        UpdateTexts();
        owner_->ShowStatusText("Image reprocessing done");
    }
    const QRect box = TextCornerBox();
    exposed_[0] = {box.x(), box.y(), box.width(), box.height()};
    erase_ = true;
    Repaint();
    setCursor(Qt::ArrowCursor);
}

// Changes the records first and the image's own file second. The file step is skipped without a
// series or a path, so the records can carry the new name while the file does not.
void CImageBox::SetProtocolName(const std::string& name) {
    if (image_ == nullptr) return;
    records::CSeries* series = image_->GetSeries();
    if (series != nullptr) {
        series->SetProtocolName(name);
        if (records::CStudy* study = series->GetStudy(); study != nullptr && study->GetSeriesCount() > 0)
            study->SetBodyPartExamined(series->GetBodyPartExamined());
        if (owner_ != nullptr) owner_->SeriesChanged(*series);
    }
    // An instance that has left the station keeps its file as it was sent.
    if (image_->GetFilePath().empty() || series == nullptr || image_->HasLeftStation()) return;
    dicomkit::LDicomDS file;
    if (file.LoadDS(image_->GetFilePath()) != dicomkit::kSuccess) return;
    using dicomfiles::CLeadToolsUtil;
    // Body part and view position are code strings in DICOM, with a restricted character set,
    // hence AsCodeString; the protocol name is ordinary text and is written as it is.
    const std::pair<std::uint32_t, std::string> values[] = {
        {dicomkit::Tag(0x0018, 0x0015), CLeadToolsUtil::AsCodeString(series->GetBodyPartExamined())},
        {dicomkit::Tag(0x0018, 0x1030), series->GetProtocolName()},
        {dicomkit::Tag(0x0018, 0x5101), CLeadToolsUtil::AsCodeString(series->GetViewPosition())}};
    for (const auto& [tag, value] : values) {
        dicomkit::pDICOMELEMENT element = file.FindFirstElement(nullptr, tag, false);
        // A missing element is inserted with the type the dictionary gives for its tag. If that
        // fails too, the value is passed over and the others are still written.
        if (element == nullptr) element = file.InsertElement(nullptr, tag, dicomkit::LDicomDS::GetDictionaryVR(tag));
        if (element != nullptr) dicomfiles::CLeadToolsUtil::SetValue(file, element, value);
    }
    file.SaveDS(image_->GetFilePath());
}

}  // namespace imagebox
