#include "CImageStitching.h"
#include "plates/SyntheticPlates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using mosaicor::CImageStitching;
using mosaicor::StitchGeometry;

TEST(StitchGeometry, SizesPerPitch) {
    struct Row { int s; bool band; int bandHeight, M, K, R, trim, b, side; };
    const Row rows[] = {
        {6, true, 120, 54, 55, 5, 4, 9, 38},
        {9, true, 180, 81, 81, 5, 4, 18, 57},
        {12, true, 240, 108, 109, 10, 8, 18, 76},
        {6, false, 264, 54, 55, 5, 4, 9, 38},
        {12, false, 528, 108, 109, 10, 8, 18, 76},
    };
    for (const Row& r : rows) {
        const auto g = StitchGeometry::For(r.s, r.band);
        EXPECT_EQ(g.bandHeight, r.bandHeight) << r.s;
        EXPECT_EQ(g.markerSize, r.M) << r.s;
        EXPECT_EQ(g.templateSize, r.K) << r.s;
        EXPECT_EQ(g.searchRadius, r.R) << r.s;
        EXPECT_EQ(g.trim, r.trim) << r.s;
        EXPECT_EQ(g.scoreRadius, r.b) << r.s;
        EXPECT_EQ(g.sideMark, r.side) << r.s;
        EXPECT_EQ(g.innerOffset, 10 * r.s);
        EXPECT_EQ(g.outerOffset, 20 * r.s);
    }
}

struct Joined {
    std::int32_t status = -1;
    std::int32_t rows = 0;
    std::vector<std::uint16_t> out;
};

Joined Join(const plates::Image16& a, const plates::Image16& b, bool band = true, int s = 6) {
    CImageStitching stitching(a.height, a.width, s, band);
    Joined j;
    j.out.assign(static_cast<std::size_t>(2) * a.width * a.height, 0xBEEF);
    j.status = stitching.Stitch(a.pixels.data(), b.pixels.data(), j.out.data(), j.rows);
    return j;
}

// Upper plate rows 0 .. H-a-1, then lower plate rows from t = ov - a on,
// shifted by p = -shiftX (its first |p| columns unwritten and cleared); the
// seam band H-12 .. H+16 is levelled and checked elsewhere.
void ExpectJoinOf(const Joined& j, const plates::Image16& upper, const plates::Image16& lower,
                  int overlap, int shiftX, int s = 6) {
    const auto g = StitchGeometry::For(s, true);
    const int W = upper.width, H = upper.height, a = g.trim;
    ASSERT_EQ(j.status, 0);
    ASSERT_EQ(j.rows, 2 * H - overlap);  // (H - a) + (H - t)
    const int t = overlap - a;
    for (int y = 0; y < j.rows; ++y) {
        if (y >= H - g.seamAbove && y <= H + g.seamBelow) continue;
        for (int x = 0; x < W; ++x) {
            const std::uint16_t got = j.out[static_cast<std::size_t>(y) * W + x];
            std::uint16_t want = 0;
            if (y < H - a) want = upper.at(x, y);
            else if (x >= shiftX) want = lower.at(x - shiftX, y - (H - a) + t);
            ASSERT_EQ(got, want) << x << "," << y;
        }
    }
}

TEST(CImageStitching, JoinsAtTheMeasuredShift) {
    const plates::StitchPairSpec spec;  // 1674 x 1182, 6 px/mm, shift (7, -1058)
    const auto pair = plates::MakeStitchPair(spec);
    const Joined j = Join(pair.a, pair.b);
    ExpectJoinOf(j, pair.a, pair.b, spec.overlap, spec.shiftX);
}

// The two marker pairs must agree on the offset: a right marker of the
// lower plate that sits a few pixels off (a lead letter taken for it, a
// turned plate) fails the join instead of joining at the mean, and one
// beyond the search's reach fails too.
TEST(CImageStitching, MarkerPairsThatDisagreeOnTheOffsetFailTheJoin) {
    const plates::StitchPairSpec spec;
    for (int displacement : {4, 8}) {
        SCOPED_TRACE(displacement);
        auto pair = plates::MakeStitchPair(spec);
        // Plate B's right marker region redrawn `displacement` samples to the right.
        const plates::Image16 original = pair.b;
        const int half = 60;
        for (int y = pair.bRow - half; y <= pair.bRow + half; ++y)
            for (int x = pair.bRightX - half; x <= pair.bRightX + half; ++x)
                pair.b.pixels[static_cast<std::size_t>(y) * pair.b.width + x] = original.at(x - displacement, y);
        EXPECT_EQ(Join(pair.a, pair.b).status, -1);
    }
    // Agreeing pairs still join.
    const auto pair = plates::MakeStitchPair(spec);
    EXPECT_EQ(Join(pair.a, pair.b).status, 0);
}

TEST(CImageStitching, NegativeShiftCopiesFromColumnP) {
    plates::StitchPairSpec spec;
    spec.shiftX = -6;
    spec.overlap = 110;
    spec.markerLeftX = 100;
    spec.markerRightX = 1550;
    const auto pair = plates::MakeStitchPair(spec);
    const Joined j = Join(pair.a, pair.b);
    ASSERT_EQ(j.status, 0);
    ASSERT_EQ(j.rows, 2 * 1182 - 110);
    const int W = 1674, H = 1182, t = 110 - 4;
    const int y = H + 40;  // below the seam band
    for (int x = 0; x < W - 6; ++x)
        ASSERT_EQ(j.out[static_cast<std::size_t>(y) * W + x], pair.b.at(x + 6, y - (H - 4) + t));
    for (int x = W - 6; x < W; ++x) ASSERT_EQ(j.out[static_cast<std::size_t>(y) * W + x], 0);
}

TEST(CImageStitching, BothMarkedAtTheTopTurnsTheBrighterPlate) {
    const plates::StitchPairSpec spec;
    const auto pair = plates::MakeStitchPair(spec);
    const Joined upright = Join(pair.a, pair.b);
    // A turned: its markers now lie at the top, like B's. A is brighter, so it
    // is the upper plate and is turned back.
    const Joined turned = Join(plates::Turned(pair.a), pair.b);
    ASSERT_EQ(turned.status, 0);
    EXPECT_EQ(turned.rows, upright.rows);
    EXPECT_EQ(turned.out, upright.out);
}

TEST(CImageStitching, BrighterLowerPlateMakesBothTurn) {
    plates::StitchPairSpec spec;
    spec.gainA = 1.0;
    spec.gainB = 1.2;
    const auto pair = plates::MakeStitchPair(spec);
    const Joined j = Join(pair.a, pair.b);
    // B is upper with its markers at the top: turned; A is lower with its
    // markers at the bottom: turned. So the join is turned B over turned A.
    ExpectJoinOf(j, plates::Turned(pair.b), plates::Turned(pair.a), spec.overlap, spec.shiftX);
}

TEST(CImageStitching, TwelvePixelsPerMmUsesItsWiderSearchTrimAndSeam) {
    plates::StitchPairSpec spec;
    spec.width = 3348;
    spec.height = 2364;
    spec.markerRadius = 54;  // M/2 at 12 px/mm
    spec.markerLeftX = 230;
    spec.markerRightX = 3110;
    spec.markerRowA = 2364 - 120;
    spec.overlap = 240;  // B's markers 120 rows below its top
    spec.shiftX = 13;
    const auto pair = plates::MakeStitchPair(spec);
    const Joined j = Join(pair.a, pair.b, true, 12);
    ExpectJoinOf(j, pair.a, pair.b, spec.overlap, spec.shiftX, 12);
}

TEST(CImageStitching, AMissingMarkerFails) {
    plates::StitchPairSpec spec;
    spec.rightMarker = false;
    const auto pair = plates::MakeStitchPair(spec);
    const Joined j = Join(pair.a, pair.b);
    EXPECT_EQ(j.status, mosaicor::kFailed);
    EXPECT_EQ(j.rows, 0);
    EXPECT_EQ(j.out[0], 0xBEEF);  // nothing written
}

TEST(CImageStitching, WithoutTheBandFlagMarkersAreSoughtWithin44mm) {
    plates::StitchPairSpec spec;
    spec.overlap = 60 + 200;  // B's markers 200 rows (33 mm) below its top
    const auto pair = plates::MakeStitchPair(spec);
    ASSERT_EQ(pair.bRow, 200);
    EXPECT_EQ(Join(pair.a, pair.b, true).status, mosaicor::kFailed);
    const Joined wide = Join(pair.a, pair.b, false);
    ExpectJoinOf(wide, pair.a, pair.b, spec.overlap, spec.shiftX);
}

TEST(CImageStitching, SeamBandRunsLinearlyFromRowToRow) {
    const plates::StitchPairSpec spec;  // A reads 10 % brighter than B
    const auto pair = plates::MakeStitchPair(spec);
    const Joined j = Join(pair.a, pair.b);
    ASSERT_EQ(j.status, 0);
    const int W = 1674, H = 1182, n = 29, binWidth = (W - 120) / 25;
    for (int bin : {0, 12, 24}) {
        const int from = 60 + bin * binWidth, to = bin == 24 ? W - 60 : from + binWidth;
        std::vector<double> means;
        for (int k = 0; k < n; ++k) {
            double sum = 0;
            for (int x = from; x < to; ++x) sum += j.out[static_cast<std::size_t>(H - 12 + k) * W + x];
            means.push_back(sum / (to - from));
        }
        EXPECT_GT(means.front(), means.back() * 1.05);  // the step is still there at the ends
        for (int k = 0; k < n; ++k) {
            const double line = means[0] + static_cast<double>(k) / (n - 1) * (means[n - 1] - means[0]);
            EXPECT_NEAR(means[k], line, 0.5) << "bin " << bin << " row " << k;
        }
    }
}

TEST(CImageStitching, PlatesTooSmallForTheBandsAreRefused) {
    EXPECT_TRUE(CImageStitching(1182, 1674, 6, true).SizesFit());
    EXPECT_FALSE(CImageStitching(100, 1674, 6, true).SizesFit());   // under the 120-row band
    EXPECT_FALSE(CImageStitching(1182, 170, 6, true).SizesFit());   // right search area off the plate
    EXPECT_FALSE(CImageStitching(1182, 1674, 0, true).SizesFit());
    std::vector<std::uint16_t> small(100 * 1674, 1000), out(2 * 100 * 1674);
    std::int32_t rows = -7;
    EXPECT_EQ(CImageStitching(100, 1674, 6, true).Stitch(small.data(), small.data(), out.data(), rows),
              mosaicor::kFailed);
    EXPECT_EQ(rows, -7);
}

}  // namespace
