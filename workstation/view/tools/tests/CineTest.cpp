// The cine tool over a document and a test view: the wait between frames,
// the order of a loop and a sweep, what does not play, the rate items of
// the menu, and the playback thread handing its steps to the GUI thread
// and ending before StopPlayback returns.

#include "ToolFixture.h"

#include "qt_support/QtTestSupport.h"
#include "ws/tools/ToolCine.h"
#include "ws/tools/ToolMenus.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using namespace std::chrono_literals;
using toolstest::ToolWorld;
using ws::ToolCine;

int ByImage(int k, int column, int row) { return (k * 700 + column * 3 + row) % 4096; }

struct CineTool {
    explicit CineTool(int images) : world(images, true, ByImage) {
        tool.AttachDocument(&world.doc, &world.view);
        tool.ToggleActive();  // stopped: nothing plays yet
    }
    // Runs the GUI loop until n steps were shown (or a few seconds passed).
    bool PumpUntilSteps(int n) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (tool.StepsShown() < n && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return tool.StepsShown() >= n;
    }
    ToolWorld world;
    ToolCine tool;
};

// The wait was 1000 / (fps + 1) ms, so 24 frames a second played at 25:
// now one period less the last frame's drawing, at least 5 ms.
TEST(ToolCine, TheWaitIsOnePeriodLessTheLastDrawingAtLeastFiveMilliseconds) {
    const struct {
        int fps;
        std::chrono::microseconds drawn, wait;
    } cases[] = {
        {24, 0us, 41666us}, {24, 30000us, 11666us}, {24, 40000us, 5000us}, {25, 0us, 40000us},
        {3, 1000us, 332333us}, {200, 0us, 5000us}, {1000, 0us, 5000us}, {0, 0us, 5000us}, {24, -3us, 41666us},
    };
    for (const auto& c : cases) EXPECT_EQ(ToolCine::FrameWait(c.fps, c.drawn), c.wait) << c.fps;
}

TEST(ToolCine, ALoopWrapsAndASweepTurnsAtBothEnds) {
    const struct {
        std::uint8_t state;
        std::vector<int> indexes;  // after each step from image 0
    } cases[] = {
        {ToolCine::kLoop, {1, 2, 3, 4, 0, 1}},
        {ToolCine::kSweep, {1, 2, 3, 4, 3, 2, 1, 0, 1}},
    };
    for (const auto& c : cases) {
        CineTool cine(5);
        ASSERT_TRUE(cine.tool.OnButtonDown({64, 64}));
        EXPECT_EQ(cine.tool.lastIndex, 4);
        cine.tool.playState = c.state;
        std::vector<int> seen;
        for (std::size_t i = 0; i < c.indexes.size(); ++i) {
            ASSERT_TRUE(cine.tool.AdvanceFrame());
            seen.push_back(cine.world.TheSeries().CurrentIndex());
        }
        EXPECT_EQ(seen, c.indexes) << int(c.state);
        cine.tool.playState = ToolCine::kStopped;
    }
}

TEST(ToolCine, OneImageDoesNotPlayNorAnInactiveTool) {
    CineTool one(1);
    one.tool.ExecuteCommand(33006);  // "Play Loop"
    EXPECT_FALSE(one.tool.ThreadRunning());

    CineTool off(5);
    off.tool.ToggleActive();
    off.tool.ExecuteCommand(33006);
    EXPECT_FALSE(off.tool.ThreadRunning());
}

TEST(ToolCine, TheRateItemsAreGreyedWhileStopped) {
    CineTool cine(5);
    for (bool playing : {false, true}) {
        cine.tool.playState = playing ? ToolCine::kLoop : ToolCine::kStopped;
        std::unique_ptr<QMenu> bar = ws::LoadToolMenu(ToolCine::kMenu);
        QMenu& menu = *bar->actions().front()->menu();
        cine.tool.PreparePopupMenu(menu);
        for (int id = 33008; id <= 33013; ++id) EXPECT_EQ(ws::FindCommand(menu, id)->isEnabled(), playing) << id;
        EXPECT_EQ(ws::FindCommand(menu, 33013)->text(), "Original: 25 frames/sec");  // no frame time: 40 ms
        EXPECT_EQ(ws::FindCommand(menu, 33005)->isChecked(), !playing);
        EXPECT_EQ(ws::FindCommand(menu, 33018)->text(), "Save series to AVI");
        if (playing) {
            menu.adjustSize();
            testing_qt::SaveScreenshot(menu.grab().toImage(), "tool-cine-menu");
        }
    }
    cine.tool.playState = ToolCine::kStopped;
    // A recorded frame time below 0.01 ms plays at 25 frames a second.
    cine.tool.cineModule.SetFrameTime(0.005);
    EXPECT_EQ(cine.tool.RecordedRate(), 25);
    cine.tool.cineModule.SetFrameTime(100);
    EXPECT_EQ(cine.tool.RecordedRate(), 10);
}

TEST(ToolCine, PlaybackHandsItsStepsToTheGuiThreadAndStopReturnsAfterTheThreadEnded) {
    CineTool cine(5);
    cine.tool.ExecuteCommand(33012);  // 30 frames a second
    cine.tool.ExecuteCommand(33006);  // "Play Loop": starts at the recorded rate
    ASSERT_TRUE(cine.tool.ThreadRunning());
    cine.tool.framesPerSecond = 200;  // a running playback takes it at the next frame
    ASSERT_TRUE(cine.PumpUntilSteps(12));
    cine.tool.ExecuteCommand(33005);  // "Manual"
    EXPECT_FALSE(cine.tool.ThreadRunning());
    EXPECT_EQ(cine.tool.playState, ToolCine::kStopped);
    // Nothing more is shown once stopped, even for a step that was queued.
    const int shown = cine.tool.StepsShown();
    QCoreApplication::processEvents();
    EXPECT_EQ(cine.tool.StepsShown(), shown);
    EXPECT_GT(cine.world.view.invalidated, 0);

    // Switching the tool off ends the thread; on again, it plays on.
    cine.tool.ExecuteCommand(33007);  // "Play Sweep"
    ASSERT_TRUE(cine.tool.ThreadRunning());
    cine.tool.ToggleActive();
    EXPECT_FALSE(cine.tool.ThreadRunning());
    EXPECT_EQ(cine.tool.playState, ToolCine::kSweep);
    cine.tool.ToggleActive();
    EXPECT_TRUE(cine.tool.ThreadRunning());
    cine.tool.framesPerSecond = 200;
    EXPECT_TRUE(cine.PumpUntilSteps(3));
}

TEST(ToolCine, DestroyingAPlayingToolEndsItsThread) {
    ToolWorld world(5, true, ByImage);
    {
        ToolCine tool;
        tool.AttachDocument(&world.doc, &world.view);
        tool.ToggleActive();
        tool.ExecuteCommand(33006);
        ASSERT_TRUE(tool.ThreadRunning());
        QCoreApplication::processEvents();
    }
    // The steps it had queued died with it.
    QCoreApplication::processEvents();
    SUCCEED();
}

TEST(ToolCine, ManualSteppingMovesOneImageAMoveAtNormalSpeed) {
    CineTool cine(5);
    ASSERT_TRUE(cine.tool.OnButtonDown({64, 10}));
    std::string text;
    cine.tool.OnMouseMove({64, 40}, text);
    EXPECT_EQ(cine.world.TheSeries().CurrentIndex(), 1);
    EXPECT_EQ(text, "Image 2/5 in the series");
    // The series laid its panes out again: half the image's height now.
    const ws::Rect r = cine.world.Current().map.screen;
    ws::CineMouseSpeed() = 3;  // high: in proportion to the movement over the height
    cine.tool.OnMouseMove({r.left + 10, 40 + r.Height() / 2}, text);
    EXPECT_EQ(cine.world.TheSeries().CurrentIndex(), 3);
    ws::CineMouseSpeed() = 2;
    cine.tool.OnButtonUp({64, 104});
}

}  // namespace
