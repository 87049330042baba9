// The deep-grey requests: the Linux form leaves the display in mode 0, the
// test form forces modes 1 and 2, and each request keeps its checks.

#include "ws/display/DeepGrey.h"
#include "ws/image/Image.h"
#include "ws/model/GrayPalette.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

using ws::TestDeepGreyDriver;

// Checks the deep-grey requests first on a driver that refuses them, then on a test driver, and
// last through an image that draws itself. The display state behind ws::Display() is shared by the
// whole program, so this scope probes the given driver on entry and probes again with no driver on
// exit. A test declares its driver before the scope, so the driver is destroyed after the state
// has let go of it. The free DeepGrey functions take the driver as an argument and run without a
// probe, while an image's own calls take none and depend on the probed one.
class ProbeScope {
public:
    explicit ProbeScope(ws::IGreyDisplayDriver* driver) { ws::InitDisplay(ws::ScreenDescription{}, driver); }
    ~ProbeScope() { ws::InitDisplay(ws::ScreenDescription{}, nullptr); }
};

// The arguments are well formed where they can be, so the refusals come from the driver: entries
// doubles as a single 16-bit pixel in a row of 2 bytes.
TEST(DeepGrey, LinuxFormFailsEveryRequestAndLeavesModeZero) {
    ws::NoDeepGreyDriver none;
    ProbeScope probe(&none);
    EXPECT_EQ(ws::Display().mode, 0);
    // The fallback palette has 256 levels, against 1024 in mode 1 and 4096 in mode 2.
    EXPECT_EQ(ws::Display().paletteSize, 256);
    std::uint8_t reply[ws::kDeepGreyReplySize];
    const std::uint16_t entries[2] = {1, 2};
    EXPECT_FALSE(ws::DeepGreyQuery(&none, reply));
    EXPECT_FALSE(ws::DeepGreySetTable(&none, 0, 2, entries));
    EXPECT_EQ(ws::DeepGreyCreateSurface(&none, 10, 10), 0u);
    EXPECT_FALSE(ws::DeepGreyLoadSurface(&none, 1, 0, entries, 1, 1, 2, 16, 0, 0, 1, 1, 0, 0));
    EXPECT_FALSE(ws::DeepGreyCopySurface(&none, 0, 0, 1, 1, 1, 0, 0, 1, 1));
    EXPECT_FALSE(ws::DeepGreyReleaseSurface(&none, 1));
}

TEST(DeepGrey, TestFormForcesTheDeepGreyModes) {
    struct Case {
        int mode;
        int paletteSize;
    };
    // Driver and scope are made anew on each pass, so mode 2 is probed from the driverless state
    // and not on top of mode 1.
    for (const Case c : {Case{1, 1024}, Case{2, 4096}}) {
        TestDeepGreyDriver driver(c.mode);
        ProbeScope probe(&driver);
        EXPECT_EQ(ws::Display().mode, c.mode);
        EXPECT_EQ(ws::Display().paletteSize, c.paletteSize);
        EXPECT_EQ(ws::Display().deviceTableOffset, TestDeepGreyDriver::kTableOffset);
    }
}

TEST(DeepGrey, SurfacesAreMadeInTheQueriedFormatLoadedCopiedAndReleased) {
    TestDeepGreyDriver driver(2);
    // No scope is needed here, since each request names its driver. The negative width stands for
    // its absolute value: -30 gives a surface 30 wide.
    const std::uintptr_t surface = ws::DeepGreyCreateSurface(&driver, -30, 20);
    ASSERT_NE(surface, 0u);
    // Creating the surface asks the driver for its format once; the format checked below comes
    // from that reply.
    EXPECT_EQ(driver.queries, 1);
    EXPECT_EQ(driver.surfaces[surface].width, 30);  // |width|
    EXPECT_EQ(driver.surfaces[surface].format, TestDeepGreyDriver::kFormat);
    // 30 pixels of 2 bytes make a row of 60 bytes, and 20 rows make 1200 bytes in all.
    const std::vector<std::uint8_t> rows(60 * 20, 7);
    // Null pixel data is refused; the call below repeats the request with real data and a table
    // offset of 16.
    EXPECT_FALSE(ws::DeepGreyLoadSurface(&driver, surface, 0, nullptr, 30, 20, 60, 16, 0, 0, 30, 20, 0, 0));
    EXPECT_TRUE(ws::DeepGreyLoadSurface(&driver, surface, 16, rows.data(), 30, 20, 60, 16, 0, 0, 30, 20, 0, 0));
    EXPECT_EQ(driver.surfaces[surface].data.size(), rows.size());
    // A null driver and a zero surface are each refused before the valid copy is tried, so lastRop
    // is read after a copy that succeeded.
    EXPECT_FALSE(ws::DeepGreyCopySurface(nullptr, 0, 0, 30, 20, surface, 0, 0, 30, 20));
    EXPECT_FALSE(ws::DeepGreyCopySurface(&driver, 0, 0, 30, 20, 0, 0, 0, 30, 20));
    EXPECT_TRUE(ws::DeepGreyCopySurface(&driver, 5, 5, 30, 20, surface, 0, 0, 30, 20));
    EXPECT_EQ(driver.lastRop, ws::kSourceCopy);
    EXPECT_FALSE(ws::DeepGreyReleaseSurface(&driver, 0));
    EXPECT_TRUE(ws::DeepGreyReleaseSurface(&driver, surface));
    EXPECT_TRUE(driver.surfaces.empty());
    const std::uint16_t entries[3] = {0, 500, 65535};
    // Three entries from 1040 fill indexes 1040 to 1042. A negative count, tried last, is refused.
    EXPECT_TRUE(ws::DeepGreySetTable(&driver, 1040, 3, entries));
    EXPECT_EQ(driver.tableFirstIndex, 1040);
    EXPECT_EQ(driver.table.back(), 65535);
    EXPECT_FALSE(ws::DeepGreySetTable(&driver, 0, -1, entries));
}

TEST(DeepGrey, AnImageReleasesItsSurfaceThroughTheProbedDriver) {
    TestDeepGreyDriver driver(1);
    ProbeScope probe(&driver);
    ws::Image image;
    ASSERT_TRUE(image.Allocate(16, 8, 8, nullptr, true));
    EXPECT_FALSE(image.colour);  // colour asked in mode 1: grey
    image.surface = ws::DeepGreyCreateSurface(&driver, image.columns, image.rows);
    ASSERT_EQ(driver.surfaces.size(), 1u);
    // Cleared by hand, so that the flag found set afterwards can come from ReleaseSurface alone.
    image.modified = false;
    // The call names no driver: the image reaches the one the scope probed, and both the handle
    // and the driver's surface must go.
    image.ReleaseSurface();
    EXPECT_EQ(image.surface, 0u);
    EXPECT_TRUE(image.modified);
    EXPECT_TRUE(driver.surfaces.empty());
    // A range change of an image with a surface asks for a redraw.
    image.surface = ws::DeepGreyCreateSurface(&driver, image.columns, image.rows);
    image.modified = false;
    image.SetDisplayRange(10, 3000);
    EXPECT_TRUE(image.modified);
    // Freeing the pixels must give the surface back as well, or it would stay behind in the
    // driver.
    image.FreePixels();
    EXPECT_TRUE(driver.surfaces.empty());
}

// Forwards to the test driver and keeps what the drawing asked for.
class WatchingDriver : public ws::IGreyDisplayDriver {
public:
    explicit WatchingDriver(int mode) : inner(mode) {}
    // The reply is the inner driver's own, so the mode passed to the constructor is the one the
    // probe finds.
    bool QueryGreyDisplay(std::uint8_t (&reply)[kReplySize]) override { return inner.QueryGreyDisplay(reply); }
    bool LoadGreyDisplayTable(int first, int count, const std::uint16_t* entries) override {
        return inner.LoadGreyDisplayTable(first, count, entries);
    }
    std::uintptr_t CreateSurface(int w, int h, std::int32_t format) override {
        // Noted before the call is forwarded, so a request that the inner driver refuses is
        // counted too.
        formats.push_back(format);
        return inner.CreateSurface(w, h, format);
    }
    bool LoadSurface(std::uintptr_t surface, int tableOffset, const void* data, int width, int height, int rowBytes,
                     int bits, int sl, int st, int sw, int sh, int tl, int tt) override {
        loadedBits.push_back(bits);
        offsets.push_back(tableOffset);
        return inner.LoadSurface(surface, tableOffset, data, width, height, rowBytes, bits, sl, st, sw, sh, tl, tt);
    }
    bool CopySurface(int dl, int dt, int dw, int dh, std::uintptr_t surface, int sl, int st, int sw, int sh,
                     std::uint32_t rop) override {
        // Position and size are kept as edges to compare with a Rect: 10, 10 with 64 x 64 becomes
        // {10, 10, 74, 74}.
        copied.push_back({dl, dt, dl + dw, dt + dh});
        return inner.CopySurface(dl, dt, dw, dh, surface, sl, st, sw, sh, rop);
    }
    bool ReleaseSurface(std::uintptr_t surface) override { return inner.ReleaseSurface(surface); }
    TestDeepGreyDriver inner;
    std::vector<std::int32_t> formats;
    std::vector<int> loadedBits, offsets;
    std::vector<ws::Rect> copied;
};

TEST(DeepGrey, AnImageIsDrawnThroughASurfaceInBothDriverModes) {
    // A fresh driver for each mode keeps the lists empty at the start, so each count of 1 below
    // belongs to a single draw.
    for (const int mode : {1, 2}) {
        WatchingDriver driver(mode);
        ProbeScope probe(&driver);
        ASSERT_EQ(ws::Display().mode, mode);
        ws::Image image;
        ASSERT_TRUE(image.Allocate(64, 64, 12));
        // 64 image pixels go to 64 screen pixels, so the picture is moved by 10 and not scaled.
        image.map.image = {0, 0, 64, 64};
        image.map.screen = {10, 10, 74, 74};
        QImage target(100, 100, QImage::Format_RGB32);
        QPainter painter(&target);
        EXPECT_TRUE(image.Draw(painter)) << "mode " << mode;
        painter.end();
        ASSERT_EQ(driver.formats.size(), 1u) << mode;
        EXPECT_EQ(driver.formats[0], TestDeepGreyDriver::kFormat);
        ASSERT_EQ(driver.loadedBits.size(), 1u);
        EXPECT_EQ(driver.loadedBits[0], 16) << "mode 1: 1024 levels in 2 bytes; mode 2: the 12-bit pixels";
        // Mode 2: the driver's offset plus where the image's table starts.
        const int first = mode == 2 ? image.palette->FirstIndex() : 0;
        EXPECT_EQ(driver.offsets[0], TestDeepGreyDriver::kTableOffset + first);
        ASSERT_EQ(driver.copied.size(), 1u);
        EXPECT_EQ(driver.copied[0], (ws::Rect{10, 10, 74, 74}));
        EXPECT_EQ(driver.inner.lastRop, ws::kSourceCopy);
        EXPECT_TRUE(driver.inner.surfaces.empty()) << "released after the copy";
        EXPECT_EQ(image.surface, 0u);
        if (mode == 2) {
            // 12-bit pixels have 4096 possible values, one table entry for each.
            EXPECT_EQ(driver.inner.table.size(), 4096u) << "the image's table went to the driver";
            EXPECT_EQ(first, ws::GrayPalette::kDeepFirstIndex);
        }
    }
}

}  // namespace
