/*
 * Checks polygon lists and time-intensity curve measures on shapes small enough to work out by
 * hand. The first test follows one list through adding, tag lookup and removal, then a second list
 * through sorting and size filtering, so each expected count depends on the steps before it. The
 * second test measures a parabola alone, then a synthetic tissue curve against its input curve.
 */
#include "ws/model/CurveParameters.h"
#include "ws/model/MPolygon2D.h"
#include "ws/model/Numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using ws::MPolygon2D;
using ws::Point2D;
using ws::Polygon2D;

// The perimeter is 4 x side, which the size checks below rely on.
Polygon2D Square(double side, std::uintptr_t tag) {
    Polygon2D p;
    p.SetPoints({{0, 0}, {side, 0}, {side, side}, {0, side}});
    p.SetTag(tag);
    return p;
}

TEST(MPolygon2D, TagsBoundsAndFilters) {
    MPolygon2D list;
    // The -7 values show that a failed GetBounds leaves min.x as it was.
    Point2D min{-7, -7}, max{-7, -7};
    EXPECT_FALSE(list.GetBounds(min, max));
    EXPECT_EQ(min.x, -7);
    for (double side : {5.0, 1.0, 3.0}) list.Add(Square(side, static_cast<std::uintptr_t>(side)));
    ASSERT_TRUE(list.GetBounds(min, max));
    EXPECT_EQ(max.x, 5);
    EXPECT_EQ(list.FindByTag(3)->Count(), 4u);
    EXPECT_EQ(list.FindByTag(9), nullptr);
    int owner = 0;
    // The address of owner serves as the tag; a second call with it must return the same polygon,
    // not add another.
    Polygon2D* mine = list.GetOrAddForCurve(MPolygon2D::TagOf(&owner));
    EXPECT_EQ(list.Count(), 4u);
    EXPECT_EQ(mine->Count(), 0u);
    EXPECT_EQ(list.GetOrAddForCurve(MPolygon2D::TagOf(&owner)), mine);
    // Tag 3 is now held twice (sides 3 and 2), and removal must take both: 4 + 1 - 2 = 3.
    list.Add(Square(2, 3));
    list.RemoveByTag(3);
    EXPECT_EQ(list.Count(), 3u);
    EXPECT_EQ(list.FindByTag(3), nullptr);

    // Both bounds 0: only sorted, by perimeter.
    MPolygon2D sized;
    for (double side : {5.0, 1.0, 3.0, 2.0}) sized.Add(Square(side, 0));
    sized.FilterBySize(0, 0, 1);
    ASSERT_EQ(sized.Count(), 4u);
    for (std::uint32_t i = 0; i < 4; ++i) sized.At(i)->Perimeter(true);
    sized.FilterBySize(0, 0, 1);
    EXPECT_EQ(sized.At(0)->Perimeter(false), 4);
    EXPECT_EQ(sized.At(3)->Perimeter(false), 20);
    // Of perimeters 4, 8, 12 and 20 only 8 and 12 lie within 6 to 15; the last argument 0 puts the
    // larger first.
    sized.FilterBySize(6, 15, 0);  // perimeters 4 and 20 go
    ASSERT_EQ(sized.Count(), 2u);
    EXPECT_EQ(sized.At(0)->Perimeter(false), 12);
    EXPECT_EQ(ws::ComparePerimeters(sized.At(1), sized.At(0)), -1);
}

TEST(CurveParameters, PeakAndTheMeasuresOfATimeIntensityCurve) {
    EXPECT_EQ(ws::PeakTime(nullptr, 5), -1);
    const Point2D one[] = {{0, 1}};
    EXPECT_EQ(ws::PeakTime(one, 1), -1);
    // These points are 4 - (x - 2)^2, so the peak lies at 2 and the segment slopes before it are 3
    // and 1.
    const Point2D parabola[] = {{0, 0}, {1, 3}, {2, 4}, {3, 3}, {4, 0}};
    EXPECT_DOUBLE_EQ(ws::PeakTime(parabola, 5), 2.0);

    double volume = 0, flow = 0, mean = 0, peak = 0, rise = 0;
    ASSERT_TRUE(ws::ComputeCurveParameters(parabola, 5, &volume, &flow, &mean, &peak, &rise, nullptr));
    EXPECT_DOUBLE_EQ(volume, ws::CurveArea(parabola, 5, 0, 4, false));
    EXPECT_DOUBLE_EQ(mean, ws::CurveArea(parabola, 5, 0, 4, true) / volume);
    EXPECT_DOUBLE_EQ(flow, volume / mean);
    EXPECT_DOUBLE_EQ(peak, 2.0);
    EXPECT_DOUBLE_EQ(rise, 3.0) << "the steepest segment up to the peak";
    EXPECT_TRUE(ws::ComputeCurveParameters(parabola, 5, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));

    // An all-zero curve has no area to divide by, so the measures must be refused.
    std::vector<Point2D> zeros(10);
    for (int i = 0; i < 10; ++i) zeros[i] = {static_cast<double>(i), 0};
    EXPECT_FALSE(ws::ComputeCurveParameters(zeros.data(), 10, &volume, &flow, &mean, &peak, &rise, nullptr));
    EXPECT_FALSE(ws::ComputeCurveParameters(parabola, 1, &volume, &flow, &mean, &peak, &rise, nullptr));

    // Against an input curve: flow and mean time from the deconvolution.
    std::vector<double> input(30);
    std::vector<Point2D> tissue(30);
    for (int i = 0; i < 30; ++i) input[i] = i < 3 ? 0 : (i - 3) * std::exp(-(i - 3) / 2.0);
    for (int i = 0; i < 30; ++i) {
        double sum = 0;
        // Discrete convolution of the input with the response 0.5 exp(-k/3); tissue[4], the first
        // non-zero value, is 0.5 x input[4], about 0.30.
        for (int k = 0; k <= i; ++k) sum += input[i - k] * 0.5 * std::exp(-k / 3.0);
        tissue[i] = {static_cast<double>(i), sum};
    }
    ASSERT_TRUE(ws::ComputeCurveParameters(tissue.data(), 30, &volume, &flow, &mean, &peak, &rise, input.data()));
    double f = 0, t = 0;
    ws::DeconvolveCurve(tissue.data(), input.data(), 30, &f, &t);
    EXPECT_DOUBLE_EQ(flow, f);
    EXPECT_DOUBLE_EQ(mean, t);
    // With an input curve the volume comes from flow x mean time, not from the curve's area.
    EXPECT_DOUBLE_EQ(volume, f * t);
}

}  // namespace
