// Drawing images onto QImage targets: the display data paths, the
// magnified copy, the transfer, the texts and ruler, and the failure count.

#include "ws/image/Image.h"

#include "platform/Prompt.h"
#include "ws/model/Display.h"
#include "ws/model/GrayPalette.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

// The background colour: a pixel still red after drawing was not touched.
const QRgb kRed = qRgb(255, 0, 0);

// A 16-bit ramp: value = 40 * x + y.
void Ramp16(ws::Image& image, int w, int h) {
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(image.Allocate(w, h, 12));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.SetPixel(y, x, 40 * x + y);
    // The range is set here so that each test starts from the same known window and can name its
    // changes against it.
    image.SetDisplayRange(0, 4000);
}

// The image drawn into a red target of the given size at its own map.
QImage DrawOnRed(ws::Image& image, int w, int h, bool* result = nullptr) {
    QImage target(w, h, QImage::Format_RGB32);
    target.fill(kRed);
    QPainter painter(&target);
    const bool drawn = image.Draw(painter);
    // Painting has to end before the target is handed back and its pixels are read.
    painter.end();
    if (result) *result = drawn;
    return target;
}

// Having nothing to show counts as success, while an image without pixels is a failure. Both leave
// the target alone, so the return value is what tells them apart.
TEST(ImageDraw, ANarrowOrHiddenImageDrawsNothingAndSucceeds) {
    struct Case {
        int columns, rows;
        std::uint8_t frameState;
        ws::Rect screen;
    };
    const Case cases[] = {
        {1, 50, 0, {10, 10, 60, 60}},    // one pixel wide
        {50, 1, 0, {10, 10, 60, 60}},    // one pixel high
        {50, 50, 1, {10, 10, 60, 60}},   // hidden
        {50, 50, 0, {-80, 10, -30, 60}}, // wholly left of the origin
        {50, 50, 0, {10, 10, 10, 60}},   // empty destination
    };
    for (const Case& c : cases) {
        ws::Image image;
        ASSERT_TRUE(image.Allocate(c.columns, c.rows, 8));
        image.Clear();
        image.frameState = c.frameState;
        image.map.image = {0, 0, c.columns, c.rows};
        image.map.screen = c.screen;
        bool drawn = false;
        const QImage target = DrawOnRed(image, 80, 80, &drawn);
        EXPECT_TRUE(drawn) << c.columns << "x" << c.rows;
        // In the first three cases this pixel lies in the middle of the destination, so any
        // drawing would have covered it.
        EXPECT_EQ(target.pixel(35, 35), kRed) << "nothing drawn";
    }
    // Never allocated, unlike the images above, which all have pixels.
    ws::Image empty;
    QImage target(10, 10, QImage::Format_RGB32);
    QPainter painter(&target);
    EXPECT_FALSE(empty.Draw(painter)) << "no pixels";
}

// A small change of range keeps the cached pixels and only moves the ramp. The test checks both
// conditions for this: the count of quick changes in a row, and the distance from the range the
// cache was made for.
TEST(ImageDraw, SixSmallRangeChangesMoveTheRampAndTheSeventhRemaps) {
    ws::Image image;
    Ramp16(image, 100, 100);
    image.map.image = {0, 0, 100, 100};
    image.map.screen = {0, 0, 100, 100};
    ASSERT_EQ(image.displayBytesPerPixel, 1);
    DrawOnRed(image, 100, 100);  // the full remap of 0..4000
    ASSERT_EQ(image.quickRemaps, 0);
    // A copy, not a reference, so that later draws can be compared with the pixels of the first
    // full remap.
    const std::vector<std::uint8_t> cache = image.displayCache;
    // The tolerance is a tenth of the cached width: 400.
    for (int k = 1; k <= 6; ++k) {
        // Both ends move inwards by 60 each time. At the sixth change they are 360 away from the
        // cached 0..4000, still within 400.
        image.SetDisplayRange(k * 60, 4000 - k * 60);
        const QImage drawn = DrawOnRed(image, 100, 100);
        EXPECT_EQ(image.quickRemaps, k);
        EXPECT_EQ(image.displayCache, cache) << "no pixel remapped at change " << k;
        // The ramp moved: a value at the new low end draws black, at the new
        // high end white (within a level).
        const int lowX = (k * 60 + 40) / 40;
        // For k = 6 the low end is 360 and lowX is 10, so column 8 is read, which holds 320 and
        // lies just below the window. The pixel at (99, 99) holds 4059, above every high end used
        // here.
        EXPECT_LE(qGray(drawn.pixel(lowX - 2, 0)), 2) << k;
        EXPECT_GE(qGray(drawn.pixel(99, 99)), 250) << k;
    }
    // The distance is exactly 400, which the tolerance still allows, as the table below shows for
    // its own limit. It is the count of six that forces the full remap here.
    image.SetDisplayRange(400, 3600);
    DrawOnRed(image, 100, 100);
    EXPECT_EQ(image.quickRemaps, 0) << "the seventh remaps";
    EXPECT_NE(image.displayCache, cache);

    struct Change {
        std::int64_t low, high;
        int quick;
    };
    // From the cached 400..3600 (tolerance 320).
    const Change changes[] = {{720, 3600, 1}, {721, 3600, 0}, {400, 3279, 0}, {80, 3920, 1}};
    for (const Change& c : changes) {
        image.SetDisplayRange(400, 3600);
        DrawOnRed(image, 100, 100);
        // Going back to 400..3600 may itself have been a quick change, so the counter is cleared
        // to show only the change under test.
        image.quickRemaps = 0;
        image.SetDisplayRange(c.low, c.high);
        DrawOnRed(image, 100, 100);
        EXPECT_EQ(image.quickRemaps, c.quick) << c.low << ".." << c.high;
    }
}

// Eight-bit pixels are not converted: the window lives in the palette, and the image's own buffer
// serves as display data.
TEST(ImageDraw, ThePalettePathKeepsThePixelsAndDrawsThroughTheRamp) {
    ws::Image image;
    ASSERT_TRUE(image.Allocate(64, 64, 8));
    ASSERT_EQ(image.displayBytesPerPixel, 0);
    // Each row holds 0, 4, 8 and so on up to 252, so a column number times 4 is the value expected
    // there.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) image.SetPixel(y, x, x * 4);
    image.map.image = {0, 0, 64, 64};
    image.map.screen = {0, 0, 64, 64};
    image.SetDisplayRange(100, 200);
    // Compares addresses: the display data is the pixel buffer itself, not a copy of it.
    EXPECT_EQ(image.BuildDisplayData(), image.Pixels());
    EXPECT_EQ(image.palette->WindowLow(), 100);
    EXPECT_EQ(image.palette->WindowHigh(), 200);
    const QImage drawn = DrawOnRed(image, 64, 64);
    EXPECT_EQ(qGray(drawn.pixel(20, 10)), 0) << "80 lies below the window";
    EXPECT_EQ(qGray(drawn.pixel(60, 10)), 255) << "240 lies above it";
    // Column 37 holds 148, and (148 - 100) / 100 of 255 is about 122.
    EXPECT_NEAR(qGray(drawn.pixel(37, 10)), 122, 3) << "148 halfway";
    EXPECT_TRUE(image.displayCache.empty());
}

// A destination up to 3 pixels larger than the image is filled at the original size and leaves a
// strip of background; from 4 on the image is stretched to the edge.
TEST(ImageDraw, UpToThreePixelsLargerIsDrawnUnscaled) {
    struct Case {
        int extra;
        bool scaled;
    };
    for (const Case c : {Case{0, false}, Case{3, false}, Case{4, true}}) {
        ws::Image image;
        Ramp16(image, 100, 100);
        image.smooth = false;
        image.map.image = {0, 0, 100, 100};
        image.map.screen = {0, 0, 100 + c.extra, 100 + c.extra};
        const QImage drawn = DrawOnRed(image, 120, 120);
        const int edge = 100 + c.extra - 1;
        // Only the case with 3 extra expects red: its last column, 102, lies past the 100 columns
        // drawn. Without extra pixels the edge is column 99, which the image covers.
        EXPECT_EQ(drawn.pixel(edge, 50) == kRed, !c.scaled && c.extra > 0) << "extra " << c.extra;
        EXPECT_NE(drawn.pixel(99, 50), kRed);
    }
}

// At half size the draw picks single source pixels and maps just those. The result has to match
// what the full remap gives for the same pixels.
TEST(ImageDraw, AShrunkImageShowsTheLevelsOfTheFullRemapWithoutMakingTheCache) {
    ws::Image image;
    Ramp16(image, 600, 400);
    image.smooth = false;
    image.SetDisplayRange(700, 20000);
    image.map.image = {0, 0, 600, 400};
    image.map.screen = {0, 0, 300, 200};
    const QImage drawn = DrawOnRed(image, 300, 200);
    // This has to be checked before BuildDisplayData below, which fills the cache.
    EXPECT_TRUE(image.displayCache.empty()) << "no pixel remapped";
    ASSERT_NE(image.BuildDisplayData(), nullptr);
    const std::size_t stride = image.DisplayRowBytes();
    for (const auto& [x, y] : {std::pair{0, 0}, {10, 5}, {150, 100}, {299, 199}, {37, 150}}) {
        // Each target pixel shows the lower right one of its 2 x 2 source block: target (10, 5) is
        // compared with column 21 of row 11.
        const int level = image.displayCache[stride * static_cast<std::size_t>(2 * y + 1) + 2 * x + 1];
        EXPECT_EQ(qGray(drawn.pixel(x, y)), level) << x << "," << y;
    }
}

// The destination asks for a factor of 4, but the magnified copy stops at 3, which makes 600
// pixels from 200. Drawing still covers the full 800.
TEST(ImageDraw, MagnifiedCopyIsCappedAtThreeOnTheStandardDisplay) {
    ws::Image image;
    Ramp16(image, 200, 200);
    image.map.image = {0, 0, 200, 200};
    image.map.screen = {0, 0, 800, 800};
    // The expected sizes hold for this interpolation setting, so the test stops at once if it
    // differs.
    ASSERT_EQ(ws::ImageInterpolation(), 1);
    int w = 0, h = 0;
    ASSERT_NE(image.GetZoomedDisplay(w, h), nullptr);
    EXPECT_EQ(w, 600);
    EXPECT_EQ(h, 600);
    const std::uint8_t* first = image.zoomedBuffer.data();
    // Cleared so that nothing but the range and the size can decide about reuse in the next call.
    image.modified = false;
    EXPECT_EQ(image.GetZoomedDisplay(w, h), first) << "reused while the range and size stay";

    ws::InteractiveDrag() = true;
    EXPECT_NE(image.GetZoomedDisplay(w, h), nullptr);
    // The drag flag is shared by the whole program, so it is put back before anything else runs.
    // The check above is an EXPECT, which does not leave the test, so this line is reached even
    // when it fails.
    ws::InteractiveDrag() = false;
    EXPECT_EQ(w, 200) << "no magnified copy while dragging";
    EXPECT_TRUE(image.zoomedBuffer.empty());

    // The whole target is covered by the magnified drawing.
    const QImage drawn = DrawOnRed(image, 800, 800);
    EXPECT_NE(drawn.pixel(799, 799), kRed);
    // The drag had emptied the buffer, so this draw had to build the copy again.
    EXPECT_EQ(image.zoomedWidth, 600);
}

TEST(ImageDraw, FrameSizeRulerAndWindowTexts) {
    ws::Image image;
    ASSERT_TRUE(image.Allocate(512, 512, 12));
    image.plane.spacingX = image.plane.spacingY = 0.7;
    image.map.image = {0, 0, 512, 512};
    image.map.screen = {0, 0, 512, 512};
    double w = 0, h = 0;
    // 512 pixels of 0.7 mm make 358.4 mm, shown without decimals. The call also fills w and h, and
    // h goes into the ruler below.
    EXPECT_EQ(image.GetFrameSizeText(image.map.screen, w, h), "\nFrame size: 358 x 358 mm");
    const int unit = 6 * ws::GetScreenSizeClass();
    const ws::RulerShape ruler = ws::ComputeRuler(image.map.screen, h, unit);
    // 5 cm at 0.7 mm a pixel is 50 / 0.7 = 71.4, cut to 71.
    EXPECT_EQ(ruler.pixels, 71);
    EXPECT_EQ(ruler.label, "5 cm");
    EXPECT_EQ(ruler.x, 512 - 2 * unit);

    // The drawn ruler: a white run of 72 pixels (both ends) at its x.
    const QImage drawn = DrawOnRed(image, 512, 512);
    int run = 0;
    // Each comparison adds 0 or 1, so this counts the white pixels in the ruler's column.
    for (int y = 0; y < 512; ++y) run += drawn.pixel(ruler.x, y) == qRgb(255, 255, 255);
    EXPECT_EQ(run, 72);

    struct Case {
        double mm;
        const char* text;
    };
    // Smaller sizes get more decimals. 5.25 is exact in binary and lies halfway, and it is
    // expected as 5.2. A negative size gives no text.
    const Case sizes[] = {{358.4, "\nFrame size: 358 x 358 mm"}, {5.25, "\nFrame size: 5.2 x 5.2 mm"},
                          {0.5, "\nFrame size: 0.50 x 0.50 mm"}, {0.05, "\nFrame size: 0.050 x 0.050 mm"},
                          {-3, ""}};
    for (const Case& c : sizes) EXPECT_EQ(ws::FrameSizeText(c.mm, c.mm), c.text) << c.mm;

    image.slope = 1;
    image.intercept = -1024;
    image.SetDisplayRange(1000, 1080);
    // With the intercept -1024 the range 1000..1080 becomes -24..56. The level 16 is its middle,
    // and the first number, 40, is half of its width of 80.
    EXPECT_EQ(image.GetWindowText(), "\nW/L: 40 / 16\nHU range: [-24; 56]");
    // A slope of 0 cannot turn stored values into units, and no text is expected.
    image.slope = 0;
    EXPECT_EQ(image.GetWindowText(), "");
}

// The image is placed 10 pixels in on a larger target, so that what is painted around it can be
// seen.
TEST(ImageDraw, DecorationsFrameTheImageAndMarkTheHighlight) {
    ws::Image image;
    Ramp16(image, 100, 100);
    image.map.image = {0, 0, 100, 100};
    image.map.screen = {10, 10, 110, 110};
    QImage drawn = DrawOnRed(image, 130, 130);
    // The frame is three pixels wide and lies just outside the image, which starts at column 10.
    // Column 6 must stay background.
    for (int k = 7; k <= 9; ++k) EXPECT_EQ(drawn.pixel(k, 50), qRgb(20, 25, 20)) << "frame at " << k;
    EXPECT_EQ(drawn.pixel(6, 50), kRed);
    image.highlighted = true;
    drawn = DrawOnRed(image, 130, 130);
    int white = 0;
    // Counts white pixels down one column of the frame, so the check does not depend on where
    // exactly the hatching falls.
    for (int y = 7; y < 113; ++y) white += drawn.pixel(7, y) == qRgb(255, 255, 255);
    EXPECT_GT(white, 5) << "the hatched highlight";

    // A reference line (a polygon of two points) is drawn across the image.
    image.highlighted = false;
    ws::Polygon2D* line = image.polygons.GetOrAddForCurve(3);
    line->Add({0, 50});
    line->Add({99, 50});
    drawn = DrawOnRed(image, 130, 130);
    // Image row 50 appears at screen row 60 because the image starts at 10.
    EXPECT_EQ(drawn.pixel(60, 60), qRgb(255, 100, 100));
}

// A deep-grey driver whose surface copies fail while told to.
class FailingDriver : public ws::IGreyDisplayDriver {
public:
    // Only CopySurface follows this flag. The other calls succeed, so a failing draw can be put
    // down to the copy alone.
    bool failing = true;
    bool QueryGreyDisplay(std::uint8_t (&reply)[kReplySize]) override {
        reply[60] = 0;
        reply[64] = 0;
        reply[65] = 4;  // 1024 grey entries: mode 1
        return true;
    }
    bool LoadGreyDisplayTable(int, int, const std::uint16_t*) override { return true; }
    std::uintptr_t CreateSurface(int, int, std::int32_t) override { return 7; }
    bool LoadSurface(std::uintptr_t, int, const void*, int, int, int, int, int, int, int, int, int, int) override {
        return true;
    }
    bool CopySurface(int, int, int, int, std::uintptr_t, int, int, int, int, std::uint32_t) override { return !failing; }
    bool ReleaseSurface(std::uintptr_t) override { return true; }
};

// Each image counts its own failures. At the limit it refuses to draw, without a further report,
// until something about it changes, and a good draw sets the count back to 0.
TEST(ImageDraw, FailuresAreCountedPerImageReportedEachAndResetByAGoodDraw) {
    FailingDriver driver;
    // The driver and the prompt below are locals registered in shared state, so both registrations
    // are cleared at the end, before the objects go away.
    ws::InitDisplay(ws::ScreenDescription{}, &driver);
    ASSERT_EQ(ws::Display().mode, 1);
    platform::AnsweringPrompt prompt;
    platform::SetCurrentPrompt(&prompt);
    ws::Image a, b;
    for (ws::Image* image : {&a, &b}) {
        Ramp16(*image, 50, 50);
        image->map.image = {0, 0, 50, 50};
        image->map.screen = {0, 0, 50, 50};
    }
    // This target is never read, so it is not filled.
    QImage target(60, 60, QImage::Format_RGB32);
    QPainter painter(&target);
    for (int k = 1; k <= ws::Image::kDrawFailureLimit; ++k) EXPECT_FALSE(a.Draw(painter)) << k;
    EXPECT_EQ(a.drawFailures, 5);
    EXPECT_EQ(prompt.Asked().size(), 5u) << "each failure reported";
    EXPECT_EQ(prompt.Asked()[0].text, ws::kGraphicDeviceError);
    // The sixth attempt fails without a new message, which shows that it was refused before
    // another error could be reported.
    EXPECT_FALSE(a.Draw(painter)) << "refused while nothing changed";
    EXPECT_EQ(prompt.Asked().size(), 5u);

    // From here copies succeed. The first image had reached its limit, so only its changed range
    // lets it try again.
    driver.failing = false;
    EXPECT_TRUE(b.Draw(painter)) << "another image is not refused";
    EXPECT_EQ(b.drawFailures, 0);
    a.SetDisplayRange(10, 3000);
    EXPECT_TRUE(a.Draw(painter)) << "a new range is tried again";
    EXPECT_EQ(a.drawFailures, 0);
    painter.end();
    platform::SetCurrentPrompt(nullptr);
    // Later tests in the same program expect a display without this driver.
    ws::InitDisplay(ws::ScreenDescription{}, nullptr);
}

}  // namespace
