/*
 * Zooms or pans the displayed series while the mouse is dragged, and handles the commands of both
 * menus. One object serves both modes: menuId says whether a drag zooms or pans, and the shared
 * selective flag overrides it with the drawing of a rectangle. OnButtonDown records the starting
 * point and scale, OnMouseMove changes the series or the rectangle, and Apply turns the finished
 * rectangle into a zoom and a pan. Smoothing is off during the redraws of a drag, and Apply
 * repaints with it on.
 */
#include "ws/tools/ToolPaneZoom.h"

#include "ws/controls/ControlHost.h"
#include "ws/doc/DCMDoc.h"
#include "ws/image/Image.h"
#include "ws/image/Overlay.h"
#include "ws/tools/ToolMenus.h"

#include <QAction>
#include <QMenu>
#include <QPainter>

#include <cmath>
#include <cstdio>

namespace ws {

namespace {

constexpr int kImageZoomText = 433;
constexpr int kImagePanText = 434;

// The string table's text, or the built-in one.
QString ResourceText(unsigned id, const char* fallback) {
    const QString text = LoadText(id);
    return text.isEmpty() ? QString::fromUtf8(fallback) : text;
}

// A zoom of 1.5 gives "Image zoom:  150.0%" with the built-in text. A text that does not fit the
// buffer is cut off, which would lose the number at its end first.
std::string ZoomText(CDCMDoc& doc) {
    char text[96];
    std::snprintf(text, sizeof text, "%s:  %5.1f%%", ResourceText(kImageZoomText, "Image zoom").toUtf8().constData(),
                  doc.GetCurrentZoom() * 100);
    return text;
}

}  // namespace

// Returns a reference to one flag, so callers can assign through it and a change holds for every
// ToolPaneZoom object at once.
bool& SelectiveZoom() {
    static bool selective = false;
    return selective;
}

ToolPaneZoom::ToolPaneZoom() {
    menuId = kZoomMenu;
    cursor = QCursor(Qt::SizeVerCursor);
}

bool ToolPaneZoom::OnButtonDown(PointI point) {
    shapeState = 0;
    if (!ToolBase::OnButtonDown(point)) return false;
    // With anchor.y at least 0 the divisor below is at least 1, so a press above the area cannot
    // divide by zero.
    anchor.x = std::max(anchor.x, 0);
    anchor.y = std::max(anchor.y, 0);
    // Spreads the current zoom over the rows down to the press, so the zoom follows the pointer's
    // height. A press at y = 199 with zoom 1.0 gives 0.005 per row; moving to y = 299 then gives
    // 1.5 and to y = 99 gives 0.5.
    zoomPerPixel = document->GetCurrentZoom() / (anchor.y + 1);
    const QPointF p = ToImagePoint(anchor);
    pressImagePoint = PointI{static_cast<int>(p.x()), static_cast<int>(p.y())};
    modified = true;
    // The rectangle starts empty, so one left from an earlier drag is not drawn or applied.
    selectionEnd = anchor;
    return true;
}

// Leaves smooth set to true whatever it was before the call.
void ToolPaneZoom::RefreshWithoutSmoothing() {
    image->smooth = false;
    document->RefreshImage(image);
    image->smooth = true;
}

void ToolPaneZoom::OnMouseMove(PointI point, std::string& text) {
    if (!active || !document || !image) return;
    if (SelectiveZoom()) {
        selectionEnd = ClampToWorkRect(point);
        image->smooth = false;
        RedrawOverlay(true);
        image->smooth = true;
        return;
    }
    if (menuId == kZoomMenu) {
        const double z = (point.y + 1) * zoomPerPixel;
        // The scale now on the screen, for example about 2.0 when 256 image columns fill 512
        // pixels. The small addends keep both this division and the next one away from zero.
        const double shown = (image->map.screen.Width() + 0.0001) / (image->map.image.Width() + 0.0001);
        if (std::fabs(z / shown - 1) < kMinZoomChange) return;
        // The qualified name calls Study's own version, bypassing any override in CDCMDoc; the
        // menu commands go through the document's ZoomSeries instead.
        document->Study::ZoomSeries(z);
        text = ZoomText(*document);
    } else {
        if (!workRect.Contains(anchor)) return;
        const QPointF p = ToImagePoint(ClampToWorkRect(point));
        // Press minus pointer, in image pixels: a press at column 120 and a pointer now over
        // column 150 give -30. The press point is left unchanged during the drag.
        const int dx = pressImagePoint.x - static_cast<int>(p.x());
        const int dy = pressImagePoint.y - static_cast<int>(p.y());
        // Skipped only while both offsets are small; enough movement along one axis is sufficient.
        if (std::abs(dx) < kMinPan && std::abs(dy) < kMinPan) return;
        document->Study::PanSeries(dx, dy);
        text = ResourceText(kImagePanText, "Image pan").toStdString() + "...";
    }
    RefreshWithoutSmoothing();
}

void ToolPaneZoom::DrawOverlay(QPainter& painter) {
    if (!SelectiveZoom() || !image) return;
    // The corners are sorted, so the rectangle may be dragged in any direction.
    const Rect frame{std::min(anchor.x, selectionEnd.x), std::min(anchor.y, selectionEnd.y),
                     std::max(anchor.x, selectionEnd.x), std::max(anchor.y, selectionEnd.y)};
    painter.setPen(QPen(QColor(0, 255, 0), 1));
    painter.drawRect(frame.left, frame.top, frame.Width(), frame.Height());
}

void ToolPaneZoom::Apply() {
    if (!document || !image) return;
    image->smooth = true;
    Series* target = series;
    if (SelectiveZoom() && target) {
        // The rectangle was drawn in view coordinates, and ZoomToRect gets it with the scroll
        // position added. If ZoomToRect fails, the series keeps its zoom and place and is just
        // repainted.
        const PointI s = view ? view->ScrollPosition() : PointI{};
        const Rect rect{std::min(anchor.x, selectionEnd.x) + s.x, std::min(anchor.y, selectionEnd.y) + s.y,
                        std::max(anchor.x, selectionEnd.x) + s.x, std::max(anchor.y, selectionEnd.y) + s.y};
        double zoom = 0;
        Point2D centre;
        if (image->ZoomToRect(rect, zoom, centre)) {
            target->SetZoom(zoom);
            // The images' centres go to the rectangle's centre.
            const int dx = static_cast<int>(std::lround(centre.x));
            const int dy = static_cast<int>(std::lround(centre.y));
            target->Pan(dx, dy);
        }
    }
    if (document->HasSelectedImages()) document->FullRepaint();
    else document->InvalidateSeries(target, false);
}

void ToolPaneZoom::ExecuteCommand(int id) {
    if (!document) return;
    const double zoom = document->GetCurrentZoom();
    switch (id) {
        // The steps down divide by the factor of the steps up, so a pair cancels out: 1.0 goes to
        // 1.5 and back to 1.0.
        case 32952: document->ZoomSeries(zoom * 1.5, true); break;
        case 32953: document->ZoomSeries(zoom * 1.25, true); break;
        // Here -1 is no factor but the request for the full view, as the menu names it.
        case 32954: document->ZoomSeries(-1, true); break;
        case 32955: document->ZoomSeries(zoom / 1.25, true); break;
        case 32956: document->ZoomSeries(zoom / 1.5, true); break;
        case 32957:
            menuId = kPanMenu;
            // The flag is shared by both modes; left on, it would make the next drag draw a
            // rectangle instead of panning.
            SelectiveZoom() = false;
            break;
        case 32961:
            menuId = kZoomMenu;
            SelectiveZoom() = false;
            break;
        case 32958: SelectiveZoom() = !SelectiveZoom(); break;
        case 32959:
            if (Image* current = document->GetCurrentImage()) {
                const Rect& r = current->map.image;
                // The offset from the middle of the mapped image rectangle to the middle of the
                // image. With 512 columns and a rectangle from 100 to 300 it is 256 - 200 = 56.
                document->PanSeries(current->columns / 2 - (r.left + r.right) / 2,
                                    current->rows / 2 - (r.top + r.bottom) / 2, true);
            }
            break;
        case 32960:
            // ToggleActive flips the state, so without this test Exit would switch an inactive
            // tool on.
            if (active) ToggleActive();
            break;
        default: break;
    }
}

void ToolPaneZoom::PreparePopupMenu(QMenu& menu) {
    if (menuId == kZoomMenu && document)
        if (QAction* value = FindCommand(menu, 32950)) {
            // The "Value" line serves as a display of the current zoom, so it is disabled and
            // cannot be chosen.
            value->setText(QString::fromStdString(ZoomText(*document)));
            value->setEnabled(false);
        }
    if (QAction* selective = FindCommand(menu, 32958)) {
        selective->setCheckable(true);
        selective->setChecked(SelectiveZoom());
    }
}

}  // namespace ws
