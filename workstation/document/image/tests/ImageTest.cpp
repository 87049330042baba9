// Image storage, pixel access, display range and units, the display cache,
// geometry and the undo file.

#include "ImageTestSupport.h"
#include "ws/model/GrayPalette.h"
#include "platform/Prompt.h"
#include "ws/model/Numeric.h"
#include "ws/studydb/DICOMDatabase.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

namespace {

using imagetest::DisplayModeScope;
using imagetest::Fill;
using imagetest::RecordingHost;
using ws::Image;

TEST(ImageAllocate, KeepsTheTrueSizeWithPaddedRows) {
    // Rows are padded to a multiple of 4 bytes: 5 columns of 2 bytes take 10 and become 12, and
    // 301 columns take 602 and become 604. Pixel depth is rounded up to whole bytes, and maxValue
    // follows the bits kept, so 1 bit is stored as 8 and 13 as 14.
    struct Case {
        int columns, rows, bits;
        int bytesPerPixel;
        std::int64_t maxValue;
        std::size_t rowBytes;
    };
    const Case cases[] = {
        {5, 5, 12, 2, 4095, 12},           // no longer 8 x 8
        {1023, 601, 8, 1, 255, 1024},      // no longer 1020 x 600
        {301, 3, 16, 2, 65535, 604},
        {7, 2, 1, 1, 255, 8},
        {3, 3, 13, 2, 16383, 8},           // 14 bits stored
        {2, 2, 32, 4, 4294967295LL, 8},    // past an int
        {2, 2, 24, 3, 16777215, 8},
    };
    for (const Case& c : cases) {
        Image image;
        ASSERT_TRUE(image.Allocate(c.columns, c.rows, c.bits)) << c.columns << "x" << c.rows;
        EXPECT_EQ(image.columns, c.columns);
        EXPECT_EQ(image.rows, c.rows);
        EXPECT_EQ(image.bytesPerPixel, c.bytesPerPixel);
        EXPECT_EQ(image.maxValue, c.maxValue);
        EXPECT_EQ(image.rowBytes, c.rowBytes);
        // The cast comes before the multiplication, so the product is formed in 64 bits like
        // pixelCount itself.
        EXPECT_EQ(image.pixelCount, static_cast<std::int64_t>(c.columns) * c.rows);
        EXPECT_EQ(image.displayLow, 0);
        EXPECT_EQ(image.displayHigh, c.maxValue);
        EXPECT_EQ(image.map.image, (ws::Rect{0, 0, c.columns, c.rows}));
        // The screen rectangle starts out at the image's own size, moved 50 to the right. Tests
        // that need screen and image coordinates to agree must set the map themselves.
        EXPECT_EQ(image.map.screen, (ws::Rect{50, 0, c.columns + 50, c.rows}));
        EXPECT_TRUE(image.modified);
        EXPECT_TRUE(image.ownsPalette);
    }
}

TEST(ImageAllocate, RefusesEmptySizesAndBitsOutsideOneToThirtyTwo) {
    Image image;
    EXPECT_FALSE(image.Allocate(0, 5, 8));
    EXPECT_FALSE(image.Allocate(5, -1, 8));
    EXPECT_FALSE(image.Allocate(5, 5, 0));
    EXPECT_FALSE(image.Allocate(5, 5, 33));
    // The refused calls leave a fresh image as it was, with no buffer.
    EXPECT_FALSE(image.HasPixels());
}

TEST(ImageAllocate, ColourOnlyInTheStandardDisplayMode) {
    {
        Image image;
        ASSERT_TRUE(image.Allocate(4, 4, 8, nullptr, true));
        EXPECT_TRUE(image.colour);
        EXPECT_EQ(image.bytesPerPixel, 3);
        EXPECT_EQ(image.displayBytesPerPixel, 3);
    }
    for (int mode : {1, 2}) {
        // The scope object is declared before the image, so the image is destroyed while the mode
        // is still set, and the mode is restored after it.
        DisplayModeScope deepGrey(mode);
        Image image;
        ASSERT_TRUE(image.Allocate(4, 4, 8, nullptr, true));
        // The request for colour is not an error in these modes: Allocate succeeds and gives one
        // grey byte per pixel instead, so callers have to look at the colour flag afterwards.
        EXPECT_FALSE(image.colour) << mode;
        EXPECT_EQ(image.bytesPerPixel, 1);
    }
}

TEST(ImageAllocate, DisplayCacheWidthFollowsTheDisplayLevels) {
    // Standard display: 256 levels; the palette maps 8-bit pixels directly.
    Image grey8, grey12;
    ASSERT_TRUE(grey8.Allocate(4, 4, 8));
    ASSERT_TRUE(grey12.Allocate(4, 4, 12));
    // Zero means that there is no cache, because the pixel value itself can index the palette. A
    // 12-bit value is too large for 256 levels and needs a remapped byte.
    EXPECT_EQ(grey8.displayBytesPerPixel, 0);
    EXPECT_EQ(grey12.displayBytesPerPixel, 1);
    // Allocate picks the cache width from the mode in force, so the mode changes before the next
    // two images are allocated. With 4096 levels 12-bit pixels go direct, and 16-bit ones need 2
    // bytes, as a level up to 4095 does not fit in one.
    DisplayModeScope deepGrey(2);  // 4096 levels
    Image deep12, deep16;
    ASSERT_TRUE(deep12.Allocate(4, 4, 12));
    ASSERT_TRUE(deep16.Allocate(4, 4, 16));
    EXPECT_EQ(deep12.displayBytesPerPixel, 0);
    EXPECT_EQ(deep16.displayBytesPerPixel, 2);
}

TEST(ImageAllocate, SharesAGivenPalette) {
    // The image only borrows this palette, so the palette is declared first and outlives it.
    ws::GrayPalette palette(255);
    Image image;
    ASSERT_TRUE(image.Allocate(4, 4, 8, &palette));
    EXPECT_EQ(image.palette, &palette);
    EXPECT_FALSE(image.ownsPalette);
}

TEST(ImageDisplayRange, OneSignatureLowThenHigh) {
    struct Case {
        std::int64_t low, high, wantLow, wantHigh;
    };
    // In the rows that keep their order, low is held to 4093, two below the 12-bit maximum, and
    // high to at least 2. Nothing else is clamped: 5000 and -5 stay although they lie outside the
    // pixel range.
    const Case cases[] = {
        {100, 100, 99, 101},   // collapsed about the point
        {10, 0, 4, 6},         // reversed: about the midpoint
        {100, 200, 100, 200},  // a drag that keeps its order stays
        {4094, 5000, 4093, 5000},
        {0, 1, 0, 2},
        {-5, 0, -5, 2},
    };
    for (const Case& c : cases) {
        Image image;
        ASSERT_TRUE(image.Allocate(8, 8, 12));
        image.SetDisplayRange(c.low, c.high);
        EXPECT_EQ(image.displayLow, c.wantLow) << c.low << ".." << c.high;
        EXPECT_EQ(image.displayHigh, c.wantHigh) << c.low << ".." << c.high;
    }
    Image image;
    ASSERT_TRUE(image.Allocate(8, 8, 12));
    // The result says whether the range changed, so repeating the same call returns false.
    EXPECT_TRUE(image.SetDisplayRange(10, 20));
    EXPECT_FALSE(image.SetDisplayRange(10, 20));
}

TEST(ImageDisplayRange, WindowLevelInRealUnitsRoundTrips) {
    Image image;
    ASSERT_TRUE(image.Allocate(8, 8, 12));
    int halfWidth = 0, centre = 0;
    EXPECT_FALSE(image.GetWindowLevel(halfWidth, centre));  // no rescale
    image.slope = 1;
    image.intercept = -1024;
    image.SetDisplayRange(1000, 1080);
    ASSERT_TRUE(image.GetWindowLevel(halfWidth, centre));
    // The range 1000 to 1080 has half width 40 and centre 1040, which is 1040 - 1024 = 16 in real
    // units.
    EXPECT_EQ(halfWidth, 40);
    EXPECT_EQ(centre, 16);
    // The range is moved away first, so that SetWindowLevel has to bring it back: 16 - 40 = -24
    // gives 1000 and 16 + 40 = 56 gives 1080.
    image.SetDisplayRange(0, 4095);
    image.SetWindowLevel(40, 16);
    EXPECT_EQ(image.displayLow, 1000);
    EXPECT_EQ(image.displayHigh, 1080);
    // A slope of 0 counts as no rescale, as real units could not be turned back into pixel values.
    // The range must then stay where it was.
    image.slope = 0;
    image.SetWindowLevel(400, 100);  // nothing without rescale
    EXPECT_EQ(image.displayLow, 1000);
}

// The remap's rule written out plainly: 0 at or below low, L - 1 at or above
// high, else ((v - low) m) >> s with s = int(log2(max(w, 30)) + 1) and
// m = round(2^s (L - 1) / w).
std::int64_t ReferenceLevel(std::int64_t v, std::int64_t low, std::int64_t high, std::int64_t levels) {
    // The width must be positive, because it divides m before v is compared with either end.
    // Callers pass the image's own display range, which SetDisplayRange keeps in order.
    const std::int64_t w = high - low;
    const int s = static_cast<int>(std::log2(static_cast<double>(std::max<std::int64_t>(w, 30))) + 1);
    // For 1000 to 1080 and 256 levels, w = 80, s = 7 and m = 128 * 255 / 80 = 408. The value 1040
    // gives 40 * 408 = 16320, and shifted right by 7 that is level 127.
    const std::int64_t m = std::llround(std::ldexp(static_cast<double>(levels - 1), s) / static_cast<double>(w));
    if (v <= low) return 0;
    if (v >= high) return levels - 1;
    // The early returns leave v above low, so the difference is positive and may be cast to
    // unsigned. The product is formed in 128 bits and cannot wrap for 32-bit pixels.
    return static_cast<std::int64_t>((static_cast<unsigned __int128>(v - low) * static_cast<std::uint64_t>(m)) >> s);
}

TEST(ImageDisplayCache, EqualsTheReferenceOverEverySixteenBitValue) {
    struct Range {
        std::int64_t low, high;
    };
    for (const Range r : {Range{0, 65535}, Range{1000, 1080}, Range{30000, 30003}, Range{12, 60000}}) {
        Image image;
        ASSERT_TRUE(image.Allocate(256, 256, 16));
        ASSERT_EQ(image.displayBytesPerPixel, 1);
        // The 65536 pixels hold 0 to 65535 in order, so each 16-bit value occurs exactly once, at
        // row v / 256 and column v % 256.
        Fill(image, [](int x, int y) { return y * 256 + x; });
        image.SetDisplayRange(r.low, r.high);
        const std::uint8_t* cache = image.BuildDisplayData();
        ASSERT_NE(cache, nullptr);
        // Mismatches are counted and checked once, so a wrong remap prints one line per range
        // instead of thousands.
        int mismatches = 0;
        for (int v = 0; v < 65536; ++v) {
            const int got = cache[static_cast<std::size_t>(v / 256) * image.DisplayRowBytes() + v % 256];
            // The reference uses the range the image really holds, not the one asked for, since
            // SetDisplayRange may adjust it.
            if (got != ReferenceLevel(v, image.displayLow, image.displayHigh, 256)) ++mismatches;
        }
        EXPECT_EQ(mismatches, 0) << r.low << ".." << r.high;
        // The cache remembers the range it was built for, and after a build that must be the
        // current one.
        EXPECT_EQ(image.cachedLow, image.displayLow);
        EXPECT_EQ(image.cachedHigh, image.displayHigh);
    }
}

TEST(ImageDisplayCache, ThirtyTwoBitValuesDoNotOverflowTheRemap) {
    // The mode is set before Allocate, which then chooses 2-byte cache entries for 4096 levels.
    DisplayModeScope deepGrey(2);
    Image image;
    ASSERT_TRUE(image.Allocate(4, 1, 32));
    ASSERT_EQ(image.maxValue, 4294967295LL);
    ASSERT_EQ(image.displayBytesPerPixel, 2);
    // The last three values do not fit a signed 32-bit int. With s = 32 and m = 4095, 1 << 31 maps
    // to level 2047 and 4294967294 to 4094, one below the top level.
    const std::int64_t values[] = {0, 1LL << 31, 3000000000LL, 4294967294LL};
    for (int i = 0; i < 4; ++i) image.SetPixelAt(i, values[i]);
    image.SetDisplayRange(0, image.maxValue);
    const std::uint8_t* cache = image.BuildDisplayData();
    ASSERT_NE(cache, nullptr);
    for (int i = 0; i < 4; ++i) {
        // 4-byte pixels read back as signed ints; the remap takes them unsigned.
        const std::int64_t stored = static_cast<std::uint32_t>(image.GetPixelAt(i));
        EXPECT_EQ(stored, values[i]);
        // A cached level is stored low byte first.
        const int got = cache[2 * i] | cache[2 * i + 1] << 8;
        const std::int64_t want = ReferenceLevel(values[i], 0, image.maxValue, 4096);
        EXPECT_EQ(got, want) << values[i];
    }
}

TEST(ImagePixelAccess, ClampsAsTheReadersPromise) {
    Image image;
    ASSERT_TRUE(image.Allocate(5, 4, 16));
    Fill(image, [](int x, int y) { return 100 * y + x; });
    // The image has 20 pixels. An index outside 0 to 19, on either side, reads the last one, row 3
    // and column 4, which holds 304.
    EXPECT_EQ(image.GetPixelAt(image.pixelCount + 5), 304);
    EXPECT_EQ(image.GetPixelAt(-1), 304);
    EXPECT_EQ(image.GetPixelAt(7), 102);
    EXPECT_EQ(image.GetPixel(0, 0), 0);  // row 0 is the top
    // GetPixel sends a negative row to the last row and a negative column to the last column. The
    // grey readers below differ: they give 0 for a negative coordinate and the last column for one
    // too large.
    EXPECT_EQ(image.GetPixel(-1, 0), 300);
    EXPECT_EQ(image.GetPixel(1, -1), 104);
    EXPECT_EQ(image.GetGrayValueXY(0, -1), 0);
    EXPECT_EQ(image.GetGrayValueXY(-1, 0), 0);
    EXPECT_EQ(image.GetGrayValueXY(image.columns + 10, 3), 304);
    EXPECT_EQ(image.GetGrayValue(3, image.columns + 10), 304);
    // GetGrayValue takes row, then column, and GetGrayValueXY the reverse. Row 2, column 1 holds
    // 201; swapped arguments would read 102.
    EXPECT_EQ(image.GetGrayValue(2, 1), 201);
    // The top row is the first stored row, the rows 12 bytes apart.
    EXPECT_EQ(image.Pixels()[image.rowBytes * 1 + 2 * 2], 102);
}

TEST(ImagePixelAccess, ThreeBytePixelsReadLowByteFirstAndGreyAsTheirMean) {
    Image image;
    ASSERT_TRUE(image.Allocate(4, 2, 8, nullptr, true));
    ASSERT_TRUE(image.colour);
    std::uint8_t* p = image.Pixels();
    p[0] = 0x10, p[1] = 0x20, p[2] = 0x30;
    p[3] = 255, p[4] = 0, p[5] = 1;
    // 0x30, 0x20, 0x10 from the high byte down is 0x302010 = 3153936.
    EXPECT_EQ(image.GetPixelAt(0), 3153936);
    // (255 + 0 + 1) / 3 is 85.33, cut to 85.
    EXPECT_EQ(image.GetGrayAt(1), 85);
    EXPECT_EQ(image.GetGrayValue(0, 1), 85);
    // The arguments are red, green, blue and the pixel index, while memory holds blue first. Pixel
    // 2 starts at byte 6, so blue 3 lands there and red 1 at byte 8.
    image.SetRGB(1, 2, 3, 2);
    EXPECT_EQ(p[6], 3);
    EXPECT_EQ(p[8], 1);
    // 300 is clamped to 255 and written to each of the three bytes of the pixel in row 0, column
    // 3.
    image.SetGray(300, 0, 3);
    EXPECT_EQ(p[9], 255);
    EXPECT_EQ(p[11], 255);
}

TEST(ImagePixelAccess, GreyMatrixStartsAtTheTruncatedOrigin) {
    Image image;
    ASSERT_TRUE(image.Allocate(6, 3, 8));
    // Adding 1 makes column 0 nonzero, so a 0 in the matrix can only mean a position outside the
    // image.
    Fill(image, [](int x, int y) { return 10 * y + x + 1; });
    // The origin -2.7 is cut to -2, not rounded down to -3, so m[2] is image column 0. The matrix
    // is indexed by column, then row.
    double** m = image.GetGrayMatrix({-2.7, 0}, 4, 3);
    ASSERT_NE(m, nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m[0][i], 0);
        EXPECT_EQ(m[1][i], 0);
        EXPECT_EQ(m[2][i], 10 * i + 1);
        EXPECT_EQ(m[3][i], 10 * i + 2);
    }
    // The caller owns the matrix and frees it with the sizes it was requested with.
    ws::FreeMatrix(m, 4, 3);
}

TEST(ImagePixelAccess, AnImageWithoutPixelsReadsZeroAndIgnoresWrites) {
    Image image;
    EXPECT_EQ(image.GetPixelAt(0), 0);
    EXPECT_EQ(image.GetPixelAt(-1), 0);
    EXPECT_EQ(image.GetPixel(3, 3), 0);
    EXPECT_EQ(image.GetGrayValueXY(1, 1), 0);
    EXPECT_EQ(image.GetValueAt(0.5, 0.5), 0);
    image.SetPixelAt(0, 5);
    image.WriteNext(5);
    EXPECT_EQ(image.SeekRow(0, 0), nullptr);
    // Even without pixels a matrix is allocated and filled with zeros, so the caller still has to
    // free it.
    double** m = image.GetGrayMatrix({0, 0}, 2, 2);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m[1][1], 0);
    ws::FreeMatrix(m, 2, 2);
}

TEST(ImagePixelAccess, WritesClampAndTheSequentialWriterCrossesRows) {
    Image image;
    ASSERT_TRUE(image.Allocate(3, 2, 12));
    image.SetPixelAt(0, 5000);
    image.SetPixelAt(1, -3);
    EXPECT_EQ(image.GetPixelAt(0), 4095);
    EXPECT_EQ(image.GetPixelAt(1), 0);
    // A row is 3 * 2 = 6 bytes padded to 8. From the last column the writer must skip those 2
    // bytes, or the next value would land in the padding instead of row 1, column 0.
    image.SeekRow(0, 2);
    image.WriteNext(7);
    image.WriteNext(8);  // the next row, past the padding
    EXPECT_EQ(image.GetPixel(0, 2), 7);
    EXPECT_EQ(image.GetPixel(1, 0), 8);
    image.SeekRow(1, 2);
    image.WriteNext(9);
    image.WriteNext(10);  // past the last pixel: nothing
    EXPECT_EQ(image.GetPixel(1, 2), 9);

    Image wide;
    ASSERT_TRUE(wide.Allocate(2, 1, 32));
    wide.SeekRow(0, 0);
    // This value needs 27 bits, so a writer that stored or advanced fewer than 4 bytes would
    // damage it or the 42 after it.
    wide.WriteNext(123456789);
    wide.WriteNext(42);
    EXPECT_EQ(wide.GetPixelAt(0), 123456789);
    EXPECT_EQ(wide.GetPixelAt(1), 42);

    Image rgb;
    ASSERT_TRUE(rgb.Allocate(1, 1, 8, nullptr, true));
    rgb.SeekRow(0, 0);
    // GetPixelAt takes the first byte as the low one, so a colour written here does not read back
    // as the same number: it would return 0x332211.
    rgb.WriteNext(0x112233);  // high byte first
    EXPECT_EQ(rgb.Pixels()[0], 0x11);
    EXPECT_EQ(rgb.Pixels()[2], 0x33);
}

TEST(ImagePixelAccess, ValueBetweenPixelsIsBilinearOrNearestWhileDragging) {
    Image image;
    ASSERT_TRUE(image.Allocate(2, 2, 8));
    Fill(image, [](int x, int y) { return x * 100 + y * 10; });
    // The four pixels are 0, 100, 10 and 110, and the midpoint is their average, 55.
    EXPECT_DOUBLE_EQ(image.GetValueAt(0.5, 0.5), 55);
    EXPECT_DOUBLE_EQ(image.GetValueAt(-0.5, 0), 0);
    // The flag is global, so it is reset below, or later tests would read nearest pixels. The
    // check between is an EXPECT, which does not leave the test early. Interpolation would give 62
    // at this point, not 100.
    ws::InteractiveDrag() = true;
    EXPECT_DOUBLE_EQ(image.GetValueAt(0.6, 0.2), 100);
    ws::InteractiveDrag() = false;
}

TEST(ImageGeometry, ZoomKeepsItsCentreAndAtMostTheImage) {
    Image image;
    ASSERT_TRUE(image.Allocate(200, 100, 8));
    image.map.screen = ws::Rect{0, 0, 200, 100};
    // Twice the size shows 200 / 2 = 100 by 100 / 2 = 50 pixels, centred on (100, 50). Asking for
    // the same zoom again changes nothing and returns false.
    EXPECT_TRUE(image.SetZoom(2));
    EXPECT_EQ(image.map.image, (ws::Rect{50, 25, 150, 75}));
    EXPECT_FALSE(image.SetZoom(2));
    // The view is still 100 x 50 here, so false means that the tiny factor is refused, not cut
    // back to the whole image.
    EXPECT_FALSE(image.SetZoom(0.01));
    // 200 / 100 would leave 2 pixels across, which the floor raises to 8.
    EXPECT_TRUE(image.SetZoom(100));  // floor of 8 pixels
    EXPECT_EQ(image.map.image.Width(), 8);
    // A negative factor asks for the whole image.
    EXPECT_TRUE(image.SetZoom(-1));
    EXPECT_EQ(image.map.image, (ws::Rect{0, 0, 200, 100}));

    Image tiny;  // smaller than the floor: never past its own size
    ASSERT_TRUE(tiny.Allocate(5, 5, 8));
    tiny.map.screen = ws::Rect{0, 0, 50, 50};
    tiny.map.image = ws::Rect{0, 0, 2, 2};
    // 50 / 100 is less than one pixel and the floor would ask for 8, but the image has only 5, so
    // the view becomes the whole image.
    EXPECT_TRUE(tiny.SetZoom(100));
    EXPECT_EQ(tiny.map.image, (ws::Rect{0, 0, 5, 5}));
}

TEST(ImageGeometry, ReadoutInPixelsAndRealUnits) {
    Image image;
    ASSERT_TRUE(image.Allocate(10, 10, 12));
    // This makes screen and image coordinates the same, replacing the default screen rectangle
    // that starts at 50.
    image.map.screen = ws::Rect{0, 0, 10, 10};
    // SetPixel takes row 3, column 2, while the readout takes and prints the column first. With
    // the rescale the value is 1100 - 1024 = 76, and with 0.5 mm spacing the position is 1.00 and
    // 1.50 mm.
    image.SetPixel(3, 2, 1100);
    EXPECT_EQ(image.FormatPixelReadout(2, 3), "pos=(2, 3)pix, I=1100");
    image.slope = 1;
    image.intercept = -1024;
    EXPECT_EQ(image.FormatPixelReadout(2, 3), "pos=(2, 3)pix, HU=76");
    image.plane.spacingX = image.plane.spacingY = 0.5;
    EXPECT_EQ(image.FormatPixelReadout(2, 3), "pos=(1.00, 1.50)mm = (2, 3)pix, HU=76");
    EXPECT_EQ(image.FormatPixelReadout(20, 3), "");
}

TEST(ImageUndo, FirstSaveIsKeptInAnOwnerOnlyFileRemovedWithTheImage) {
    RecordingHost host;
    std::string path;
    {
        Image image(true);
        ASSERT_TRUE(image.Allocate(7, 3, 12));
        Fill(image, [](int x, int y) { return x + 10 * y; });
        image.SetDisplayRange(5, 30);
        ASSERT_TRUE(image.SwapToDisk(true));
        // The path is copied out, because the image is gone by the time the file's removal is
        // checked.
        path = image.tempFile;
        // A plus sign stands for undo that is wanted but not yet on disk. The first save replaces
        // it with the real path.
        ASSERT_NE(path, "+");
        EXPECT_EQ(std::filesystem::path(path).parent_path().string(), host.TempFolder());
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // The mask drops the file type bits and leaves the permissions, where 0600 is read and
        // write for the owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        Fill(image, [](int, int) { return 4000; });
        // This save succeeds without writing, so the file keeps the original pixels and not the
        // 4000s. The restore then gives 6 + 10 * 2 = 26 at row 2, column 6, and brings back the
        // display range.
        ASSERT_TRUE(image.SwapToDisk(true));  // the first pixels stay
        EXPECT_EQ(image.tempFile, path);
        ASSERT_TRUE(image.SwapToDisk(false));
        EXPECT_EQ(image.GetPixel(2, 6), 26);
        EXPECT_EQ(image.GetPixel(0, 0), 0);
        EXPECT_EQ(image.displayLow, 5);
        EXPECT_EQ(image.displayHigh, 30);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(ImageUndo, NothingIsWrittenForAnImageThatKeepsNoUndo) {
    RecordingHost host;
    Image image(false);
    ASSERT_TRUE(image.Allocate(4, 4, 8));
    // Without undo the save returns false, the path stays empty and the temporary folder gets no
    // file.
    EXPECT_FALSE(image.SwapToDisk(true));
    EXPECT_EQ(image.tempFile, "");
    EXPECT_TRUE(std::filesystem::is_empty(host.TempFolder()));
}

TEST(ImageUndo, SerializedFormRestoresAnotherGeometry) {
    RecordingHost host;
    testing_support::TempFolder dir("ws_image_ser");
    const std::string path = (dir / "image.bin").string();
    Image source;
    ASSERT_TRUE(source.Allocate(9, 2, 16));
    Fill(source, [](int x, int y) { return 1000 * y + x; });
    source.slope = 2;
    source.intercept = -7;
    source.record.SetField(ws::rec::ImgNumber, "12");
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(source.Serialize(out, false));
    // Closing flushes the buffered bytes, which has to happen before the file is opened for
    // reading.
    std::fclose(out);
    Image copy;
    // The target starts with another size and depth, so reading must replace its geometry as well
    // as its pixels.
    ASSERT_TRUE(copy.Allocate(3, 3, 8));
    std::FILE* in = std::fopen(path.c_str(), "rb");
    ASSERT_TRUE(copy.Serialize(in, true));
    std::fclose(in);
    EXPECT_EQ(copy.columns, 9);
    EXPECT_EQ(copy.maxValue, 65535);
    EXPECT_EQ(copy.GetPixel(1, 8), 1008);
    EXPECT_EQ(copy.slope, 2);
    EXPECT_STREQ(copy.record.GetField(ws::rec::ImgNumber), "12");
    // A file cut short is refused.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 3);
    in = std::fopen(path.c_str(), "rb");
    EXPECT_FALSE(copy.Serialize(in, true));
    std::fclose(in);
}

TEST(ImageCopy, TakesPixelsRangesAndSharesThePalette) {
    // The source is declared first because the copy borrows its palette and must be destroyed
    // before it.
    Image source(true);
    ASSERT_TRUE(source.Allocate(6, 5, 12));
    Fill(source, [](int x, int y) { return x * y; });
    source.SetDisplayRange(3, 40);
    source.slope = 1.5;
    source.cornerTexts[1] = "R";
    Image copy;
    ASSERT_TRUE(copy.CopyFrom(source));
    EXPECT_EQ(copy.GetPixel(4, 5), 20);
    EXPECT_EQ(copy.displayHigh, 40);
    EXPECT_EQ(copy.slope, 1.5);
    EXPECT_EQ(copy.cornerTexts[1], "R");
    EXPECT_EQ(copy.palette, source.palette);
    EXPECT_FALSE(copy.ownsPalette);
    // The source has saved nothing yet, so the copy also starts with undo wanted and no file of
    // its own.
    EXPECT_EQ(copy.tempFile, "+");
}

TEST(ImageBits, BitsForMaxValue) {
    EXPECT_EQ(ws::BitsForMaxValue(0), 0);
    EXPECT_EQ(ws::BitsForMaxValue(3), 2);
    EXPECT_EQ(ws::BitsForMaxValue(255), 8);
    EXPECT_EQ(ws::BitsForMaxValue(4095), 12);
    // The argument has to be wider than an int for the full 32-bit maximum.
    EXPECT_EQ(ws::BitsForMaxValue(4294967295LL), 32);
}

}  // namespace

namespace {

TEST(ImageGeometry, BlankImagesAndTheirOrderByNumber) {
    Image image;
    ASSERT_TRUE(image.Allocate(64, 64, 12));
    EXPECT_TRUE(image.IsBlank());
    // One differing pixel, here at row 32, column 32, is enough to make the image not blank.
    image.SetPixel(32, 32, 5);
    EXPECT_FALSE(image.IsBlank());
    Image a, b;
    // The numbers are stored as text, where "10" would sort before "9", so the comparison has to
    // be numeric. The images need no pixels for this.
    a.record.SetField(ws::rec::ImgNumber, "10");
    b.record.SetField(ws::rec::ImgNumber, "9");
    EXPECT_GT(Image::CompareByNumber(&a, &b), 0);
    EXPECT_LT(Image::CompareByNumber(&b, &a), 0);
    EXPECT_EQ(Image::CompareByNumber(&a, &a), 0);
}

TEST(ImageGeometry, SameModalityImagesDifferByFileOnlyWhenAsked) {
    Image a, b;
    a.record.SetField(ws::rec::SerModality, "CR");
    b.record.SetField(ws::rec::SerModality, "CR");
    a.record.SetField(ws::rec::Filename, "/a.dcm");
    b.record.SetField(ws::rec::Filename, "/b.dcm");
    EXPECT_FALSE(a.DiffersFromSameModality(b));
    // The switch is shared by all images, so it is set back at the end. While it is on, two CR
    // images with different files differ, but images of different modalities still answer false.
    Image::CompareSameModality() = true;
    EXPECT_TRUE(a.DiffersFromSameModality(b));
    b.record.SetField(ws::rec::SerModality, "CT");
    EXPECT_FALSE(a.DiffersFromSameModality(b));
    Image::CompareSameModality() = false;
}

TEST(ImageGeometry, ScoutLineAndCornerDistancesBetweenPlanes) {
    Image axial, coronal, shifted;
    for (Image* image : {&axial, &coronal, &shifted}) {
        ASSERT_TRUE(image->Allocate(100, 100, 8));
        image->plane.spacingX = image->plane.spacingY = 1;
    }
    // The axial plane is z = 0 and the shifted one z = 10, so they are parallel and each pair of
    // corners is 10 mm apart.
    axial.SetPlaneGeometry({-50, -50, 0}, {1, 0, 0}, {0, 1, 0});
    shifted.SetPlaneGeometry({-50, -50, 10}, {1, 0, 0}, {0, 1, 0});
    // The columns of this plane run down along z and its rows along x, so it is the plane y = 0.
    // Axial rows start at y = -50 with 1 mm spacing, which puts y = 0 at row 50 for both ends of
    // the line.
    coronal.SetPlaneGeometry({-50, 0, 50}, {1, 0, 0}, {0, 0, -1});
    EXPECT_FALSE(axial.AddPlaneIntersection(shifted, 7));  // parallel
    EXPECT_NEAR(axial.MeanCornerDistance(shifted), 10, 1e-9);
    ASSERT_TRUE(axial.AddPlaneIntersection(coronal, 7));
    ws::Polygon2D* line = axial.polygons.FindByTag(7);
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->Count(), 2u);
    EXPECT_NEAR(line->At(0)->y, 50, 1e-6);  // the coronal plane y = 0 crosses row 50
    EXPECT_NEAR(line->At(1)->y, 50, 1e-6);
}

TEST(ImageStorage, RecordsAreStoredOnlyWithDefiniteKeys) {
    testing_support::TempFolder dir("ws_image_db");
    ws::DICOMDatabase database;
    ASSERT_TRUE(database.Open((dir / "db").string().c_str(), nullptr, nullptr));
    Image image;
    EXPECT_FALSE(image.StoreRecord(0, nullptr));
    image.record.SetField(ws::rec::PatID, "P-1");
    image.record.SetField(ws::rec::PatName, "Doe^Jane");
    image.record.SetField(ws::rec::StInstUID, "1.2.3");
    image.record.SetField(ws::rec::SerInstUID, "1.2.3.4");
    image.record.SetField(ws::rec::Filename, (dir / "db" / "image.dcm").string());
    // Patient, study and series are set by now, so the missing image key alone is the reason for
    // the refusal.
    EXPECT_FALSE(image.StoreRecord(0, &database));  // no image key
    image.record.SetField(ws::rec::ImgSOPInstUID, "   ");
    EXPECT_FALSE(image.StoreRecord(0, &database));  // a blank one
    // The star could stand for more than one image of the series, so it does not name a definite
    // record.
    image.record.SetField(ws::rec::ImgSOPInstUID, "1.2.3.4.*");
    EXPECT_FALSE(image.StoreRecord(0, &database));  // a wildcard
    image.record.SetField(ws::rec::ImgSOPInstUID, "1.2.3.4.5");
    ASSERT_TRUE(image.StoreRecord(0, &database));
    ws::DICOMRecord query;
    query.SetField(ws::rec::PatID, "P-1");
    ws::Array<ws::DICOMRecord> found;
    database.Find(query, found);
    EXPECT_GE(found.Count(), 1u);
    // Mode 2 removes the record that mode 0 stored. The second query fills its own array, so the
    // two counts can be compared.
    EXPECT_TRUE(image.StoreRecord(2, &database));
    ws::Array<ws::DICOMRecord> left;
    database.Find(query, left);
    EXPECT_LT(left.Count(), found.Count());
}

TEST(ImageStorage, SequenceFindsItsImagesWithoutOwningThem) {
    Image a, b;
    ws::ImageSequence sequence;
    // The sequence keeps the addresses of local images. It must not delete them, as they are
    // destroyed at the end of the test in any case.
    sequence.Add(&a);
    sequence.Add(&b);
    EXPECT_EQ(sequence.IndexOf(&b), 1);
    EXPECT_EQ(sequence.IndexOf(nullptr), -1);
    Image c;
    EXPECT_EQ(sequence.IndexOf(&c), -1);
}

}  // namespace

namespace {

TEST(ImageAllocate, NoMemoryIsReportedAndLeavesNoPixels) {
    platform::AnsweringPrompt prompt;
    platform::SetCurrentPrompt(&prompt);
    Image image;
    // The first allocation succeeds, so the test also shows that a failed second one drops the old
    // pixels instead of keeping them.
    ASSERT_TRUE(image.Allocate(8, 8, 8));
    // Each side fits an int, but the buffer would need 2^30 * 2^30 * 2 = 2^61 bytes, which no
    // machine can supply.
    EXPECT_FALSE(image.Allocate(1 << 30, 1 << 30, 16));
    EXPECT_FALSE(image.HasPixels());
    EXPECT_EQ(image.GetPixel(3, 3), 0);
    // The prompt is a local object, so it is taken out before the ASSERT below, which could leave
    // the test with a dangling pointer still set.
    platform::SetCurrentPrompt(nullptr);
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, "Image error: out of memory");
    EXPECT_EQ(prompt.Asked()[0].icon, platform::PromptIcon::Exclamation);
}

TEST(ImageRescaleOwnPalette, KeepsAUsablePalette) {
    Image image;
    ASSERT_TRUE(image.Allocate(64, 32, 8));
    ASSERT_TRUE(image.ownsPalette);
    ASSERT_TRUE(image.Rescale(32, 32));
    // This has to stop the test on null, since the next line uses the pointer.
    ASSERT_NE(image.palette, nullptr);
    EXPECT_TRUE(image.palette->IsValid());
}

}  // namespace
