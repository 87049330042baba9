// Drags driven the way a user drives them: mouse and key events on the
// owner window (offscreen), the tracker taking them while it drags.

#include "acq/trackers/CLineTracker.h"
#include "acq/trackers/CSixPointTracker.h"

#include "TrackerTestSupport.h"

#include <QTest>

#include <gtest/gtest.h>

#include <array>

using namespace annotation;

namespace {

class TrackerDrag : public ::testing::Test {
protected:
    void SetUp() override { test::EnsureApplication(); }

    static void Press(QWidget& w, QPoint p, Qt::MouseButton b = Qt::LeftButton) { QTest::mousePress(&w, b, {}, p); }
    static void Move(QWidget& w, QPoint p) { QTest::mouseMove(&w, p); }
    static void Release(QWidget& w, QPoint p) { QTest::mouseRelease(&w, Qt::LeftButton, {}, p); }

    static std::pair<POINT, POINT> Points(const CLineTracker& t) {
        POINT a, b;
        t.GetPoints(a, b);
        return {a, b};
    }
    static std::array<POINT, 6> Points(const CSixPointTracker& t) {
        std::array<POINT, 6> p;
        t.GetPoints(p.data());
        return p;
    }
};

// Selecting a measurement by a click on one of its handles, even beside the
// handle's centre, must not change it.
TEST_F(TrackerDrag, AClickOnAHandleMovesNothing) {
    CLineTracker line;
    line.SetPoints({100, 100}, {200, 100});
    test::TrackerHost host(line);
    Press(host, {202, 103});
    ASSERT_TRUE(host.started);
    EXPECT_TRUE(line.IsTracking());
    Release(host, {202, 103});
    EXPECT_EQ(host.ended, true);
    EXPECT_FALSE(line.IsTracking());
    EXPECT_EQ(Points(line), std::make_pair(POINT{100, 100}, POINT{200, 100}));
    EXPECT_EQ(line.GetChangeState(), 0);
    // Dragged from there, the end moves by the mouse's displacement.
    Press(host, {202, 103});
    QTest::mouseMove(&host, {212, 123});
    Release(host, {212, 123});
    EXPECT_EQ(Points(line), std::make_pair(POINT{100, 100}, POINT{210, 120}));
    EXPECT_EQ(line.GetChangeState(), 2);
    EXPECT_EQ(line.GetChangeState(), 0);  // reading resets it
}

TEST_F(TrackerDrag, ClickOnTheLineMovesNothingAndCountsAsNoChange) {
    CLineTracker line;
    line.SetPoints({100, 100}, {200, 100});
    test::TrackerHost host(line);
    Press(host, {150, 104});
    Release(host, {150, 104});
    EXPECT_EQ(host.ended, true);
    EXPECT_EQ(Points(line), std::make_pair(POINT{100, 100}, POINT{200, 100}));
    EXPECT_EQ(line.GetChangeState(), 0);
}

TEST_F(TrackerDrag, PressBesideTheFigureStartsNothing) {
    CLineTracker line;
    line.SetPoints({100, 100}, {200, 100});
    test::TrackerHost host(line);
    Press(host, {150, 150});
    EXPECT_FALSE(host.started);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    // Points outside the bound when the drag would start: nothing moves either.
    line.SetBoundRect({0, 0, 150, 150});
    Press(host, {100, 100});
    EXPECT_FALSE(host.started);
}

TEST_F(TrackerDrag, EscapeAndTheRightButtonRestoreTheStartPoints) {
    CLineTracker line;
    line.SetPoints({100, 100}, {200, 100});
    test::TrackerHost host(line);
    Press(host, {100, 100});
    Move(host, {130, 160});
    EXPECT_EQ(Points(line).first, (POINT{130, 160}));
    QTest::keyClick(&host, Qt::Key_A);  // discarded during a drag
    EXPECT_EQ(host.keysSeen, 0);
    QTest::keyClick(&host, Qt::Key_Escape);
    EXPECT_EQ(host.ended, false);
    EXPECT_EQ(Points(line).first, (POINT{100, 100}));
    EXPECT_EQ(line.GetChangeState(), 2);  // a cancelled drag keeps what it reached
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);

    Press(host, {150, 100});
    Move(host, {170, 130});
    EXPECT_EQ(Points(line), std::make_pair(POINT{120, 130}, POINT{220, 130}));
    Press(host, {170, 130}, Qt::RightButton);
    EXPECT_EQ(host.ended, false);
    EXPECT_EQ(Points(line), std::make_pair(POINT{100, 100}, POINT{200, 100}));
    EXPECT_EQ(host.pressesSeen, 2);  // the right button went to the drag, not to the window
}

TEST_F(TrackerDrag, TheMouseStaysInTheBound) {
    CLineTracker line;
    line.SetPoints({20, 20}, {60, 40});
    line.SetBoundRect({10, 10, 110, 60});
    test::TrackerHost host(line);
    // A handle stops on the bound's right and bottom edges.
    Press(host, {60, 40});
    Move(host, {300, 200});
    Release(host, {300, 200});
    EXPECT_EQ(Points(line).second, (POINT{110, 60}));
    // The whole line stops where its first end reaches an edge.
    Press(host, {40, 30});
    Move(host, {0, 35});
    Release(host, {0, 35});
    EXPECT_EQ(Points(line), std::make_pair(POINT{10, 20}, POINT{100, 60}));
}

TEST_F(TrackerDrag, WithoutABoundTheWholeWindowIsAllowed) {
    CLineTracker line;
    line.SetPoints({100, 100}, {200, 100});
    test::TrackerHost host(line);
    Press(host, {200, 100});
    Move(host, {399, 299});
    Move(host, {500, 500});  // beyond the window: held at its edge
    Release(host, {500, 500});
    EXPECT_EQ(Points(line).second, (POINT{399, 299}));
}

TEST_F(TrackerDrag, TtaStopsFollowingWhereItWouldLeaveTheBound) {
    CTTATracker tta;
    const POINT stifle[] = {{200, 100}, {260, 100}, {200, 200}, {260, 200}, {130, 100}, {130, 200}};
    tta.SetPoints(stifle);
    tta.SetBoundRect({0, 0, 399, 299});
    test::TrackerHost host(tta);
    Press(host, {133, 150});  // the line: the whole figure
    Move(host, {173, 150});
    EXPECT_EQ(Points(tta)[1], (POINT{300, 100}));
    Move(host, {273, 150});  // circle points would pass x = 399: dropped
    EXPECT_EQ(Points(tta)[1], (POINT{300, 100}));
    Move(host, {233, 190});
    Release(host, {233, 190});
    EXPECT_EQ(Points(tta)[1], (POINT{360, 140}));
    EXPECT_EQ(tta.GetChangeState(), 1);
}

TEST_F(TrackerDrag, CentreHandlesCarryTheirCirclePoint) {
    CNorbergTracker norberg;
    const POINT hips[] = {{100, 100}, {150, 150}, {180, 150}, {300, 100}, {250, 150}, {220, 150}};
    norberg.SetPoints(hips);
    test::TrackerHost host(norberg);
    Press(host, {152, 151});  // grabbed 2 right and 1 below the centre
    Move(host, {162, 171});
    Release(host, {162, 171});
    auto p = Points(norberg);
    EXPECT_EQ(p[1], (POINT{160, 170}));  // the centre moves by the mouse's displacement
    EXPECT_EQ(p[2], (POINT{190, 170}));  // and carries the circle point
    EXPECT_EQ(p[0], (POINT{100, 100}));
    // The circle point's handle changes only the radius.
    Press(host, {190, 170});
    Move(host, {200, 170});
    Release(host, {200, 170});
    p = Points(norberg);
    EXPECT_EQ(p[1], (POINT{160, 170}));
    EXPECT_EQ(p[2], (POINT{200, 170}));
    EXPECT_EQ(norberg.GetChangeState(), 2);
}

TEST_F(TrackerDrag, VhsAxesMoveTogetherAndTheReferenceAlone) {
    CVHSTracker vhs;
    const POINT thorax[] = {{100, 100}, {300, 100}, {150, 200}, {250, 200}, {200, 150}, {200, 250}};
    vhs.SetPoints(thorax);
    test::TrackerHost host(vhs);
    Press(host, {200, 232});  // line 3
    Move(host, {210, 242});
    Release(host, {210, 242});
    auto p = Points(vhs);
    EXPECT_EQ(p[0], (POINT{100, 100}));
    EXPECT_EQ(p[2], (POINT{160, 210}));
    EXPECT_EQ(p[5], (POINT{210, 260}));
    Press(host, {200, 102});  // line 1
    Move(host, {200, 92});
    Release(host, {200, 92});
    p = Points(vhs);
    EXPECT_EQ(p[0], (POINT{100, 90}));
    EXPECT_EQ(p[2], (POINT{160, 210}));
    EXPECT_EQ(vhs.GetChangeState(), 1);
}

TEST_F(TrackerDrag, ALostGrabEndsTheDragAsAccepted) {
    CLineTracker line;
    line.SetPoints({100, 100}, {200, 100});
    test::TrackerHost host(line);
    QWidget other;
    other.show();
    Press(host, {200, 100});
    Move(host, {220, 120});
    other.grabMouse();  // for example a message box opened by a timer
    Move(host, {240, 140});
    other.releaseMouse();
    EXPECT_EQ(host.ended, true);
    EXPECT_EQ(Points(line).second, (POINT{220, 120}));
}

TEST_F(TrackerDrag, FeedbackIsAnOverlayThatGoesWithTheDrag) {
    CTPLOTracker tplo;
    tplo.m_crPen = QColor(0, 255, 0);
    tplo.m_crHandle = QColor(255, 255, 0);
    tplo.m_nHandleWidth = tplo.m_nHandleHeight = 6;
    const POINT tibia[] = {{80, 60}, {300, 120}, {60, 220}, {320, 220}, {190, 150}, {240, 150}};
    tplo.SetPoints(tibia);
    test::TrackerHost host(tplo);
    const QRgb green = qRgb(0, 255, 0);
    const QRgb under = test::BackBuffer(400, 300).pixel(190, 240);
    const QImage before = host.grab().toImage();
    test::SaveScreenshot(before, "annotation-tracker-tplo");
    EXPECT_EQ(before.pixel(190, 220), green);

    Press(host, {190, 221});  // line 2
    Move(host, {190, 241});
    const QImage during = host.grab().toImage();
    test::SaveScreenshot(during, "annotation-tracker-tplo-drag");
    // The figure stays where the drag began; the outline at the mouse
    // inverts the image under it.
    EXPECT_EQ(during.pixel(190, 220), green);
    EXPECT_EQ(during.pixel(190, 240), under ^ 0x00FFFFFF);
    // Over the parts that did not move the outline inverts the figure.
    EXPECT_EQ(during.pixel(140, 150), qRgb(255, 0, 255));

    Release(host, {190, 241});
    const QImage after = host.grab().toImage();
    EXPECT_TRUE(host.findChildren<QWidget*>().isEmpty());  // no overlay left
    EXPECT_EQ(after.pixel(190, 240), green);
    EXPECT_EQ(after.pixel(190, 220), test::BackBuffer(400, 300).pixel(190, 220));
    EXPECT_EQ(after.pixel(140, 150), green);
    test::SaveScreenshot(after, "annotation-tracker-tplo-moved");
}

}  // namespace
