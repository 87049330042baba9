// What the image's tests do not reach: the remap at display depths past 32
// bits, the burning of drawn marks against the sampled range, and the
// algorithms' guards on buffers that do not fit.

#include "ws/pixels/DisplayRemap.h"
#include "ws/pixels/Measures.h"
#include "ws/pixels/Transforms.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(DisplayRemap, WideRangesAndDeepTablesStayExact) {
    struct Case {
        std::int64_t low, high, levels, v, want;
    };
    const Case cases[] = {
        // 32-bit stored values into 4096 levels: s = 32, m = 4095, and
        // (v - low) m passes 2^32 (floor of v x 4095 / 2^32).
        {0, 4294967295LL, 4096, 4294967294LL, 4094},
        {0, 4294967295LL, 4096, 2147483648LL, 2047},
        {0, 4294967295LL, 4096, 4294967295LL, 4095},
        // A 2^32-level table: m itself is near 2^32.
        {0, 65535, 4294967296LL, 32768, 2147516416LL},
        {100, 200, 256, 100, 0},
        {100, 200, 256, 200, 255},
        {100, 200, 256, 150, 127},
    };
    for (const Case& c : cases) {
        const ws::DisplayMapping m = ws::MakeDisplayMapping(c.low, c.high, c.levels);
        EXPECT_EQ(m.Map(c.v), c.want) << c.v << " in " << c.low << ".." << c.high << " to " << c.levels;
    }
}

TEST(DisplayRemap, ShapesThatDoNotFitAreRefused) {
    std::vector<std::uint8_t> a(16), b(16);
    const ws::PixelView src{a.data(), 4, 4, 4, 1}, dst{b.data(), 4, 3, 4, 1};
    EXPECT_FALSE(ws::RemapToDisplay(src, false, dst, ws::MakeDisplayMapping(0, 255, 256)));
    const ws::PixelView colourDst{b.data(), 4, 4, 4, 1};
    EXPECT_FALSE(ws::RemapToDisplay(ws::PixelView{a.data(), 1, 4, 4, 3}, true, ws::PixelView{b.data(), 1, 4, 4, 1},
                                    ws::MakeDisplayMapping(0, 255, 256)));
    EXPECT_TRUE(ws::RemapToDisplay(src, false, colourDst, ws::MakeDisplayMapping(0, 255, 256)));
}

TEST(BurnMask, MarksOverBrightPixelsTakeTheMinimumOfTheSampledRange) {
    // Values 1000..1100 on the 4-pixel grid: the threshold is
    // 1000 + 3 x 100 / 4 = 1075, not 3 x 100 / 4 = 75.
    const int w = 8, h = 8;
    std::vector<std::uint8_t> pixels(w * h * 2), mask(w * h, 0);
    const ws::PixelView v{pixels.data(), w, h, static_cast<std::size_t>(w) * 2, 2};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ws::StoreValue(v.At(x, y), 2, 1000 + (x == 4 && y == 4 ? 100 : 0));
    ws::StoreValue(v.At(1, 1), 2, 1080);  // bright: becomes the minimum
    ws::StoreValue(v.At(2, 1), 2, 1050);  // dark: becomes the maximum
    mask[1 * w + 1] = mask[1 * w + 2] = 255;
    ws::BurnMask(v, false, ws::ConstPixelView{mask.data(), w, h, static_cast<std::size_t>(w), 1});
    EXPECT_EQ(ws::LoadValue(v.At(1, 1), 2), 1000);
    EXPECT_EQ(ws::LoadValue(v.At(2, 1), 2), 1100);
    EXPECT_EQ(ws::LoadValue(v.At(3, 1), 2), 1000);  // not drawn: unchanged
}

TEST(QuarterTurn, RefusesATargetOfTheWrongShape) {
    std::vector<std::uint8_t> a(12), b(12);
    const ws::ConstPixelView src{a.data(), 3, 2, 4, 2};
    EXPECT_FALSE(ws::RotateQuarter(src, ws::PixelView{b.data(), 3, 2, 4, 2}, true));
    EXPECT_FALSE(ws::RotateQuarter(src, ws::PixelView{b.data(), 2, 3, 4, 1}, true));
    EXPECT_TRUE(ws::RotateQuarter(src, ws::PixelView{b.data(), 2, 3, 4, 2}, true));
}

TEST(LookupTables, TooLargeForThirtyTwoBitImages) {
    EXPECT_TRUE(ws::GammaTable(4294967295LL, 2).empty());
    std::vector<std::int32_t> table;
    std::vector<std::uint8_t> a(16);
    EXPECT_EQ(ws::EqualisationTable(ws::ConstPixelView{a.data(), 1, 4, 4, 4}, false, 4294967295LL, table),
              ws::TableResult::TooLarge);
    std::int64_t low = 0, high = 0;
    EXPECT_EQ(ws::AutoDisplayRange(ws::ConstPixelView{a.data(), 1, 4, 4, 4}, false, 4294967295LL, false, 2, low, high),
              ws::RangeResult::TooLarge);
}

}  // namespace
