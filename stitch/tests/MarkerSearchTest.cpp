/*
 * Checks the marker search on synthetic plates and its two acceptance tests on small hand-made
 * data. FindMarker accepts a candidate when either test passes, so its result alone does not show
 * which one did; calling each directly pins down its limits. The expected marker positions come
 * from the plate generator's own record.
 */
#include "MarkerSearch.h"
#include "plates/SyntheticPlates.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using mosaicor::Corner;
using mosaicor::StitchGeometry;

// The view only points at the image's samples, so the image must outlive it.
mosaicor::PlateView View(const plates::Image16& p) { return {p.pixels.data(), p.width, p.height}; }

TEST(MarkerSearch, FindsEachDiamondAtItsCentre) {
    const auto pair = plates::MakeStitchPair({});
    const auto g = StitchGeometry::For(6, true);
    const auto bl = mosaicor::FindMarker(View(pair.a), g, Corner::BottomLeft);
    const auto br = mosaicor::FindMarker(View(pair.a), g, Corner::BottomRight);
    const auto tl = mosaicor::FindMarker(View(pair.b), g, Corner::TopLeft);
    const auto tr = mosaicor::FindMarker(View(pair.b), g, Corner::TopRight);
    // Plate A is searched at its bottom and plate B at its top, which together covers all four
    // corners.
    for (const auto& [m, x, y] : {std::tuple{bl, pair.aLeftX, pair.aRow},
                                  std::tuple{br, pair.aRightX, pair.aRow},
                                  std::tuple{tl, pair.bLeftX, pair.bRow},
                                  std::tuple{tr, pair.bRightX, pair.bRow}}) {
        EXPECT_TRUE(m.found);
        EXPECT_EQ(m.x, x);
        EXPECT_EQ(m.y, y);
        EXPECT_GT(m.score, 0.0);
    }
}

// The corners searched are at the ends opposite the markers. The black plate takes another route:
// its maximum is 0, so no scores are built and the default record comes back.
TEST(MarkerSearch, NoiseAloneIsNoMarker) {
    const auto pair = plates::MakeStitchPair({});
    const auto g = StitchGeometry::For(6, true);
    EXPECT_FALSE(mosaicor::FindMarker(View(pair.a), g, Corner::TopLeft).found);
    EXPECT_FALSE(mosaicor::FindMarker(View(pair.b), g, Corner::BottomRight).found);
    const plates::Image16 black(1674, 1182, 0);
    EXPECT_FALSE(mosaicor::FindMarker(View(black), g, Corner::TopLeft).found);
}

// A centre at 40 keeps all 28 steps inside the 80-sample plate. From x = 20 the left ray reaches
// -1 at step 21 and fails.
TEST(MarkerSearch, ShapeTestNeedsTheBrightRimAtTheDiamondsTips) {
    plates::Image16 p(80, 80, 1000);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 80; ++x)
            if (std::abs(x - 40) + std::abs(y - 40) <= 25) p.at(x, y) = 100;
    // M = 54: rays of 28 samples; the rim at step 26 gives (26 + 26)^2 > 0.9 x 54^2.
    EXPECT_TRUE(mosaicor::PassesShapeTest(View(p), 40, 40, 54));
    // A diamond of radius 23 leaves (24 + 24)^2 = 2304 < 2624.4.
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 80; ++x)
            if (std::abs(x - 40) + std::abs(y - 40) > 23) p.at(x, y) = 1000;
    EXPECT_FALSE(mosaicor::PassesShapeTest(View(p), 40, 40, 54));
    // Rays that leave the plate fail.
    EXPECT_FALSE(mosaicor::PassesShapeTest(View(p), 20, 40, 54));
}

// Scores drop by 1 per step along the row and column and by 2 along the diagonals, so the peak
// passes in each direction the test examines.
mosaicor::ScoreGrid Peak(int rows, int columns, int pr, int pc) {
    mosaicor::ScoreGrid g{rows, columns, std::vector<double>(rows * columns)};
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            g.scores[r * columns + c] = 100.0 - std::abs(r - pr) - std::abs(c - pc);
    return g;
}

TEST(MarkerSearch, ScoreTestWantsRiseAndFallAllWithinTheGrid) {
    auto grid = Peak(9, 9, 4, 4);
    // Radius 4 around (4, 4) touches indices 0 and 8, the exact limits of the grid.
    EXPECT_TRUE(mosaicor::PassesScoreTest(grid, 4, 4, 4));
    EXPECT_FALSE(mosaicor::PassesScoreTest(grid, 4, 4, 5));  // leaves the grid
    grid.scores[4 * 9 + 2] = 99.5;  // a dip on the row before the peak: 98 -> 99.5 -> 99 falls
    EXPECT_FALSE(mosaicor::PassesScoreTest(grid, 4, 4, 4));
    auto flat = mosaicor::ScoreGrid{9, 9, std::vector<double>(81, 1.0)};
    EXPECT_TRUE(mosaicor::PassesScoreTest(flat, 4, 4, 4));  // no step against the direction
    auto diagonal = Peak(9, 9, 4, 4);
    // Cell (6, 2) is two steps down the anti-diagonal, where the scores now run 100, 98, 100. The
    // other three lines miss it, so only the fourth direction can reject.
    diagonal.scores[6 * 9 + 2] = 100.0;  // anti-diagonal rises after the peak
    EXPECT_FALSE(mosaicor::PassesScoreTest(diagonal, 4, 4, 4));
}

}  // namespace
