#include "ws/tools/ToolBase.h"

#include "screenshots/Screenshot.h"
#include "ws/doc/DCMDoc.h"
#include "ws/series/MonitorAreas.h"

#include <QImage>
#include <QPainter>
#include <QRegion>

#include <gtest/gtest.h>

#include <vector>

using namespace ws;

namespace {

// The view a tool works in, as far as the tool and its document see it:
// what was asked of it is counted; its "paint" draws the overlay after the
// panes as the study view's paint does.
class TestView : public IToolHost, public IDocumentView {
public:
    // IToolHost
    PointI ScrollPosition() override { return scroll; }
    Rect ClientRect() override { return Rect{0, 0, 1600, 600}; }
    void SetCursor(const QCursor& c) override { cursorShape = c.shape(); }
    void InvalidateRect(const Rect&, bool) override { ++invalidated; }
    void InvalidateRegion(const QRegion&, bool) override { ++invalidated; }
    void UpdateWindow() override {}
    void RepaintOverlay() override { ++repaintRequests; }
    QWidget* Window() override { return nullptr; }
    void SendCommand(int id) override { commands.push_back(id); }
    bool IsKeyDown(int) override { return false; }
    // IDocumentView
    void Refresh(bool) override { ++refreshes; }
    void RefreshImage(Image&) override { ++refreshes; }
    void InvalidateAll(bool) override { ++invalidated; }
    bool IsAttached() override { return true; }
    void UpdateTitle() override {}
    void SetTool(int) override {}
    bool ToolHasOverlay() override { return false; }
    void FinishToolOverlay() override {}
    bool FrameSelected() override { return false; }

    PointI scroll{};
    Qt::CursorShape cursorShape = Qt::ArrowCursor;
    int invalidated = 0, repaintRequests = 0, refreshes = 0;
    std::vector<int> commands;
};

// A tool that holds a shape from its first press on, and counts.
class TestTool : public ToolBase {
public:
    TestTool() { cursor = QCursor(Qt::CrossCursor); }
    void ExecuteCommand(int) override {}
    void OnMouseMove(PointI, std::string& text) override { text = "moved"; }
    bool OnButtonDown(PointI point) override {
        ++presses;
        if (!ToolBase::OnButtonDown(point)) return false;
        shapeState = 1;
        return true;
    }
    void DrawOverlay(QPainter& painter) override {
        ++draws;
        painter.setPen(Qt::yellow);
        painter.drawRect(workRect.left, workRect.top, workRect.Width(), workRect.Height());
    }
    void EraseOverlay() override { ++erases; }
    void PreparePopupMenu(QMenu&) override {}

    int presses = 0, draws = 0, erases = 0;
};

class ToolBaseTest : public ::testing::Test {
protected:
    ToolBaseTest() {
        // Two series of one image each, side by side.
        for (int s = 0; s < 2; ++s) {
            Series& series = doc_.AddNew()->element;
            Image& image = series.AddNew()->element;
            image.Allocate(64, 64, 12);
            image.map.image = Rect{0, 0, 64, 64};
            image.map.screen = Rect{s * 200, 0, s * 200 + 128, 128};
            image.showTexts = true;
            series.currentImage = 0;
            series.firstShown = series.lastShown = 0;
            series.panes.AddNew()->element = image.map.screen;
        }
        doc_.SetCurrentSeries(0);
        doc_.SetFirstView(&view_);
        tool_.AttachDocument(&doc_, &view_);
    }
    ~ToolBaseTest() override { SetMonitorAreaProvider(nullptr); }

    Image& ImageOf(int s) { return doc_.At(static_cast<std::uint32_t>(s))->First()->element; }

    // Before the tool: its cursor needs the application.
    struct Application {
        Application() { screenshots::EnsureApplication(); }
    } application_;
    TestView view_;
    CDCMDoc doc_;
    TestTool tool_;
};

}  // namespace

TEST_F(ToolBaseTest, APressOnAnotherImageWithAShapeHeldErasesReanchorsAndStartsFresh) {
    ASSERT_TRUE(tool_.ToggleActive());
    EXPECT_EQ(view_.cursorShape, Qt::CrossCursor);
    ASSERT_TRUE(tool_.OnButtonDown({20, 20}));
    EXPECT_EQ(tool_.image, &ImageOf(0));
    EXPECT_EQ(tool_.shapeState, 1);
    EXPECT_EQ(tool_.erases, 0);
    const Rect first = tool_.workRect;

    // The second image: the old shape is erased, the work rectangle moves
    // there, and the press is handled again from the start (the override
    // runs twice: the press and its re-dispatch).
    ASSERT_TRUE(tool_.OnButtonDown({220, 30}));
    EXPECT_EQ(tool_.erases, 1);
    EXPECT_EQ(tool_.presses, 3);
    EXPECT_EQ(tool_.image, &ImageOf(1));
    EXPECT_EQ(tool_.series, doc_.CurrentSeries());
    EXPECT_EQ(doc_.currentSeries, 1);
    EXPECT_NE(tool_.workRect, first);
    EXPECT_EQ(tool_.workRect.left, 200 + HandleSize());
    EXPECT_EQ(tool_.pressPoint.x, 220);
    EXPECT_TRUE(tool_.pressed);

    // A press on a document without a view switches the tool off.
    doc_.SetFirstView(nullptr);
    EXPECT_FALSE(tool_.OnButtonDown({220, 30}));
    EXPECT_FALSE(tool_.active);
}

TEST_F(ToolBaseTest, SwitchingOffRestoresOnlyTheTextsTheToolHid) {
    // Shown when the tool came: hidden for the press, shown again at the end.
    ASSERT_TRUE(tool_.ToggleActive());
    ASSERT_TRUE(tool_.OnButtonDown({20, 20}));
    EXPECT_FALSE(doc_.GetOverlayShown());
    EXPECT_FALSE(tool_.ToggleActive());
    EXPECT_TRUE(doc_.GetOverlayShown());

    // Hidden before the tool came: they stay hidden.
    doc_.SetOverlayShown(false);
    ASSERT_TRUE(tool_.ToggleActive());
    ASSERT_TRUE(tool_.OnButtonDown({20, 20}));
    EXPECT_FALSE(tool_.ToggleActive());
    EXPECT_FALSE(doc_.GetOverlayShown());
}

TEST_F(ToolBaseTest, TheOverlayIsDrawnOnceByThePaintWhateverTheMonitorCount) {
    SetMonitorAreaProvider([] { return std::vector<Rect>{{0, 0, 780, 580}, {800, 0, 1580, 580}}; });
    ASSERT_EQ(GetMonitorAreas().size(), 2u);
    ASSERT_TRUE(tool_.ToggleActive());
    ASSERT_TRUE(tool_.OnButtonDown({20, 20}));
    EXPECT_EQ(view_.repaintRequests, 0);  // no shape yet at the press
    tool_.RedrawOverlay(false);
    EXPECT_EQ(view_.repaintRequests, 1);
    QImage target(1600, 600, QImage::Format_RGB32);
    target.fill(Qt::black);
    QPainter painter(&target);
    tool_.PaintOverlay(painter);
    EXPECT_EQ(tool_.draws, 1);
    // Without a shape and not asked for, the next paint draws nothing.
    tool_.shapeState = 0;
    tool_.PaintOverlay(painter);
    EXPECT_EQ(tool_.draws, 1);
    // Off, nothing at all.
    tool_.RedrawOverlay(true);
    tool_.ToggleActive();
    tool_.PaintOverlay(painter);
    EXPECT_EQ(tool_.draws, 1);
}

TEST_F(ToolBaseTest, InAStudyShowingOnlyTheCurrentSeriesAnotherSeriesDrawsNothing) {
    ASSERT_TRUE(tool_.ToggleActive());
    ASSERT_TRUE(tool_.OnButtonDown({20, 20}));
    doc_.studyLayout = kOneSeriesLayout;
    EXPECT_TRUE(tool_.OverlayDue(true));
    doc_.SetCurrentSeries(1);
    EXPECT_FALSE(tool_.OverlayDue(true));
}

TEST_F(ToolBaseTest, ScrollingMovesTheWorkRectangleWithTheImage) {
    ASSERT_TRUE(tool_.ToggleActive());
    ASSERT_TRUE(tool_.OnButtonDown({20, 20}));
    const Rect before = tool_.workRect;
    view_.scroll = PointI{30, 10};
    PointI offset;
    tool_.SetAnchor(offset);
    EXPECT_EQ(offset.x, -30);
    EXPECT_EQ(offset.y, -10);
    EXPECT_EQ(tool_.workRect.left, before.left - 30);
    EXPECT_EQ(tool_.workRect.top, before.top - 10);
    EXPECT_EQ(tool_.scrollPos.x, 30);
}
