// How the study places its series and images in the panes: one series, a
// series per cell, an image per cell; scrolling, the pane scale, the grids,
// the menu boxes and the reference inset.

#include "ws/series/MonitorAreas.h"
#include "ws/study/Study.h"

#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace ws {

namespace {

const Rect kHidden = kHiddenCell;
constexpr int kMenuBox = 12;

// Division rounded up: 7 items over 2 panes need 4 places each. A divisor of zero or less gives 0.
int Ceil(int a, int b) { return b > 0 ? (a + b - 1) / b : 0; }

}  // namespace

// An empty list first gets one empty rectangle, so front() is valid and the next test fetches the
// monitor areas. Panes set earlier, for instance by SetPaneScale, are kept.
void Study::EnsurePanes() {
    if (panes.empty()) panes.push_back(Rect{});
    if (panes.front().IsEmpty()) {
        panes = GetMonitorAreas();
        layoutDirty = true;
    }
}

// Places the series only when layoutDirty is set; otherwise the last placement stands and the call
// is cheap. The result tells whether there is a placement to draw from.
bool Study::Layout() {
    EnsurePanes();
    if (panes.empty()) return false;
    if (!layoutDirty) return true;
    // Returning before the flag is cleared keeps the layout due, so it is done once series have
    // arrived.
    if (Count() == 0) return false;
    layoutDirty = false;
    if (studyLayout == kOneSeriesLayout) {
        // Every series gets all the panes, not just the current one, so changing the current
        // series in this layout needs no new placement.
        for (Node* n = First(); n; n = n->next) n->element.AssignPanes(panes, 0, -1);
        menuBoxes.clear();
        return true;
    }
    Frame& grid = seriesPerCell ? seriesGrid : imageGrid;
    // The image grid is reset from its own size, packed with the columns in the high 16 bits and
    // the rows in the low 16: 2 columns by 3 rows is 0x20003.
    if (seriesPerCell) grid.LimitDepth(3);
    else grid.Reset(static_cast<std::uint32_t>(grid.Columns()) << 16 | static_cast<std::uint32_t>(grid.Rows()));
    cells.clear();
    grid.LayoutAreas(cells, panes);
    const int C = static_cast<int>(cells.size());
    const int current = std::max(currentSeries, 0);
    if (seriesPerCell) {
        menuBoxes.resize(Count());
        // Scrolls just far enough to keep the current series in view. With 4 cells, current series
        // 6 and first visible 1, the result is max(3, 1) = 3, so series 3 to 6 are shown. The
        // value may be negative, which leaves the leading cells empty.
        firstVisibleSeries = std::max(current - C + 1, std::min(firstVisibleSeries, current));
        int i = 0;
        for (Node* n = First(); n; n = n->next, ++i) {
            const int k = i - firstVisibleSeries;
            if (k >= 0 && k < C) {
                const Rect& cell = cells[static_cast<std::size_t>(k)];
                n->element.SetPane(cell);
                // A box 12 pixels square, 4 pixels in from the top right corner: a cell with right
                // 500 and top 0 gives 484, 4, 496, 16.
                menuBoxes[static_cast<std::size_t>(i)] = Rect{cell.right - 16, cell.top + 4, cell.right - 4, cell.top + 16};
            } else {
                n->element.SetPane(kHidden);
                menuBoxes[static_cast<std::size_t>(i)] = kHidden;
            }
        }
        return true;
    }
    menuBoxes.clear();
    const int g = GetCurrentImageNumber();
    // The same scrolling rule as for series, applied to the running image number across the whole
    // study.
    firstVisibleImage = std::max(g - C + 1, std::min(firstVisibleImage, g));
    // The next free cell. A first visible image of -2 leaves cells 0 and 1 empty and starts
    // filling at cell 2.
    int s = firstVisibleImage < 0 ? -firstVisibleImage : 0;
    int before = 0;
    for (Node* n = First(); n; n = n->next) {
        Series& series = n->element;
        const int count = static_cast<int>(series.Count());
        // The first visible image counted from the start of this series. With first visible image
        // 4 and series of 3 and 5 images, the first series gets 4, which is past its end, so it is
        // hidden; the second gets 1 and starts at its image 1. Later series get negative values,
        // raised to 0 below.
        int h = firstVisibleImage - before;
        before += count;
        if (h < count && s < C) {
            h = std::max(h, 0);
            series.SetImageLayout(kOneSeriesLayout);
            // The last cell this series can fill, limited by its remaining images and by the grid.
            // With 6 cells, 5 images, h = 1 and s = 0 it is min(6, 4) - 1 = 3.
            const int last = std::min(C, count - h + s) - 1;
            const int e = series.AssignPanes(cells, s, last);
            // The next series continues in the cell after the last one assigned, so series follow
            // each other without a gap.
            s = e + 1;
            const int step = h - series.firstShown;
            if (step != 0) {
                series.firstShown = h;
                series.SetCurrentImage(step, true);
            }
            series.repaint = true;
            series.LayoutImages();
        } else {
            series.SetPane(kHidden);
        }
    }
    return true;
}

int Study::UpdateLayout(bool force) {
    if (force) layoutDirty = true;
    if (!layoutDirty) return 0;
    // Taken before Layout, which may scroll. The result is positive when the view moved towards
    // the start: from 5 to 3 gives 2.
    const int before = seriesPerCell ? firstVisibleSeries : firstVisibleImage;
    Layout();
    return before - (seriesPerCell ? firstVisibleSeries : firstVisibleImage);
}

Image* Study::Draw(QPainter& painter, int a, int b) {
    Series* current = CurrentSeries();
    if (!current) return nullptr;
    // Runs ahead of the layout because it also expands the current series if that was collapsed.
    UnloadIdleSeries(nullptr);
    if (!Layout()) return nullptr;
    DrawSeriesMenuBoxes(painter);
    if (studyLayout == kOneSeriesLayout) {
        Image* shown = current->Draw(painter, false, a, b);
        Rect inset;
        if (Image* reference = FindReferenceImage(inset)) {
            // The localiser inset: the whole image in the small rectangle,
            // its own map left as it was.
            const RectMap saved = reference->map;
            reference->map.image = Rect{0, 0, reference->columns, reference->rows};
            Series::DrawImageInRect(painter, *reference, inset);
            painter.save();
            painter.setPen(QColor(60, 150, 60));
            painter.drawRect(QRect(inset.left, inset.top, inset.Width(), inset.Height()));
            painter.restore();
            reference->map = saved;
        }
        return shown;
    }
    for (Node* n = First(); n; n = n->next) n->element.Draw(painter, seriesPerCell, a, b);
    Image* result = current->CurrentImage();
    // Released in a second pass, after every series has been drawn and the result has been
    // fetched.
    for (Node* n = First(); n; n = n->next) n->element.ReleaseHiddenImages();
    return result;
}

// Moves by images or by whole series and returns the distance really moved, which is 0 at either
// end. With a series per cell the images move inside their series; with an image per cell the
// whole study is one running sequence.
int Study::StepImages(int step, bool bySeries) {
    if (step == 0 || Count() == 0) return 0;
    Series* current = CurrentSeries();
    if (!current) return 0;
    if (seriesPerCell) {
        if (bySeries) {
            const int target = std::clamp(currentSeries + step, 0, LastIndex());
            const int difference = target - currentSeries;
            if (difference == 0) return 0;
            // Shifting the window by the same amount lets the current series stay in its cell
            // where possible; Layout then limits the value.
            firstVisibleSeries += difference;
            SetCurrentSeries(target);
            UpdateLayout(true);
            return difference;
        }
        const int change = current->StepImage(step);
        // Other series with selected images step along, but only the change of the current series
        // is reported.
        for (Node* n = First(); n; n = n->next)
            if (&n->element != current && n->element.HasSelectedImages()) n->element.StepImage(step);
        return change;
    }
    const int d = GetCurrentImageNumber();
    const int total = CountImages(-1);
    if (bySeries) {
        const int t = currentSeries + step;
        // A step by series goes to the first image of the target series, or to the very first or
        // last image when it overshoots. With series of 3, 5 and 4 images, standing at image 1 and
        // stepping by 1 gives CountImages(1) = 3, so step becomes 2.
        const int image = t < 0 ? 0 : t > LastIndex() ? total - 1 : CountImages(t);
        step = image - d;
    }
    // The inner max keeps the upper limit from falling below the lower one when the study holds no
    // images.
    const int e = std::clamp(d + step, 0, std::max(total - 1, 0));
    if (e == d) return 0;
    int s = 0;
    const int j = LocateImage(e, s);
    Series* target = SetCurrentSeries(s);
    firstVisibleImage += e - d;
    // Set before the layout, because Layout scrolls to the current image number, which is computed
    // from this index.
    target->SetCurrentImage(j, false);
    UpdateLayout(true);
    // Set again because Layout itself calls SetCurrentImage when the first shown image of a series
    // changes.
    target->SetCurrentImage(j, false);
    return e - d;
}

void Study::SetPaneScale(double scale) {
    // Written as a negated range test so that a NaN is rejected too.
    if (!(scale >= 0.1 && scale <= 10)) return;
    paneScale = scale;
    // Starting from the monitor areas each time keeps repeated calls from scaling an already
    // scaled pane.
    panes = GetMonitorAreas();
    for (Rect& pane : panes) {
        pane.bottom -= std::min(pane.Width() / 4, 10);
        pane.right -= std::min(pane.Height() / 4, 10);
        if (scale != 1.0) {
            const int width = pane.Width(), height = pane.Height();
            // Neither side falls below 64 pixels. A width of 1910 at scale 0.5 becomes 955 and is
            // moved in by 477. Above scale 1 the offset is 0, so the pane keeps its left and top
            // and grows past the right and bottom.
            const int w = std::max(static_cast<int>(width * scale), 64);
            const int h = std::max(static_cast<int>(height * scale), 64);
            const int left = pane.left + std::max((width - w) / 2, 0);
            const int top = pane.top + std::max((height - h) / 2, 0);
            pane = Rect{left, top, left + w, top + h};
        }
    }
    layoutDirty = true;
}

void Study::GetPanesBounds(Rect& out) {
    EnsurePanes();
    out = panes.front();
    for (const Rect& r : panes)
        out = Rect{std::min(out.left, r.left), std::min(out.top, r.top), std::max(out.right, r.right),
                   std::max(out.bottom, r.bottom)};
}

double Study::GetPaneToMonitorRatio() {
    const std::vector<Rect> areas = GetMonitorAreas();
    const int monitor = areas.front().Width();
    return panes.empty() || monitor == 0 ? 1.0 : static_cast<double>(panes.front().Width()) / monitor;
}

bool Study::SetSeriesLayouts(int code) {
    for (Node* n = First(); n; n = n->next) n->element.SetImageLayout(code);
    layoutDirty = true;
    return Count() > 0;
}

int Study::GetCurrentSeriesLayout() {
    Series* series = CurrentSeries();
    return series ? series->imageLayout : 0;
}

int Study::GetPagePosition() {
    Series* series = CurrentSeries();
    // Packs both ends of the visible range into one number: first 4 and last 7 give 4007. An
    // unset, negative index counts as 0.
    return series ? std::max(series->firstShown, 0) * 1000 + std::max(series->lastShown, 0) : 0;
}

// Switches each series to one image and remembers its former layout, or with restore brings the
// remembered layout back, adapted to the present image count.
void Study::SetSingleImageMode(bool restore) {
    for (Node* n = First(); n; n = n->next) {
        Series& series = n->element;
        if (!restore) {
            // A series already at one image keeps its older remembered layout; otherwise a second
            // call would overwrite it.
            if (series.imageLayout != kOneSeriesLayout) series.rememberedLayout = series.imageLayout;
            if (series.imageLayout != kOneSeriesLayout) series.repaint = true;
            series.imageLayout = kOneSeriesLayout;
            continue;
        }
        const int count = static_cast<int>(series.Count());
        const int code = series.rememberedLayout;
        int layout = 0;
        if (count <= 1) {
            layout = kOneSeriesLayout;
        } else if (code > 1000) {
            // The code is rows * 1000 + columns, so 2003 means 2 rows by 3 columns. Neither may
            // exceed the image count.
            const int rows = std::min(code / 1000, count), columns = std::min(code % 1000, count);
            // A grid is too large if it would still hold all images with one column or one row
            // less. For 2 by 3, 4 images fit into 2 * 2 and the layout becomes 0; 5 images fit
            // into neither 2 * 2 nor 3 * 1, so 2003 stays.
            const bool tooLarge = (columns > 1 && rows * (columns - 1) >= count) || (rows > 1 && columns * (rows - 1) >= count);
            layout = tooLarge ? 0 : rows * 1000 + columns;
        }
        if (layout != series.imageLayout) series.repaint = true;
        series.imageLayout = layout;
        if (layout != kOneSeriesLayout) series.rememberedLayout = layout;
    }
}

// Returns true when the study is now in the one-series layout.
bool Study::ToggleStudyLayout() {
    layoutDirty = true;
    if (studyLayout == kOneSeriesLayout) {
        studyLayout = 0;
        SetSingleImageMode(true);
        return false;
    }
    studyLayout = kOneSeriesLayout;
    SetSingleImageMode(false);
    return true;
}

void Study::AutoFrameGrid() {
    EnsurePanes();
    // The grid is repeated on each pane, so it is sized for one pane's share of the series or
    // images, rounded up.
    const int P = std::max(static_cast<int>(panes.size()), 1);
    const int w = panes.front().Width(), h = panes.front().Height();
    if (seriesPerCell) seriesGrid.AutoGrid(Ceil(static_cast<int>(Count()), P), w, h);
    else imageGrid.AutoGrid(Ceil(CountImages(-1), P), w, h);
    layoutDirty = true;
}

bool Study::FrameHoldsAll() {
    if (panes.empty()) return false;
    const int P = static_cast<int>(panes.size());
    if (seriesPerCell) return seriesGrid.Columns() * seriesGrid.Rows() >= Ceil(static_cast<int>(Count()), P);
    return imageGrid.Columns() * imageGrid.Rows() >= Ceil(CountImages(-1), P);
}

bool Study::SplitCurrentCell(int rows, int columns) {
    if (studyLayout == kOneSeriesLayout || !seriesPerCell) return false;
    Image* image = GetCurrentImage();
    if (!image) return false;
    const Rect& r = image->map.screen;
    // The cell is found through the centre of the current image's screen rectangle, so the image
    // must have been placed before.
    Frame* frame = FindFrameAtPoint(panes, seriesGrid, PointI{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    if (!frame) return false;
    if (rows > 1 || columns > 1) {
        frame->SetGrid(rows, columns);
    } else {
        // Asking for 1 by 1 undoes a split: the parent frame is reset to a single column and row.
        // A frame without a parent has nothing to undo.
        Frame* parent = seriesGrid.FindParent(frame);
        if (!parent) return false;
        parent->Reset(1u << 16 | 1u);
    }
    layoutDirty = true;
    return true;
}

bool Study::GetSeriesRegion(QRegion& region) {
    if (layoutDirty) Layout();
    if (studyLayout == kOneSeriesLayout) {
        Series* current = CurrentSeries();
        return current && current->GetRegion(region);
    }
    bool result = false, first = true;
    int i = 0;
    const int start = seriesPerCell ? std::max(firstVisibleSeries, 0) : 0;
    for (Node* n = First(); n; n = n->next, ++i) {
        if (i < start) continue;
        QRegion part;
        const bool taken = n->element.GetRegion(part);
        // The region gathers all series from start on, while the result is that of the first one
        // alone.
        if (first) result = taken, region = part, first = false;
        else region += part;
    }
    return result;
}

void Study::DrawSeriesMenuBoxes(QPainter& painter) {
    if (menuBoxes.empty()) return;
    painter.save();
    painter.setPen(QPen(QColor(60, 150, 60), 1));
    for (const Rect& box : menuBoxes) {
        // A negative right edge marks a hidden box, here and in HitSeriesMenuBox.
        if (box.right < 0) continue;
        painter.drawRect(QRect(box.left, box.top, box.Width(), box.Height()));
        const int x = (box.left + box.right + 1) >> 1, y = (box.top + box.bottom + 1) >> 1;
        painter.drawLine(x, box.top, x, box.bottom);
        painter.drawLine(box.left, y, box.right, y);
    }
    painter.restore();
}

bool Study::HitSeriesMenuBox(PointI point) {
    for (const Rect& box : menuBoxes)
        if (box.right >= 0 && point.x >= box.left && point.x <= box.right && point.y >= box.top && point.y <= box.bottom)
            return true;
    return false;
}

// Looks for an image of another series that shows where the current image lies, and computes the
// inset rectangle for it in the bottom right corner of the current image. rect is meaningful only
// if an image is returned.
Image* Study::FindReferenceImage(Rect& rect) {
    Series* current = CurrentSeries();
    if (!synchronised || !current || !current->referenceFlag || (current->linkedVolume && current->Count() == 1))
        return nullptr;
    Image* q = current->CurrentImage();
    if (!q) return nullptr;
    Image* chosen = nullptr;
    double best = 1.0;
    for (Node* n = First(); n; n = n->next) {
        if (&n->element == current || n->element.Count() == 0) continue;
        // The middle image stands for its series, and only if it carries polygons to show.
        Image* candidate = n->element.At(n->element.Count() / 2);
        if (!candidate || candidate->polygons.Count() == 0) continue;
        // The smaller the value, the closer the two planes are to a right angle. Below 0.01 the
        // search stops; a best value above 0.9 is nearly parallel and is refused.
        const double value = std::fabs(q->plane.NormalDot(candidate->plane));
        if (value < best) best = value, chosen = candidate;
        if (value < 0.01) break;
    }
    if (!chosen || best > 0.9) return nullptr;
    rect = q->map.screen;
    const int W = rect.Width(), H = rect.Height();
    if (W <= 64 || H <= 64) return nullptr;
    const int c = std::max(chosen->columns, 1), r = std::max(chosen->rows, 1);
    const double m = std::min(static_cast<double>(H) / r, static_cast<double>(W) / c);
    // About a fifth of the fitted width, rounded up to a multiple of 8. A 256 by 256 image in a
    // 500 by 500 rectangle is fitted at 500 wide; a fifth is 100, which becomes 104.
    const int w8 = 8 * static_cast<int>(std::ceil(std::trunc(c * m / 5) / 8));
    // The added 0.1 keeps the later truncation to int from losing a pixel: 256 * (104.1 / 256)
    // yields 104, not 103.
    const double s = (w8 + 0.1) / c;
    rect.top = rect.bottom - static_cast<int>(r * s);
    rect.left = rect.right - static_cast<int>(c * s);
    rect.left -= 5, rect.right -= 5, rect.top -= 5, rect.bottom -= 5;
    return chosen;
}

}  // namespace ws
