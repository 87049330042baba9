// One cine frame on a series of 64 images of 512 x 512 (12 bits): the GUI
// thread's step (the next image current, its panes invalidated) and the
// paint that follows it, the image drawn through its display range into a
// 512 x 512 picture as the study view's paint draws a pane. The goal is at
// least 30 frames a second, so one frame must take under 33 ms.

#include "ws/doc/DCMDoc.h"
#include "ws/image/Image.h"
#include "ws/tools/ToolCine.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

constexpr int kSide = 512;
constexpr int kImages = 64;

// The view: its window update paints the current image at once.
class PaintingView : public ws::IToolHost, public ws::IDocumentView {
public:
    explicit PaintingView(ws::CDCMDoc& doc) : doc_(doc), picture_(kSide, kSide, QImage::Format_RGB32) {}
    ws::PointI ScrollPosition() override { return {}; }
    ws::Rect ClientRect() override { return ws::Rect{0, 0, kSide, kSide}; }
    void SetCursor(const QCursor&) override {}
    void InvalidateRect(const ws::Rect&, bool) override { dirty_ = true; }
    void InvalidateRegion(const QRegion&, bool) override { dirty_ = true; }
    void UpdateWindow() override {
        if (!dirty_) return;
        dirty_ = false;
        QPainter painter(&picture_);
        if (ws::Image* image = doc_.GetCurrentImage()) ws::Series::DrawImageInRect(painter, *image, image->map.screen);
    }
    void RepaintOverlay() override {}
    QWidget* Window() override { return nullptr; }
    void SendCommand(int) override {}
    bool IsKeyDown(int) override { return false; }
    void Refresh(bool) override { dirty_ = true; }
    void RefreshImage(ws::Image&) override { dirty_ = true; }
    void InvalidateAll(bool) override { dirty_ = true; }
    bool IsAttached() override { return true; }
    void UpdateTitle() override {}
    void SetTool(int) override {}
    bool ToolHasOverlay() override { return false; }
    void FinishToolOverlay() override {}
    bool FrameSelected() override { return false; }

private:
    ws::CDCMDoc& doc_;
    QImage picture_;
    bool dirty_ = false;
};

void BM_CineFrame512(benchmark::State& state) {
    ws::CDCMDoc doc;
    ws::Series& series = doc.AddNew()->element;
    for (int k = 0; k < kImages; ++k) {
        ws::Image& image = series.AddNew()->element;
        image.Allocate(kSide, kSide, 12);
        for (int r = 0; r < kSide; ++r)
            for (int c = 0; c < kSide; ++c) image.SetPixel(r, c, (r * 3 + c * 5 + k * 64) % 4096);
        image.map.image = ws::Rect{0, 0, kSide, kSide};
        image.map.screen = ws::Rect{0, 0, kSide, kSide};
        image.SetDisplayRange(0, 4095);
    }
    series.imageLayout = 1001;
    series.currentImage = 0;
    series.panes.AddNew()->element = ws::Rect{0, 0, kSide, kSide};
    doc.SetCurrentSeries(0);
    PaintingView view(doc);
    doc.SetFirstView(&view);
    ws::ToolCine cine;
    cine.AttachDocument(&doc, &view);
    cine.ToggleActive();
    cine.OnButtonDown({kSide / 2, kSide / 2});
    cine.playState = ws::ToolCine::kLoop;
    for (auto _ : state)
        if (!cine.AdvanceFrame()) state.SkipWithError("the step failed");
    cine.playState = ws::ToolCine::kStopped;
    doc.SetFirstView(nullptr);
    state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                             benchmark::Counter::kIsRate);
}

BENCHMARK(BM_CineFrame512)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
