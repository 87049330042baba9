/*
 * Checks a status bar on its own and inside a main frame: a test sets progress, counters or
 * database details and reads the panes back. Panes come in groups of five, so pane g * 5 is the
 * message pane of group g and the one after it holds the progress bar. The static calls of the
 * frame class reach a frame only once MakeMainWindow has run, and calls from another thread wait
 * for the GUI thread's events.
 */
#include "FrameTestSupport.h"

#include <QCoreApplication>

#include <thread>

using namespace ws;
using ws::test::FrameTest;

namespace {

std::unique_ptr<CMainFrame> Frame() {
    auto frame = std::make_unique<CMainFrame>();
    EXPECT_TRUE(frame->OnCreate(kMonitorsSingle));
    frame->MakeMainWindow();
    return frame;
}

}  // namespace

TEST_F(FrameTest, ProgressIsClampedAndItsTextGoesToEveryMessagePane) {
    auto frame = Frame();
    CMultiStatusBar& bar = frame->StatusBar();
    // Three groups, as a frame over three monitors has them.
    CMultiStatusBar wide;
    ASSERT_TRUE(wide.Create(3));
    EXPECT_EQ(wide.PaneCount(), 15);
    // 150 is cut to 100, and the one call writes to all three groups.
    wide.SetProgress(150, "x");
    for (int g = 0; g < 3; ++g) {
        EXPECT_EQ(wide.Progress(g)->value(), 100) << g;
        EXPECT_EQ(wide.PaneText(g * 5), "x") << g;
        EXPECT_EQ(wide.Progress(g)->PaneIndex(), g * 5 + 1);
    }
    wide.SetProgress(-5, nullptr);
    for (int g = 0; g < 3; ++g) {
        EXPECT_EQ(wide.Progress(g)->value(), 0) << g;
        EXPECT_EQ(wide.PaneText(g * 5), "x") << g << ": the text is kept";
    }
    CMainFrame::ShowStatusProgress(40, "");
    EXPECT_EQ(bar.Progress(0)->value(), 40);
    CMainFrame::ShowStatusProgress(0, "Ready");
    EXPECT_EQ(bar.PaneText(0), "Ready");
    EXPECT_EQ(bar.Progress(0)->value(), 0);
}

TEST_F(FrameTest, NothingIsShownBeforeTheFrameIsTheMainWindowOrFromAnotherThreadAtOnce) {
    auto frame = std::make_unique<CMainFrame>();
    ASSERT_TRUE(frame->OnCreate(kMonitorsSingle));
    CMainFrame::ShowStatusProgress(70, "early");  // no main window yet
    EXPECT_EQ(frame->StatusBar().Progress(0)->value(), 0);
    EXPECT_EQ(frame->StatusBar().PaneText(0), "");
    frame->MakeMainWindow();
    std::thread worker([] {
        CMainFrame::ShowStatusProgress(55, "from a worker");
        CMainFrame::PostStoreActivity(1);
    });
    // Joining first means both calls have returned, so the unchanged values below come from
    // queueing and not from a slow thread.
    worker.join();
    // Queued: nothing has changed until the GUI thread runs its events.
    EXPECT_EQ(frame->StatusBar().Progress(0)->value(), 0);
    EXPECT_EQ(frame->OutgoingStores(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(frame->StatusBar().Progress(0)->value(), 55);
    EXPECT_EQ(frame->StatusBar().PaneText(0), "from a worker");
    EXPECT_EQ(frame->OutgoingStores(), 1);
    frame.reset();
    CMainFrame::ShowStatusProgress(10, "after");  // the frame is gone: nothing
    EXPECT_EQ(CMainFrame::MainWindow(), nullptr);
}

TEST_F(FrameTest, StoreActivityCountsInEveryGroupAndOtherKindsChangeNothing) {
    auto frame = Frame();
    CMultiStatusBar& bar = frame->StatusBar();
    EXPECT_EQ(bar.PaneText(2), kStoreActivityInitial);
    // Kind 1 adds to the first number and kind 3 to the second, so 1, 1, 3 gives 2/1, while 7 and
    // 0 count nowhere.
    for (int kind : {1, 1, 3, 7, 0}) frame->OnStoreActivity(kind);
    EXPECT_EQ(bar.PaneText(bar.CommandToIndex(kPaneStoreActivity)), "   2/1");
    // Each 2 takes one off the first number: 2 - 3 = -1, padded to four characters like the 2
    // before it.
    frame->OnStoreActivity(2);
    frame->OnStoreActivity(2);
    frame->OnStoreActivity(2);  // unbalanced: shown as it is
    EXPECT_EQ(bar.PaneText(2), "  -1/1");
}

TEST_F(FrameTest, TheDatabasePaneShowsTheKindAndWhetherADataSourceIsNamed) {
    auto frame = Frame();
    CMultiStatusBar& bar = frame->StatusBar();
    EXPECT_EQ(bar.PaneText(3), kDatabaseKindInitial);
    EXPECT_EQ(bar.PaneText(4), kDictionaryDisabled);
    // The trailing f marks a connection without a DSN entry, so a connection naming only a driver
    // and a file gets it too.
    const struct {
        const char* kind;
        const char* connection;
        const char* shown;
    } cases[] = {
        {"ODBC", "", "ODBCf"},
        {"ODBC", "Driver=SQLite3;Database=/srv/db/DCMDBase.db", "ODBCf"},
        {"ODBC", "DSN=clinic;UID=ws", "ODBC"},
        {"FileDB", "", "FileDBf"},
    };
    for (const auto& c : cases) {
        frame->SetStatusPanes(true, c.kind, c.connection);
        EXPECT_EQ(bar.PaneText(3), c.shown) << c.connection;
    }
    EXPECT_EQ(bar.PaneText(4), kDictionaryEnabled);
}

TEST_F(FrameTest, SeveralGroupsShareTheWidthAndAMessagePaneKeepsFiftyPixels) {
    CMultiStatusBar bar;
    ASSERT_TRUE(bar.Create(3));
    const int s = bar.SideWidth(), g = bar.Gap();
    ASSERT_GT(s, 0);
    bar.FitToWidth(3840);
    // Each group gives up its side panes and eight gaps before the rest is split. With s = 300 and
    // g = 2 that is (3840 - 948) / 3 = 964.
    const int expected = (3840 - 3 * (s + 8 * g)) / 3;
    for (int group = 0; group < 3; ++group) {
        EXPECT_EQ(bar.Pane(group * 5)->minimumWidth(), expected) << group;
        EXPECT_EQ(bar.Pane(group * 5)->maximumWidth(), expected) << group;
    }
    // The same formula would give 100 - s - 8 * g here, so the minimum width takes over.
    bar.FitToWidth(300);
    for (int group = 0; group < 3; ++group) EXPECT_EQ(bar.Pane(group * 5)->minimumWidth(), kMinMessagePaneWidth);
    CMultiStatusBar none;
    EXPECT_FALSE(none.Create(0));
    none.FitToWidth(1000);  // no panes: nothing
}
