// The region-of-interest rectangle: limit rules and drags that stop at the
// limit's edge.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include "acq/imagebox/CRctTracker.h"
#include "qt_support/QtTestSupport.h"

namespace imagebox {
namespace {

// A small widget hands its mouse presses to the tracker, and the tests then check rectangle edges
// against the limit. One press starts a drag; later moves, the release or Escape go to the same
// widget, and the tracker reports the end through the callback. `ended` stays empty until then,
// holds true after a release and false after Escape. The tracker is held by reference, so it must
// outlive the widget.
class Owner : public QWidget {
public:
    explicit Owner(CRctTracker& tracker) : tracker_(tracker) {
        setFixedSize(400, 300);
        show();
    }
    std::optional<bool> ended;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        const QPoint p = event->position().toPoint();
        tracker_.Track(this, {p.x(), p.y()}, [this](bool accepted) { ended = accepted; });
    }

private:
    CRctTracker& tracker_;
};

TEST(RctTracker, LimitRules) {
    CRctTracker tracker;
    tracker.m_rect = {50, 50, 100, 100};
    EXPECT_TRUE(tracker.IsInsideLimit({-500, -500, 5000, 5000}));  // no limit
    tracker.SetNormalizedRect({200, 150, 10, 20});
    EXPECT_EQ(tracker.m_rcLimit, (RECT{10, 20, 200, 150}));
    EXPECT_TRUE(tracker.IsInsideLimit({10, 20, 199, 149}));
    EXPECT_FALSE(tracker.IsInsideLimit({10, 20, 200, 149}));  // the right edge lies outside
    tracker.m_rect = {0, 0, 300, 100};
    tracker.ClampToLimit();
    EXPECT_EQ(tracker.m_rect, (RECT{10, 20, 200, 100}));
}

TEST(RctTracker, DragStopsAtTheEdgeAndEscapeRestores) {
    testing_qt::EnsureApplication<QApplication>();
    CRctTracker tracker;
    tracker.m_rect = {100, 100, 150, 150};
    tracker.SetNormalizedRect({50, 50, 250, 250});
    Owner owner(tracker);
    QTest::mousePress(&owner, Qt::LeftButton, {}, QPoint(125, 125));
    ASSERT_TRUE(tracker.IsTracking());
    QTest::mouseMove(&owner, QPoint(200, 125));   // right edge at 225: inside
    // From the grab at (125, 125) this would put the rectangle at 235 to 285, past 250. The whole
    // step is dropped, not cut at the edge, so 175 to 225 from the previous move stands.
    QTest::mouseMove(&owner, QPoint(260, 125));   // would pass the limit: stays
    EXPECT_EQ(tracker.m_rect, (RECT{175, 100, 225, 150}));
    QTest::mouseRelease(&owner, Qt::LeftButton, {}, QPoint(260, 125));
    EXPECT_EQ(owner.ended, true);

    // Sizing from the bottom-right handle, then Escape: back as it was.
    QTest::mousePress(&owner, Qt::LeftButton, {}, QPoint(222, 147));
    ASSERT_TRUE(tracker.IsTracking());
    // The grab point lay 3 px inside the corner (225, 150) and that offset is kept: 240 + 3 = 243
    // and 170 + 3 = 173.
    QTest::mouseMove(&owner, QPoint(240, 170));
    EXPECT_EQ(tracker.m_rect, (RECT{175, 100, 243, 173}));
    QTest::keyClick(&owner, Qt::Key_Escape);
    EXPECT_EQ(owner.ended, false);
    EXPECT_EQ(tracker.m_rect, (RECT{175, 100, 225, 150}));
}

}  // namespace
}  // namespace imagebox
