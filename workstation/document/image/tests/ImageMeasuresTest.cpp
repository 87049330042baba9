// The template search, region statistics and physical measures.

#include "ImageTestSupport.h"
#include "ws/model/DModule_Curve.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using imagetest::Fill;
using imagetest::RecordingHost;
using ws::Image;

// A textured background with a distinct patch copied elsewhere.
void MakeTexture(Image& image, unsigned seed) {
    // The standard fixes the sequence of mt19937, and the raw output is taken modulo 40 rather
    // than through a distribution, whose results may differ between libraries. A seed therefore
    // gives the same noise in each run.
    std::mt19937 random(seed);
    Fill(image, [&](int x, int y) {
        // Values stay between 1200 and 1839, well inside 12 bits, so nothing is clamped when they
        // are stored. The noise keeps the smooth wave from matching itself at some other position.
        return 1500 + static_cast<int>(300 * std::sin(x * 0.21) * std::cos(y * 0.17)) +
               static_cast<int>(random() % 40);
    });
}

TEST(ImageMatch, FindsAPlantedCopyOfTheTemplate) {
    RecordingHost host;
    Image image;
    ASSERT_TRUE(image.Allocate(300, 240, 12));
    MakeTexture(image, 5);
    const ws::Rect templ{40, 30, 104, 94};  // 64 x 64
    // The planted copy on the search grid (steps of 2 from 5).
    const int px = 181, py = 121;
    // SetPixel and GetPixel take the row first. The source columns 40 to 103 and the target
    // columns 181 to 244 do not overlap, so copying within one image reads only untouched pixels.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) image.SetPixel(py + y, px + x, image.GetPixel(templ.top + y, templ.left + x));
    ws::PointI best;
    const double score = image.FindMatch(best, nullptr, templ);
    EXPECT_GT(score, 0.99);
    EXPECT_EQ(best, (ws::PointI{px, py}));
    ASSERT_FALSE(host.texts.empty());
    EXPECT_EQ(host.texts.front(), "Searching ...");
    // Searching from position 0 and expecting 0 makes rfind a prefix test. The rest of the text is
    // left open and is printed on failure.
    EXPECT_EQ(host.texts.back().rfind("Match ", 0), 0u) << host.texts.back();
}

TEST(ImageMatch, ScreenMappingGoesBothWays) {
    RecordingHost host;
    Image image;
    ASSERT_TRUE(image.Allocate(300, 240, 12));
    MakeTexture(image, 6);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) image.SetPixel(121 + y, 181 + x, image.GetPixel(30 + y, 40 + x));
    ws::RectMap mapping;
    mapping.screen = ws::Rect{0, 0, 600, 480};
    mapping.image = ws::Rect{0, 0, 300, 240};
    ws::PointI best;
    // The screen rectangle is twice the image in both directions, so this template is the image
    // rectangle 40, 30, 104, 94. The match at pixel (181, 121) comes back in screen coordinates
    // too, as (362, 242).
    EXPECT_GT(image.FindMatch(best, &mapping, ws::Rect{80, 60, 208, 188}), 0.99);
    EXPECT_EQ(best, (ws::PointI{362, 242}));
}

TEST(ImageMatch, NoCandidateOrOnlyFarMeansGiveNoMatch) {
    RecordingHost host;
    Image image;
    ASSERT_TRUE(image.Allocate(64, 64, 12));
    MakeTexture(image, 7);
    ws::PointI best;
    // The template fills the whole 64 x 64 image, so there is no second position to compare it
    // with. The result is then -1 and the point reads (0, 0).
    EXPECT_EQ(image.FindMatch(best, nullptr, ws::Rect{0, 0, 64, 64}), -1);
    EXPECT_EQ(host.texts.back(), "No match");
    EXPECT_EQ(best, (ws::PointI{0, 0}));

    // The template bright, everything else 25 % darker: every candidate's
    // mean is too far.
    Image split;
    ASSERT_TRUE(split.Allocate(200, 200, 12));
    // The template's mean is about 2025. A window clear of the template can cover at most 8 of the
    // 40 bright columns or rows, which lifts its mean by 500 * 8 / 32 = 125, to about 1650.
    Fill(split, [](int x, int y) { return (x < 40 && y < 40 ? 2000 : 1500) + (x * 7 + y * 3) % 50; });
    EXPECT_EQ(split.FindMatch(best, nullptr, ws::Rect{0, 0, 32, 32}), -1);
    EXPECT_EQ(host.texts.back(), "No match");
}

TEST(ImageMatch, ScoreOfFarMeansFlatSamplesAndBadPositions) {
    Image image;
    ASSERT_TRUE(image.Allocate(100, 100, 12));
    Fill(image, [](int x, int y) { return 1000 + (x * 13 + y * 7) % 100; });
    std::vector<double> samples(20 * 20);
    // GetGrayValue takes the row first, so here i is the column and j the row: the samples are
    // stored column after column. The pattern is not symmetric in x and y, so a score of 1 needs
    // MatchScore to read them in that same order.
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 20; ++j) samples[i * 20 + j] = image.GetGrayValue(j, i);
    double mean = 0;
    for (double s : samples) mean += s;
    mean /= samples.size();
    EXPECT_NEAR(image.MatchScore(samples.data(), 20, 20, mean, 0, 0), 1.0, 1e-9);
    // The pattern repeats at (30, 30), because 30 * 13 + 30 * 7 = 600 is a multiple of 100. The
    // pixels there equal the samples, so the raised mean alone causes the rejection.
    EXPECT_EQ(image.MatchScore(samples.data(), 20, 20, mean * 1.2, 30, 30), -1);  // means 10 % apart
    // 85 + 20 = 105 goes past the 100 pixels. The value -1313 sets a call that cannot be scored
    // apart from -1, a candidate that was compared and rejected.
    EXPECT_EQ(image.MatchScore(samples.data(), 20, 20, mean, 85, 10), -1313);     // reaches the edge
    EXPECT_EQ(image.MatchScore(nullptr, 20, 20, mean, 10, 10), -1313);
    // A flat template divides by nothing: no match, not a NaN.
    const std::vector<double> flat(400, 1050);
    Image plain;
    ASSERT_TRUE(plain.Allocate(100, 100, 12));
    Fill(plain, [](int, int) { return 1050; });
    EXPECT_EQ(plain.MatchScore(flat.data(), 20, 20, 1050, 30, 30), -1);
    // The image varies here but its mean is still close to 1050, so the flat template is what
    // gives -1, not the distance of the means.
    EXPECT_EQ(image.MatchScore(flat.data(), 20, 20, 1050, 30, 30), -1);
}

TEST(ImageStatistics, EllipseEqualsABruteForceCount) {
    Image image;
    ASSERT_TRUE(image.Allocate(120, 90, 12));
    Fill(image, [](int x, int y) { return (x * 31 + y * 17) % 1000; });
    // The cases are an ellipse inside the image, one cut off at the top left, one cut off at the
    // bottom right, and one a single column wide, where rx is 0.5 and dx is 0, so its 35 pixels
    // count.
    const ws::Rect rects[] = {{10, 10, 71, 50}, {-20, -5, 40, 30}, {100, 60, 140, 100}, {5, 5, 6, 40}};
    for (const ws::Rect& r : rects) {
        ws::RegionStatistics stats;
        image.GetRegionStatistics(r, false, ws::kRegionEllipse, nullptr, nullptr, nullptr, 0, false, stats);
        // Radii and centre come from the uncut rectangle; only the loops are limited to the image.
        // The integer centre rounds: 10 to 71 gives 40, not 40.5, and the method must agree with
        // that to reach the same count.
        const double rx = (r.right - r.left) / 2.0, ry = (r.bottom - r.top) / 2.0;
        const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
        int count = 0;
        double sum = 0, squares = 0, min = 1e40, max = -1e40;
        for (int y = std::max(r.top, 0); y < std::min(r.bottom, image.rows); ++y)
            for (int x = std::max(r.left, 0); x < std::min(r.right, image.columns); ++x) {
                const double dx = (x - cx) / rx, dy = (y - cy) / ry;
                if (dx * dx + dy * dy > 1) continue;
                const double v = image.GetGrayValueXY(x, y);
                ++count, sum += v, squares += v * v;
                min = std::min(min, v), max = std::max(max, v);
            }
        EXPECT_EQ(stats.count, count) << r.left << "," << r.top;
        // The count is compared before this line, so an empty ellipse is still tested, and the
        // divisions below are not reached with zero.
        if (count == 0) continue;
        EXPECT_DOUBLE_EQ(stats.mean, sum / count);
        // This is the variance over count, not count - 1. It gets an absolute tolerance because
        // subtracting two large, nearly equal squares loses digits.
        EXPECT_NEAR(stats.variance, squares / count - (sum / count) * (sum / count), 1e-6);
        EXPECT_EQ(stats.min, min);
        EXPECT_EQ(stats.max, max);
    }
}

TEST(ImageStatistics, AreaIsNegatedWithoutPlaneGeometry) {
    Image image;
    ASSERT_TRUE(image.Allocate(50, 40, 8));
    Fill(image, [](int x, int) { return x; });
    ws::RegionStatistics stats;
    // 10 x 5 = 50 pixels. The minus sign tells the caller that the number is in pixels, since no
    // spacing is known.
    EXPECT_EQ(image.GetRegionStatistics({10, 10, 20, 15}, false, ws::kRegionRectangle, nullptr, nullptr, nullptr, 0,
                                        false, stats),
              -50);
    EXPECT_EQ(stats.width, 10);
    // With the last flag set, the same pixel count comes back without the minus sign.
    EXPECT_EQ(image.GetRegionStatistics({10, 10, 20, 15}, false, ws::kRegionRectangle, nullptr, nullptr, nullptr, 0,
                                        true, stats),
              50);
    // The rectangle starts at column 60 of an image 50 columns wide, so nothing is left after
    // clipping.
    EXPECT_EQ(image.GetRegionStatistics({60, 10, 80, 15}, false, ws::kRegionRectangle, nullptr, nullptr, nullptr, 0,
                                        false, stats),
              0);
    image.plane.spacingX = image.plane.spacingY = 0.5;
    const double area = image.GetRegionStatistics({10, 10, 20, 15}, false, ws::kRegionRectangle, nullptr, nullptr,
                                                  nullptr, 0, false, stats);
    EXPECT_DOUBLE_EQ(area, image.plane.PixelArea(50));
    EXPECT_GT(area, 0);
    EXPECT_DOUBLE_EQ(stats.width, 5);
    int min = 0, max = 0;
    image.GetImageStatistics(min, max);
    EXPECT_EQ(min, 0);
    EXPECT_EQ(max, 49);
}

TEST(ImageStatistics, MaskAndMeasureChooseThePixels) {
    Image image;
    ASSERT_TRUE(image.Allocate(10, 10, 8));
    Fill(image, [](int x, int y) { return 10 * y + x; });
    // A 3 x 2 rectangle: rows of 4 mask bytes.
    const std::uint8_t mask[] = {1, 0, 1, 9, 0, 1, 0, 9};
    ws::RegionStatistics stats;
    // The rectangle covers columns 2 to 4 of rows 3 and 4. The mask picks 32 and 34, then 43. The
    // 9s are row padding: they are not zero, so reading them as mask values would change the
    // count.
    image.GetRegionStatistics({2, 3, 5, 5}, false, ws::kRegionMask, mask, nullptr, nullptr, 0, false, stats);
    EXPECT_EQ(stats.count, 3);
    EXPECT_DOUBLE_EQ(stats.mean, (32 + 34 + 43) / 3.0);
    // A measure that leaves odd values out.
    const ws::PixelMeasure evenOnly = [](int column, int row, void* context, int) {
        const double v = static_cast<Image*>(context)->GetGrayValueXY(column, row);
        return static_cast<int>(v) % 2 ? -1.0 : v;
    };
    // Row 0 holds 0 to 9. The odd values return -1 and drop out, while the pixel of value 0 still
    // counts, as only negative results are skipped.
    image.GetRegionStatistics({0, 0, 10, 1}, false, ws::kRegionRectangle, nullptr, evenOnly, &image, 0, false, stats);
    EXPECT_EQ(stats.count, 5);
}

TEST(ImageStatistics, CurveShapesAndRangeFraction) {
    Image image;
    ASSERT_TRUE(image.Allocate(40, 40, 8));
    Fill(image, [](int x, int) { return x < 20 ? 10 : 200; });
    ws::DModule_Curve box;
    box.kind = 2;
    box.p[0] = {5, 5};
    box.p[1] = {15, 15};
    ws::RegionStatistics stats;
    const double area = Image::GetCurveStatistics(box, image, nullptr, 0, nullptr, nullptr, stats);
    EXPECT_LT(area, 0);
    EXPECT_DOUBLE_EQ(stats.mean, 10);

    // Mode 7 counts the left half, mode 9 the right half.
    const ws::PixelMeasure ranges = [](int column, int row, void* context, int mode) {
        const double v = static_cast<Image*>(context)->GetGrayValueXY(column, row);
        if (mode == 7) return v < 100 ? 1.0 : -1.0;
        return v >= 100 ? 50.0 : -1.0;
    };
    image.plane.spacingX = image.plane.spacingY = 1;
    double percentage = 0, mean = 0, total = 0;
    // Each half has 20 * 10 = 200 of the 400 pixels, hence 50 percent. The mean of 50 is what the
    // measure returns in mode 9; mode 7 would give 1.
    const double result = image.GetRangeFraction({0, 0, 40, 10}, false, ws::kRegionRectangle, nullptr, ranges, &image,
                                                 percentage, mean, total);
    EXPECT_GT(result, 0);
    EXPECT_DOUBLE_EQ(percentage, 50);
    EXPECT_DOUBLE_EQ(mean, 50);
    image.plane.spacingX = -1;  // no geometry: negative areas give nothing
    // One negative spacing is enough to lose the geometry, though spacingY is still 1.
    EXPECT_EQ(image.GetRangeFraction({0, 0, 40, 10}, false, 2, nullptr, ranges, &image, percentage, mean, total), 0);
    EXPECT_EQ(total, 0);
}

TEST(ImageDistances, MillimetresOrNegatedPixels) {
    Image image;
    ASSERT_TRUE(image.Allocate(100, 100, 8));
    image.map.screen = ws::Rect{0, 0, 200, 200};
    image.map.image = ws::Rect{0, 0, 100, 100};
    // The map halves screen distances: (60, 80) becomes (30, 40), which is 50 pixels long, or 10
    // mm at a spacing of 0.2.
    EXPECT_NEAR(image.GetScreenDistance({0, 0}, {60, 80}), -50, 1e-3);
    const ws::Point2D line[] = {{0, 0}, {3, 4}, {3, 10}};
    // Polyline points are already image coordinates, so the map plays no part: 5 + 6 = 11 pixels,
    // later 2.2 mm. A single point has no length.
    EXPECT_DOUBLE_EQ(image.GetPolylineLength(line, 3), -11);
    EXPECT_EQ(image.GetPolylineLength(line, 1), 0);
    image.plane.spacingX = image.plane.spacingY = 0.2;
    EXPECT_NEAR(image.GetScreenDistance({0, 0}, {60, 80}), 10, 1e-3);
    EXPECT_NEAR(image.GetPolylineLength(line, 3), 2.2, 1e-9);
}

TEST(ImageStatistics, GridAndEverySecondPixel) {
    Image image;
    ASSERT_TRUE(image.Allocate(20, 10, 8));
    Fill(image, [](int x, int) { return x % 2 ? 100 : 50; });
    // The true average is 75. A result of 50 shows that only even columns are sampled.
    EXPECT_DOUBLE_EQ(image.GetMeanGray(), 50);
    int mean = 0, variance = 0;
    // Every second column and row of 20 x 10 gives 10 * 5 = 50 samples, which is the return value;
    // the mean happens to be 50 as well.
    EXPECT_EQ(image.GetGridStatistics(20, 10, mean, variance), 50);  // step 2: even columns
    EXPECT_EQ(mean, 50);
    EXPECT_EQ(variance, 0);
}

}  // namespace
