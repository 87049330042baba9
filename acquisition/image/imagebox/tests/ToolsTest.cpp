// The box's tools driven with mouse events (offscreen): window/level and
// zoom limits, shutter polygons, the magnifier and read-out, the histogram,
// reprocessing through a fake controller.

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>

#include <cmath>
#include <fstream>
#include <iterator>

#include "image_files/ImageFixtures.h"
#include "acq/imagebox/CImageBox.h"
#include "acq/imagetools/CHistogramDlg.h"
#include "acq/imagetools/CMagnifyingGlass.h"
#include "acq/records/CSeries.h"
#include "qt_support/QtTestSupport.h"
#include "testing/TempFolder.h"

namespace imagebox {
namespace {

using imageobject::CAImage;
using imagetools::CHistogramCtrl;
using imagetools::CHistogramDlg;

// Synthetic images are written to a temporary folder, loaded, shown in an 800 × 600 image box and
// worked on with Qt mouse events sent straight to the widget. A test picks a tool, drags or
// clicks, then reads the result from the box, the image or the written file. Dialogs and menus go
// through static runners, which tests replace with lambdas that act on the dialog or pick a menu
// entry and return at once. The box works on an image it is given by pointer, so tests create the
// image first and let it go last.
class Tools : public ::testing::Test {
protected:
    // The application object must exist before a test creates a widget. The storage folder is set
    // here because Loaded() opens its file by bare name, which is looked up in that folder.
    void SetUp() override {
        testing_qt::EnsureApplication<QApplication>();
        imageobject::test::UseFolders(folder / "images", folder / "spool");
    }
    // The runners are static and outlast the test, while their lambdas may hold references to its
    // locals. Clearing them keeps a later test from calling into a finished one.
    void TearDown() override {
        CImageBox::SetDialogRunner({});
        CImageBox::SetMenuRunner({});
    }

    // A ramp, or with `hills` a smooth landscape whose histogram has a shape.
    std::unique_ptr<CAImage> Loaded(std::uint16_t columns, std::uint16_t rows, std::uint16_t bitsStored = 12,
                                    bool hills = false) {
        imageobject::test::ImageSpec spec;
        spec.columns = columns;
        spec.rows = rows;
        spec.bitsStored = bitsStored;
        spec.windowCentre = 2048;
        spec.windowWidth = 4096;
        if (hills) {
            spec.pixels = imageobject::test::Hills(columns, rows);
        } else {
            spec.pixels.resize(std::size_t{rows} * columns);
            // Each row holds the same ramp, so the expected value depends on the column alone.
            // With 600 columns and 12 bits, column 5 holds 5 * 4095 / 600 = 34 and the last column
            // 4088, just short of the maximum.
            for (std::size_t i = 0; i < spec.pixels.size(); ++i)
                spec.pixels[i] = static_cast<std::uint16_t>((i % columns) * ((1u << bitsStored) - 1) / columns);
        }
        EXPECT_TRUE(imageobject::test::WriteCrImage(folder / "images" / "image.dcm", spec));
        auto image = std::make_unique<CAImage>("image.dcm");
        image->Load();
        EXPECT_EQ(image->GetStatus(), imageobject::kStatusReady);
        return image;
    }

    // The caller keeps ownership of the image and must keep it alive while the box is in use. A
    // 600 × 400 image is not enlarged to fill the box: it lies centred at origin (100, 100) and
    // covers x 100 to 699 and y 100 to 499, which the coordinates in the tests rely on.
    std::unique_ptr<CImageBox> Shown(CAImage& image, IImageBoxOwner* owner = nullptr) {
        auto box = std::make_unique<CImageBox>();
        box->Create(owner, 0);
        box->resize(800, 600);
        box->show();
        box->SetImage(&image);
        EXPECT_TRUE(box->Select());
        return box;
    }

    // There is a single move event, straight to the end point, so a tool sees the full distance in
    // one step and its limits have to hold for large jumps too.
    static void Drag(QWidget& w, QPoint from, QPoint to) {
        QTest::mousePress(&w, Qt::LeftButton, {}, from);
        QTest::mouseMove(&w, to);
        QTest::mouseRelease(&w, Qt::LeftButton, {}, to);
    }
    static void Click(QWidget& w, QPoint at) {
        QTest::mousePress(&w, Qt::LeftButton, {}, at);
        QTest::mouseRelease(&w, Qt::LeftButton, {}, at);
    }

    testing_support::TempFolder folder{"tools"};
};

TEST_F(Tools, WindowLevelDragStopsAtTheEndsOfTheRange) {
    auto image = Loaded(600, 400);
    auto box = Shown(*image);
    box->SetActiveTool(kToolWindowLevel);
    // Starting 5 below the top of the 12-bit range lets a short drag cross the end. The next case
    // does the same at the bottom, where dragging down lowers the level.
    image->SetWindow(4090, 100);
    Drag(*box, {400, 300}, {400, 290});  // up 10 px: the level would pass 4095
    EXPECT_EQ(image->GetWindowCentre(), 4095);
    image->SetWindow(5, 100);
    Drag(*box, {400, 300}, {400, 320});
    EXPECT_EQ(image->GetWindowCentre(), 0);
    image->SetWindow(2000, 4000);
    Drag(*box, {400, 300}, {700, 300});  // right: never wider than 4096
    EXPECT_EQ(image->GetWindowWidth(), 4096);
    EXPECT_TRUE(box->IsModified());
}

TEST_F(Tools, ZoomDragStopsAtFullResolution) {
    auto image = Loaded(1600, 1200);
    auto box = Shown(*image);
    // Fitting 1600 × 1200 into 800 × 600 gives 0.5, which leaves room for the drag up to reach the
    // cap of 1.0.
    ASSERT_EQ(box->GetZoom(), 0.5);
    box->SetActiveTool(kToolZoom);
    Drag(*box, {400, 700}, {400, 0});
    EXPECT_EQ(box->GetZoom(), 1.0);
    EXPECT_EQ(image->GetZoom(), 1.0);  // rendered on release
    EXPECT_EQ(box->GetZoomMode(), kZoomExplicit);
    // The end point lies far below the widget, but the event is sent to it directly and still
    // arrives. The zoom stops at 0.1 instead of falling to zero or below.
    Drag(*box, {400, 0}, {400, 5000});
    EXPECT_NEAR(box->GetZoom(), 0.1, 1e-12);
}

TEST_F(Tools, FitAfterAPanRecentres) {
    auto image = Loaded(600, 400);
    auto box = Shown(*image);
    box->SetActiveTool(kToolShutter);
    box->SetToolOption(kShutterRectangle);
    Drag(*box, {200, 200}, {300, 300});
    const QRect shutter = box->GetRectangleShutter();
    box->SetActiveTool(kToolPan);
    // The drag moves by (-70, -40), so the origin goes from (100, 100) to (30, 60). The shutter is
    // kept in box coordinates and has to shift by the same amount to stay on the same part of the
    // image.
    Drag(*box, {400, 300}, {330, 260});
    EXPECT_EQ(box->GetOrigin(), (POINT{30, 60}));
    EXPECT_EQ(box->GetRectangleShutter(), shutter.translated(-70, -40));  // the shutter moves along
    // Choosing this tool acts at once, without a mouse event, and has to undo the pan for the
    // shutter as well as for the origin.
    box->SetActiveTool(kToolFit);
    EXPECT_EQ(box->GetOrigin(), (POINT{100, 100}));
    EXPECT_EQ(box->GetRectangleShutter(), shutter);
}

TEST_F(Tools, PolygonShutterFromClicks) {
    auto image = Loaded(600, 400);
    auto box = Shown(*image);
    box->SetActiveTool(kToolShutter);
    box->SetToolOption(kShutterPolygon);
    Click(*box, {150, 150});
    Click(*box, {600, 160});
    Click(*box, {400, 450});
    EXPECT_EQ(box->GetVertexCount(), 3);
    // Returning the first action takes the place of a user's choice, so no popup waits for input.
    // With an empty menu value(0) gives null, and the vertex count below would then show that
    // nothing was closed.
    CImageBox::SetMenuRunner([](QMenu& menu, const QPoint&) { return menu.actions().value(0); });  // "Close Polygon"
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(300, 300), box->mapToGlobal(QPoint(300, 300)));
    QApplication::sendEvent(box.get(), &menu);
    // Closing appends a copy of the first vertex, so three clicks make four entries. The assertion
    // stops the test before index 3 is read from a shorter list.
    ASSERT_EQ(box->GetVertexCount(), 4);
    EXPECT_EQ(box->GetPolygon()[3], box->GetPolygon()[0]);
    EXPECT_TRUE(box->HasShutterRegion());
    testing_qt::SaveScreenshot(box->grab().toImage(), "imagebox_polygon_shutter_drawn");

    // The tool has to be chosen again for a further shutter.
    Click(*box, {200, 200});
    EXPECT_EQ(box->GetVertexCount(), 4);

    // The lists hold 50 vertices: the 51st click is refused.
    box->SetToolOption(kShutterPolygon);
    // The zigzag runs from x = 150 to 582 with y at 150 or 250, so all 55 clicks fall on the image
    // and no two coincide; a refusal can then come from the count alone.
    for (int i = 0; i < 55; ++i) Click(*box, {150 + i * 8, 150 + (i % 2) * 100});
    EXPECT_EQ(box->GetVertexCount(), 50);
    box->CancelPolygon();
    EXPECT_EQ(box->GetVertexCount(), 0);
}

TEST_F(Tools, RectangleShutterIsClampedToTheImage) {
    auto image = Loaded(600, 400);
    auto box = Shown(*image);  // origin (100, 100)
    box->SetActiveTool(kToolShutter);
    box->SetToolOption(kShutterRectangle);
    // The end point is past the image, so the corner is pulled back to its last pixel (699, 499).
    // The size is the difference of the corners: 699 - 300 = 399 and 499 - 200 = 299.
    Drag(*box, {300, 200}, {790, 590});
    EXPECT_EQ(box->GetRectangleShutter(), QRect(300, 200, 399, 299));
    box->StoreDisplayState();
    EXPECT_EQ(image->CurrentAttributes.Shutter.RectangleShutter, 1);
}

TEST_F(Tools, MagnifierFollowsTheDrag) {
    auto image = Loaded(600, 400, 12, true);
    QWidget window;
    window.resize(1000, 700);
    // The window is the Qt parent and deletes the box, hence the plain pointer. The box is offset
    // by (100, 50) so that box and window coordinates differ and a mix-up would show.
    auto* box = new CImageBox(&window);
    box->Create(nullptr, 0);
    box->setGeometry(100, 50, 800, 600);
    window.show();
    box->SetImage(image.get());
    box->Select();
    CMagnifyingGlass glass(&window, 250, 1);
    box->SetMagnifier(&glass);
    box->SetActiveTool(kToolMagnifier);
    QTest::mousePress(box, Qt::LeftButton, {}, QPoint(400, 300));
    EXPECT_TRUE(glass.isVisible());
    // The square is centred on the cursor (box (400, 300) is window (500, 350)).
    EXPECT_EQ(glass.GetSquare(), QRect(500 - 125, 350 - 125, 250, 250));
    QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(400, 300));
    EXPECT_FALSE(glass.isVisible());
}

TEST_F(Tools, HistogramMarkersKeepTheCentre) {
    auto image = Loaded(600, 400, 12, true);
    auto box = Shown(*image);
    image->SetWindow(2048, 1000);
    CHistogramDlg* shown = nullptr;
    // The runner is called while SetActiveTool() is still running, so the dialog is driven in
    // here, where it is certain to exist. The 4096 values of a 12-bit image fall into 512 columns
    // of 8.
    CImageBox::SetDialogRunner([&](QDialog& dialog) {
        shown = dynamic_cast<CHistogramDlg*>(&dialog);
        if (shown == nullptr) return 0;
        CHistogramCtrl& plot = shown->Plot();
        EXPECT_EQ(plot.GetBinWidth(), 8);
        EXPECT_EQ(plot.GetColumnCount(), 512);
        shown->show();
        const int centre = (plot.GetLow() + plot.GetHigh()) / 2;
        const int x = plot.MarkerX(plot.GetLow());
        QTest::mousePress(&plot, Qt::LeftButton, {}, QPoint(x, 40));
        QTest::mouseMove(&plot, QPoint(x + 40, 40));
        QTest::mouseRelease(&plot, Qt::LeftButton, {}, QPoint(x + 40, 40));
        // Moving the low marker inwards has to bring the high one in by the same amount. The
        // tolerance of 1 allows for the integer halving.
        EXPECT_NEAR((plot.GetLow() + plot.GetHigh()) / 2, centre, 1);
        EXPECT_LT(plot.GetHigh() - plot.GetLow(), 1000);
        EXPECT_NEAR(image->GetWindowCentre(), centre, 1);
        // The window never gets narrower than 50.
        QTest::mousePress(&plot, Qt::LeftButton, {}, QPoint(plot.MarkerX(plot.GetLow()), 40));
        // The low marker is pulled 30 px beyond the centre, which would turn the window inside out
        // if the minimum width did not hold it.
        QTest::mouseMove(&plot, QPoint(plot.MarkerX(centre) + 30, 40));
        QTest::mouseRelease(&plot, Qt::LeftButton, {}, QPoint(plot.MarkerX(centre) + 30, 40));
        EXPECT_GE(plot.GetHigh() - plot.GetLow(), CHistogramCtrl::kMinimumWidth);
        return 1;
    });
    box->SetActiveTool(kToolHistogram);
    // Without this check the test would pass even if the dialog never opened, since the
    // expectations above would not run. The pointer is compared but not followed, as the dialog
    // may be gone by now.
    ASSERT_NE(shown, nullptr);
}

TEST_F(Tools, RegionHistogramShowsNoMarkers) {
    auto image = Loaded(600, 400, 12, true);
    auto box = Shown(*image);
    box->SetActiveTool(kToolRegionHistogram);
    testing_qt::SaveScreenshot(box->grab().toImage(), "imagebox_region_histogram_tool");
    // It starts as false, so the test also fails when the double-click opens no histogram dialog.
    bool readOnly = false;
    CImageBox::SetDialogRunner([&](QDialog& dialog) {
        auto* histogram = dynamic_cast<CHistogramDlg*>(&dialog);
        if (histogram == nullptr) return 0;
        CHistogramCtrl& plot = histogram->Plot();
        const int low = plot.GetLow();
        QTest::mousePress(&plot, Qt::LeftButton, {}, QPoint(plot.MarkerX(low), 40));
        QTest::mouseMove(&plot, QPoint(plot.MarkerX(low) + 40, 40));
        QTest::mouseRelease(&plot, Qt::LeftButton, {}, QPoint(plot.MarkerX(low) + 40, 40));
        readOnly = plot.GetLow() == low;
        return 1;
    });
    const RECT r = box->RoiTracker().m_rect;
    // Choosing the tool merely places the region; a double-click inside it opens the histogram.
    // The point is taken from the tracker's rectangle, so the test does not depend on where the
    // region is first placed.
    QTest::mouseDClick(box.get(), Qt::LeftButton, {}, QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    EXPECT_TRUE(readOnly);
}

TEST_F(Tools, LineProfileAcrossTheImage) {
    auto image = Loaded(600, 400, 12, true);
    auto box = Shown(*image);
    box->SetActiveTool(kToolLineProfile);
    POINT p1, p2;
    box->ProfileLine().GetPoints(p1, p2);
    // The middle half of the image, across its middle.
    EXPECT_EQ(p1, (POINT{250, 300}));
    EXPECT_EQ(p2, (POINT{550, 300}));
    // Drawn from right to left it is turned around first.
    box->ProfileLine().SetPoints({550, 350}, {250, 250});
    testing_qt::SaveScreenshot(box->grab().toImage(), "imagebox_line_profile");
    box->ProfileLine().GetPoints(p1, p2);
    EXPECT_EQ(p1, (POINT{250, 250}));
}

// The controller's side of reprocessing, and the view's.
class FakeView : public IImageBoxOwner {
public:
    std::optional<ReprocessChoice> AskReprocess(const std::string&, bool) override {
        return ReprocessChoice{"CANINE_THORAX_VD", true, false};
    }
    // Fills the requested area with samples of 1234, copied out as bytes in the machine's order.
    // For 60 × 40 that is 4800 bytes, or 4802 with `wrongSize`. It reports success either way, so
    // the caller has to notice the wrong length itself.
    bool ReprocessWithController(const std::string&, const std::string& uid, int width, int height, const Rect& area,
                                 std::vector<std::uint8_t>& pixels) override {
        askedUid = uid;
        askedSize = {width, height};
        const std::size_t count = static_cast<std::size_t>(area.width) * area.height + (wrongSize ? 1 : 0);
        std::vector<std::uint16_t> samples(count, 1234);
        pixels.assign(reinterpret_cast<const std::uint8_t*>(samples.data()),
                      reinterpret_cast<const std::uint8_t*>(samples.data()) + count * 2);
        return true;
    }
    void ImageReprocessed(CAImage&, const std::string& previous) override { previousUid = previous; }
    bool wrongSize = false;
    std::string askedUid, previousUid;
    QSize askedSize;
};

TEST_F(Tools, ReprocessingWritesANewInstance) {
    auto image = Loaded(60, 40);
    std::filesystem::path original = image->GetFilePath();
    FakeView view;
    auto box = Shown(*image, &view);

    view.wrongSize = true;
    box->Reprocess();
    // Column 5 of the ramp still holds 5 * 4095 / 60 = 341, not the 1234 that the fake controller
    // delivers.
    EXPECT_EQ(image->GetModalitySample(5, 5), static_cast<int>(5 * 4095 / 60));  // unchanged
    EXPECT_EQ(image->GetFilePath(), original);

    view.wrongSize = false;
    const std::string before = image->GetSOPInstanceUID();
    box->Reprocess();
    EXPECT_EQ(view.askedUid, before);
    EXPECT_EQ(view.askedSize, QSize(60, 40));
    EXPECT_EQ(image->GetModalitySample(5, 5), 1234);
    EXPECT_NE(image->GetSOPInstanceUID(), before);
    EXPECT_EQ(view.previousUid, before);
    EXPECT_TRUE(std::filesystem::exists(original));  // the instance that may have been sent stays as it was
    ASSERT_TRUE(std::filesystem::exists(image->GetFilePath()));
    // A second image object reads the new file from disk, which shows that the UID and samples
    // were written and not just changed in memory.
    CAImage reread(image->GetFilePath().string());
    reread.Load();
    EXPECT_EQ(reread.GetSOPInstanceUID(), image->GetSOPInstanceUID());
    EXPECT_EQ(reread.GetModalitySample(5, 5), 1234);
}

// An image a node holds is never changed under its UID: the new exam's name
// goes into the new instance only, which starts unarchived.
TEST_F(Tools, ReprocessingAnArchivedImageLeavesItsFileAsSentAndStartsUnarchived) {
    records::CSeries series;
    series.SetProtocolName("CANINE_THORAX_LAT");
    // The series takes ownership and the plain pointer stays valid as long as the series does. The
    // series is declared before the box, so it is destroyed after it.
    CAImage* image = static_cast<CAImage*>(series.AddImage(Loaded(60, 40)));
    image->SetArchived(1);
    image->AddArchiveDestination("PACS");
    const std::filesystem::path original = image->GetFilePath();
    auto bytes = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // Taken after the archive marks are set and before any reprocessing, so the later comparisons
    // cover the file byte for byte, header included.
    const std::string sent = bytes(original);
    FakeView view;
    auto box = Shown(*image, &view);

    view.wrongSize = true;  // the controller's answer is unusable: nothing changes
    box->Reprocess();
    EXPECT_EQ(bytes(original), sent);
    EXPECT_EQ(series.GetProtocolName(), "CANINE_THORAX_LAT");
    EXPECT_EQ(image->GetArchived(), 1);

    view.wrongSize = false;
    box->Reprocess();
    ASSERT_NE(image->GetFilePath(), original);
    EXPECT_EQ(bytes(original), sent);
    EXPECT_EQ(series.GetProtocolName(), "CANINE_THORAX_VD");
    EXPECT_EQ(image->GetArchived(), 0);
    EXPECT_EQ(image->GetArchiveDestination(0), "");
    dicomkit::LDicomDS ds;
    ASSERT_EQ(ds.LoadDS(image->GetFilePath()), dicomkit::kSuccess);
    // Tag (0018,1030) is the DICOM Protocol Name. It is read from the file itself, since the
    // series already has the new name in memory. A missing element yields an empty text and fails
    // the comparison.
    EXPECT_EQ(ds.GetStringValue(ds.FindFirstElement(nullptr, dicomkit::Tag(0x0018, 0x1030), false)).value_or(""),
              "CANINE_THORAX_VD");
}

}  // namespace
}  // namespace imagebox
