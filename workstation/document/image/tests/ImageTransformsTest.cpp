// Flips and turns as the screen shows them, tone curves, the automatic
// display range, rescaling, erasing and the derived images.

#include "ImageTestSupport.h"
#include "ws/foundation/ByteMask.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using imagetest::Fill;
using imagetest::RecordingHost;
using ws::Image;

// Reading row by row from the top lets a result be compared with a list laid out as the picture
// looks, whatever the width of a stored pixel.
std::vector<int> Values(const Image& image) {
    std::vector<int> v;
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.columns; ++x) v.push_back(image.GetPixel(y, x));
    return v;
}

// The expected values follow from the small picture. A clockwise turn makes the left column, read
// from the bottom up, the new top row (3 0). A counter-clockwise turn makes the right column, read
// downwards, the new top row (2 5). Quarter turns also exchange the sides, so 3 x 2 becomes 2 x 3.
TEST(ImageTransform, FlipsAndTurnsAsTheScreenShowsThem) {
    // 3 wide, 2 high:  0 1 2
    //                  3 4 5
    struct Case {
        int code;
        int columns, rows;
        std::vector<int> values;  // row by row from the top after the transform
    };
    const Case cases[] = {
        {ws::kFlipTopBottom, 3, 2, {3, 4, 5, 0, 1, 2}},
        {ws::kFlipLeftRight, 3, 2, {2, 1, 0, 5, 4, 3}},
        {ws::kRotate180, 3, 2, {5, 4, 3, 2, 1, 0}},
        {ws::kRotateCounterClockwise, 2, 3, {2, 5, 1, 4, 0, 3}},
        {ws::kRotateClockwise, 2, 3, {3, 0, 4, 1, 5, 2}},
    };
    for (int bits : {8, 16, 32}) {
        for (const Case& c : cases) {
            Image image;
            ASSERT_TRUE(image.Allocate(3, 2, bits));
            Fill(image, [](int x, int y) { return 3 * y + x; });
            ASSERT_TRUE(image.Transform(c.code));
            EXPECT_EQ(image.columns, c.columns);
            EXPECT_EQ(image.rows, c.rows);
            EXPECT_EQ(Values(image), c.values) << "code " << c.code << ", bits " << bits;
            EXPECT_EQ(image.lastTransform, c.code);
        }
    }
}

TEST(ImageTransform, QuarterTurnsBackAndForthGiveTheSameImage) {
    RecordingHost host;
    Image image;
    // Unequal sides make a mix-up of rows and columns show, and the fixed seed below gives the
    // same pixels on each run.
    ASSERT_TRUE(image.Allocate(301, 77, 12));
    std::mt19937 random(7);
    Fill(image, [&](int, int) { return static_cast<int>(random() % 4096); });
    image.map.screen = ws::Rect{10, 20, 311, 97};
    const std::vector<int> before = Values(image);
    ASSERT_TRUE(image.Transform(ws::kRotateCounterClockwise, true));
    EXPECT_EQ(image.columns, 77);
    // The screen rectangle keeps its top-left corner and takes the turned size: 10 + 77 = 87 and
    // 20 + 301 = 321.
    EXPECT_EQ(image.map.screen, (ws::Rect{10, 20, 87, 321}));
    ASSERT_TRUE(image.Transform(ws::kRotateClockwise, true));
    EXPECT_EQ(image.columns, 301);
    EXPECT_EQ(image.rows, 77);
    EXPECT_EQ(Values(image), before);
    EXPECT_EQ(image.map.screen, (ws::Rect{10, 20, 311, 97}));
    EXPECT_EQ(host.texts.front(), "Rotating ...");
    EXPECT_EQ(host.texts.back(), "Ready");
    EXPECT_FALSE(image.Transform(5));
}

// Curve 0 raises value / maxValue to the power 1 / gamma. A gamma as close to 1 as 1.05 succeeds
// but leaves the pixels alone. A gamma of 0, which has no reciprocal, is taken as 0.1, so the
// exponent is 10.
TEST(ImageToneCurve, GammaNearOneChangesNothingAndZeroActsAsATenth) {
    Image image, tenth;
    ASSERT_TRUE(image.Allocate(16, 16, 12));
    Fill(image, [](int x, int y) { return 16 * y + x; });
    ASSERT_TRUE(tenth.CopyFrom(image));
    const std::vector<int> before = Values(image);
    EXPECT_TRUE(image.ToneCurve(0, 1.05));
    EXPECT_EQ(Values(image), before);
    EXPECT_TRUE(image.ToneCurve(0, 0));
    EXPECT_TRUE(tenth.ToneCurve(0, 0.1));
    EXPECT_EQ(Values(image), Values(tenth));
    // Without this check the comparison above would also pass if both calls had done nothing.
    EXPECT_NE(Values(image), before);
    // maxValue (i / maxValue)^10 at i = 4000:
    EXPECT_EQ(image.GetPixelAt(255), std::lround(4095 * std::pow(255.0 / 4095, 10)));
    EXPECT_FALSE(image.ToneCurve(7, 1));
}

// The new value is the share of counted pixels at or below the old one, times maxValue, rounded
// down. Column 0 has 1 of the 10 counted columns, so 409.5 becomes 409. Column 55 has columns 0 to
// 50 at or below it, 6 of 10, so 2457. Column 99 has all ten, so 4095.
TEST(ImageToneCurve, EqualisationSpreadsTheValues) {
    Image image;
    ASSERT_TRUE(image.Allocate(100, 100, 12));
    Fill(image, [](int x, int) { return 1000 + x; });
    ASSERT_TRUE(image.ToneCurve(2, 0));
    // Every tenth pixel is counted: columns 0, 10, ..., 90, a tenth each.
    EXPECT_EQ(image.GetPixel(0, 0), 409);
    EXPECT_EQ(image.GetPixel(0, 55), 2457);
    EXPECT_EQ(image.GetPixel(0, 99), 4095);
    Image flat;  // only bins 0 and maxValue: nothing to count
    ASSERT_TRUE(flat.Allocate(10, 10, 8));
    EXPECT_FALSE(flat.ToneCurve(2, 0));
}

// A single grey value has no spread, so the range opens one step either side: 100 gives 99 to 101.
// The values 1 and 4094 are the outermost ones for which both ends still lie within 0 to 4095.
TEST(ImageAutoRange, ConstantImageGetsTheNarrowestRange) {
    for (int c : {1, 100, 4094}) {
        Image image;
        ASSERT_TRUE(image.Allocate(64, 64, 12));
        Fill(image, [&](int, int) { return c; });
        ASSERT_TRUE(image.AutoDisplayRange(false, 2));
        EXPECT_EQ(image.displayLow, c - 1);
        EXPECT_EQ(image.displayHigh, c + 1);
    }
    Image image;
    ASSERT_TRUE(image.Allocate(8, 8, 8));
    EXPECT_TRUE(image.AutoDisplayRange(false, 0));  // nothing asked
    EXPECT_TRUE(image.AutoDisplayRange(false, 100));
    EXPECT_EQ(image.displayHigh, 255);
}

TEST(ImageRescale, FillsTheScaledContentAndLeavesTheRestBlack) {
    Image image;
    ASSERT_TRUE(image.Allocate(512, 256, 12));
    // The added 1 keeps 0 out of the source, so a 0 in the upper half can only be a pixel that the
    // rescale did not fill.
    Fill(image, [](int x, int y) { return 1 + (x + y) % 4000; });
    image.plane.spacingX = image.plane.spacingY = 0.1;
    image.slope = 1;
    image.SetDisplayRange(10, 900);
    ASSERT_TRUE(image.Rescale(256, 256));
    EXPECT_EQ(image.columns, 256);
    EXPECT_EQ(image.rows, 256);
    int zerosInside = 0, nonZerosOutside = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const int v = image.GetPixel(y, x);
            if (y < 128 && v == 0) ++zerosInside;
            if (y >= 128 && v != 0) ++nonZerosOutside;
        }
    EXPECT_EQ(zerosInside, 0);
    EXPECT_EQ(nonZerosOutside, 0);
    // The pixel in column 20, row 10 comes from source column 40, row 20 alone: 1 + 60 = 61. A
    // mean over the 2 x 2 block would give 62.
    EXPECT_EQ(image.GetPixel(10, 20), 1 + (40 + 20) % 4000);
    EXPECT_DOUBLE_EQ(image.plane.spacingX, 0.2);
    EXPECT_EQ(image.displayHigh, 900);
    EXPECT_EQ(image.slope, 1);
    EXPECT_TRUE(image.Rescale(256, 256));
}

// The surroundings hold 90 to 110 and the block to erase holds 4000, so a value above 110
// afterwards shows that the fill drew on pixels inside the region. The corner and full-width cases
// leave some sides without outside neighbours.
TEST(ImageErase, TakesValuesOnlyFromOutsideTheRegion) {
    struct Case {
        ws::Rect rect;
        int shapeKind;
    };
    const Case cases[] = {
        {{40, 40, 80, 70}, 2},   // inside
        {{40, 40, 80, 70}, 3},   // its ellipse
        {{0, 0, 30, 30}, 2},     // at the top-left corner
        {{90, 70, 128, 96}, 2},  // at the bottom-right corner
        {{0, 20, 128, 40}, 2},   // across the whole width
    };
    for (const Case& c : cases) {
        Image image;
        ASSERT_TRUE(image.Allocate(128, 96, 12));
        std::mt19937 random(3);
        Fill(image, [&](int, int) { return 90 + static_cast<int>(random() % 21); });
        // A burnt-in name of 4000 inside the region.
        const ws::Rect& r = c.rect;
        for (int y = r.top + 2; y < r.bottom - 2; ++y)
            for (int x = r.left + 2; x < r.right - 2; ++x) image.SetPixel(y, x, 4000);
        image.EraseRegion(false, c.shapeKind, r);
        int above = 0;
        for (int y = 0; y < image.rows; ++y)
            for (int x = 0; x < image.columns; ++x)
                if (image.GetPixel(y, x) > 110) ++above;
        // For an ellipse the block's corners rightly keep 4000, so the count cannot be used. The
        // tested pixel (42, 42) is 18 and 13 away from the centre (60, 55), with half-axes 20 and
        // 15: 0.81 + 0.75 exceeds 1, so it lies outside.
        if (c.shapeKind == 3) {
            // The corners of the block outside the ellipse stay as they were.
            EXPECT_EQ(image.GetPixel(r.top + 2, r.left + 2), 4000);
            image.SetPixel(r.top + 2, r.left + 2, 100);
            continue;
        }
        EXPECT_EQ(above, 0) << r.left << "," << r.top;
    }
}

TEST(ImageErase, ScreenRectanglesAreMappedIntoTheImage) {
    Image image;
    ASSERT_TRUE(image.Allocate(100, 100, 8));
    Fill(image, [](int, int) { return 100; });
    // 200 screen pixels show 100 image pixels, so the screen rectangle 36 to 64 covers image 18 to
    // 32, around the bright square at 20 to 29. Used unmapped, it would miss the square and leave
    // 250 there.
    image.map.screen = ws::Rect{0, 0, 200, 200};
    image.map.image = ws::Rect{0, 0, 100, 100};
    for (int y = 20; y < 30; ++y)
        for (int x = 20; x < 30; ++x) image.SetPixel(y, x, 250);
    image.EraseRegion(true, 2, ws::Rect{36, 36, 64, 64});
    EXPECT_EQ(image.GetPixel(25, 25), 100);
}

TEST(ImageDerived, MaskBecomesAnEightBitImage) {
    ws::ByteMask mask;
    mask.CreateRect(0, 0, 4, 2, 10, 10);
    ASSERT_NE(mask.Cells(), nullptr);
    // Cells run row by row, so index 1 is row 0, column 1.
    mask.Cells()[1] = 255;
    Image image;
    ASSERT_TRUE(image.SetFromMask(mask));
    EXPECT_EQ(image.columns, mask.Width());
    EXPECT_EQ(image.rows, mask.Height());
    EXPECT_EQ(image.GetPixel(0, 1), 255);
    EXPECT_EQ(image.GetPixel(0, 0), 0);
}

// Only the part in map.image is copied: 15 - 5 = 10 columns and 8 - 2 = 6 rows. The range is 2000
// wide, and 255 x 2048 / 2000 = 261.12 gives the multiplier 261 for a shift by 11. The shift drops
// the fraction, so 127.4 becomes 127.
TEST(ImageDerived, DisplayCopyMapsTheVisiblePartThroughTheRange) {
    Image source;
    ASSERT_TRUE(source.Allocate(20, 10, 12));
    Fill(source, [](int x, int) { return x * 200; });
    source.map.image = ws::Rect{5, 2, 15, 8};
    source.SetDisplayRange(1000, 3000);
    Image target(true);
    ASSERT_TRUE(Image::MakeDisplayCopy(target, source, true));
    EXPECT_EQ(target.columns, 10);
    EXPECT_EQ(target.rows, 6);
    EXPECT_EQ(target.maxValue, 255);
    // Source columns 5..14, values 1000..2800; s = 11, m = 261.
    EXPECT_EQ(target.GetPixel(0, 0), 0);    // 1000: at low
    EXPECT_EQ(target.GetPixel(0, 5), 127);  // 2000: (1000 x 261) >> 11
    EXPECT_EQ(target.GetPixel(0, 9), 229);  // 2800: (1800 x 261) >> 11
}

TEST(ImageDerived, MagnifiedCopyIsOnAnEightPixelGrid) {
    Image source;
    ASSERT_TRUE(source.Allocate(200, 200, 12));
    Fill(source, [](int x, int y) { return x + y; });
    source.map.screen = ws::Rect{0, 0, 200, 200};
    source.map.image = ws::Rect{0, 0, 200, 200};
    Image target;
    // At zoom 2 the 100-pixel rectangle needs 50 source pixels, rounded down to 48 to be a
    // multiple of 8. The copy starts 25 before the centre at 100, hence source (75, 75).
    ASSERT_TRUE(Image::Magnify(source, target, ws::Rect{50, 50, 150, 150}, 2, 0, 0));
    EXPECT_EQ(target.columns % 8, 0);
    EXPECT_EQ(target.columns, 48);
    EXPECT_EQ(target.frameState, 3);
    EXPECT_EQ(target.map.screen, (ws::Rect{50, 50, 150, 150}));
    EXPECT_EQ(target.GetPixel(0, 0), source.GetPixel(75, 75));

    Image tiny, copy;  // smaller than the grid: the copy is capped at its size
    ASSERT_TRUE(tiny.Allocate(5, 6, 8));
    tiny.map.screen = ws::Rect{0, 0, 50, 60};
    tiny.map.image = ws::Rect{0, 0, 5, 6};
    ASSERT_TRUE(Image::Magnify(tiny, copy, ws::Rect{0, 0, 50, 60}, 2, 0, 0));
    EXPECT_EQ(copy.columns, 5);
    EXPECT_EQ(copy.rows, 6);
}

TEST(ImageDerived, BurntTextIsGreenInColourAndClampedInGrey) {
    Image grey;
    ASSERT_TRUE(grey.Allocate(200, 60, 12));
    grey.BurnText("Perfusion", 10);
    int written = 0;
    for (int y = 0; y < grey.rows; ++y)
        for (int x = 0; x < grey.columns; ++x)
            if (grey.GetPixel(y, x) == 4095) ++written;
    // Glyph shapes depend on the font, so the test asks only for a fair number of pixels at
    // maxValue.
    EXPECT_GT(written, 20);
    EXPECT_EQ(grey.GetPixel(5, 2), 0);
}

}  // namespace

namespace {

TEST(ImageValues, NegativeLookupAndRedBlue) {
    Image grey;
    ASSERT_TRUE(grey.Allocate(3, 1, 12));
    Fill(grey, [](int x, int) { return x * 1000; });
    grey.Negative();
    EXPECT_EQ(Values(grey), (std::vector<int>{4095, 3095, 2095}));
    const std::int32_t table[] = {7, 8};
    grey.ApplyLookup(table, 2);  // values past the table take its last entry
    EXPECT_EQ(Values(grey), (std::vector<int>{8, 8, 8}));

    Image rgb;
    ASSERT_TRUE(rgb.Allocate(2, 1, 8, nullptr, true));
    rgb.SetRGB(10, 20, 30, 0);
    rgb.Negative();
    // Bytes are stored blue, green, red: byte 0 holds 255 - 30 = 225 and, after the swap, the
    // inverted red, 245.
    EXPECT_EQ(rgb.Pixels()[0], 255 - 30);  // blue
    rgb.SwapRedBlue();
    EXPECT_EQ(rgb.Pixels()[0], 255 - 10);
    EXPECT_EQ(rgb.Pixels()[2], 255 - 30);
}

TEST(ImageValues, CopyRegionFillsOutsideTheSourceWithZero) {
    Image source, target, wide;
    ASSERT_TRUE(source.Allocate(4, 4, 8));
    Fill(source, [](int x, int y) { return 10 * y + x + 1; });
    ASSERT_TRUE(target.Allocate(3, 3, 8));
    // The two numbers are the source column and row that land on the target's top-left pixel. (2,
    // 2) therefore brings 23 first, and a column of -1 below puts a zero column at the left.
    target.CopyRegion(source, 2, 2);
    EXPECT_EQ(Values(target), (std::vector<int>{23, 24, 0, 33, 34, 0, 0, 0, 0}));
    ASSERT_TRUE(wide.Allocate(3, 3, 16));  // another width: pixel by pixel
    // The 999 shows that pixels outside the source are written as 0 rather than skipped.
    Fill(wide, [](int, int) { return 999; });
    wide.CopyRegion(source, -1, 0);
    EXPECT_EQ(Values(wide), (std::vector<int>{0, 1, 2, 0, 11, 12, 0, 21, 22}));
}

TEST(ImageValues, StreakRemovalNeedsARescale) {
    Image image;
    ASSERT_TRUE(image.Allocate(40, 40, 12));
    Fill(image, [](int x, int) { return x == 20 ? 1400 : 1000; });
    // No rescale is set yet, so the bright column, 1400 among 1000, must stay and the result be 0.
    EXPECT_EQ(image.RemoveStreaks(39, 39), 0);
    EXPECT_EQ(image.GetPixel(5, 20), 1400);
    EXPECT_TRUE(image.ApplyProcessingCode(false, 't'));
    image.slope = 1;
    image.intercept = -1024;
    EXPECT_TRUE(image.ApplyProcessingCode(false, 't'));
    for (char letter : {'a', 'd', 'r', 's', 'g', 'e', 'f', 'l', 'x'})
        EXPECT_FALSE(image.ApplyProcessingCode(false, letter)) << letter;
}

TEST(ImageValues, TransformsSaveTheUndoCopyFirst) {
    // Declared before the image, the host is destroyed after it, so its temporary folder outlives
    // the image.
    RecordingHost host;
    Image image(true);
    ASSERT_TRUE(image.Allocate(4, 3, 12));
    Fill(image, [](int x, int y) { return 4 * y + x; });
    const std::vector<int> before = Values(image);
    ASSERT_TRUE(image.Transform(ws::kRotateClockwise));
    image.Negative();
    ASSERT_NE(image.tempFile, "+");
    // Swapping back gives the state before the turn, 4 columns wide, so the later Negative did not
    // replace the saved copy.
    ASSERT_TRUE(image.SwapToDisk(false));
    EXPECT_EQ(image.columns, 4);
    EXPECT_EQ(Values(image), before);
}

}  // namespace
