// The magnifying glass and the pixel read-out over a real image (offscreen):
// the enlarged square and its black parts past the image's edges, the frozen
// window under it, the read-out's text and where it goes near the screen's
// edges.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPixmap>

#include "image_files/ImageFixtures.h"
#include "acq/imageobject/CAImage.h"
#include "acq/imagetools/CMagnifyingGlass.h"
#include "acq/imagetools/CPixelWnd.h"
#include "screenshots/Screenshot.h"
#include "testing/TempFolder.h"

namespace imagetools {
namespace {

using imageobject::CAImage;

class Popups : public ::testing::Test {
protected:
    void SetUp() override {
        screenshots::EnsureApplication();
        imageobject::test::UseFolders(folder / "images", folder / "spool");
    }

    // A 12-bit landscape of hills rendered at `zoom`.
    std::unique_ptr<CAImage> Rendered(std::uint16_t columns, std::uint16_t rows, double zoom) {
        imageobject::test::ImageSpec spec;
        spec.columns = columns;
        spec.rows = rows;
        spec.windowCentre = 2048;
        spec.windowWidth = 4096;
        spec.pixels = imageobject::test::Hills(columns, rows);
        EXPECT_TRUE(imageobject::test::WriteCrImage(folder / "images" / "image.dcm", spec));
        auto image = std::make_unique<CAImage>("image.dcm");
        image->Load();
        EXPECT_EQ(image->GetStatus(), imageobject::kStatusReady);
        image->ZoomOrFit(0, 0, true, zoom);
        return image;
    }

    testing_support::TempFolder folder{"imagetools"};
};

// The main window of these tests: the rendered image at (100, 50) on a
// light background, and the glass over the whole window.
struct Window {
    explicit Window(const CAImage& image) {
        window.resize(900, 600);
        auto* picture = new QLabel(&window);
        picture->setPixmap(QPixmap::fromImage(image.GetDisplayBitmap()));
        picture->setGeometry(QRect(QPoint(100, 50), image.GetDisplayBitmap().size()));
        window.show();
    }
    QWidget window;
    CMagnifyingGlass glass{&window, 250, 1};
};

TEST_F(Popups, MagnifierShowsA100PixelSquareAt250) {
    auto image = Rendered(600, 400, 1.0);
    Window w(*image);
    CMagnifyingGlass& glass = w.glass;
    EXPECT_EQ(glass.GetFactor(), 2.5);
    glass.Capture(image.get());
    EXPECT_EQ(glass.geometry(), w.window.rect());
    glass.show();
    glass.MoveTo(300, 200, 275, 125);
    EXPECT_EQ(glass.GetSource(), QRect(250, 150, 100, 100));
    EXPECT_EQ(glass.GetDestination(), QRect(275, 125, 250, 250));
    EXPECT_EQ(glass.GetHorizontalFill(), 0);
    EXPECT_EQ(glass.GetVerticalFill(), 0);
    // Every display pixel of the source is 2.5 pixels wide in the square.
    const QImage shown = glass.grab().toImage();
    const QImage& bitmap = image->GetDisplayBitmap();
    for (int i : {0, 13, 50, 99}) {
        const QPoint in(275 + static_cast<int>(2.5 * i + 1.25), 125 + static_cast<int>(2.5 * i + 1.25));
        EXPECT_EQ(qGray(shown.pixel(in)), qGray(bitmap.pixel(250 + i, 150 + i))) << i;
    }
    // Outside the square the frozen window shows.
    EXPECT_EQ(shown.pixel(20, 20), w.window.grab().toImage().pixel(20, 20));
}

TEST_F(Popups, MagnifierIsBlackPastTheImageEdges) {
    auto image = Rendered(600, 400, 1.0);
    Window w(*image);
    w.glass.Capture(image.get());
    w.glass.show();
    struct Case {
        const char* edge;
        QPoint at;                    // display pixels from the image's corner
        QRect source, destination;    // with the square at (100, 100)
    };
    const Case cases[] = {
        {"left", {10, 200}, {0, 150, 60, 100}, {200, 100, 150, 250}},
        {"right", {590, 200}, {540, 150, 60, 100}, {100, 100, 150, 250}},
        {"top", {300, 20}, {250, 0, 100, 70}, {100, 175, 250, 175}},
        {"bottom", {300, 380}, {250, 330, 100, 70}, {100, 100, 250, 175}},
        {"corner", {595, 395}, {545, 345, 55, 55}, {100, 100, 138, 138}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edge);
        w.glass.MoveTo(c.at.x(), c.at.y(), 100, 100);
        EXPECT_EQ(w.glass.GetSource(), c.source);
        EXPECT_EQ(w.glass.GetDestination(), c.destination);
        // The rest of the square is black; the image is not stretched over it.
        const QImage shown = w.glass.grab().toImage();
        const QRegion black = QRegion(QRect(100, 100, 250, 250)) - c.destination;
        for (const QRect& r : black) {
            EXPECT_EQ(shown.pixel(r.center()), qRgb(0, 0, 0));
            EXPECT_EQ(shown.pixel(r.topLeft()), qRgb(0, 0, 0));
            EXPECT_EQ(shown.pixel(r.bottomRight()), qRgb(0, 0, 0));
        }
        EXPECT_NE(shown.pixel(c.destination.center()), qRgb(0, 0, 0));
    }
    // A square wider than the whole image: black on both sides.
    auto narrow = Rendered(60, 400, 1.0);
    w.glass.Capture(narrow.get());
    w.glass.MoveTo(30, 200, 100, 100);
    EXPECT_EQ(w.glass.GetSource(), QRect(0, 150, 60, 100));
    EXPECT_EQ(w.glass.GetDestination(), QRect(150, 100, 150, 250));
}

TEST_F(Popups, MagnifierScreenshotAtTheLeftEdge) {
    auto image = Rendered(600, 400, 1.0);
    Window w(*image);
    w.glass.Capture(image.get());
    w.glass.show();
    // The cursor 40 display pixels inside the image's left edge.
    w.glass.MoveTo(40, 200, 100 + 40 - 125, 50 + 200 - 125);
    w.glass.MoveTo(30, 210, 100 + 30 - 125, 50 + 210 - 125);
    EXPECT_EQ(w.glass.GetHorizontalFill(), 50);
    screenshots::Save(w.glass, "magnifier_at_the_left_edge");
}

TEST_F(Popups, ReadOutShowsTheSampleUnderTheCursor) {
    auto image = Rendered(600, 400, 0.5);
    CPixelWnd readout;
    readout.SetScreen(QRect(0, 0, 1024, 768));
    readout.Attach(image.get());
    EXPECT_FALSE(readout.isVisible());
    readout.Update(20, 10, 300, 200, 0.5);  // column 40, row 20
    EXPECT_EQ(readout.GetText(), QString("(40, 20) %1").arg(image->GetModalitySample(40, 20)));
    EXPECT_TRUE(readout.isVisible());
    EXPECT_EQ(readout.pos(), QPoint(300 + readout.GetHalfCursor().width(), 200));
    screenshots::Save(readout, "pixel_readout");
    // Past the rendered image: empty and hidden.
    readout.Update(300, 10, 300, 200, 0.5);
    EXPECT_TRUE(readout.GetText().isEmpty());
    EXPECT_FALSE(readout.isVisible());
    readout.Update(5, -1, 300, 200, 0.5);
    EXPECT_FALSE(readout.isVisible());
}

TEST_F(Popups, ReadOutFlipsNearTheScreenEdges) {
    auto image = Rendered(60, 40, 1.0);
    CPixelWnd readout;
    readout.Attach(image.get());
    const int w = readout.width(), h = readout.height(), half = readout.GetHalfCursor().width();
    struct Case {
        const char* where;
        QRect screen;
        QPoint cursor, expected;
    };
    const Case cases[] = {
        {"middle", {0, 0, 1024, 768}, {100, 100}, {100 + half, 100}},
        {"right edge", {0, 0, 1024, 768}, {1000, 100}, {1000 - w - 2, 100}},
        {"bottom edge", {0, 0, 1024, 768}, {100, 760}, {100 + half, 760 - h - 2}},
        {"corner", {0, 0, 1024, 768}, {1020, 765}, {1020 - w - 2, 765 - h - 2}},
        {"just fits", {0, 0, 1024, 768}, {1024 - half - w, 768 - h}, {1024 - w, 768 - h}},
        // A second monitor right of the first: its own edges count.
        {"second screen", {1024, 0, 1280, 1024}, {1100, 900}, {1100 + half, 900}},
        {"second screen edge", {1024, 0, 1280, 1024}, {2290, 1020}, {2290 - w - 2, 1020 - h - 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        readout.SetScreen(c.screen);
        EXPECT_EQ(readout.PlaceFor(c.cursor.x(), c.cursor.y()), c.expected);
    }
}

}  // namespace
}  // namespace imagetools
