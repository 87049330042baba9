/*
 * Checks what the trackers report for a given point, without any drag: handle rectangles, bounds,
 * the static segment and ring tests, and the hit codes built from them. The tests set a figure
 * with SetPoints and then probe it at points picked just inside and just outside a limit, so a
 * small change of tolerance or test order shows up. The last two tests go through Qt and need the
 * application first: one reads the cursor set on a widget, the other draws all seven trackers into
 * one image.
 */
#include "acq/trackers/CAngleTracker.h"
#include "acq/trackers/CLineTracker.h"
#include "acq/trackers/CSixPointTracker.h"
#include "acq/trackers/CTwoLineTracker.h"

#include "TrackerTestSupport.h"

#include <gtest/gtest.h>

using namespace annotation;

namespace {

constexpr int kNothing = CTrackerBase::kHitNothing;

TEST(TrackerGeometry, HandleRectanglesAroundEachPoint) {
    CLineTracker line;
    line.SetPoints({100, 50}, {200, 80});
    EXPECT_EQ(line.GetHandleRect(0), (RECT{96, 46, 104, 54}));  // x - 4 to x + 3 inclusive
    // Index 2 is past the line's two points and gives the rectangle of its last point, (200, 80).
    EXPECT_EQ(line.GetHandleRect(2), (RECT{196, 76, 204, 84}));
    EXPECT_EQ(line.GetHandleRect(7), line.GetHandleRect(1));
    line.m_nHandleWidth = line.m_nHandleHeight = 6;
    EXPECT_EQ(line.GetHandleRect(0), (RECT{97, 47, 103, 53}));  // x - 3 to x + 2

    CAngleTracker angle;
    angle.SetPoints({0, 0}, {10, 10}, {20, 20});
    EXPECT_EQ(angle.GetHandleRect(5), angle.GetHandleRect(2));
    // A negative index also falls to the last point, not to point 0.
    EXPECT_EQ(angle.GetHandleRect(-1), angle.GetHandleRect(2));
}

TEST(TrackerGeometry, BoundIncludesItsRightAndBottomEdges) {
    CLineTracker line;
    const POINT inside[] = {{10, 10}, {110, 60}};
    EXPECT_TRUE(line.IsInBounds(inside));  // no bound yet
    line.SetBoundRect({10, 10, 110, 60});
    // The stored rectangle is one larger on the right and bottom, because those edges count as
    // outside: with 110 kept as 111, x = 110 is still in the bound and x = 111 is not.
    EXPECT_EQ(line.m_rcBound, (RECT{10, 10, 111, 61}));
    EXPECT_TRUE(line.IsInBounds(inside));
    const POINT right[] = {{10, 10}, {111, 60}};
    const POINT below[] = {{10, 61}, {50, 50}};
    const POINT left[] = {{9, 10}, {50, 50}};
    // Each of these arrays has one point inside and one outside; a single point outside fails the
    // whole set.
    EXPECT_FALSE(line.IsInBounds(right));
    EXPECT_FALSE(line.IsInBounds(below));
    EXPECT_FALSE(line.IsInBounds(left));
}

TEST(TrackerGeometry, SegmentTest) {
    const POINT a{100, 100}, b{200, 200};
    // Exactly t from the line counts; farther does not. Below a horizontal
    // segment the pre-filter's bottom edge (outside, as every bottom edge)
    // comes first.
    EXPECT_TRUE(CTrackerBase::HitSegment({100, 100}, {200, 100}, {150, 90}, 10));
    EXPECT_FALSE(CTrackerBase::HitSegment({100, 100}, {200, 100}, {150, 89}, 10));
    EXPECT_TRUE(CTrackerBase::HitSegment({100, 100}, {200, 100}, {150, 109}, 10));
    EXPECT_FALSE(CTrackerBase::HitSegment({100, 100}, {200, 100}, {150, 110}, 10));
    EXPECT_TRUE(CTrackerBase::HitSegment(a, b, {157, 150}, 10));   // 4.9 px off the diagonal
    EXPECT_FALSE(CTrackerBase::HitSegment(a, b, {165, 150}, 10));  // 10.6 px off
    // A horizontal segment lets through only points between its ends.
    EXPECT_FALSE(CTrackerBase::HitSegment({100, 100}, {200, 100}, {95, 100}, 10));
    EXPECT_FALSE(CTrackerBase::HitSegment({100, 100}, {200, 100}, {205, 100}, 10));
    // A point-sized segment is never hit.
    EXPECT_FALSE(CTrackerBase::HitSegment({100, 100}, {100, 100}, {100, 100}, 10));
}

// The distance from the circle itself must be less than t, unlike the segment test, where exactly
// t still counts. At x = 259 the point is 59 from the centre, 9 off the radius of 50, and hits; at
// x = 260 it is 10 off and misses.
TEST(TrackerGeometry, RingTestIsStrict) {
    const POINT c{200, 200}, q{250, 200};  // radius 50
    EXPECT_TRUE(CTrackerBase::HitRing(c, q, {259, 200}, 10));
    EXPECT_FALSE(CTrackerBase::HitRing(c, q, {260, 200}, 10));  // exactly t outside
    EXPECT_FALSE(CTrackerBase::HitRing(c, q, {240, 200}, 10));  // exactly t inside
    EXPECT_TRUE(CTrackerBase::HitRing(c, q, {241, 200}, 10));
    EXPECT_FALSE(CTrackerBase::HitRing(c, q, {200, 200}, 10));  // the circle's inside
    // Radius 0: only points closer than t to the centre.
    EXPECT_TRUE(CTrackerBase::HitRing(c, c, {209, 200}, 10));
    EXPECT_FALSE(CTrackerBase::HitRing(c, c, {210, 200}, 10));
}

TEST(TrackerHits, LineHandlesBeforeTheLineAndPointZeroFirst) {
    CLineTracker line;
    line.SetPoints({100, 100}, {200, 100});
    const struct {
        POINT p;
        int code;
    } cases[] = {
        {{100, 100}, CLineTracker::kHitPoint0},  // on a handle and on the line
        {{97, 103}, CLineTracker::kHitPoint0},   // beyond the end, inside the handle
        {{203, 100}, CLineTracker::kHitPoint1},
        {{150, 109}, CLineTracker::kHitLine},
        {{150, 89}, kNothing},
        {{90, 100}, kNothing},
    };
    for (const auto& c : cases) EXPECT_EQ(line.HitTest(c.p), c.code) << c.p.x << "," << c.p.y;
    line.SetPoints({100, 100}, {104, 100});  // overlapping handles
    // The handles cover x 96 to 103 and 100 to 107, so x = 102 lies in both and the one tested
    // first, point 0, wins.
    EXPECT_EQ(line.HitTest({102, 100}), CLineTracker::kHitPoint0);
    line.SetPoints({100, 100}, {100, 100});  // zero length: only the handles
    EXPECT_EQ(line.HitTest({100, 100}), CLineTracker::kHitPoint0);
    // Six pixels below the point is outside the handles, which reach down to y = 103, and a line
    // without length cannot be hit itself.
    EXPECT_EQ(line.HitTest({100, 106}), kNothing);
}

TEST(TrackerHits, AngleAndTwoLines) {
    CAngleTracker angle;
    angle.SetPoints({200, 100}, {100, 100}, {100, 200});
    EXPECT_EQ(angle.HitTest({100, 100}), 1);  // the vertex, though on both arms
    // Both arms give the same body code: this point is 4 pixels below the horizontal arm, the next
    // one 4 pixels left of the vertical arm. The last, (150, 150), is 50 from either.
    EXPECT_EQ(angle.HitTest({150, 104}), 8);
    EXPECT_EQ(angle.HitTest({96, 150}), 8);
    EXPECT_EQ(angle.HitTest({150, 150}), kNothing);

    CTwoLineTracker cobb;
    cobb.SetPoints({100, 100}, {200, 200}, {100, 200}, {200, 100});
    // The crossing is far from all four handles, and both lines carry kHitBody, so it does not
    // matter which of them is found first.
    EXPECT_EQ(cobb.HitTest({150, 150}), 8);  // where the lines cross
    EXPECT_EQ(cobb.HitTest({200, 100}), 3);
}

TEST(TrackerHits, SixPointFigures) {
    // Norberg: handles tested 0, 3, 1, 4, 2, 5; where p1's and p3's overlap, 3 wins.
    CNorbergTracker norberg;
    const POINT hips[] = {{100, 100}, {150, 150}, {180, 150}, {154, 150}, {300, 150}, {270, 150}};
    norberg.SetPoints(hips);
    // With 8-pixel handles p1 covers x 146 to 153 and p3 covers 150 to 157; x = 152 is in both.
    EXPECT_EQ(norberg.HitTest({152, 150}), 3);
    EXPECT_EQ(norberg.HitTest({150, 183}), 8);  // ring of circle 1, radius 30
    // Fifteen pixels from the centre is outside its handle and still 15 short of the ring, so the
    // inside of the circle stays free.
    EXPECT_EQ(norberg.HitTest({150, 150 + 15}), kNothing);

    CTPLOTracker tplo;
    const POINT tibia[] = {{100, 100}, {300, 100}, {100, 300}, {300, 300}, {200, 200}, {250, 200}};
    tplo.SetPoints(tibia);
    // Here the parts of the figure have codes of their own: 6 and 7 for the two lines, 8 for the
    // circle of radius 50 around p4, which lets a drag move them separately.
    EXPECT_EQ(tplo.HitTest({200, 105}), 6);
    EXPECT_EQ(tplo.HitTest({200, 295}), 7);
    EXPECT_EQ(tplo.HitTest({200, 252}), 8);
    EXPECT_EQ(tplo.HitTest({200, 200}), 4);
    EXPECT_EQ(tplo.HitTest({210, 200}), kNothing);  // inside the circle

    CTTATracker tta;
    const POINT stifle[] = {{200, 100}, {260, 100}, {200, 300}, {260, 300}, {130, 100}, {130, 300}};
    tta.SetPoints(stifle);
    // This point lies halfway between the circle centres p0 and p2, 100 from each and so 40
    // outside both rings of radius 60.
    EXPECT_EQ(tta.HitTest({200, 200}), kNothing);  // the centre line is not hit-tested
    EXPECT_EQ(tta.HitTest({133, 200}), 8);
    // One pixel outside the ring around p0. It shares code 8 with the line p4-p5 hit above, since
    // either one drags the whole figure.
    EXPECT_EQ(tta.HitTest({200, 161}), 8);

    CVHSTracker vhs;
    const POINT thorax[] = {{100, 100}, {300, 100}, {150, 200}, {250, 200}, {200, 150}, {200, 250}};
    vhs.SetPoints(thorax);
    EXPECT_EQ(vhs.HitTest({200, 102}), 9);
    // The crossing lines p2-p3 and p4-p5 share code 10 and so move as a pair, while the line p0-p1
    // has code 9 and moves alone.
    EXPECT_EQ(vhs.HitTest({170, 200}), 10);
    EXPECT_EQ(vhs.HitTest({200, 230}), 10);
}

TEST(TrackerHits, CursorFollowsTheHit) {
    test::EnsureApplication();
    CLineTracker line;
    line.SetPoints({100, 100}, {200, 100});
    QWidget owner;
    // This point is on the handle and on the line; the handle's cursor is set because handles are
    // tested first.
    EXPECT_TRUE(line.SetCursor(&owner, {100, 100}));
    EXPECT_EQ(owner.cursor().shape(), Qt::SizeHorCursor);
    EXPECT_TRUE(line.SetCursor(&owner, {150, 100}));
    EXPECT_EQ(owner.cursor().shape(), Qt::SizeAllCursor);
    // A shape the tracker did not set in this test, so that the miss below shows the owner's
    // cursor is left alone and not reset.
    owner.setCursor(Qt::CrossCursor);
    EXPECT_FALSE(line.SetCursor(&owner, {150, 150}));
    EXPECT_EQ(owner.cursor().shape(), Qt::CrossCursor);
}

TEST(TrackerLook, EveryTrackerInTheMeasurementStyle) {
    test::EnsureApplication();
    QImage image = test::BackBuffer(640, 300);
    CLineTracker line;
    CAngleTracker angle;
    CTwoLineTracker cobb;
    CNorbergTracker norberg;
    CVHSTracker vhs;
    CTPLOTracker tplo;
    CTTATracker tta;
    line.SetPoints({20, 40}, {140, 20});
    angle.SetPoints({260, 20}, {180, 80}, {280, 90});
    cobb.SetPoints({320, 20}, {460, 30}, {320, 90}, {460, 70});
    const POINT hips[] = {{500, 20}, {540, 60}, {565, 60}, {630, 20}, {600, 60}, {575, 60}};
    const POINT thorax[] = {{20, 150}, {140, 150}, {40, 180}, {120, 260}, {40, 250}, {110, 200}};
    const POINT tibia[] = {{260, 140}, {190, 190}, {180, 150}, {290, 220}, {230, 240}, {230, 280}};
    const POINT stifle[] = {{420, 150}, {450, 150}, {420, 250}, {450, 250}, {360, 140}, {370, 290}};
    norberg.SetPoints(hips);
    vhs.SetPoints(thorax);
    tplo.SetPoints(tibia);
    tta.SetPoints(stifle);
    QPainter painter(&image);
    // The trackers are drawn through the base class, with the same colours and handle size for
    // all, so the saved picture shows them in one style.
    for (CTrackerBase* t : std::initializer_list<CTrackerBase*>{&line, &angle, &cobb, &norberg, &vhs, &tplo, &tta}) {
        t->m_crPen = QColor(0, 255, 0);
        t->m_crHandle = QColor(255, 255, 0);
        t->m_nHandleWidth = t->m_nHandleHeight = 6;
        t->Draw(painter);
    }
    // Painting ends before the image is saved and read; otherwise the painter would stay active on
    // it until the end of the test.
    painter.end();
    test::SaveScreenshot(image, "annotation-trackers");
    // The 6-pixel handle covers x 17 to 22 and y 37 to 42. Yellow here, not the pen's green, shows
    // that handles are painted over the figure; the rest of the picture is only saved, not
    // compared.
    EXPECT_EQ(image.pixel(20, 40), qRgb(255, 255, 0));  // a handle covers the line's end
}

}  // namespace
