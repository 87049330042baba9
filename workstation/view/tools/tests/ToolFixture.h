#pragma once
// A study document over a test view for the tools: one series of images in
// memory (a CT with rescale -1024 / 1, or a CR without real units), each
// shown 1:1 in a 128 x 128 pane at the view's origin, one image a pane.
// The view counts what is asked of it; its keys are set by the tests.

#include "screenshots/Screenshot.h"
#include "ws/doc/DCMDoc.h"
#include "ws/image/Image.h"
#include "ws/tools/ToolBase.h"

#include <QPainter>

#include <functional>
#include <set>
#include <vector>

namespace toolstest {

class TestView : public ws::IToolHost, public ws::IDocumentView {
public:
    ws::PointI ScrollPosition() override { return {}; }
    ws::Rect ClientRect() override { return ws::Rect{0, 0, 400, 300}; }
    void SetCursor(const QCursor&) override {}
    void InvalidateRect(const ws::Rect&, bool) override { ++invalidated; }
    void InvalidateRegion(const QRegion&, bool) override { ++invalidated; }
    void UpdateWindow() override { ++updates; }
    void RepaintOverlay() override { ++overlayRequests; }
    QWidget* Window() override { return nullptr; }
    void SendCommand(int id) override { commands.push_back(id); }
    bool IsKeyDown(int key) override { return held.count(key) > 0; }
    void Refresh(bool) override { ++refreshes; }
    void RefreshImage(ws::Image&) override { ++refreshes; }
    void InvalidateAll(bool) override { ++invalidated; }
    bool IsAttached() override { return true; }
    void UpdateTitle() override {}
    void SetTool(int) override {}
    bool ToolHasOverlay() override { return false; }
    void FinishToolOverlay() override {}
    bool FrameSelected() override { return false; }

    std::set<int> held;
    std::vector<int> commands;
    int invalidated = 0, updates = 0, overlayRequests = 0, refreshes = 0;
};

struct Application {
    Application() { screenshots::EnsureApplication(); }
};

// The pixel value at (column, row) of image k.
using Pixels = std::function<int(int k, int column, int row)>;

class ToolWorld {
public:
    static constexpr int kSide = 128;

    ToolWorld(int images, bool ct, const Pixels& value) {
        ws::Series& series = doc.AddNew()->element;
        for (int k = 0; k < images; ++k) {
            ws::Image& image = series.AddNew()->element;
            image.Allocate(kSide, kSide, 12);
            for (int r = 0; r < kSide; ++r)
                for (int c = 0; c < kSide; ++c) image.SetPixel(r, c, value(k, c, r));
            if (ct) {
                image.slope = 1.0;
                image.intercept = -1024.0;
            }
            image.map.image = ws::Rect{0, 0, kSide, kSide};
            image.map.screen = ws::Rect{0, 0, kSide, kSide};
            image.SetDisplayRange(100, 200);
            image.plane.spacingX = image.plane.spacingY = 0.5;
        }
        series.imageLayout = 1001;
        series.currentImage = 0;
        series.firstShown = series.lastShown = 0;
        series.panes.AddNew()->element = ws::Rect{0, 0, kSide, kSide};
        doc.SetCurrentSeries(0);
        doc.SetFirstView(&view);
    }
    ~ToolWorld() { doc.SetFirstView(nullptr); }

    ws::Series& TheSeries() { return doc.First()->element; }
    ws::Image& Current() { return *TheSeries().CurrentImage(); }

    // The current image as the view shows it, with the tool's overlay over
    // it (scaled up for the eye).
    QImage Picture(ws::ToolBase& tool) {
        QImage picture(kSide, kSide, QImage::Format_RGB32);
        picture.fill(Qt::black);
        QPainter painter(&picture);
        ws::Series::DrawImageInRect(painter, Current(), Current().map.screen);
        tool.PaintOverlay(painter);
        painter.end();
        return picture.scaled(2 * kSide, 2 * kSide);
    }

    Application application;
    TestView view;
    ws::CDCMDoc doc;
};

}  // namespace toolstest
