/*
 * Carries out navigation, selection, zoom and pan on a study and then repaints as little as the
 * change allows. An operation first lets the study change its current series, image or layout,
 * then compares the new state with what it noted before, and invalidates single images, panes or
 * the whole view. Views and the host are optional. All documents share the host pointer, the list
 * of open documents and the image last written to the control bars, which spares the bars needless
 * updates.
 */
#include "ws/doc/DCMDoc.h"

#include "ws/study/Study.h"

#include <algorithm>
#include <cstdio>

namespace ws {
namespace {

IDocumentHost* g_host = nullptr;
// The open documents in the order they were made (the template's order).
std::vector<CDCMDoc*>& OpenDocuments() {
    // Built on first use, so the list exists before the first document registers itself, whatever
    // the order of static initialisation.
    static std::vector<CDCMDoc*> documents;
    return documents;
}
// The image last written to the control bars; only compared, never used.
const Image* g_shownImage = nullptr;

// Turns view coordinates into client coordinates: with a scroll position of 200, a pane at 500 is
// invalidated at 300. The selection methods add the scroll position to go the other way.
Rect Offset(const Rect& r, PointI by) { return Rect{r.left - by.x, r.top - by.y, r.right - by.x, r.bottom - by.y}; }

// The right and bottom edges are excluded, so a point on the border of two adjoining rectangles
// hits only one of them.
bool Contains(const Rect& r, PointI p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// The shown image of the series under the point (view coordinates plus the
// scroll position), made current; null when none is hit.
Image* PickImage(Series& series, PointI point) {
    if (series.Count() == 0) return nullptr;
    const int first = std::max(series.firstShown, 0);
    // The shown range may reach past the images: with 20 images, a range of 4 to 30 is searched
    // from 4 to 19. A negative lastShown leaves the loop empty, and the current image is tried
    // instead.
    const int last = std::min(series.lastShown, static_cast<int>(series.Count()) - 1);
    for (int i = first; i <= last; ++i) {
        Image* image = series.At(static_cast<std::uint32_t>(i));
        if (image && Contains(image->map.screen, point)) return series.SetCurrentImage(i, false);
    }
    // One image at a time, or a layout that keeps no range: the current one.
    Image* current = series.CurrentImage();
    return current && Contains(current->map.screen, point) ? current : nullptr;
}

}  // namespace

void SetDocumentHost(IDocumentHost* host) { g_host = host; }
IDocumentHost* DocumentHost() { return g_host; }

CDCMDoc::CDCMDoc() { OpenDocuments().push_back(this); }

CDCMDoc::~CDCMDoc() {
    auto& documents = OpenDocuments();
    documents.erase(std::remove(documents.begin(), documents.end(), this), documents.end());
    // A later image could be allocated at the same address and would then be taken for the one
    // already shown. The Study base is still intact here, so its current image can be asked for.
    if (GetCurrentImage() == g_shownImage) g_shownImage = nullptr;
}

int CDCMDoc::NewRecordCount() const { return static_cast<int>(pendingRecords.Count()); }

void CDCMDoc::SetStatusText(const char* text) {
    if (text) statusText = text;
    if (g_host) g_host->SetStatusText(statusText);
}

// --- repaint helpers ---

void CDCMDoc::RefreshView(bool erase) {
    if (view_) view_->Refresh(erase);
}

void CDCMDoc::RefreshImage(Image* image) {
    if (view_ && image) view_->RefreshImage(*image);
}

// Only marks the panes and leaves the painting to the caller, so that two series can be
// invalidated and then painted in one UpdateWindow.
void CDCMDoc::InvalidatePanes(Series& series, bool erase) {
    if (!view_) return;
    const PointI scroll = view_->ScrollPosition();
    for (auto* n = series.panes.First(); n; n = n->next) view_->InvalidateRect(Offset(n->element, scroll), erase);
}

void CDCMDoc::InvalidateSeries(Series* series, bool erase) {
    if (!view_ || !view_->IsAttached()) return;
    if (series) InvalidatePanes(*series, erase);
    else view_->InvalidateAll(erase);
    view_->UpdateWindow();
}

void CDCMDoc::InvalidateViewRect(const Rect& rect, bool erase) {
    if (!view_ || (rect.right < 0 && rect.bottom < 0)) return;
    view_->InvalidateRect(rect, erase);
    view_->UpdateWindow();
}

void CDCMDoc::RedrawToolOverlay() {
    if (view_ && view_->ToolHasOverlay()) view_->FinishToolOverlay();
}

void CDCMDoc::FullRepaint() {
    if (!view_ || !view_->IsAttached()) return;
    view_->InvalidateAll(false);
    // The panes are painted before the tool overlay is redrawn, because painting them afterwards
    // would cover it.
    view_->UpdateWindow();
    UpdateControlBars(false);
    RedrawToolOverlay();
}

void CDCMDoc::ForgetShownImage() { g_shownImage = nullptr; }

void CDCMDoc::UpdateControlBars(bool force) {
    if (!g_host) return;
    Series* series = CurrentSeries();
    Image* image = series ? series->SetCurrentImage(series->currentImage, false) : nullptr;
    if (!image) return;
    // Forgetting the image makes the comparison below fail, so the fields are written even for the
    // same image. Both positions are sent counted from 1.
    if (force) g_shownImage = nullptr;
    if (image == g_shownImage) return;
    g_shownImage = image;
    const std::string text = image->cornerTexts[0];
    g_host->UpdateControls(currentSeries + 1, static_cast<int>(Count()), 2, &image->record, text);
    g_host->UpdateControls(series->currentImage + 1, static_cast<int>(series->Count()), 0, &image->record, text);
}

// --- navigation ---

bool CDCMDoc::GoTo(int mode, int value, int* count) {
    if (mode == 0) return GoToImage(value, count) != nullptr;
    if (mode == 2) return GoToSeries(value, count) != nullptr;
    return false;
}

Image* CDCMDoc::GoToImage(int value, int* count) {
    if (!view_) return nullptr;
    Series* old = CurrentSeries();
    if (!old) return nullptr;
    const int target = CountImages(currentSeries) + value;
    // A target out of range moves nothing: the current image is returned and count is not written.
    if (target < 0 || target >= CountImages(-1)) return old->SetCurrentImage(old->currentImage, false);
    // The page and the image must be noted before SetCurrentSeries moves the position, since the
    // choice of repaint below compares against them.
    const int oldPage = GetPagePosition();
    Image* oldImage = old->SetCurrentImage(old->currentImage, false);
    int seriesIndex = 0;
    const int within = LocateImage(target, seriesIndex);
    Series* series = SetCurrentSeries(seriesIndex);
    if (!series) return oldImage;
    Image* image = series->SetCurrentImage(within, false);
    if (count) *count = static_cast<int>(series->Count());
    if (!image || image == oldImage) return image;
    // Goes from the widest repaint to the narrowest: a changed layout needs the whole view erased,
    // SyncSeries has already repainted everything when it returns true, a change of series or page
    // needs panes, and otherwise two images are enough.
    if (UpdateLayout(true)) {
        RefreshView(true);
    } else if (!SyncSeries(true)) {
        if (series != old) {
            InvalidateSeries(old, false);
            InvalidateSeries(series, false);
        } else if (GetPagePosition() != oldPage) {
            InvalidateSeries(series, false);
        } else {
            // An old image shown inside the new one needs no repaint of its own, as the new
            // image's repaint covers it.
            if (!(oldImage && oldImage->IsShownInside(image))) RefreshImage(oldImage);
            RefreshImage(image);
        }
    }
    UpdateControlBars(false);
    RedrawToolOverlay();
    return image;
}

Series* CDCMDoc::GoToSeries(int value, int* count) {
    if (!view_) return nullptr;
    Series* old = CurrentSeries();
    Series* series = SetCurrentSeries(value);
    if (count) *count = static_cast<int>(Count());
    if (series && series != old) {
        if (UpdateLayout(true)) {
            RefreshView(true);
        } else {
            if (old) InvalidatePanes(*old, studyLayout == kOneSeriesLayout);
            InvalidatePanes(*series, false);
            view_->UpdateWindow();
        }
    }
    RedrawToolOverlay();
    return series;
}

int CDCMDoc::StepImages(int step, bool bySeries) {
    // Read before the step, so the repaint below follows the mode in which the step began.
    const bool perCell = seriesPerCell;
    const int move = Study::StepImages(step, bySeries);
    if (move == 0) return 0;
    Series* series = CurrentSeries();
    if (series && g_host) {
        char text[96];
        std::snprintf(text, sizeof text, kImageInSeriesStatus, series->currentImage + 1,
                      static_cast<int>(series->Count()));
        // Sent straight to the host, so statusText keeps the last text given to SetStatusText.
        // Index 4 of 20 images reads "Image 5/20 in the series".
        g_host->SetStatusText(text);
    }
    // SyncSeries is called without redraw because RefreshView follows and would otherwise paint
    // the view twice.
    if (!perCell || bySeries) RefreshView(true);
    else if (SyncSeries(false) || HasSelectedImages()) RefreshView(false);
    else InvalidateSeries(series, false);
    UpdateControlBars(false);
    return move;
}

Series* CDCMDoc::SelectSeriesAt(PointI clientPoint) {
    const PointI scroll = view_ ? view_->ScrollPosition() : PointI{};
    const PointI point{clientPoint.x + scroll.x, clientPoint.y + scroll.y};
    Series* old = CurrentSeries();
    Series* hit = Study::SelectSeriesAt(point);
    // A miss returns the series that was current, so a non-null result does not prove that the
    // point hit one.
    if (!hit) return old;
    if (hit != old) {
        if (old) InvalidatePanes(*old, false);
        InvalidatePanes(*hit, false);
        if (view_ && view_->IsAttached()) view_->UpdateWindow();
    }
    return hit;
}

Image* CDCMDoc::SelectImageAt(PointI clientPoint, bool forceRedraw) {
    Series* series = SelectSeriesAt(clientPoint);
    if (!series) return nullptr;
    // Taken after the series was selected, so it is the current image of the series that was hit,
    // not of the one left behind. PickImage may replace it next.
    Image* old = series->CurrentImage();
    const PointI scroll = view_ ? view_->ScrollPosition() : PointI{};
    Image* image = PickImage(*series, {clientPoint.x + scroll.x, clientPoint.y + scroll.y});
    if (!image) return old;
    UpdateControlBars(false);
    bool unchanged = image == old;
    if (!unchanged) {
        // A true result means FullRepaint has run, so no single image needs refreshing.
        if (SyncSeries(true)) return image;
        unchanged = old && old->IsShownInside(image);
    }
    if (!forceRedraw && unchanged) return image;
    if (!unchanged && old != image) RefreshImage(old);
    RefreshImage(image);
    return image;
}

// A result of 1 repaints only the current series, while 2 or more repaints the whole view.
void CDCMDoc::RepaintAfterZoom(int changed, bool redraw) {
    if (!redraw || changed == 0) return;
    if (changed >= 2) FullRepaint();
    else InvalidateSeries(CurrentSeries(), false);
}

bool CDCMDoc::ZoomSeries(double factor, bool redraw) {
    const int changed = Study::ZoomSeries(factor);
    RepaintAfterZoom(changed, redraw);
    return changed > 0;
}

bool CDCMDoc::PanSeries(int dx, int dy, bool redraw) {
    const int changed = Study::PanSeries(dx, dy);
    RepaintAfterZoom(changed, redraw);
    return changed > 0;
}

void CDCMDoc::ShowOverlays(bool shown) {
    SetOverlayShown(shown);
    FullRepaint();
}

void CDCMDoc::ClearCurves() {
    for (auto* s = First(); s; s = s->next)
        for (auto* i = s->element.First(); i; i = i->next) i->element.curves.Clear();
    FullRepaint();
}

// A true result tells the caller that the reference lines were rebuilt and, with redraw set, that
// the view is already painted.
bool CDCMDoc::SyncSeries(bool redraw) {
    Series* series = CurrentSeries();
    if (!synchronised || !series || !series->referenceFlag) return false;
    SyncSeriesPositions(true);
    if (redraw) FullRepaint();
    return true;
}

// --- all open documents ---

int CDCMDoc::GetOpenDocuments(std::vector<CDCMDoc*>* documents) {
    // The caller gets a copy that does not follow later openings or closings; its pointers last
    // only as long as their documents.
    if (documents) *documents = OpenDocuments();
    return static_cast<int>(OpenDocuments().size());
}

CDCMDoc* CDCMDoc::GetActive() { return g_host ? g_host->ActiveDocument() : nullptr; }

}  // namespace ws
