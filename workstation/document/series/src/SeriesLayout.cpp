// The page of images a series shows in its panes: the grid, the shown range,
// the panes, the drawing, and the view operations on all its images.

#include "ws/image/Overlay.h"
#include "ws/series/MonitorAreas.h"
#include "ws/series/Series.h"

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QRegion>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace ws {

namespace {

constexpr int kGridGap = 8;
constexpr int kAutoGap = 10;
const QColor kBackground(20, 25, 20);
const QColor kFrameColour(60, 150, 60);

// The raised-outer, sunken-inner edge of the current series' panes.
void DrawBumpEdge(QPainter& painter, const QRect& outer) {
    painter.setPen(QColor(220, 220, 220));
    painter.drawRect(outer);
    painter.setPen(QColor(90, 90, 90));
    painter.drawRect(outer.adjusted(1, 1, -1, -1));
}

}  // namespace

void Series::DrawImageInRect(QPainter& painter, Image& image, const Rect& screen) {
    if (!image.HasPixels() || screen.IsEmpty()) return;
    image.DrawInRect(painter, screen);
}

void Series::InvalidatePanes(IPaneView* view, bool erase) {
    if (!view) return;
    const PointI scroll = view->ScrollPosition();
    for (Array<Rect>::Node* p = panes.First(); p; p = p->next) {
        const Rect& r = p->element;
        if (r.right < 0 && r.bottom < 0) continue;
        view->InvalidateWindowRect(
            {r.left - scroll.x - 5, r.top - scroll.y - 5, r.right - scroll.x + 5, r.bottom - scroll.y + 5}, erase);
    }
}

// A selection limits zoom and pan only while it leaves at least two images out: with 10 images, 1
// to 8 selected count as active, but 9 or 10 do not, and the operation then reaches every image.
bool Series::SelectionActive() {
    const int selected = CountSelectedImages();
    return selected > 0 && selected < static_cast<int>(Count()) - 1;
}

bool Series::IsFullySelected() { return Count() > 0 && CountSelectedImages() == static_cast<int>(Count()); }

// The layout is packed as rows * 1000 + columns, and 0 means automatic. If either argument is not
// positive, the first is read as such a code: (2003, 0) gives 2 rows of 3, and a code up to 1000
// gives 0. A series of one image or none gets 1001.
bool Series::SetImageLayout(int columns, int rows) {
    if (columns <= 0 || rows <= 0) {
        const int code = columns <= 1000 ? 0 : columns;
        rows = code / 1000;
        columns = code % 1000;
    }
    const int n = static_cast<int>(Count());
    if (n <= 1) {
        rows = columns = 1;
    } else {
        columns = std::min(columns, n);
        rows = std::min(rows, n);
        // A grid with a whole row or column to spare falls back to automatic. For 5 images, 3 by 3
        // is refused, since two rows already hold 6; 2 rows of 3 stands, since 3 and 4 are both
        // below 5.
        if ((rows > 1 && (rows - 1) * columns >= n) || (columns > 1 && (columns - 1) * rows >= n)) rows = columns = 0;
    }
    const int code = rows * 1000 + columns;
    repaint = code != imageLayout;
    imageLayout = code;
    // The single-image layout is not remembered, so rememberedLayout still holds the last other
    // one after a switch to one image.
    if (code != 1001) rememberedLayout = code;
    return repaint;
}

bool Series::SetImageLayout(int code) { return SetImageLayout(code, 0); }

// Tries each column count up to perPane / 2 + 1 with just enough rows, and keeps the one that
// allows the largest image scale. For 4 images of 100 x 100 in a 630 x 630 pane the scales are
// 1.45 for 1 column, 3.0 for 2 and 1.97 for 3, so 2 by 2 wins. A tie keeps the fewer columns.
double Series::BestGrid(const Rect& pane, int w, int h, int perPane, int& columns, int& rows) {
    double best = -1.0;
    columns = rows = 1;
    w = std::max(w, 1);
    h = std::max(h, 1);
    for (int c = 1; c <= perPane / 2 + 1; ++c) {
        const int r = (perPane + c - 1) / c;
        const double s = std::min(static_cast<double>(pane.Height() - (r + 1) * kAutoGap) / (r * h),
                                  static_cast<double>(pane.Width() - (c + 1) * kAutoGap) / (c * w));
        if (s > best) best = s, columns = c, rows = r;
    }
    return best;
}

// Moves the shown range by delta, but keeps the current image inside it. With 10 images, a page of
// 4 and firstShown 4, a delta of 4 is held to 6..9; if the current image is 2, the range becomes
// 2..5. Returns false and leaves the range alone for an automatic layout, no panes or no valid
// current image.
bool Series::UpdateVisibleRange(int delta) {
    const int n = static_cast<int>(Count());
    if (imageLayout <= 1000 || n == 0 || currentImage < 0 || currentImage >= n || panes.Count() == 0) return false;
    const int page = static_cast<int>(panes.Count()) * (imageLayout / 1000) * (imageLayout % 1000);
    int first = std::max(std::min(firstShown + delta, n - page), 0);
    if (currentImage < first) first = currentImage;
    int last = std::min(first + page - 1, n - 1);
    if (currentImage > last) {
        last = currentImage;
        first = std::max(0, currentImage - page + 1);
    }
    if (first != firstShown || last != lastShown) repaint = true;
    firstShown = first;
    lastShown = last;
    return true;
}

// An empty first pane counts as no pane at all: the series then takes the monitor areas, one pane
// each.
bool Series::EnsurePane() {
    if (panes.Count() == 0) panes.Add(Rect{});
    if (panes.First()->element.IsEmpty()) {
        panes.RemoveAll();
        for (const Rect& area : GetMonitorAreas()) panes.Add(area);
        repaint = true;
    }
    return panes.Count() > 0;
}

int Series::SetPane(const Rect& rect) {
    panes.RemoveAll();
    panes.Add(rect);
    repaint = true;
    LayoutImages();
    return Count() > 0 ? 0 : -1;
}

// Takes areas from..to as panes, but no more than there are images, and returns the last index
// used. With 6 areas, 3 images, from 2 and to 5, it takes 2, 3 and 4 and returns 4. A to below
// from or past the end means up to the last area.
int Series::AssignPanes(const std::vector<Rect>& areas, int from, int to) {
    if (Count() == 0) return from;
    if (areas.empty()) return -1;
    const int last = static_cast<int>(areas.size()) - 1;
    from = std::clamp(from, 0, last);
    if (to < from || to > last) to = last;
    to = std::min(to, from + static_cast<int>(Count()) - 1);
    panes.RemoveAll();
    for (int i = from; i <= to; ++i) panes.Add(areas[static_cast<std::size_t>(i)]);
    repaint = true;
    LayoutImages();
    return to;
}

void Series::GetPanesBounds(Rect& out) {
    EnsurePane();
    bool any = false;
    for (Array<Rect>::Node* p = panes.First(); p; p = p->next) {
        const Rect& r = p->element;
        if (r.right < 0 || r.bottom < 0) continue;
        if (!any) out = r;
        else out = Rect{std::min(out.left, r.left), std::min(out.top, r.top), std::max(out.right, r.right),
                        std::max(out.bottom, r.bottom)};
        any = true;
    }
    if (!any) out = Rect{0, 0, 100, 100};
}

bool Series::ContainsPoint(PointI point) {
    if (point.x < 0 || point.y < 0 || panes.Count() == 0) return false;
    if (point.y < panes.First()->element.top || point.y > panes.Last()->element.bottom) return false;
    for (Array<Rect>::Node* p = panes.First(); p; p = p->next)
        if (p->element.Contains(point)) return true;
    return false;
}

// Uses repaint as the dirty flag: while it is false the last layout stands and nothing is
// computed. The cell size comes from the current image and the first pane, and the other panes
// reuse it.
bool Series::LayoutImages() {
    if (!EnsurePane()) return false;
    if (!repaint) return true;
    if (Count() == 0) return false;
    if (panes.Count() >= Count()) imageLayout = 1001;
    Image* current = SetCurrentImage(currentImage, false);
    if (!current) return false;
    const int w = std::max(current->columns, 1), h = std::max(current->rows, 1);
    repaint = false;
    const Rect first = panes.First()->element;
    const int W = first.Width(), H = first.Height();
    double scale = 0;
    int columns = 1, rows = 1;
    if (imageLayout <= 1000) {
        const int paneCount = static_cast<int>(panes.Count());
        const int perPane = std::max(1, (static_cast<int>(Count()) + paneCount - 1) / paneCount);
        scale = BestGrid(first, w, h, perPane, columns, rows);
        SetImageLayout(columns, rows);
        // A grid the series cannot fill is still laid out as computed.
        firstShown = 0;
        if (imageLayout <= 1000) imageLayout = rows * 1000 + columns;
        repaint = false;
    } else {
        rows = imageLayout / 1000;
        columns = imageLayout % 1000;
        // For 2 rows of 3 images of 512 x 512 in a 1000 x 800 pane, the width allows 968 / 1536 =
        // 0.63 and the height 776 / 1024 = 0.76. The smaller is taken, which gives cells of 322
        // and, below, gaps of 8 across and 52 down.
        scale = std::min(static_cast<double>(W - (columns + 1) * kGridGap) / (columns * w),
                         static_cast<double>(H - (rows + 1) * kGridGap) / (rows * h));
    }
    rows = std::max(imageLayout / 1000, 1);
    columns = std::max(imageLayout % 1000, 1);
    UpdateVisibleRange(0);
    // SetImageLayout and UpdateVisibleRange may have raised repaint again; left true, it would
    // make the next call lay everything out once more.
    repaint = false;
    int cw = static_cast<int>(scale * w), ch = static_cast<int>(scale * h);
    // A pane smaller than its gaps gives a scale of zero or less, so a cell is kept at 4 pixels or
    // more.
    if (cw <= 3) cw = 4;
    if (ch <= 3) ch = 4;
    const int gx = std::max((W - columns * cw) / (columns + 1), 1);
    const int gy = std::max((H - rows * ch) / (rows + 1), 1);
    const int page = columns * rows;
    int i = 0;
    for (Node* n = First(); n; n = n->next, ++i) {
        RectMap& map = n->element.map;
        if (i < firstShown || i > lastShown) {
            // Images outside the range are parked wholly at negative coordinates, which GetRegion
            // tests for.
            map.FitInto(-cw - 10, -ch - 10, -10, -10);
            continue;
        }
        const int k = i - firstShown;
        // Images fill one pane row by row before the next pane starts. With a page of 6 and
        // firstShown 4, image 11 has k = 7, so it goes to pane 1, position 1: first row, second
        // column.
        const int p = k / page;
        const int j = k - p * page;
        const Array<Rect>::Node* pane = panes.Get(static_cast<std::uint32_t>(std::min(p, panes.LastIndex())));
        const int x = pane->element.left + gx + (j % columns) * (gx + cw);
        const int y = pane->element.top + gy + (j / columns) * (ch + gy);
        map.FitInto(x, y, x + cw, y + ch);
    }
    return true;
}

Image* Series::Draw(QPainter& painter, bool decorate, int /*a*/, int /*b*/) {
    Image* current = SetCurrentImage(currentImage, false);
    if (!current || !LayoutImages()) return nullptr;
    const bool printing = IsPrinterDevice(painter);
    if (printing) {
        // Printer units per screen pixel, for the image drawing's page rectangles.
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QSize size = screen ? screen->size() : QSize(1280, 1024);
        const QPaintDevice* page = painter.device();
        // The smaller ratio lets the whole screen area fit on the page: 4960 x 7016 units against
        // 1280 x 1024 gives 3.875, not 6.85. It has to be set before the images are drawn.
        PrinterScale() = std::min(std::abs(double(page->width()) / std::max(size.width(), 1)),
                                  std::abs(double(page->height()) / std::max(size.height(), 1)));
    }
    const bool isCurrent = displayState == 2;
    const bool label = decorate && seriesNumber >= 0 && !printing && (referenceFlag || isCurrent);
    painter.save();
    // The view clears the panes; the label is drawn on the background colour.
    painter.setBackground(kBackground);
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setPen(Qt::white);
    for (Array<Rect>::Node* p = panes.First(); p; p = p->next) {
        const Rect& r = p->element;
        if ((r.right < 0 && r.bottom < 0) || r.Width() < 10 || r.Height() < 10) continue;
        if (printing) {
            const Rect page = PrintRect(r);
            DrawBumpEdge(painter, QRect(page.left, page.top, page.Width() - 1, page.Height() - 1));
            continue;
        }
        painter.setPen(Qt::white);
        // Without a label three blanks are still drawn: in opaque mode their background paints
        // over a number left from an earlier drawing.
        const QString text = label ? QString::asprintf("%d", seriesNumber + 1) : QStringLiteral("   ");
        painter.drawText(QPoint(r.left + 3, r.top + 3 + painter.fontMetrics().ascent()), text);
        if (!decorate) continue;
        const QRect outer(r.left, r.top, r.Width() - 1, r.Height() - 1);
        if (IsFullySelected()) {
            painter.setPen(QPen(QColor(255, 255, 0), 2));
            painter.drawRect(outer.adjusted(1, 1, -1, -1));
        } else if (!isCurrent) {
            painter.setPen(kFrameColour);
            painter.drawRect(outer);
            painter.setPen(kBackground);
            painter.drawRect(outer.adjusted(1, 1, -1, -1));
        } else {
            DrawBumpEdge(painter, outer);
        }
    }
    painter.restore();
    // The reference lines of the other series are polygons of the images,
    // drawn with them.
    const bool overlays = decorate || isCurrent;
    int i = 0;
    for (Node* n = First(); n; n = n->next, ++i)
        if (i >= firstShown && i <= lastShown) n->element.Draw(painter, false, overlays);
    return current;
}

bool Series::GetRegion(QRegion& region) {
    LayoutImages();
    bool taken = false;
    for (int i = std::min(lastShown, LastIndex()); i >= std::max(firstShown, 0); --i) {
        const Rect& r = At(static_cast<std::uint32_t>(i))->map.screen;
        if (r.bottom < 0) break;
        if (r.right < 0) continue;
        region += QRect(r.left, r.top, r.Width(), r.Height());
        taken = true;
    }
    return taken;
}

void Series::ReleaseHiddenImages() {
    int i = 0;
    for (Node* n = First(); n; n = n->next, ++i) {
        if (i >= firstShown && i <= lastShown) continue;
        Image& image = n->element;
        const bool had = image.surface != 0;
        image.displayCache.clear();
        image.displayCache.shrink_to_fit();
        image.zoomedBuffer.clear();
        image.zoomedBuffer.shrink_to_fit();
        if (had) image.ReleaseSurface();
    }
}

// Each image's SetZoom is called before changed is tested, so that || cannot skip the remaining
// images once one has changed.
bool Series::SetZoom(double factor) {
    const bool selection = SelectionActive();
    bool changed = false;
    for (Node* n = First(); n; n = n->next)
        if (!selection || n->element.highlighted) changed = n->element.SetZoom(factor) || changed;
    return changed;
}

bool Series::Pan(int dx, int dy) {
    const bool selection = SelectionActive();
    bool moved = false;
    for (Node* n = First(); n; n = n->next) {
        Image& image = n->element;
        if (selection && !image.highlighted) continue;
        Rect& r = image.map.image;
        // The step is cut so that the visible part stays inside the image: in 512 columns, a part
        // from 100 to 400 moved by 200 goes only 112, to 212..512. The part must not be larger
        // than the image, or the bounds given to std::clamp would cross.
        const int x = std::clamp(dx, -r.left, image.columns - r.right);
        const int y = std::clamp(dy, -r.top, image.rows - r.bottom);
        if (x == 0 && y == 0) continue;
        r.left += x, r.right += x, r.top += y, r.bottom += y;
        moved = true;
    }
    return moved;
}

void Series::AlignImageRects() {
    const int n = static_cast<int>(Count());
    if (n == 0 || currentImage < 0) return;
    // Looks for the first usable rectangle from the current image onwards, wrapping round to the
    // start, and gives it to all images. r is a copy, since the loop overwrites its source too.
    for (int k = 0; k < n; ++k) {
        const Image* source = At(static_cast<std::uint32_t>((currentImage + k) % n));
        const Rect r = source->map.image;
        if (r.IsEmpty() || r.left < 0 || r.top < 0) continue;
        for (Node* node = First(); node; node = node->next) node->element.map.image = r;
        return;
    }
}

}  // namespace ws
