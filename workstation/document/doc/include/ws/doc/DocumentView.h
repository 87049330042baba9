#pragma once
// What the study document asks of the windows above it, each an interface
// declared here, on the document's floor, and implemented above it:
// IDocumentView by the study view (the document's first view), and
// IDocumentHost by the main frame (control bars, status bar, the open
// documents' windows). Nothing here is a widget. GUI thread only.

#include "ws/model/Rect.h"

#include <string>

namespace ws {

class CDCMDoc;
class DICOMRecord;
class Image;

class IDocumentView {
public:
    virtual ~IDocumentView() = default;
    // The whole view repainted (erase: the background first).
    virtual void Refresh(bool erase) = 0;
    virtual void RefreshImage(Image& image) = 0;
    // A rectangle of the view's client area, in client coordinates.
    virtual void InvalidateRect(const Rect& rect, bool erase) = 0;
    virtual void InvalidateAll(bool erase) = 0;
    // Paints what is invalid now.
    virtual void UpdateWindow() = 0;
    virtual PointI ScrollPosition() = 0;
    // The view is bound to its document (it paints the study).
    virtual bool IsAttached() = 0;
    virtual void UpdateTitle() = 0;
    // CDCMView::SetTool; 1 re-selects the tool in use.
    virtual void SetTool(int id) = 0;
    // The current tool holds an overlay (a non-empty work rectangle): its
    // finish step, then the overlay drawn again.
    virtual bool ToolHasOverlay() = 0;
    virtual void FinishToolOverlay() = 0;
    // The child frame is selected for comparison.
    virtual bool FrameSelected() = 0;
};

class IDocumentHost {
public:
    virtual ~IDocumentHost() = default;
    // MultiControlBar::UpdateControls: field 0 the image, 2 the series.
    virtual void UpdateControls(int number, int count, int field, const DICOMRecord* record,
                                const std::string& text) = 0;
    // MultiControlBar::OnDocumentCountChanged.
    virtual void DocumentCountChanged(bool opened) = 0;
    // Pane 0 of every monitor's status pane group.
    virtual void SetStatusText(const std::string& text) = 0;
    // The document of the main window's active child frame, or null.
    virtual CDCMDoc* ActiveDocument() = 0;
    virtual void UpdateMainWindowTitle() = 0;
    virtual void BringToForeground() = 0;
};

// The frame installs itself once (not owned); null: no frame, the
// document's up-calls do nothing.
void SetDocumentHost(IDocumentHost* host);
IDocumentHost* DocumentHost();

}  // namespace ws
