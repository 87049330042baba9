// Runs under the offscreen platform with the screens of one fixture
// (tests/screens/*.json); CTest starts one suite per fixture.
#include "FrameTestSupport.h"
#include "FrameSnaps.h"

#include "ws/frame/CMDITabs.h"
#include "ws/frame/MultiControlBar.h"
#include "ws/series/MonitorAreas.h"

#include <QLabel>
#include <QMenuBar>

using namespace ws;

namespace {

// The suite names used below are aliases of this one class. The test macro takes the suite name
// from the alias, which lets a run select the tests that fit its screens.
class Screens : public ws::test::FrameTest {
protected:
    // A failed ASSERT leaves just this helper, so the test body still runs on after a wrong screen
    // count.
    void Expect(int screens) { ASSERT_EQ(QGuiApplication::screens().size(), screens) << "the fixture's screens"; }
    static bool CanMaximise(CMainFrame& frame) { return frame.windowFlags() & Qt::WindowMaximizeButtonHint; }
    // Equal minimum and maximum sizes are how Qt expresses a window that cannot be resized.
    static bool FixedSize(CMainFrame& frame) { return frame.minimumSize() == frame.maximumSize(); }
};

using SingleOnThree = Screens;
using AllOnTwo = Screens;
using BestOnThree = Screens;
using BestOverTwoHeights = Screens;

}  // namespace

TEST_F(SingleOnThree, OneGroupOfPanesAndTheSavedRectangleOrMaximised) {
    Expect(3);
    {
        // Three screens are present, but the single mode must still count one monitor. With
        // nothing saved the start is maximised, and the block destroys this frame before the
        // second case sets a rectangle.
        CMainFrame frame;
        ASSERT_TRUE(frame.OnCreate(kMonitorsSingle));
        EXPECT_EQ(MonitorCount(), 1);
        EXPECT_EQ(frame.StatusBar().PaneCount(), 5);
        EXPECT_EQ(frame.StartupShowCommand(), 3);
        EXPECT_TRUE(ws::test::MenusEnabled(frame));
    }
    SavedRect() = {100, 100, 1300, 900};
    CMainFrame frame;
    ASSERT_TRUE(frame.OnCreate(kMonitorsSingle));
    EXPECT_EQ(frame.StartupShowCommand(), 1);
}

TEST_F(SingleOnThree, AllOverThreeSharesTheStatusBar) {
    Expect(3);
    CMainFrame frame;
    ASSERT_TRUE(frame.OnCreate(kMonitorsAll));
    EXPECT_EQ(MonitorCount(), 3);
    // Three monitors with five panes each.
    EXPECT_EQ(frame.StatusBar().PaneCount(), 15);
    CMultiStatusBar& bar = frame.StatusBar();
    bar.FitToWidth(3840);
    // Each group gives its side panes and eight gaps away first, and the three groups share what
    // is left of 3840. The first pane of a group, at 0, 5 and 10, takes that share, but at least
    // 50.
    const int expected = std::max(50, (3840 - 3 * (bar.SideWidth() + 8 * bar.Gap())) / 3);
    for (int g = 0; g < 3; ++g) EXPECT_EQ(bar.Pane(g * 5)->minimumWidth(), expected);
}

TEST_F(AllOnTwo, TheFrameCoversBothAtTheMaximisedHeightLess26) {
    Expect(2);
    // A valid rectangle is set beforehand to show that spanning discards it.
    SavedRect() = {100, 100, 1300, 900};
    std::unique_ptr<CMainFrame> frame = framesnap::MakeShownFrame(kMonitorsAll);
    // The window system may nudge it inside the screens by the frame's margin.
    EXPECT_EQ(frame->geometry().size(), QSize(3840, 1054));
    EXPECT_LE(frame->geometry().left(), 2);
    EXPECT_EQ(MonitorCount(), 2);
    EXPECT_EQ(frame->StatusBar().PaneCount(), 10);
    EXPECT_FALSE(CanMaximise(*frame));
    EXPECT_TRUE(FixedSize(*frame));
    EXPECT_FALSE(ws::test::MenusEnabled(*frame));
    EXPECT_TRUE(SavedRect().IsEmpty());
    // Every group shows the same texts.
    EXPECT_EQ(frame->StatusBar().PaneText(5 + 3), "ODBCf");
    EXPECT_EQ(frame->StatusBar().PaneText(5 + 2), "   0/1");
    EXPECT_FALSE(screenshots::Save(*frame, "mainframe-all").isEmpty());
    // Closing while spanning remembers no rectangle: the next start is maximised.
    SavedRect() = {100, 100, 1300, 900};
    frame->close();
    EXPECT_TRUE(SavedRect().IsEmpty());
    CMainFrame next;
    ASSERT_TRUE(next.OnCreate(kMonitorsSingle));
    EXPECT_EQ(next.StartupShowCommand(), 3);
}

TEST_F(BestOnThree, TheTwoWidestSpanFromTheSecondsLeftToTheThirdsRight) {
    Expect(3);
    std::unique_ptr<CMainFrame> frame = framesnap::MakeShownFrame(kMonitorsBest);
    EXPECT_EQ(MonitorCount(), 2);
    // The first monitor is 1280 wide, so the span starts there and covers two of 1920. The height
    // is the monitor's 1080 less 26.
    EXPECT_EQ(frame->geometry(), QRect(1280, 0, 3840, 1080 - 26));
    EXPECT_EQ(frame->StatusBar().PaneCount(), 10);
    EXPECT_FALSE(CanMaximise(*frame));
    EXPECT_FALSE(screenshots::Save(*frame, "mainframe-best").isEmpty());
}

TEST_F(BestOverTwoHeights, OnlyTheFirstAndTheFrameStaysResizable) {
    Expect(2);
    CMainFrame frame;
    ASSERT_TRUE(frame.OnCreate(kMonitorsBest));
    // The widths are equal but the heights differ, so the second monitor does not join the first.
    // One monitor is no span, which leaves the frame resizable with its menus enabled.
    EXPECT_EQ(MonitorCount(), 1);
    EXPECT_EQ(frame.geometry(), QRect(0, 0, 1920, 1200 - 26));
    EXPECT_EQ(frame.StatusBar().PaneCount(), 5);
    EXPECT_TRUE(CanMaximise(frame));
    EXPECT_FALSE(FixedSize(frame));
    EXPECT_TRUE(ws::test::MenusEnabled(frame));
}

// Spanning three monitors: a control dialog on each, and the study's view
// areas one per dialog.
TEST_F(SingleOnThree, ThreeControlDialogsGiveAreas960WideAt15And1015And2015) {
    Expect(3);
    CMainFrame frame;
    ASSERT_TRUE(frame.OnCreate(kMonitorsAll));
    MultiControlBar& bars = frame.ControlBars();
    ASSERT_EQ(bars.dialogs.size(), 3u);
    EXPECT_EQ(MultiControlBar::BarCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(bars.dialogs[i]->geometry().left(), 1920 * i) << i;
        // 127 is the menu id without documents; it becomes 283 once a study is open.
        EXPECT_EQ(bars.dialogs[i]->MenuId(), 127) << i;
    }
    auto* view = new QLabel(QStringLiteral("study"));
    auto* child = new CChildFrame;
    child->Create(frame.MdiArea(), view, 3);
    child->showNormal();
    // GetViewAreas measures the active subwindow, so without this call it would return a single
    // default area.
    frame.MdiArea().setActiveSubWindow(child);
    // A width of 3000 divides evenly: (3000 - 3 * 30 - 30) / 3 is 960, and the areas start 1000
    // apart.
    view->setFixedSize(3000, 900);
    child->adjustSize();
    std::vector<QRect> areas;
    ASSERT_EQ(bars.GetViewAreas(areas), 3);
    EXPECT_TRUE(bars.tabsExpanded);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(areas[i].width(), 960) << i;
        EXPECT_EQ(areas[i].left(), 15 + 1000 * i) << i;
        // The dialog height is read after the call, because the call itself opens the tab strips
        // and makes the dialogs taller.
        EXPECT_EQ(areas[i].top(), bars.dialogs[0]->height()) << i;
    }
    // What the study layout is given: the same areas.
    const std::vector<Rect> layout = GetMonitorAreas();
    ASSERT_EQ(layout.size(), 3u);
    EXPECT_EQ(layout[1].left, 1015);
    EXPECT_EQ(layout[1].Width(), 960);

    // The first study opened and the last closed: menus follow, strips collapse.
    bars.OnDocumentCountChanged(true);
    EXPECT_EQ(bars.dialogs[0]->MenuId(), 283);
    bars.OnDocumentCountChanged(false);
    EXPECT_EQ(bars.dialogs[2]->MenuId(), 127);
    EXPECT_FALSE(bars.tabsExpanded);
    EXPECT_EQ(bars.dialogs[0]->tabs->height(), 0);
    EXPECT_FALSE(ws::test::MenusEnabled(frame));
}
