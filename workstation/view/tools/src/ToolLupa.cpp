/*
 * Draws an enlarged part of the image inside a movable lens, and changes the lens's size, shape
 * and zoom from its menu. It borrows the shape rectangle and dragging of the ROI tool but replaces
 * its drawing, erasing and release. Zoom is relative to the size at which the image is already
 * shown, and its limits depend on the lens and the image, so DrawOverlay applies them again at
 * each paint. Changes to the lens invalidate its old area first and then ask for a redraw.
 */
#include "ws/tools/ToolLupa.h"

#include "ws/doc/DCMDoc.h"
#include "ws/image/Image.h"
#include "ws/model/RectMap.h"
#include "ws/series/Series.h"
#include "ws/tools/ToolMenus.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QRegion>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace ws {

namespace {

constexpr int kSizeLine = 32985, kSizeUp = 32986, kSizeDown = 32987, kZoomLine = 32988;
constexpr int kZoom2 = 32989, kZoom4 = 32990, kZoomUp = 32991, kZoomDown = 32992, kExit = 32993;
constexpr int kEllipseItem = 32994;
constexpr double kWholeImageMargin = 1.01;
constexpr int kLensZoomDivisor = 8;
constexpr double kMinMaxZoom = 3;

}  // namespace

ToolLupa::ToolLupa() {
    shape = kEllipse;
    showHandles = false;
    menuId = kMenu;
    cursor = QCursor(Qt::CrossCursor);
    // A square lens of a quarter of the screen's shorter side at the origin.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize size = screen ? screen->size() : QSize(1024, 768);
    // A screen of 1920 by 1080 gives a side of 270; with no screen, the assumed 1024 by 768 gives
    // 192.
    const int side = std::min(size.width(), size.height()) / 4;
    shapeRect = Rect{0, 0, side, side};
}

double ToolLupa::MinLensZoom() const {
    if (!image) return 1;
    // Screen pixels per image pixel; the small addends keep an empty map from dividing by zero.
    const double k = (image->map.screen.Width() + 0.0001) / (image->map.image.Width() + 0.0001);
    if (k * image->columns < 0.0001 || k * image->rows < 0.0001) return 1;
    // The larger ratio is taken so that neither side of the lens reaches past the image. A lens of
    // 200 by 200 over a 512 by 512 image shown at 1:1 gives 1.01 * 200 / 512, about 0.39.
    return kWholeImageMargin * std::max(shapeRect.Height() / (k * image->rows), shapeRect.Width() / (k * image->columns));
}

double ToolLupa::MaxLensZoom() const {
    if (!image) return kMinMaxZoom;
    const PointI s = view ? view->ScrollPosition() : PointI{};
    const Rect lens = image->map.ScreenRectToImage(
        Rect{shapeRect.left + s.x, shapeRect.top + s.y, shapeRect.right + s.x, shapeRect.bottom + s.y});
    const int smaller = std::min(std::abs(lens.Width()), std::abs(lens.Height()));
    // A lens covering 160 by 120 image pixels may zoom to 15, at which its smaller side shows 8
    // pixels; one covering 20 by 20 still gets 3.
    return std::max(kMinMaxZoom, static_cast<double>(smaller) / kLensZoomDivisor);
}

bool ToolLupa::CanScaleLens(double factor) const {
    if (!image) return false;
    const int w = static_cast<int>(factor * shapeRect.Width()), h = static_cast<int>(factor * shapeRect.Height());
    // Shrinking is limited by the smallest side and growing by the work area, whose full width or
    // height is already refused. A side of 45 reduced by 1.5 would be about 30, so it is not
    // allowed.
    if (factor < 1) return w >= kMinLensSide && h >= kMinLensSide;
    if (factor > 1) return w < workRect.Width() && h < workRect.Height();
    return true;
}

void ToolLupa::ScaleLensZoom(double factor) {
    if (factor < 0.001 || factor > 1000 || std::fabs(factor - 1) < 0.0001) return;
    double zoom = factor * lensZoom;
    // Only the limit lying in the direction of the change is applied: at zoom 2.5 with a maximum
    // of 3, a factor of 1.5 gives 3 instead of 3.75.
    if (factor > 1) zoom = std::min(zoom, MaxLensZoom());
    else zoom = std::max(zoom, MinLensZoom());
    lensZoom = zoom;
    if (!workRect.IsEmpty()) RedrawOverlay(true);
}

void ToolLupa::ScaleLens(double factor) {
    if (!CanScaleLens(factor)) return;
    Rect lens = shapeRect;
    // The helper is given the reciprocal: growing the lens by 1.5 passes about 0.667. A lens grown
    // near the border can stick out of the work area, so it is moved back inside afterwards.
    ScaleRectAboutCenter(1 / factor, lens);
    Rect inside;
    MoveRectInside(lens, workRect, inside, true);
    SetShapeRect(inside);
    RedrawOverlay(true);
}

void ToolLupa::DrawOverlay(QPainter& painter) {
    if (!active || !view || !image || shapeRect.IsEmpty()) return;
    // For a large lens the minimum can exceed the maximum; taking the smaller of the two as the
    // lower bound keeps std::clamp's bounds in order.
    lensZoom = std::clamp(lensZoom, std::min(MinLensZoom(), MaxLensZoom()), MaxLensZoom());
    const std::uint8_t frame = image->frameState;
    image->frameState = 0;
    const QRect lens(shapeRect.left, shapeRect.top, shapeRect.Width(), shapeRect.Height());
    painter.save();
    if (shape == kEllipse) painter.setClipRegion(QRegion(lens, QRegion::Ellipse));
    else painter.setClipRect(lens);
    // The part of the image under the lens, lensZoom times smaller about
    // its centre, drawn into the lens.
    const PointI s = view->ScrollPosition();
    const RectMap saved = image->map;
    Rect part = image->map.ScreenRectToImage(
        Rect{shapeRect.left + s.x, shapeRect.top + s.y, shapeRect.right + s.x, shapeRect.bottom + s.y});
    // A lens over image columns 100 to 200 at zoom 2 has its centre at 150 and a half width of 25,
    // so columns 125 to 175 are drawn. Rounding outwards keeps the pixels that are partly in view.
    const double cx = (part.left + part.right) / 2.0, cy = (part.top + part.bottom) / 2.0;
    const double hw = part.Width() / (2 * lensZoom), hh = part.Height() / (2 * lensZoom);
    image->map.image = Rect{static_cast<int>(std::floor(cx - hw)), static_cast<int>(std::floor(cy - hh)),
                            static_cast<int>(std::ceil(cx + hw)), static_cast<int>(std::ceil(cy + hh))};
    Series::DrawImageInRect(painter, *image, shapeRect);
    // The map belongs to the image and also serves the conversion of mouse points, so the narrowed
    // one must not outlive this drawing.
    image->map = saved;
    painter.restore();
    image->frameState = frame;
    // The outline comes after the restore, so the lens's clip does not cut into it.
    painter.setPen(QPen(QColor(255, 255, 0), 1));
    painter.setBrush(Qt::NoBrush);
    if (shape == kEllipse) painter.drawEllipse(lens);
    else painter.drawRect(lens);
}

void ToolLupa::OnButtonUp(PointI point) {
    // Goes straight to ToolBase, past the ROI tool's own release handling.
    ToolBase::OnButtonUp(point);
    drawing = false;
    if (document && image) document->RefreshImage(image);
    RedrawOverlay(true);
}

void ToolLupa::EraseOverlay() {
    if (!view) return;
    const int h = HandleSize();
    InvalidateShapeArea(Rect{shapeRect.left - h, shapeRect.top - h, shapeRect.right + h, shapeRect.bottom + h}, true);
    view->UpdateWindow();
}

void ToolLupa::SetShapeRect(const Rect& rect) {
    if (view) {
        // The old lens area is invalidated before shapeRect is overwritten, because afterwards its
        // place is lost. The new area is left to the caller, as ScaleLens does with RedrawOverlay.
        if (image && image->map.GetZoom() >= 3) InvalidateShapeArea(shapeRect, true);
        else InvalidateLensArea(shapeRect, shape != kEllipse);
        view->UpdateWindow();
    }
    shapeRect = rect;
}

void ToolLupa::ExecuteCommand(int id) {
    switch (id) {
        case kSizeUp: ScaleLens(1.5); break;
        case kSizeDown: ScaleLens(1 / 1.5); break;
        case kZoom2:
            // Set without a check against the limits, which DrawOverlay applies before it draws.
            lensZoom = 2.0;
            RedrawOverlay(true);
            break;
        case kZoom4:
            lensZoom = 4.0;
            RedrawOverlay(true);
            break;
        case kZoomUp: ScaleLensZoom(1.5); break;
        case kZoomDown: ScaleLensZoom(2.0 / 3.0); break;
        case kExit:
            if (active) ToggleActive();
            break;
        case kEllipseItem:
            // Erased while shape still has its old value; the new outline is drawn only if a shape
            // is held.
            EraseOverlay();
            shape = shape == kEllipse ? kRectangle : kEllipse;
            if (shapeState > 0) RedrawOverlay(true);
            break;
        default: break;  // the information lines
    }
}

void ToolLupa::PreparePopupMenu(QMenu& menu) {
    if (!active || !document) return;
    if (QAction* size = FindCommand(menu, kSizeLine))
        size->setText(QString::asprintf("Size: %d x %d pixels", shapeRect.Width(), shapeRect.Height()));
    if (QAction* zoom = FindCommand(menu, kZoomLine)) zoom->setText(QString::asprintf("Zoom: %.2lf", lensZoom));
    // The size items are tested with the factors their commands use. The zoom items need just some
    // room left, since ScaleLensZoom stops at the limit.
    const struct {
        int id;
        bool enabled;
    } states[] = {{kZoomDown, MinLensZoom() < lensZoom}, {kZoomUp, MaxLensZoom() > lensZoom},
                  {kSizeDown, CanScaleLens(2.0 / 3.0)}, {kSizeUp, CanScaleLens(1.5)}};
    for (const auto& s : states)
        if (QAction* item = FindCommand(menu, s.id)) item->setEnabled(s.enabled);
    if (QAction* ellipse = FindCommand(menu, kEllipseItem)) {
        ellipse->setCheckable(true);
        ellipse->setChecked(shape != kRectangle);
    }
}

}  // namespace ws
