/*
 * Checks how the display setup picks a mode and fonts from the screen and the driver, and how grey
 * tables follow from that mode. InitDisplay fills one global state, and a palette takes its size
 * and scale from it, so each test sets the display up before it makes a palette. Tables are then
 * compared directly, as Qt colours, or as the entries the fake driver was sent.
 */
#include "ws/model/Display.h"
#include "ws/model/GrayPalette.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using ws::GrayPalette;
using ws::ScreenDescription;

// A grey display driver as a medical display's would answer.
class FakeDriver : public ws::IGreyDisplayDriver {
public:
    FakeDriver(bool answers, std::int32_t deepSize, std::int32_t deepOffset, std::int32_t greyCount,
               std::int32_t greyOffset)
        : answers_(answers) {
        // The reply holds the offset before the size, the reverse of the constructor's order:
        // FakeDriver(true, 4096, 7, 0, 0) puts 7 at byte 44 and 4096 at byte 48.
        Put(44, deepOffset);
        Put(48, deepSize);
        Put(60, greyOffset);
        Put(64, greyCount);
    }
    bool QueryGreyDisplay(std::uint8_t (&reply)[kReplySize]) override {
        if (!answers_) return false;
        std::memcpy(reply, reply_, kReplySize);
        return true;
    }
    bool LoadGreyDisplayTable(int firstIndex, int count, const std::uint16_t* entries) override {
        loadedAt = firstIndex;
        // The entries are copied, so a test can look at them after Realize has returned.
        loaded.assign(entries, entries + count);
        return true;
    }
    int loadedAt = -1;
    std::vector<std::uint16_t> loaded;

private:
    void Put(std::size_t at, std::int32_t v) { std::memcpy(reply_ + at, &v, 4); }
    bool answers_;
    std::uint8_t reply_[kReplySize] = {};
};

ScreenDescription Screen(int w, int h) { return {w, h, 32, 96}; }

class DisplayTest : public ::testing::Test {
protected:
    // The state is global and a test may have set it up with a driver on its own stack, so each
    // test ends on the ordinary screen without one.
    void TearDown() override { ws::InitDisplay(Screen(1280, 1024), nullptr); }
};

TEST_F(DisplayTest, TablesOnAnOrdinaryScreen) {
    ws::InitDisplay(Screen(1280, 1024), nullptr);
    EXPECT_EQ(ws::Display().paletteSize, 256);
    EXPECT_EQ(ws::Display().mode, 0);
    struct Case {
        int highest, count, scale;
    };
    // The table has highest + 1 entries, at most 256 here, and the scale is 256 / highest in whole
    // numbers: 256 / 63 = 4 and 256 / 1 = 256. A highest value of 0 is scaled like 1.
    const Case cases[] = {{4095, 256, 1}, {255, 256, 1}, {63, 64, 4}, {127, 128, 2}, {1, 2, 256}, {0, 1, 256}};
    for (const Case& c : cases) {
        GrayPalette palette(c.highest);
        EXPECT_TRUE(palette.IsValid()) << c.highest;
        EXPECT_EQ(palette.Count(), c.count) << c.highest;
        EXPECT_EQ(palette.Scale(), c.scale) << c.highest;
        EXPECT_EQ(palette.FirstIndex(), 0);
        EXPECT_EQ(palette.Table().back(), c.count - 1);
    }
    // Colours are the table values times the scale, and become the colour
    // table of an 8-bit indexed image.
    GrayPalette small(63);
    // There are 256 colours even for a table of 64 entries. With the scale of 4, entry 10 becomes
    // 40 and entry 63 becomes 252.
    const QList<QRgb> colours = small.ColorTable();
    ASSERT_EQ(colours.size(), 256);
    EXPECT_EQ(qRed(colours[10]), 40);
    EXPECT_EQ(qBlue(colours[63]), 252);
    QImage image(4, 1, QImage::Format_Indexed8);
    image.setColorTable(colours);
    image.fill(63);
    EXPECT_EQ(image.pixelColor(0, 0), QColor(252, 252, 252));

    // The brightest value of a table whose steps divide 256 is white (its
    // low byte, 0, made it black).
    for (int highest : {1, 2, 64, 128}) {
        // For 64 the scale is 4, and 64 * 4 = 256 does not fit into a byte, so it has to be held
        // at 255.
        GrayPalette p(highest);
        EXPECT_EQ(qRed(p.ColorTable()[highest]), 255) << highest;
    }
    // An ordinary screen folds 4095 into 256 entries.
    GrayPalette wide(4095);
    EXPECT_EQ(wide.Count(), 256);
    EXPECT_EQ(qGreen(wide.ColorTable()[255]), 255);
    EXPECT_EQ(qGreen(wide.ColorTable()[128]), 128);
    // The height comes before the width in this call. With a palette the block is the palette's
    // own; with null it is a shared one with a plain grey ramp.
    const ws::BitmapInfo* block = GrayPalette::GetBitmapInfo(&wide, 300, 200);
    EXPECT_EQ(block->width, 200);
    EXPECT_EQ(block->height, 300);
    EXPECT_EQ(block->bitCount, 8);
    EXPECT_EQ(block, wide.Bitmap());
    const ws::BitmapInfo* shared = GrayPalette::GetBitmapInfo(nullptr, 10, 20);
    EXPECT_EQ(shared->width, 20);
    EXPECT_EQ(shared->colors[77].red, 77);
}

TEST_F(DisplayTest, WindowRampsAndResets) {
    ws::InitDisplay(Screen(1280, 1024), nullptr);
    GrayPalette palette(255);
    // SetWindow corrects the caller's variables: a window is at least 5 wide, so 10 to 12 becomes
    // 10 to 15. Entry 12 is then 2/5 of the way up, 102.
    int low = 10, high = 12;
    palette.SetWindow(low, high);
    EXPECT_EQ(low, 10);
    EXPECT_EQ(high, 15);
    EXPECT_EQ(palette.Table()[9], 0);
    EXPECT_EQ(palette.Table()[15], 255);
    EXPECT_EQ(palette.Table()[12], 255 * 2 / 5);
    // The low end stops at 250, which leaves 5 entries of the table inside the window. The high
    // end may stay beyond the table, so the ramp is 60 wide and entry 255 reaches only 255 * 5 /
    // 60 = 21.
    low = 300;
    high = 310;
    palette.SetWindow(low, high);
    EXPECT_EQ(low, 250);
    EXPECT_EQ(high, 310);
    EXPECT_EQ(palette.Table()[250], 0);
    EXPECT_EQ(palette.Table()[255], 255 * 5 / 60);
    EXPECT_EQ(palette.Table()[249], 0);
    EXPECT_TRUE(palette.IsDirty());
    EXPECT_TRUE(palette.Realize(nullptr));
    EXPECT_FALSE(palette.IsDirty());
    EXPECT_EQ(qRed(palette.ColorTable()[255]), 255 * 5 / 60);
    // Reset answers whether it changed anything, so the second call gives false.
    EXPECT_TRUE(palette.Reset());
    EXPECT_EQ(palette.Table()[200], 200);
    EXPECT_FALSE(palette.Reset()) << "already the identity";
    // The low end may be negative, but the high end is raised to 5. The ramp is then 25 wide and
    // already 20 steps up at entry 0: 204.
    low = -20;
    high = 2;
    palette.SetWindow(low, high);
    EXPECT_EQ(high, 5);
    EXPECT_EQ(palette.Table()[0], 255 * 20 / 25);

    // The copy starts with 64 entries and has to take over the size, the window and the unsent
    // state of its source.
    GrayPalette copy(63);
    EXPECT_TRUE(copy.CopyFrom(palette));
    EXPECT_EQ(copy.Count(), 256);
    EXPECT_EQ(copy.WindowLow(), -20);
    EXPECT_TRUE(copy.IsDirty());
    copy.Release();
    EXPECT_FALSE(copy.IsValid());
    EXPECT_EQ(copy.Count(), 0);
    EXPECT_EQ(copy.Scale(), 1);
    EXPECT_TRUE(copy.Realize(nullptr)) << "nothing to realise";
}

TEST_F(DisplayTest, DriverGreyTables) {
    // A 12-bit driver table: 4096 entries sent scaled to 16 bits.
    FakeDriver deep(true, 4096, 7, 0, 0);
    ws::InitDisplay(Screen(2048, 1536), &deep);
    EXPECT_EQ(ws::Display().mode, 2);
    EXPECT_EQ(ws::Display().paletteSize, 4096);
    EXPECT_EQ(ws::Display().deviceTableOffset, 7);
    // Entries are scaled to 16 bits by 65535 / 4095 = 16, rounded down; the 8-bit table further
    // down gets 65535 / 255 = 257.
    GrayPalette palette(4095);
    EXPECT_EQ(palette.Count(), 4096);
    EXPECT_EQ(palette.Scale(), 16);
    EXPECT_EQ(palette.FirstIndex(), 1024);
    EXPECT_TRUE(palette.Realize(nullptr)) << "no device: nothing to send";
    // More stored values than colours: the colours sample the table.
    EXPECT_EQ(qRed(palette.ColorTable()[255]), 255);
    // Colour 128 samples entry 128 * 4095 / 255 = 2055, and that value brought down to 8 bits is
    // 127.
    EXPECT_EQ(qRed(palette.ColorTable()[128]), 2055 * 255 / 4095);
    int low = 0, high = 2047;
    palette.SetWindow(low, high);
    ASSERT_TRUE(palette.Realize(&deep));
    // The palette's first index and the driver's own table offset add up to 1031.
    EXPECT_EQ(deep.loadedAt, 1024 + 7);
    ASSERT_EQ(deep.loaded.size(), 4096u);
    EXPECT_EQ(deep.loaded[2047], 4095 * 16);
    EXPECT_EQ(deep.loaded[100], palette.Table()[100] * 16);
    GrayPalette eightBit(255);
    EXPECT_EQ(eightBit.Scale(), 257);
    EXPECT_EQ(eightBit.FirstIndex(), 0);

    // A driver table of at least 1024 entries: the driver's own; no table here.
    FakeDriver grey(true, 0, 0, 2048, 3);
    ws::InitDisplay(Screen(1280, 1024), &grey);
    EXPECT_EQ(ws::Display().mode, 1);
    EXPECT_EQ(ws::Display().paletteSize, 2048);
    // The palette holds no table in this mode, yet it still reports the driver's 2048 entries and
    // a window that ends at 2047.
    GrayPalette none(4095);
    EXPECT_FALSE(none.IsValid());
    EXPECT_EQ(none.Count(), 2048);
    EXPECT_EQ(none.WindowHigh(), 2047);

    // A driver that does not answer, or has a short table: the standard display.
    for (FakeDriver* d : {new FakeDriver(false, 4096, 0, 4096, 0), new FakeDriver(true, 1000, 0, 1023, 0)}) {
        ws::InitDisplay(Screen(1280, 1024), d);
        EXPECT_EQ(ws::Display().mode, 0);
        EXPECT_EQ(ws::Display().paletteSize, 256);
        // The display lets go of the driver before it is deleted.
        ws::InitDisplay(Screen(1280, 1024), nullptr);
        delete d;
    }
}

TEST_F(DisplayTest, ScreenSizeClassesAndFonts) {
    struct Case {
        int w, h, sizeClass, s, swiss, label;
    };
    // The font sizes are in tenths of a point and grow with the longer side; in each row swiss is
    // one and a half times s, as 92 gives 138.
    const Case cases[] = {
        {1280, 1024, 1, 92, 138, 80},
        {1600, 1200, 2, 116, 174, 80},
        {2048, 1536, 3, 148, 222, 100},
        {1024, 1280, 1, 92, 138, 80},  // portrait: the longer side counts
    };
    for (const Case& c : cases) {
        ws::InitDisplay(Screen(c.w, c.h), nullptr);
        EXPECT_EQ(ws::GetScreenSizeClass(), c.sizeClass) << c.w << "x" << c.h;
        EXPECT_EQ(ws::Display().measurementTenths, c.s) << c.w;
        EXPECT_EQ(ws::Display().swissTenths, c.swiss) << c.w;
        EXPECT_EQ(ws::Display().labelTenths, c.label) << c.w;
    }
    ws::InitDisplay(Screen(1280, 1024), nullptr);
    const ws::DisplayState& d = ws::Display();
    // 13.8 * 96 / 72 = 18.4, cut to 18, and two thirds of that are 12 pixels.
    EXPECT_EQ(d.annotationPixels, 18 * 2 / 3);  // 13.8 points at 96 dpi are 18 pixels
    EXPECT_EQ(d.measurementFont.pointSizeF(), 9.2);
    EXPECT_EQ(d.labelFont.pointSizeF(), 8.0);
    EXPECT_EQ(d.annotationFont.pixelSize(), 12);
    EXPECT_TRUE(d.annotationFont.styleStrategy() & QFont::PreferAntialias);
    EXPECT_EQ(QFontInfo(d.measurementFont).family(), "Liberation Sans") << "fonts-liberation installed";

    // The application's own screen.
    ws::InitDisplay(static_cast<const QScreen*>(nullptr), nullptr);
    const QSize size = QGuiApplication::primaryScreen()->size();
    EXPECT_EQ(ws::Display().shorterSide, std::min(size.width(), size.height()));
    EXPECT_EQ(ws::Display().mode, 0);
}

}  // namespace
