/*
 * Checks the monitor and rectangle rules with tables of cases, then a real frame's saved
 * placement, file drops, function keys and first menu command. The fixture empties the shared
 * rectangle and resets the monitor count before each test that uses it, so the order of those
 * tests does not matter. The monitor table needs no screens, because it passes its own rectangles.
 * The last test expects one screen and saves a screenshot.
 */
#include "FrameTestSupport.h"
#include "FrameSnaps.h"

#include "ws/foundation/XML.h"

#include <QKeyEvent>
#include <QMenuBar>
#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>

using namespace ws;
using ws::test::FrameTest;

TEST(MonitorLayout, BestSpansTheLastRunOfTheWidestMonitors) {
    // Places the sizes side by side with their tops at 0, as a sorted list of screens would have
    // them.
    const auto row = [](std::vector<QSize> sizes) {
        std::vector<QRect> rects;
        int x = 0;
        for (QSize s : sizes) {
            rects.emplace_back(QPoint(x, 0), s);
            x += s.width();
        }
        return rects;
    };
    // Sizes have to match in full, so 1920x1200 beside 1920x1080 spans one monitor. Two equal
    // monitors with a smaller one between them do not join: the later wins, starting at 1920 +
    // 1280 = 3200.
    const struct {
        std::vector<QSize> sizes;
        int count;
        QRect rect;
    } cases[] = {
        {{{1280, 1024}, {1920, 1080}, {1920, 1080}}, 2, QRect(1280, 0, 3840, 1080)},
        {{{1920, 1200}, {1920, 1080}}, 1, QRect(0, 0, 1920, 1200)},
        {{{1920, 1080}, {1280, 1024}, {1920, 1080}}, 1, QRect(3200, 0, 1920, 1080)},
        {{{1920, 1080}, {1920, 1080}, {1920, 1080}}, 3, QRect(0, 0, 5760, 1080)},
        {{{2560, 1440}}, 1, QRect(0, 0, 2560, 1440)},
    };
    for (const auto& c : cases) {
        // A rectangle unlike any expected one shows that the function really wrote its result.
        QRect rect(1, 2, 3, 4);
        EXPECT_EQ(GetSpannedMonitorRect(row(c.sizes), rect), c.count);
        EXPECT_EQ(rect, c.rect);
    }
    // With no monitors the count is still 1, but the rectangle must keep its old values.
    QRect untouched(1, 2, 3, 4);
    EXPECT_EQ(GetSpannedMonitorRect({}, untouched), 1);
    EXPECT_EQ(untouched, QRect(1, 2, 3, 4));
}

TEST_F(FrameTest, ASavedRectangleIsOrderedAndATooSmallOneDropped) {
    // The pair 163 and 164 sits on both sides of the limit: from 100 they give widths of 63 and
    // 64. The case ending at 63 is wide enough and is dropped for its right edge alone. Dropped
    // cases expect zeros in all four fields.
    const struct {
        SavedFrameRect in;
        bool kept;
        SavedFrameRect out;
    } cases[] = {
        {{100, 100, 900, 700}, true, {100, 100, 900, 700}},
        {{900, 700, 100, 100}, true, {100, 100, 900, 700}},  // right < left: swapped
        {{100, 100, 163, 700}, false, {}},                   // 63 wide
        {{100, 100, 164, 700}, true, {100, 100, 164, 700}},
        {{-200, 0, 63, 600}, false, {}},                     // right edge at 63
        {{0, 0, 0, 0}, false, {}},
    };
    for (const auto& c : cases) {
        SavedRect() = c.in;
        EXPECT_EQ(ValidateSavedRect(), c.kept) << c.in.left << "," << c.in.right;
        EXPECT_EQ(SavedRect().left, c.out.left);
        EXPECT_EQ(SavedRect().right, c.out.right);
        EXPECT_EQ(SavedRect().top, c.out.top);
        EXPECT_EQ(SavedRect().bottom, c.out.bottom);
    }
}

TEST_F(FrameTest, ThePlacementGoesThroughTheSettingsAndClosingMaximisedSavesNone) {
    XML settings;
    SavedRect() = {10, 20, 810, 620};
    // The flag false writes the shared rectangle to the settings and true reads it back. Emptying
    // it in between proves that the values come from the settings.
    ASSERT_TRUE(CMainFrame::SerializePlacement(settings, false));
    EXPECT_STREQ(settings.GetValue("CMainFrame.right"), "810");
    SavedRect().SetEmpty();
    ASSERT_TRUE(CMainFrame::SerializePlacement(settings, true));
    EXPECT_EQ(SavedRect().bottom, 620);
    settings.SetInt("CMainFrame.right", 30);  // 20 wide: dropped on loading
    CMainFrame::SerializePlacement(settings, true);
    EXPECT_TRUE(SavedRect().IsEmpty());

    {
        // The inner block destroys this frame before the next one is created. The rectangle is
        // empty here because the 20 wide one was dropped just above.
        CMainFrame frame;
        ASSERT_TRUE(frame.OnCreate(kMonitorsSingle));
        EXPECT_EQ(frame.StartupShowCommand(), 3);  // nothing saved: maximised
        frame.showMaximized();
        frame.close();
        EXPECT_TRUE(SavedRect().IsEmpty());
    }
    SavedRect() = {50, 60, 650, 560};
    CMainFrame frame;
    ASSERT_TRUE(frame.OnCreate(kMonitorsSingle));
    // A usable saved rectangle gives show command 1, the normal window, in place of 3.
    EXPECT_EQ(frame.StartupShowCommand(), 1);
    frame.setGeometry(70, 80, 500, 400);
    frame.show();
    frame.close();
    EXPECT_EQ(SavedRect().left, 70);
    // Right and bottom are stored as position plus size: 70 + 500 is 570 and 80 + 400 is 480.
    // QRect's own right() would give 569.
    EXPECT_EQ(SavedRect().right, 570);
    EXPECT_EQ(SavedRect().bottom, 480);
}

namespace {
// Hands a drop to the frame as the window system would after a drag.
class DropTarget : public CMainFrame {
public:
    // dropEvent is protected in QWidget, so a subclass is needed to call it directly.
    void Drop(QDropEvent* event) { dropEvent(event); }
};
}  // namespace

TEST_F(FrameTest, DroppedPathsAreSignalledWholeAndFunctionKeysNeverReachHelp) {
    DropTarget frame;
    ASSERT_TRUE(frame.OnCreate(kMonitorsSingle));
    frame.show();
    QSignalSpy drops(&frame, &CMainFrame::filesDropped);
    // Longer than the 260 characters a path used to be cut to.
    const QString deep = "/srv/studies/" + QString(300, QLatin1Char('d')) + "/IM0001.dcm";
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(deep), QUrl::fromLocalFile("/srv/studies/CT")});
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    frame.Drop(&drop);
    // Both paths have to arrive in a single signal, in the order they were dropped.
    ASSERT_EQ(drops.count(), 1);
    EXPECT_EQ(drops[0][0].toStringList(), QStringList({deep, "/srv/studies/CT"}));

    QSignalSpy keys(&frame, &CMainFrame::functionKey);
    // F1 and F12 are the ends of the function key range, and A is an ordinary key that must pass
    // through unhandled. The events go to the MDI area, not to the frame itself.
    for (int key : {Qt::Key_F1, Qt::Key_F12, Qt::Key_A}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        const bool taken = QCoreApplication::sendEvent(&frame.MdiArea(), &press);
        EXPECT_EQ(taken && press.isAccepted(), key != Qt::Key_A) << key;
    }
    // Two signals from three keys show that A sent none. The argument is the key's number, 1 for
    // F1 and 12 for F12.
    ASSERT_EQ(keys.count(), 2);
    EXPECT_EQ(keys[0][0].toInt(), 1);
    EXPECT_EQ(keys[1][0].toInt(), 12);
    // The menus carry the application's commands.
    QSignalSpy commands(&frame, &CMainFrame::command);
    ASSERT_NE(frame.RecentFilePlaceholder(), nullptr);
    EXPECT_EQ(frame.RecentFilePlaceholder()->text(), kNoRecentStudies);
    EXPECT_FALSE(frame.RecentFilePlaceholder()->isEnabled());
    frame.FileMenu()->actions().first()->trigger();
    ASSERT_EQ(commands.count(), 1);
    EXPECT_EQ(commands[0][0].toInt(), cmd::kOpen);
}

TEST_F(FrameTest, SingleScreenFrameScreenshot) {
    // The expected counts hold for one screen alone, so the test stops at once under any other
    // setup.
    ASSERT_EQ(QGuiApplication::screens().size(), 1);
    std::unique_ptr<CMainFrame> frame = framesnap::MakeShownFrame(kMonitorsBest);
    // The best choice among one monitor is that monitor, so the frame has one group of five panes
    // and its own menus stay enabled.
    EXPECT_EQ(MonitorCount(), 1);
    EXPECT_EQ(frame->StatusBar().PaneCount(), 5);
    EXPECT_TRUE(ws::test::MenusEnabled(*frame));
    EXPECT_EQ(frame->StatusBar().PaneText(3), "ODBCf");
    EXPECT_FALSE(screenshots::Save(*frame, "mainframe", QSize(1200, 800)).isEmpty());
}
