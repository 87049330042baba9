#pragma once
// The study view as its document and its tools see it: the document's
// first view (IDocumentView) and the tools' host (IToolHost), both over the
// one CDCMView. Private to the view.

#include "ws/display/DCMView.h"
#include "ws/doc/DocumentView.h"
#include "ws/tools/ToolBase.h"

namespace ws {

class StudyViewLinks : public IDocumentView, public IToolHost {
public:
    explicit StudyViewLinks(CDCMView& view) : view_(view) {}

    // IDocumentView
    void Refresh(bool erase) override { view_.Refresh(erase); }
    void RefreshImage(Image& image) override { view_.RefreshImage(&image); }
    void InvalidateRect(const Rect& rect, bool erase) override { view_.InvalidateWindowRect(rect, erase); }
    void InvalidateAll(bool erase) override { view_.RefreshSeries(nullptr, erase); }
    void UpdateWindow() override;
    PointI ScrollPosition() override { return view_.ScrollPosition(); }
    bool IsAttached() override { return view_.GetDocument() != nullptr; }
    void UpdateTitle() override { view_.UpdateTitle(); }
    void SetTool(int id) override { view_.SetTool(id); }
    bool ToolHasOverlay() override;
    void FinishToolOverlay() override;
    bool FrameSelected() override;

    // IToolHost
    Rect ClientRect() override;
    void SetCursor(const QCursor& cursor) override;
    void InvalidateRegion(const QRegion& region, bool erase) override;
    void RepaintOverlay() override;
    QWidget* Window() override { return &view_; }
    void SendCommand(int id) override { view_.OnCommand(id); }
    bool IsKeyDown(int key) override;

private:
    CDCMView& view_;
};

}  // namespace ws
