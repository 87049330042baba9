// The pure rules of the image pipeline and the scan commands, as tables.

#include "PlateSteps.h"
#include "ScanArea.h"

#include <gtest/gtest.h>

#include <utility>

namespace ksctrl {
namespace {

TEST(PlateSteps, OddBlockIsTrimmedToEvenDimensions) {
    EXPECT_EQ(TrimmedSize(2001, 1501), (PlateSize{2000, 1500}));
    EXPECT_EQ(TrimmedSize(2000, 1500), (PlateSize{2000, 1500}));
    // 3 × 3 block: sample value = 10 × row + column; the last column and row go.
    const std::vector<std::uint16_t> block{0, 1, 2, 10, 11, 12, 20, 21, 22};
    std::vector<std::uint16_t> work;
    // The stride is the full source width 3, not the trimmed 2. Rows therefore start at samples 0
    // and 3, which gives 0, 1 and 10, 11.
    CopyTrimmed(block.data(), 3, TrimmedSize(3, 3), work);
    EXPECT_EQ(work, (std::vector<std::uint16_t>{0, 1, 10, 11}));
    // The same within the block itself, for odd widths and odd heights.
    for (const auto& [width, height] : {std::pair{3, 3}, std::pair{5, 4}, std::pair{4, 3}, std::pair{7, 1}}) {
        std::vector<std::uint16_t> own, copied;
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c) own.push_back(static_cast<std::uint16_t>(10 * r + c));
        const PlateSize size = TrimmedSize(width, height);
        // The copy has to come first, because the trim in place overwrites its own source. The 7 ×
        // 1 block covers the empty case: height 1 trims to 0, so both results hold no samples.
        CopyTrimmed(own.data(), width, size, copied);
        TrimInPlace(own.data(), width, size);
        EXPECT_EQ(std::vector<std::uint16_t>(own.begin(), own.begin() + size.Samples()), copied) << width << height;
    }
}

TEST(PlateSteps, QuarterTurnsClockwise) {
    // 3 wide, 2 high: 10 × row + column.
    const std::vector<std::uint16_t> plate{0, 1, 2, 10, 11, 12};
    struct Case {
        int degrees;
        PlateSize size;
        std::vector<std::uint16_t> samples;
    };
    // At 90 degrees the left column, read from bottom to top, becomes the first row: 10, 0. The
    // size swaps to 2 × 3 for 90 and 270 only. An angle that is no quarter turn, such as 45,
    // leaves the plate as it was.
    for (const Case& c : {Case{90, {2, 3}, {10, 0, 11, 1, 12, 2}}, Case{180, {3, 2}, {12, 11, 10, 2, 1, 0}},
                          Case{270, {2, 3}, {2, 12, 1, 11, 0, 10}}, Case{0, {3, 2}, plate}, Case{45, {3, 2}, plate}}) {
        std::vector<std::uint16_t> work{0, 1, 2, 10, 11, 12, 99};  // room beyond the plate stays as it is
        EXPECT_EQ(TurnClockwise(work, {3, 2}, c.degrees), c.size) << c.degrees;
        EXPECT_EQ(std::vector<std::uint16_t>(work.begin(), work.begin() + 6), c.samples) << c.degrees;
        EXPECT_EQ(work.back(), 99);
    }
}

// A buffer that is reused may be longer than the plate in it, so the sample count must come from
// the plate size and not from work.size(). Here 4 samples go into a buffer that keeps its 10.
TEST(PlateSteps, WorkBufferOnlyGrows) {
    std::vector<std::uint16_t> work(10, 7);
    const std::vector<std::uint16_t> block{1, 2, 3, 4};
    CopyTrimmed(block.data(), 2, {2, 2}, work);
    EXPECT_EQ(work.size(), 10u);
    EXPECT_EQ(std::vector<std::uint16_t>(work.begin(), work.begin() + 4), block);
}

TEST(PlateSteps, BypassMapsSixteenBitsOntoTwelve) {
    std::vector<std::uint16_t> s{65535, 16, 0, 32768, 17};
    BypassMapping(s.data(), s.size());
    // The expected values fit scaling by 4095 / 65535 with the fraction dropped: 32768 gives
    // 2047.5 and so 2047, and 16 falls just short of 1. A plain shift by four bits would give 2048
    // and 1 instead.
    EXPECT_EQ(s, (std::vector<std::uint16_t>{4095, 0, 0, 2047, 1}));
}

TEST(PlateSteps, PlatesThatSkipEnhancement) {
    struct Case {
        std::int32_t plateType, dpi;
        bool skips;
    } cases[] = {{0x111, 150, true}, {0x111, 600, true}, {0x13F, 600, true}, {0x140, 600, true},
                 {0x13F, 300, false}, {0x140, 150, false}, {257, 600, false}, {289, 150, false}};
    // Type 0x111 skips at both resolutions tried, while 0x13F and 0x140 skip at 600 dpi but not at
    // the lower ones. The resolution alone does not decide: 257 at 600 dpi is still enhanced.
    for (const Case& c : cases) EXPECT_EQ(SkipsEnhancement(c.plateType, c.dpi), c.skips) << c.plateType << " " << c.dpi;
}

TEST(PlateSteps, StitchPitchAndBandByPlateWidth) {
    struct Case {
        std::int32_t columns;
        StitchGeometry expected;
    } cases[] = {{1674, {6, 1}}, {2490, {6, 0}}, {3348, {12, 1}}, {2000, {12, 0}}, {4980, {12, 0}}};
    // Doubling the width doubles the pitch: 1674 to 3348 columns goes from 6 to 12 and keeps band
    // 1, 2490 to 4980 does the same with band 0. A width outside these pairs, 2000, gets the same
    // result as 4980.
    for (const Case& c : cases) EXPECT_EQ(StitchGeometryFor(c.columns), c.expected) << c.columns;
    EXPECT_TRUE(IsStitchedRawHeight(2364));
    EXPECT_TRUE(IsStitchedRawHeight(4724));
    // The accepted heights are two plates high: 2364 is 2 × 1182 and 4724 is 2 × 2362. A single
    // height of 2362 must not count as stitched.
    EXPECT_FALSE(IsStitchedRawHeight(2362));
}

TEST(PlateSteps, LaserPercentBecomesTenBitValue) {
    struct Case {
        std::int32_t percent, value;
    } cases[] = {{50, 512}, {-5, 0}, {150, 1023}, {100, 1023}, {0, 0}, {1, 10}};
    // Input outside 0 to 100 ends at the limits 0 and 1023. For 50 percent, half of 1023 is 511.5
    // and the result is 512, so cutting off the fraction there would fail.
    for (const Case& c : cases) EXPECT_EQ(LaserPowerValue(c.percent), c.value) << c.percent;
}

TEST(PlateSteps, PixelsPerMmOfResolutions) {
    EXPECT_EQ(PixelsPerMm(150), 6);
    EXPECT_EQ(PixelsPerMm(300), 12);
    EXPECT_EQ(PixelsPerMm(600), 24);
    // A resolution without an entry gives 0, so a caller must check the result before dividing by
    // it.
    EXPECT_EQ(PixelsPerMm(200), 0);
}

TEST(PlateSteps, ReprocessingRegionMustLieInsideTheImage) {
    struct Case {
        std::int32_t left, top, w, h;
        bool inside;
    } cases[] = {{0, 0, 100, 50, true},  {90, 40, 10, 10, true}, {91, 0, 10, 10, false}, {0, 41, 10, 10, false},
                 {-1, 0, 10, 10, false}, {0, -1, 10, 10, false}, {0, 0, 0, 10, false},  {0, 0, 10, -3, false},
                 {2147483647, 0, 1, 1, false}};
    // A region may touch the border: 90 + 10 = 100 is inside, 91 + 10 = 101 is not. In the last
    // case left + w does not fit in 32 bits, so a plain 32-bit sum could not be relied on to
    // refuse it.
    for (const Case& c : cases)
        EXPECT_EQ(RegionInsideImage(100, 50, c.left, c.top, c.w, c.h), c.inside) << c.left << "," << c.top;
}

TEST(ScanAreas, ByCarouselAndCombinationType) {
    struct Case {
        std::int32_t carousel, combination;
        int row;  // 0: refused
    } cases[] = {{257, 0, 1}, {261, 5, 2},  {289, 0, 3},  {273, 0, 4}, {273, 1, 5}, {273, 2, 6}, {273, 3, 0},
                 {315, 0, 7}, {318, 0, 10}, {320, 0, 12}, {258, 0, 0}, {0, 0, 0}};
    for (const Case& c : cases) {
        // Only carousel 273 is shown to depend on the combination type, which picks rows 4 to 6
        // and refuses 3. Carousel 261 finds row 2 even with combination 5.
        const auto area = FindScanArea(c.carousel, c.combination);
        if (c.row == 0) EXPECT_FALSE(area) << c.carousel << "/" << c.combination;
        else EXPECT_EQ(area, ScanAreaRow(c.row)) << c.carousel << "/" << c.combination;
    }
    EXPECT_EQ(ScanAreaRow(5), (ScanArea{273, 1, 3360, 92, 1150, 1870}));
}

TEST(ScanAreas, CalibrationStrips) {
    struct Case {
        std::int32_t carousel;
        int image, row;
    } cases[] = {{261, 0, 13}, {289, 2, 18}, {257, 1, 20}, {273, 0, 22}, {319, 0, 25},
                 {320, 1, 26}, {320, 3, 0},  {315, 0, 0}};
    for (const Case& c : cases) {
        const auto area = FindCalibrationStrip(c.carousel, c.image);
        if (c.row == 0) EXPECT_FALSE(area) << c.carousel;
        else EXPECT_EQ(area, ScanAreaRow(c.row)) << c.carousel << "/" << c.image;
    }
    // Row 26 was found for carousel 320 above, yet its first field is 257. That field therefore
    // does not tell which carousel a strip was looked up for.
    EXPECT_EQ(ScanAreaRow(26), (ScanArea{257, 0, 0, 1675, 4180, 210}));
}

}  // namespace
}  // namespace ksctrl
