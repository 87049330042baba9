#include "ws/foundation/ByteMask.h"
#include "ws/foundation/Polygon2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using ws::ByteMask;
using ws::Point2D;
using ws::Polygon2D;

Polygon2D Of(const std::vector<Point2D>& points) {
    Polygon2D p;
    p.SetPoints(points);
    return p;
}

// The filled columns of one mask row, as "from-to" runs.
std::string Row(const ByteMask& mask, int y) {
    std::string runs;
    for (int x = 0; x < mask.Width();) {
        if (!mask.Get(x + static_cast<int>(mask.XMin()), y + static_cast<int>(mask.YMin()))) {
            ++x;
            continue;
        }
        int end = x;
        while (end + 1 < mask.Width() && mask.Get(end + 1 + static_cast<int>(mask.XMin()), y + static_cast<int>(mask.YMin()))) ++end;
        runs += (runs.empty() ? "" : " ") + std::to_string(x) + "-" + std::to_string(end);
        x = end + 1;
    }
    return runs;
}

TEST(Polygon, SegmentsMeetAndPointsMeasure) {
    struct Case {
        Point2D a, b, c, d;
        bool meet;
        Point2D at;
    };
    const Case cases[] = {
        {{0, 0}, {10, 10}, {0, 10}, {10, 0}, true, {5, 5}},
        {{0, 0}, {10, 0}, {0, 1}, {10, 1}, false, {}},        // parallel
        {{0, 0}, {10, 0}, {5, 0}, {20, 0}, true, {5, 0}},      // collinear: c lies on a-b
        {{0, 0}, {10, 0}, {-5, 0}, {3, 0}, true, {3, 0}},      // collinear: d lies on a-b
        {{0, 0}, {10, 0}, {11, 0}, {20, 0}, false, {}},
        {{0, 0}, {10, 10}, {0, 10}, {4, 6}, false, {}},        // would meet beyond c-d
        {{0, 0}, {10, 0}, {10, 0}, {10, 5}, true, {10, 0}},    // at an end
        {{0, 0}, {0, 10}, {0, 5}, {0, 5}, true, {0, 5}},       // c-d a single point on a-b
    };
    for (const Case& c : cases) {
        Point2D at{-1, -1};
        EXPECT_EQ(ws::SegmentIntersection(c.a, c.b, c.c, c.d, at), c.meet) << c.c.x << "," << c.c.y;
        if (!c.meet) continue;
        EXPECT_NEAR(at.x, c.at.x, 1e-12);
        EXPECT_NEAR(at.y, c.at.y, 1e-12);
    }
    EXPECT_DOUBLE_EQ((Point2D{5, 5}).DistanceToSegment({0, 0}, {10, 0}), 5);
    EXPECT_DOUBLE_EQ((Point2D{13, 4}).DistanceToSegment({0, 0}, {10, 0}), 5);
    EXPECT_DOUBLE_EQ((Point2D{3, 4}).DistanceToSegment({0, 0}, {0, 0}), 5);
    EXPECT_TRUE((Point2D{5, 0}).IsOnSegment({0, 0}, {10, 0}));
    EXPECT_FALSE((Point2D{5, 0.001}).IsOnSegment({0, 0}, {10, 0}));

    Polygon2D square = Of({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    EXPECT_EQ(square.Perimeter(false), 40);
    square.At(2)->x = 20;
    EXPECT_EQ(square.Perimeter(false), 40) << "cached";
    EXPECT_NEAR(square.Perimeter(true), 10 + std::hypot(10, 10) + 20 + 10, 1e-12);
    double distance = 0;
    EXPECT_EQ(square.NearestPoint({9, 1}, distance), 1);
    EXPECT_NEAR(distance, std::hypot(1, 1), 1e-12);
    EXPECT_EQ(square.FindNearestX(19, distance), 2);
    int segment = -1;
    EXPECT_DOUBLE_EQ(square.DistanceToPolyline({5, -2}, segment), 2);
    EXPECT_EQ(segment, 0);
    EXPECT_DOUBLE_EQ(square.DistanceToPolyline({-3, 5}, segment), std::hypot(3, 5))
        << "the closing side, 3 away, is not part of a polyline";
    EXPECT_EQ(segment, 0);
    EXPECT_DOUBLE_EQ(square.DistanceToPolyline({5, 13}, segment), 3);
    EXPECT_EQ(segment, 2);
    Polygon2D one = Of({{3, 4}});
    EXPECT_DOUBLE_EQ(one.DistanceToPolyline({0, 0}, segment), 5);
    Polygon2D none;
    EXPECT_EQ(none.DistanceToPolyline({0, 0}, segment), -1);
    EXPECT_EQ(none.NearestPoint({0, 0}, distance), -1);
    Point2D min{-1, -1}, max{-1, -1};
    none.GetBounds(min, max);
    EXPECT_EQ(min.x, -1) << "untouched for an empty polygon";
}

TEST(Polygon, ScanConversionIsEvenOddAndCrossesEachVertexRowOnce) {
    ByteMask mask;
    Polygon2D triangle = Of({{0, 0}, {10, 0}, {0, 10}});
    ASSERT_TRUE(triangle.ToMask(mask, true, false));
    EXPECT_EQ(mask.Width(), 11);
    EXPECT_EQ(Row(mask, 0), "0-10");
    EXPECT_EQ(Row(mask, 1), "0-9");
    EXPECT_EQ(Row(mask, 9), "0-1");
    EXPECT_EQ(Row(mask, 10), "");
    EXPECT_FALSE(Of({{0, 0}, {5, 5}}).ToMask(mask, true, false));

    // Where one side ends and the next begins, the row is crossed once on
    // each side: the diamond's middle row is filled whole (the rule that
    // kept a side on its last row filled only its two ends there), and so is
    // every row of an outline with a vertex on each row, as traced contours
    // have.
    Polygon2D diamond = Of({{5, 0}, {10, 5}, {5, 10}, {0, 5}});
    ASSERT_TRUE(diamond.ToMask(mask, true, false));
    EXPECT_EQ(Row(mask, 5), "0-10");
    EXPECT_EQ(Row(mask, 2), "3-7");
    EXPECT_EQ(Row(mask, 8), "3-7");
    std::vector<Point2D> staircase;
    for (int y = 0; y <= 10; ++y) staircase.push_back({static_cast<double>(y % 2), static_cast<double>(y)});
    for (int y = 10; y >= 0; --y) staircase.push_back({static_cast<double>(20 - y % 2), static_cast<double>(y)});
    ASSERT_TRUE(Of(staircase).ToMask(mask, true, false));
    for (int y = 0; y < 10; ++y) EXPECT_EQ(Row(mask, y).find(' '), std::string::npos) << "row " << y << ": " << Row(mask, y);

    // A hole by the even-odd rule: a square drawn twice round, the inner
    // one reversed.
    Polygon2D frame = Of({{0, 0}, {20, 0}, {20, 20}, {0, 20}, {0, 0}, {5, 5}, {5, 15}, {15, 15}, {15, 5}, {5, 5}});
    ASSERT_TRUE(frame.ToMask(mask, true, false));
    EXPECT_EQ(Row(mask, 10), "0-5 15-20");

    // Into a given mask, at the polygon's place; clearing takes cells out.
    ByteMask image;
    image.Create({0, 0}, {49, 49}, {50, 50});
    Polygon2D box = Of({{10, 20}, {20, 20}, {20, 30}, {10, 30}});
    ASSERT_TRUE(box.ToMask(image, false, false));
    EXPECT_EQ(image.Get(15, 25), 255);
    EXPECT_EQ(image.Get(9, 25), 0);
    EXPECT_EQ(image.Get(15, 30), 0);
    ASSERT_TRUE(Of({{12, 22}, {14, 22}, {14, 24}, {12, 24}}).ToMask(image, false, true));
    EXPECT_EQ(image.Get(13, 23), 0);
    EXPECT_EQ(image.Get(16, 23), 255);
    // Partly outside the mask: clipped, nothing written past it.
    ASSERT_TRUE(Of({{40, 40}, {80, 40}, {80, 80}, {40, 80}}).ToMask(image, false, false));
    EXPECT_EQ(image.Get(49, 49), 255);

    EXPECT_TRUE(diamond.Contains({5, 5}));
    EXPECT_FALSE(diamond.Contains({1, 1}));
    EXPECT_FALSE(Of({{0, 0}, {1e12, 0}, {0, 1e12}}).ToMask(mask, true, false)) << "too large for a mask";
}

TEST(Polygon, SelfIntersectionsThinningAndShapes) {
    // A figure eight: the right loop has more points and is kept.
    Polygon2D eight = Of({{0, 0}, {10, 10}, {12, 8}, {12, 2}, {10, 0}, {0, 10}});
    EXPECT_TRUE(eight.RemoveOneSelfIntersection(false));
    EXPECT_EQ(eight.Points(), (std::vector<Point2D>{{10, 10}, {12, 8}, {12, 2}, {10, 0}}));
    EXPECT_FALSE(eight.RemoveOneSelfIntersection(false));
    Polygon2D bowtie = Of({{0, 0}, {10, 10}, {10, 0}, {0, 10}, {-3, 5}});
    bowtie.RemoveSelfIntersections(false);
    EXPECT_EQ(bowtie.Points(), (std::vector<Point2D>{{0, 0}, {5, 5}, {0, 10}, {-3, 5}}));
    Polygon2D smoothed = Of({{0, 0}, {10, 10}, {12, 8}, {12, 2}, {10, 0}, {0, 10}});
    smoothed.RemoveSelfIntersections(true);
    EXPECT_GE(smoothed.Count(), 4u);
    Polygon2D star = Of({{0, 0}, {10, 0}, {0, 8}, {5, -5}, {10, 8}});  // a pentagram
    star.RemoveSelfIntersections(true);
    EXPECT_FALSE(star.RemoveOneSelfIntersection(false)) << "no crossing left";

    // Thin with d = 0 removes only exact copies of the first point.
    Polygon2D copies = Of({{0, 0}, {1, 0}, {1, 0}, {2, 0}, {0, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}});
    copies.Thin(0);
    EXPECT_EQ(copies.Count(), 8u);
    // Runs of near points shrink to their middle point.
    std::vector<Point2D> dense;
    for (int i = 0; i < 40; ++i) dense.push_back({i * 0.1, 0});
    Polygon2D run = Of(dense);
    run.Thin(0.35);
    EXPECT_LT(run.Count(), 40u);
    EXPECT_EQ(run.At(0)->x, 0);
    // The last point goes when it is within d of the first, with 5 or more
    // points left.
    Polygon2D closed = Of({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 5}, {0, 0.5}});
    closed.Thin(1);
    EXPECT_EQ(closed.Count(), 5u);
    Polygon2D few = Of({{0, 0}, {10, 0}, {10, 10}, {0, 0.5}});
    few.Thin(1);
    EXPECT_EQ(few.Count(), 4u);

    Polygon2D shape;
    shape.MakeShape(10, 0, 0, 10, true, 0);  // x1 < x0: swapped and one wider
    Point2D min, max;
    shape.GetBounds(min, max);
    EXPECT_EQ(min.x, 0);
    EXPECT_EQ(max.x, 11);
    EXPECT_EQ(max.y, 10);
    EXPECT_EQ(shape.Count(), 22u);  // about 20 points (steps of 2.1)
    shape.MakeShape(0, 0, 20, 10, false, 0);
    shape.GetBounds(min, max);
    EXPECT_NEAR(max.y, 10, 0.5);
    EXPECT_NEAR(min.y, 0, 0.5);
    for (const Point2D& p : shape.Points()) EXPECT_NEAR(std::pow((p.x - 10) / 10, 2) + std::pow((p.y - 5) / 5, 2), 1, 1e-9);
    shape.MakeShape(0, 0, 20, 10, false, 1);
    EXPECT_EQ(shape.Count(), 40u);
    // Far beyond any image a step can be too small to move a coordinate:
    // the side ends instead of running for ever.
    Polygon2D far;
    far.MakeShape(1e17, 0, 1e17 + 16, 1, true, 0);
    EXPECT_LT(far.Count(), 10u);
    far.MakeShape(1e17, 0, 1e17 + 16, 1, false, 0);
    EXPECT_LT(far.Count(), 10u);
    Polygon2D dots;
    dots.MakeShape(0, 0, 10, 10, true, 50);
    EXPECT_EQ(dots.Count(), 4u) << "a large step: the corners";

    Polygon2D hull = Of({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {5, 5}});
    hull.ConvexHull();
    EXPECT_EQ(hull.Count(), 4u);
    Polygon2D three = Of({{0, 0}, {10, 0}, {5, 5}});
    three.ConvexHull();
    EXPECT_EQ(three.Count(), 3u) << "only 4 or more points";
}

TEST(Polygon, PointListChanges) {
    Polygon2D p = Of({{0, 0}, {10, 0}, {10, 10}});
    p.InsertMidpoints();
    EXPECT_EQ(p.Points(), (std::vector<Point2D>{{0, 0}, {5, 0}, {10, 0}, {10, 5}, {10, 10}, {5, 5}}));

    struct Turn {
        int mode;
        Point2D expect;
    };
    const Turn turns[] = {{0, {2, 47}}, {1, {98, 3}}, {2, {3, 98}}, {3, {98, 47}}, {4, {47, 2}}, {7, {2, 3}}};
    for (const Turn& t : turns) {
        Polygon2D q = Of({{2, 3}});
        q.Transform(t.mode, 100, 50);
        EXPECT_EQ(*q.At(0), t.expect) << t.mode;
    }
    Polygon2D moved = Of({{2, 3}});
    moved.Subtract(1, -1);
    EXPECT_EQ(*moved.At(0), (Point2D{1, 4}));

    Polygon2D src = Of({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}});
    Polygon2D out;
    out.AppendRange(src, 1, 3);
    EXPECT_EQ(out.Count(), 3u);
    Polygon2D wrapped;
    wrapped.AppendRange(src, 3, 1);  // round the end of the outline
    EXPECT_EQ(wrapped.Points(), (std::vector<Point2D>{{3, 0}, {4, 0}, {0, 0}, {1, 0}}));

    // A spike replaced by points on a parabola from its neighbours through its tip.
    Polygon2D spike = Of({{0, 0}, {10, 0}, {15, 10}, {20, 0}, {30, 0}, {15, -20}});
    spike.ReplaceSpike(2, 3, 1);
    ASSERT_EQ(spike.Count(), 6u - 1 + 4);
    EXPECT_EQ(*spike.At(1), (Point2D{10, 0}));
    EXPECT_EQ(*spike.At(6), (Point2D{20, 0}));
    for (int i = 2; i <= 5; ++i) EXPECT_GT(spike.At(static_cast<std::uint32_t>(i))->y, 0);
    Polygon2D kept = Of({{0, 0}, {10, 0}, {15, 10}});
    kept.ReplaceSpike(1, 2, 0);
    EXPECT_EQ(kept.Count(), 3u) << "only with flag 1";

    Polygon2D tagged = Of({{1, 1}});
    tagged.SetTag(42);
    Polygon2D copy(tagged);
    EXPECT_EQ(copy.Tag(), 42u);
    ws::Edge e;
    e.Set(3.7, 9.2, 0, 1.2, 2.5, 0);
    EXPECT_EQ(e.firstRow, 2);
    EXPECT_EQ(e.lastRow, 9);
    EXPECT_EQ(e.x, 1);
    EXPECT_EQ(e.xStep, 1);
    e.Set(0, 4.1, 0, 9, 4.9, 0);
    EXPECT_TRUE(e.horizontal);
}

}  // namespace
