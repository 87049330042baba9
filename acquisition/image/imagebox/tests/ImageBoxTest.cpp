// The image box: coordinates, showing an image, geometry commands with the
// shutters that follow the image, the stored display state and the look.

#include <gtest/gtest.h>

#include <QApplication>

#include "image_files/ImageFixtures.h"
#include "acq/imagebox/CImageBox.h"
#include "acq/models/AnnModels.h"
#include "qt_support/QtTestSupport.h"
#include "testing/TempFolder.h"

namespace imagebox {
namespace {

using imageobject::CAImage;
using imageobject::DisplayOrientation;

// Checks the image box against real files: each test writes a small CR image, loads it and shows
// it in a box of known size, mostly 800 × 600. Expected zooms, origins and shutters follow from
// those sizes. Where a test needs stored settings, they are saved to the presentation state first
// and read back by a second image object. StoreDisplayState then carries the box's state back into
// the image's attributes, which shows whether geometry commands kept the shutter on its pixels.
class ImageBox : public ::testing::Test {
protected:
    void SetUp() override {
        testing_qt::EnsureApplication<QApplication>();
        imageobject::test::UseFolders(folder / "images", folder / "spool");
    }

    // A landscape image (columns × rows) with a window, loaded.
    std::unique_ptr<CAImage> Loaded(std::uint16_t columns, std::uint16_t rows,
                                    const std::function<void(imageobject::CImgAttb&)>& stored = {}) {
        imageobject::test::ImageSpec spec;
        spec.columns = columns;
        spec.rows = rows;
        spec.windowCentre = 2048;
        spec.windowWidth = 4096;
        spec.pixels.resize(std::size_t{rows} * columns);
        // The pixels form a ramp that rises from left to right and is the same in each row: column
        // 300 of 600 holds 300 * 4095 / 600 = 2047.
        for (std::size_t i = 0; i < spec.pixels.size(); ++i)
            spec.pixels[i] = static_cast<std::uint16_t>((i % columns) * 4095 / columns);
        EXPECT_TRUE(imageobject::test::WriteCrImage(folder / "images" / "image.dcm", spec));
        // A presentation state left by an earlier load would otherwise bring its settings into
        // this one.
        std::filesystem::remove(folder / "images" / "image.pre");
        // The caller's changes go through the file: one image object saves them, and the object
        // returned below loads them afresh.
        if (stored) {
            auto first = std::make_unique<CAImage>("image.dcm");
            first->Load();
            stored(first->CurrentAttributes);
            EXPECT_EQ(first->PresentationState.Save(), 1);
        }
        auto image = std::make_unique<CAImage>("image.dcm");
        image->Load();
        EXPECT_EQ(image->GetStatus(), imageobject::kStatusReady);
        return image;
    }

    std::unique_ptr<CImageBox> Box(int width = 800, int height = 600) {
        auto box = std::make_unique<CImageBox>();
        box->Create(nullptr, 0);
        box->resize(width, height);
        box->show();  // resize events reach shown widgets only
        return box;
    }

    testing_support::TempFolder folder{"imagebox"};
};

TEST_F(ImageBox, EveryOrientationMapsThereAndBack) {
    const int states[][3] = {{0, 0, 0},   {0, 90, 1}, {0, 180, 2}, {0, 270, 3}, {1, 0, 3},  {1, 90, 2},  {1, 180, 1},
                             {1, 270, 0}, {1, 90, 0}, {1, 270, 2}, {2, 0, 1},   {2, 90, 0}, {2, 180, 3}, {2, 270, 2},
                             {2, 90, 2},  {2, 270, 0}, {3, 0, 2},  {3, 90, 3},  {3, 180, 0}, {3, 270, 1}};
    for (const auto& s : states) {
        const auto o = imageobject::LookupOrientation(s[0], s[1], s[2]);
        ASSERT_TRUE(o.has_value());
        const bool quarter = o->angle == 90 || o->angle == 270;
        // The image is 500 × 300, so a quarter turn shows it as 300 × 500.
        const int w = quarter ? 300 : 500, h = quarter ? 500 : 300;  // the displayed size
        // The points include (500,300), one past the last pixel, because the far edges of
        // rectangles must map back as well. At zoom 1.0 nothing is rounded, so the match has to be
        // exact.
        for (POINT p : {POINT{0, 0}, POINT{17, 250}, POINT{499, 3}, POINT{250, 299}, POINT{500, 300}}) {
            const POINT d = CImageBox::MapToDisplay(p, w, h, 1.0, *o);
            EXPECT_EQ(CImageBox::MapToImage(d, w, h, 1.0, *o), p)
                << s[0] << "/" << s[1] << "/" << s[2] << " at " << p.x << "," << p.y;
        }
    }
}

TEST_F(ImageBox, ShowsAnImageCentredAndFitted) {
    auto image = Loaded(1600, 1200);
    auto box = Box();
    box->SetImage(image.get());
    ASSERT_EQ(box->GetImage(), image.get());
    // Both 800 / 1600 and 600 / 1200 give 0.5, so the image fills the box and its origin is (0,0).
    EXPECT_EQ(box->GetZoom(), 0.5);
    EXPECT_EQ(box->GetDisplayedSize(), QSize(800, 600));
    EXPECT_EQ(box->GetOrigin(), (POINT{0, 0}));

    // A box without any area does not take the image.
    auto empty = Box(0, 0);
    empty->SetImage(image.get());
    EXPECT_EQ(empty->GetImage(), nullptr);
    auto none = Box();
    none->SetImage(nullptr);
    EXPECT_FALSE(none->Select());
}

TEST_F(ImageBox, QuarterTurnKeepsCentreTopAndShutterPixels) {
    auto image = Loaded(600, 400, [](imageobject::CImgAttb& set) {
        set.Shutter.RectangleShutter = 1;
        set.ShutterRect = {100, 50, 200, 100};
    });
    auto box = Box();
    box->SetImage(image.get());
    ASSERT_TRUE(box->Select());
    // The image is smaller than the box and is not enlarged: (800 - 600) / 2 and (600 - 400) / 2
    // both give 100.
    EXPECT_EQ(box->GetOrigin(), (POINT{100, 100}));
    // Storing before any turn shows that the way into box pixels and back changes nothing by
    // itself.
    box->StoreDisplayState();
    const annotation::Rect before = image->CurrentAttributes.ShutterRect;
    EXPECT_EQ(before, (annotation::Rect{100, 50, 200, 100}));

    box->RotateClockwise();
    EXPECT_EQ(box->GetDisplayedSize(), QSize(400, 600));
    // The turned image is 600 high and starts at 100, so it runs past the bottom of the box
    // instead of being centred again.
    EXPECT_EQ(box->GetOrigin().y, 100);                      // the top edge stays
    // The centre stays at x = 400, so the 400 wide image now starts at 200.
    EXPECT_EQ(box->GetOrigin().x + 400 / 2, 100 + 600 / 2);  // so does the horizontal centre
    box->StoreDisplayState();
    EXPECT_EQ(image->CurrentAttributes.ShutterRect, before);
    EXPECT_EQ(image->CurrentAttributes.Rotation, 90);

    // Four turns bring everything back.
    for (int i = 0; i < 3; ++i) box->RotateClockwise();
    // With the turn above this makes four, so the rotation is back at 0.
    box->StoreDisplayState();
    EXPECT_EQ(image->CurrentAttributes.ShutterRect, before);
    EXPECT_EQ(image->CurrentAttributes.Rotation, 0);
    box->FlipHorizontal();
    box->FlipHorizontal();
    box->StoreDisplayState();
    EXPECT_EQ(image->CurrentAttributes.ShutterRect, before);
}

TEST_F(ImageBox, FitFullResolutionAndResize) {
    auto image = Loaded(1600, 1200, [](imageobject::CImgAttb& set) {
        set.Shutter.RectangleShutter = 1;
        set.ShutterRect = {400, 300, 800, 600};
    });
    auto box = Box();
    box->SetImage(image.get());
    ASSERT_TRUE(box->Select());
    // At zoom 0.5 the stored {400, 300, 800, 600} is halved.
    EXPECT_EQ(box->GetRectangleShutter(), QRect(200, 150, 400, 300));

    box->FullResolution();
    EXPECT_EQ(box->GetZoom(), 1.0);
    // At full size the origin is (800 - 1600) / 2 = -400 and (600 - 1200) / 2 = -300, which moves
    // the shutter's corner from (400,300) to (0,0).
    EXPECT_EQ(box->GetOrigin(), (POINT{-400, -300}));  // the centre stays
    EXPECT_EQ(box->GetRectangleShutter(), QRect(0, 0, 800, 600));
    const POINT before = box->GetOrigin();
    box->FullResolution();  // at zoom 1.0: nothing
    EXPECT_EQ(box->GetOrigin(), before);

    box->resize(900, 700);  // stays at full resolution
    EXPECT_EQ(box->GetZoom(), 1.0);
    EXPECT_EQ(box->GetZoomMode(), kZoomExplicit);

    box->Fit();
    // The width limits the fit: 900 / 1600 = 0.5625 is less than 700 / 1200 = 0.583.
    EXPECT_DOUBLE_EQ(box->GetZoom(), 900.0 / 1600);
    EXPECT_EQ(box->GetOrigin().x, (900 - box->GetDisplayedSize().width()) / 2);
    box->StoreDisplayState();
    // One box pixel now covers about 1.8 image pixels, so the position may be off by 2, and the
    // width by twice that because both edges are rounded.
    EXPECT_NEAR(image->CurrentAttributes.ShutterRect.x, 400, 2);
    EXPECT_NEAR(image->CurrentAttributes.ShutterRect.width, 800, 4);
}

TEST_F(ImageBox, StoredDisplayStateOfAFittedImage) {
    auto image = Loaded(600, 400);
    auto box = Box();
    box->SetImage(image.get());
    box->StoreDisplayState();
    const imageobject::DisplayedAreaRecord& area = image->CurrentAttributes.DisplayedArea;
    EXPECT_EQ(area.PresentationSizeMode, imageobject::kScaleToFit);
    // The stored area counts pixels from 1 and includes the last one, hence (1,1) to (600,400).
    EXPECT_EQ(area.TopLeft, (POINT{1, 1}));
    EXPECT_EQ(area.BottomRight, (POINT{600, 400}));
    EXPECT_EQ(area.PresentationAspectRatio, (std::array<std::int32_t, 2>{1000, 1000}));
    EXPECT_EQ(area.Magnification, 1.0f);
}

TEST_F(ImageBox, ShutterOfATurnedImage) {
    auto image = Loaded(600, 400, [](imageobject::CImgAttb& set) {
        set.Rotation = 90;
        set.Shutter.RectangleShutter = 1;
        set.ShutterRect = {10, 20, 100, 50};
    });
    auto box = Box();
    box->SetImage(image.get());
    // Turned, the image is 400 × 600 and just fits the box's height. The shutter size below holds
    // only at this zoom, with its sides exchanged from 100 × 50 to 50 × 100.
    ASSERT_EQ(box->GetZoom(), 1.0);
    EXPECT_EQ(box->GetRectangleShutter().size(), QSize(50, 100));
    // Back into image pixels it is the stored shutter again.
    box->StoreDisplayState();
    EXPECT_EQ(image->CurrentAttributes.ShutterRect, (annotation::Rect{10, 20, 100, 50}));
}

TEST_F(ImageBox, LooksSelectedWithTextsAndAPolygonShutter) {
    auto image = Loaded(700, 500, [](imageobject::CImgAttb& set) {
        const POINT polygon[5] = {{100, 50}, {600, 80}, {650, 450}, {150, 420}, {100, 50}};
        for (int i = 0; i < 5; ++i) set.PolygonVertices[i] = set.PolygonVerticesCopy[i] = polygon[i];
        // Five vertices describe four corners, as the first is repeated to close the outline.
        set.Shutter.VertexCount = 5;
        set.Shutter.PolygonalShutter = 1;
        set.Annotations.push_back(
            std::make_unique<annotation::CAnnMarker>(annotation::Rect{200, 120, 60, 24}, "LEFT", 1));
        const POINT line[2] = {{220, 300}, {520, 260}};
        set.Annotations.push_back(std::make_unique<annotation::CAnnLineMsr>(line, 2, annotation::Rect{220, 260, 300, 40},
                                                                            std::array<double, 2>{0.1, 0.1}));
    });
    auto box = Box();
    box->SetImage(image.get());
    ASSERT_TRUE(box->Select());
    const QImage shot = box->grab().toImage();
    testing_qt::SaveScreenshot(shot, "imagebox_selected_polygon_shutter");
    ASSERT_EQ(shot.size(), QSize(800, 600));
    // The image starts at x = 50, so column 2 is already plain background beside the frame.
    EXPECT_EQ(shot.pixelColor(0, 300), QColor(Qt::white));  // the 2-pixel frame
    EXPECT_EQ(shot.pixelColor(1, 300), QColor(Qt::white));
    EXPECT_EQ(shot.pixelColor(2, 300), QColor(Qt::black));
    // The origin is (50,50), so this is image pixel (10,10), beyond the polygon; (400,300) below
    // is pixel (350,250), well within it.
    EXPECT_EQ(shot.pixelColor(60, 60), QColor(Qt::black));  // the image outside the polygon
    EXPECT_NE(shot.pixelColor(400, 300), QColor(Qt::black));  // inside it
    // The corner texts sit at the bottom right.
    int lit = 0;
    // The loops stop at 598 and 798 to leave out the white frame. The polygon ends at box row 500,
    // so lit pixels here come from the texts and not from the image.
    for (int y = 540; y < 598; ++y)
        for (int x = 640; x < 798; ++x) lit += shot.pixelColor(x, y) != QColor(Qt::black);
    EXPECT_GT(lit, 50);
}

}  // namespace
}  // namespace imagebox
