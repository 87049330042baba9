/*
 * Keeps what the view's mouse tools share: the series and image being worked on, the anchor, the
 * held shape's state and the work area. A press picks the image and hides the study's text
 * overlays; the release applies a modified drag and brings them back. Drawing is indirect:
 * RedrawOverlay marks the overlay pending and asks the view to repaint, and the view's paint then
 * reaches DrawOverlay through PaintOverlay. Mouse points are in view coordinates while an image's
 * map is in study coordinates, so the scroll position is added or subtracted wherever the two
 * meet.
 */
#include "ws/tools/ToolBase.h"

#include "ws/controls/ControlHost.h"
#include "ws/doc/DCMDoc.h"
#include "ws/image/Image.h"
#include "ws/model/Display.h"
#include "ws/tools/ToolMenus.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QPainter>
#include <QRegion>

#include <cmath>
#include <memory>

namespace ws {
namespace {

// Zero means not set yet: the first tool constructed fills it in, and later ones share the value.
int& HandleSizeValue() {
    static int size = 0;
    return size;
}

Rect Inflate(const Rect& r, int by) { return Rect{r.left - by, r.top - by, r.right + by, r.bottom + by}; }

QRect ToQRect(const Rect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

// Touching counts as reaching, so a rectangle whose edge equals the outer edge gives true.
bool ReachesEdge(const Rect& inner, const Rect& outer) {
    return inner.left <= outer.left || inner.top <= outer.top || inner.right >= outer.right ||
           inner.bottom >= outer.bottom;
}

}  // namespace

std::atomic<int>& ToolKeyFlags() {
    static std::atomic<int> flags{0};
    return flags;
}

int HandleSize() { return HandleSizeValue(); }

ToolBase::ToolBase() {
    if (HandleSizeValue() == 0) HandleSizeValue() = 3 * GetScreenSizeClass();
}

ToolBase::~ToolBase() = default;

void ToolBase::AttachDocument(CDCMDoc* doc, IToolHost* host) {
    document = doc;
    view = host;
    // The study's current series and its current image are the tool's, so
    // that commands work before the first press.
    series = doc ? doc->CurrentSeries() : nullptr;
    image = series ? series->SetCurrentImage(series->CurrentIndex(), false) : nullptr;
    scrollPos = host ? host->ScrollPosition() : PointI{};
}

// Both flags change before the erase, so a repaint it causes finds the tool inactive and does not
// draw the shape again. Switching on records whether the study's overlays are shown, and switching
// off puts that state back.
bool ToolBase::ToggleActive() {
    shapeState = 0;
    active = !active;
    if (!active) {
        InteractiveDrag() = false;
        if (document && view && image) EraseOverlay();
        overlayPending_ = false;
        if (view) view->SetCursor(QCursor(Qt::ArrowCursor));
        if (document && document->GetOverlayShown() != savedOverlayShown) document->ShowOverlays(savedOverlayShown);
    } else {
        anchor = pressPoint = PointI{};
        if (view) view->SetCursor(cursor);
        SetAnchor();
        if (document) savedOverlayShown = document->GetOverlayShown();
    }
    return active;
}

bool ToolBase::OnButtonDown(PointI point) {
    // A press on another image while a shape is held starts over there:
    // the loop stands for the press sent again through the virtual slot.
    if (!active) return false;
    // The tool is active here, so ToggleActive switches it off and its false tells the caller that
    // the press was not taken.
    if (!document || !view || !document->GetFirstView()) return ToggleActive();
    Image* hit = document->SelectImageAt(point, shapeState == 0);
    if (!hit || !document->CurrentSeries()) return ToggleActive();
    series = document->CurrentSeries();
    if (hit != image) {
        const bool held = shapeState > 0;
        if (held) EraseOverlay();
        image = hit;
        SetAnchor();
        if (held) {
            // Clearing shapeState first means the repeated press finds no held shape and does not
            // erase and repeat again.
            shapeState = 0;
            return OnButtonDown(point);
        }
    }
    if (document->GetOverlayShown()) {
        // Hidden for the length of the drag; savedOverlayShown is set so that the release shows
        // them again.
        document->ShowOverlays(false);
        savedOverlayShown = true;
    }
    pressPoint = anchor = point;
    if (ShowsOverlayOnPress()) RedrawOverlay(false);
    view->SetCursor(cursor);
    modified = false;
    pressed = true;
    return true;
}

void ToolBase::OnButtonUp(PointI) {
    pressed = false;
    if (modified) Apply();
    if (!document) return;
    bool shown = false;
    // The first image of the first series stands for the whole study's overlay state; an empty
    // study counts as hidden.
    if (document->Count() > 0 && document->First()->element.Count() > 0)
        shown = document->First()->element.First()->element.showTexts;
    if (shown != savedOverlayShown) document->ShowOverlays(savedOverlayShown);
}

void ToolBase::SetAnchor(PointI& offset) {
    offset = PointI{};
    if (!view || !image) return;
    const PointI scroll = view->ScrollPosition();
    const Rect& screen = image->map.screen;
    // The offset is the way from the old work area's centre to the image's present centre, so it
    // must be taken before workRect is replaced: an old centre at x 200 and a new one at 700 give
    // 500. Without a view or image the offset is zero and workRect stays as it was.
    offset.x = (screen.left + screen.right) / 2 - scroll.x - (workRect.left + workRect.right) / 2;
    offset.y = (screen.top + screen.bottom) / 2 - scroll.y - (workRect.top + workRect.bottom) / 2;
    scrollPos = scroll;
    const Rect moved = OffsetByScroll(screen, scroll);
    const int h = HandleSize();
    // Inset by one handle on each side: with a handle size of 6, an image shown from x 100 to 500
    // gives a work area from 106 to 494.
    workRect = Rect{moved.left + h, moved.top + h, moved.right - h, moved.bottom - h};
}

void ToolBase::ShowContextMenu(QWidget* window, QPoint screenPoint) {
    if (menuId == 0 || !window) return;
    std::unique_ptr<QMenu> menu = ControlHost().LoadMenu(menuId);
    if (!menu) menu = LoadToolMenu(menuId);
    if (!menu) return;
    QMenu* popup = nullptr;
    // The loaded menu is a container, and its first submenu is what pops up. The container owns
    // that submenu and its actions, so it has to live until the chosen command has been read.
    for (QAction* action : menu->actions())
        if (action->menu()) {
            popup = action->menu();
            break;
        }
    if (!popup) return;
    PreparePopupMenu(*popup);
    QAction* chosen = popup->exec(screenPoint);
    if (chosen && chosen->data().isValid() && view) view->SendCommand(chosen->data().toInt());
}

// Force skips just the held-shape test; the layout tests still apply. Where a series shows one
// image at a time, an overlay on an image other than the current one is refused, as it would be
// drawn over a different picture.
bool ToolBase::OverlayDue(bool force) const {
    if (!active || !view || !image || !document) return false;
    if (!force && shapeState <= 0) return false;
    if (!series) return false;
    if (document->studyLayout == 0) {
        if (series->imageLayout == kOneSeriesLayout && image != series->CurrentImage()) return false;
    } else if (document->studyLayout == kOneSeriesLayout) {
        if (series != document->CurrentSeries()) return false;
        if (series->imageLayout == kOneSeriesLayout && image != document->GetCurrentImage()) return false;
    }
    return true;
}

void ToolBase::RedrawOverlay(bool force) {
    if (!OverlayDue(force)) return;
    overlayPending_ = true;
    view->RepaintOverlay();
}

void ToolBase::PaintOverlay(QPainter& painter) {
    // Drawn by the view's one paint of the study, whatever the number of
    // monitors it spans; a tool that holds a shape keeps it over repaints.
    if (!overlayPending_ && shapeState <= 0) return;
    // Cleared before the second check, so a request that is no longer due by the time of the paint
    // is dropped instead of surviving to a later one.
    overlayPending_ = false;
    if (!OverlayDue(true)) return;
    painter.save();
    DrawOverlay(painter);
    painter.restore();
}

void ToolBase::OnMouseWheel(int delta) {
    if (delta == 0 || !active || !image || !document) return;
    const bool bySeries = view && view->IsKeyDown(Qt::Key_Tab);
    document->StepImages(delta < 0 ? 1 : -1, bySeries);
    // After the step another image may lie under the same point. Storing it in image before the
    // press is replayed keeps OnButtonDown from treating it as a change of image, which would
    // erase a held shape.
    Image* hit = document->SelectImageAt(anchor, shapeState == 0);
    if (hit && document->CurrentSeries()) {
        image = hit;
        series = document->CurrentSeries();
        // A copy, because OnButtonDown writes anchor and the move must use the same point as the
        // press.
        const PointI at = anchor;
        OnButtonDown(at);
        std::string scratch;
        OnMouseMove(at, scratch);
        RedrawOverlay(false);
    } else {
        ToggleActive();
    }
}

// --- helpers ---

QPointF ToolBase::ToImagePoint(PointI viewPoint) const {
    if (!image) return {};
    const PointI scroll = view ? view->ScrollPosition() : PointI{};
    const RectMap& m = image->map;
    // View to study coordinates, then a linear map into the image. With an image 200 pixels wide
    // shown 400 wide from 0, view x 100 and scroll 20 give 120, hence image x 60. A zero screen
    // size falls back to a scale of 1 to avoid dividing by zero.
    const double x = viewPoint.x + scroll.x, y = viewPoint.y + scroll.y;
    const double sx = m.screen.Width() ? static_cast<double>(m.image.Width()) / m.screen.Width() : 1.0;
    const double sy = m.screen.Height() ? static_cast<double>(m.image.Height()) / m.screen.Height() : 1.0;
    return QPointF(m.image.left + (x - m.screen.left) * sx, m.image.top + (y - m.screen.top) * sy);
}

PointI ToolBase::ToViewPoint(QPointF imagePoint) const {
    if (!image) return {};
    const PointI scroll = view ? view->ScrollPosition() : PointI{};
    const RectMap& m = image->map;
    const double sx = m.image.Width() ? static_cast<double>(m.screen.Width()) / m.image.Width() : 1.0;
    const double sy = m.image.Height() ? static_cast<double>(m.screen.Height()) / m.image.Height() : 1.0;
    // The added half aims at the pixel's centre: at two screen pixels per image pixel, image x 60
    // gives 121, less the scroll. The way there and back can therefore differ by part of a pixel.
    // Floor keeps the rounding in one direction for negative positions too.
    const int x = static_cast<int>(std::floor(m.screen.left + (imagePoint.x() + 0.5 - m.image.left) * sx));
    const int y = static_cast<int>(std::floor(m.screen.top + (imagePoint.y() + 0.5 - m.image.top) * sy));
    return PointI{x - scroll.x, y - scroll.y};
}

PointI ToolBase::ClampToWorkRect(PointI p) const {
    // The inset can leave a tiny image's work area with right below left; std::clamp needs ordered
    // bounds, so the upper one is raised and the result is the left or top edge.
    return PointI{std::clamp(p.x, workRect.left, std::max(workRect.left, workRect.right)),
                  std::clamp(p.y, workRect.top, std::max(workRect.top, workRect.bottom))};
}

bool ToolBase::IsInsideWorkRect(const Rect& rect) const {
    const Rect grown = Inflate(rect, HandleSize());
    return grown.left >= workRect.left && grown.top >= workRect.top && grown.right <= workRect.right &&
           grown.bottom <= workRect.bottom;
}

double ToolBase::PointDistance(PointI a, PointI b) { return std::hypot(double(a.x - b.x), double(a.y - b.y)); }

Rect ToolBase::OffsetByScroll(const Rect& r, PointI s) {
    return Rect{r.left - s.x, r.top - s.y, r.right - s.x, r.bottom - s.y};
}

void ToolBase::InvalidateShapeArea(const Rect& rect, bool force) {
    if (!view || !image) return;
    const int h = HandleSize();
    const Rect grown = Inflate(rect, h);
    const bool edge = ReachesEdge(grown, workRect);
    // Forced, or at zoom 6 and above, the shape and nearly the whole image area are invalidated;
    // otherwise just the pixels around the shape are.
    if (force || image->map.GetZoom() >= 6) {
        view->InvalidateRect(grown, edge);
        const Rect screen = Inflate(OffsetByScroll(image->map.screen, scrollPos), -4);
        view->InvalidateRect(screen, false);
        return;
    }
    // Whole image pixels: the rectangle through the map and back, 2 more.
    const PointI s = view->ScrollPosition();
    const Rect onStudy{grown.left + s.x, grown.top + s.y, grown.right + s.x, grown.bottom + s.y};
    const Rect inImage = Inflate(image->map.ScreenRectToImage(onStudy), 2);
    const PointI a = image->map.ImageToScreen(inImage.left, inImage.top);
    const PointI b = image->map.ImageToScreen(inImage.right, inImage.bottom);
    // Taking the smaller and larger of each coordinate keeps the rectangle upright whichever way
    // round the map returns the corners.
    const Rect back{std::min(a.x, b.x) - s.x, std::min(a.y, b.y) - s.y, std::max(a.x, b.x) - s.x,
                    std::max(a.y, b.y) - s.y};
    view->InvalidateRect(back, edge);
}

void ToolBase::InvalidateLensArea(const Rect& rect, bool wholeRectangle) {
    if (!view) return;
    const int margin = HandleSize() + 3;
    const Rect grown = Inflate(rect, margin);
    if (wholeRectangle) {
        view->InvalidateRect(grown, false);
        return;
    }
    // An ellipse leaves out the corners of its bounding rectangle, where the handles sit, so a
    // square for each is added when they are shown. A handle size of 6 gives a margin of 9 and
    // squares of 18.
    QRegion region(ToQRect(grown), QRegion::Ellipse);
    if (showHandles) {
        const int m = 2 * margin;
        for (const QPoint corner : {QPoint(grown.left, grown.top), QPoint(grown.right - m, grown.top),
                                    QPoint(grown.left, grown.bottom - m), QPoint(grown.right - m, grown.bottom - m)})
            region += QRegion(QRect(corner, QSize(m, m)));
    }
    view->InvalidateRegion(region, false);
}

void ToolBase::CopyTextToClipboard(const std::string& text) {
    // A leading character of value 1 is a marker and not part of the text, so it is not copied.
    std::string shown = !text.empty() && text[0] == '\1' ? text.substr(1) : text;
    if (QClipboard* clipboard = QApplication::clipboard()) clipboard->setText(QString::fromStdString(shown));
}

}  // namespace ws
