#pragma once
// The document of one open study. A document is its study: the series, the
// layout and the current series are the document's own data. Beside the
// study it keeps what the view shows around the panes: how many images the
// study is expected to reach (the title's load share), the records that
// arrived while the user worked (the title's count) and the last status
// text. It reaches its first view and the frame through the interfaces of
// DocumentView.h, and repaints no more of the view than a change needs.
// User-interface thread only.

#include "ws/doc/DocumentView.h"
#include "ws/study/Study.h"

#include <string>
#include <vector>

namespace ws {

inline constexpr char kReadyStatus[] = "Ready";
inline constexpr char kImageInSeriesStatus[] = "Image %d/%d in the series";

class CDCMDoc : public Study {
public:
    CDCMDoc();
    ~CDCMDoc() override;

    // Records that arrived for this study and are not loaded yet: they wait
    // in the study's pending list while the study holds incoming records.
    int NewRecordCount() const;

    // Stores a given text (null keeps the last one) and shows it in pane 0
    // of every monitor's status panes.
    void SetStatusText(const char* text);
    const std::string& StatusText() const { return statusText; }

    // --- the first view and the repaint helpers ---
    void SetFirstView(IDocumentView* view) { view_ = view; }
    IDocumentView* GetFirstView() const { return view_; }
    void RefreshView(bool erase);
    void RefreshImage(Image* image);
    // A series' panes (null: the whole client area), then painted at once;
    // nothing while the view is not attached.
    void InvalidateSeries(Series* series, bool erase);
    // Ignored when both right and bottom are negative.
    void InvalidateViewRect(const Rect& rect, bool erase);
    // Invalidate without erasing, paint, the control bars, the tool overlay.
    void FullRepaint();
    // The series and image fields of the control bars, when the current
    // image changed since they were written (force: written anyway).
    void UpdateControlBars(bool force);

    // --- navigation and view operations ---
    // mode 0: the image at value counted through the whole study; mode 2:
    // the series at value. count receives the series' image count or the
    // study's series count. False when no image or series came back.
    bool GoTo(int mode, int value, int* count);
    Image* GoToImage(int value, int* count);
    Series* GoToSeries(int value, int* count);
    int StepImages(int step, bool bySeries);
    Series* SelectSeriesAt(PointI clientPoint);
    Image* SelectImageAt(PointI clientPoint, bool forceRedraw);
    bool ZoomSeries(double factor, bool redraw);
    bool PanSeries(int dx, int dy, bool redraw);
    void ShowOverlays(bool shown);
    void ClearCurves();
    // Rebuilds the reference lines of the current series' current image in
    // the other series; false when the study shows none.
    bool SyncSeries(bool redraw);

    // --- all open documents ---
    // In the order they were made; a given list is emptied first.
    static int GetOpenDocuments(std::vector<CDCMDoc*>* documents = nullptr);
    static CDCMDoc* GetActive();
    // The bars are written again at the next UpdateControlBars.
    static void ForgetShownImage();

    // --- fields ---
    bool opened = true;
    // The image count the study is expected to reach (from the recent
    // studies), -1 for none.
    int expectedImages = -1;
    std::string statusText = kReadyStatus;

private:
    void RepaintAfterZoom(int changed, bool redraw);
    void RedrawToolOverlay();
    void InvalidatePanes(Series& series, bool erase);

    IDocumentView* view_ = nullptr;
};

}  // namespace ws
