// The region-of-interest tool and the magnifier over a document and a test
// view: the shape's limits and its resizing about the centre, the
// statistics in HU and in points, the area units without pixel spacing, the
// status text, "No good match found.", "Mask Pixels"; the lens's size and
// zoom limits and nothing drawn outside an elliptic lens.

#include "ToolFixture.h"

#include "qt_support/QtTestSupport.h"
#include "ws/tools/ToolLupa.h"
#include "ws/tools/ToolMenus.h"
#include "ws/tools/ToolROI.h"

#include "platform/Prompt.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

using toolstest::ToolWorld;
using ws::PointI;
using ws::Rect;

// A CT's stored 1124 is 100 HU; a CR's points are as stored.
int Square(int, int column, int row) { return column >= 32 && column < 96 && row >= 32 && row < 96 ? 1124 : 24; }

struct Roi {
    explicit Roi(bool ct, const toolstest::Pixels& pixels = Square) : world(1, ct, pixels) {
        tool.AttachDocument(&world.doc, &world.view);
        tool.ToggleActive();
    }
    // A rectangle drawn by a press at its centre and a drag of its corner.
    void Draw(PointI centre, PointI corner) {
        tool.OnButtonDown(centre);
        tool.OnButtonUp(centre);
        tool.OnButtonDown(corner);
        std::string text;
        tool.OnMouseMove(corner, text);
        tool.OnButtonUp(corner);
    }
    ToolWorld world;
    ws::ToolROI tool;
};

TEST(ToolROI, ResizingIsAboutTheCentreNeverBelowSixPixelsNorPastTheWorkRectangle) {
    Roi roi(true);
    ASSERT_TRUE(roi.tool.OnButtonDown({64, 64}));
    roi.tool.OnButtonUp({64, 64});
    const Rect first = roi.tool.shapeRect;
    EXPECT_EQ((first.left + first.right) / 2, 64);
    const Rect work = roi.tool.workRect;
    const struct {
        PointI corner;  // a drag from the lower right corner to here
        Rect expected;  // empty: unchanged
    } cases[] = {
        {{84, 84}, Rect{44, 44, 84, 84}},   // the mirror corner moves too
        {{66, 66}, Rect{}},                 // 4 x 4: too small
        {{67, 67}, Rect{61, 61, 67, 67}},   // 6 x 6 is the least
    };
    Rect current = first;
    for (const auto& c : cases) {
        ASSERT_TRUE(roi.tool.OnButtonDown({current.right, current.bottom}));
        EXPECT_FALSE(roi.tool.moving);
        std::string text;
        roi.tool.OnMouseMove(c.corner, text);
        roi.tool.OnButtonUp(c.corner);
        const Rect expected = c.expected.IsEmpty() ? current : c.expected;
        EXPECT_EQ(roi.tool.shapeRect, expected) << c.corner.x << "," << c.corner.y;
        if (!c.expected.IsEmpty()) {
            EXPECT_EQ(text, "ROI: [" + std::to_string(expected.left) + "," + std::to_string(expected.top) + "] - [" +
                                std::to_string(expected.right) + "," + std::to_string(expected.bottom) + "]");
        }
        current = roi.tool.shapeRect;
    }
    // Dragged past the work area, the corner stops at its edge.
    ASSERT_TRUE(roi.tool.OnButtonDown({current.right, current.bottom}));
    std::string past;
    roi.tool.OnMouseMove({work.right + 20, 80}, past);
    roi.tool.OnButtonUp({work.right + 20, 80});
    EXPECT_EQ(roi.tool.shapeRect, (Rect{work.left, 48, work.right, 80}));
    current = roi.tool.shapeRect;
    // A press near the centre moves it, and it stays inside the work area.
    ASSERT_TRUE(roi.tool.OnButtonDown({64, 64}));
    EXPECT_TRUE(roi.tool.moving);
    std::string text;
    roi.tool.OnMouseMove({500, 500}, text);
    EXPECT_LE(roi.tool.shapeRect.right, work.right);
    EXPECT_LE(roi.tool.shapeRect.bottom, work.bottom);
    EXPECT_EQ(roi.tool.shapeRect.Width(), current.Width());
}

TEST(ToolROI, StatisticsInHounsfieldUnitsOnACtAndInPointsOnACr) {
    const struct {
        bool ct;
        int unit;
        const char* average;
        const char* deviation;
        const char* status;
    } cases[] = {
        {true, ws::ToolROI::kSquareMm, "Avg: 100.00 HU", "Dev: 0.00 HU",
         "20.00 x 20.00 mm, 400.00 sq.mm, [100 HU, 100 HU], Avg: 100.00 HU"},
        {false, ws::ToolROI::kSquareCm, "Avg: 1124.00 pt", "Dev: 0.00 pt",
         "2.00 x 2.00 cm, 4.00 sq.cm, [1124 pt, 1124 pt], Avg: 1124.00 pt"},
        {true, ws::ToolROI::kPixels, "Avg: 100.00 HU", "Dev: 0.00 HU",
         "40.00 x 40.00 pixels, 1600.00 sq.pixels, [100 HU, 100 HU], Avg: 100.00 HU"},
    };
    for (const auto& c : cases) {
        Roi roi(c.ct);
        roi.tool.areaUnit = c.unit;
        roi.Draw({64, 64}, {84, 84});  // 40 x 40 pixels of 0.5 mm inside the square
        const ws::RoiTexts t = roi.tool.ComputeTexts();
        EXPECT_EQ(t.average, c.average);
        EXPECT_EQ(t.deviation, c.deviation);
        EXPECT_EQ(t.points, "Points: 1600");
        EXPECT_EQ(t.status, c.status);
        EXPECT_EQ(roi.world.doc.StatusText(), c.status);
    }
}

TEST(ToolROI, WithoutPixelSpacingTheAreaIsInPixelsAndTheOtherUnitsAreGreyed) {
    Roi roi(true);
    roi.world.Current().plane.spacingX = roi.world.Current().plane.spacingY = 0;
    roi.Draw({64, 64}, {84, 84});
    std::unique_ptr<QMenu> bar = ws::LoadToolMenu(ws::ToolROI::kMenu);
    QMenu& menu = *bar->actions().front()->menu();
    roi.tool.PreparePopupMenu(menu);
    EXPECT_EQ(roi.tool.areaUnit, ws::ToolROI::kPixels);
    for (int id : {32965, 32966, 32967}) EXPECT_FALSE(ws::FindCommand(menu, id)->isEnabled()) << id;
    EXPECT_TRUE(ws::FindCommand(menu, 32963)->isChecked());
    EXPECT_EQ(ws::FindCommand(menu, 32969)->text(), "Area: 1600.00 sq.pixels");
    EXPECT_EQ(ws::FindCommand(menu, 32973)->text(), "Avg: 100.00 HU");
    menu.adjustSize();
    testing_qt::SaveScreenshot(menu.grab().toImage(), "tool-roi-menu");
    testing_qt::SaveScreenshot(roi.world.Picture(roi.tool), "tool-roi-overlay");
}

TEST(ToolROI, FindMatchSaysSoWhenThereIsNoGoodMatch) {
    platform::AnsweringPrompt prompt;
    platform::SetCurrentPrompt(&prompt);
    Roi roi(false, [](int, int, int) { return 700; });  // flat: nothing matches
    roi.Draw({64, 64}, {84, 84});
    const Rect before = roi.tool.shapeRect;
    roi.tool.ExecuteCommand(32964);
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, "No good match found.");
    EXPECT_EQ(roi.tool.shapeRect, before);
    platform::SetCurrentPrompt(nullptr);
}

TEST(ToolROI, AfterMaskPixelsNoOriginalValueIsLeftInside) {
    for (int command : {32976, 32984}) {
        Roi roi(false, [](int, int column, int row) { return 3000 + (column * 7 + row * 13) % 1000; });
        roi.tool.ExecuteCommand(command);
        roi.Draw({64, 64}, {84, 84});
        std::vector<int> before;
        ws::Image& image = roi.world.Current();
        for (int r = 0; r < image.rows; ++r)
            for (int c = 0; c < image.columns; ++c) before.push_back(image.GetPixel(r, c));
        roi.tool.ExecuteCommand(32983);
        const Rect inImage = image.map.ScreenRectToImage(roi.tool.shapeRect);
        int unchanged = 0, inside = 0;
        for (int r = inImage.top + 1; r < inImage.bottom - 1; ++r)
            for (int c = inImage.left + 1; c < inImage.right - 1; ++c) {
                const double dx = (c + 0.5 - (inImage.left + inImage.right) / 2.0) / (inImage.Width() / 2.0);
                const double dy = (r + 0.5 - (inImage.top + inImage.bottom) / 2.0) / (inImage.Height() / 2.0);
                if (command == 32984 && dx * dx + dy * dy > 0.8) continue;
                ++inside;
                if (image.GetPixel(r, c) == before[static_cast<std::size_t>(r * image.columns + c)]) ++unchanged;
            }
        EXPECT_GT(inside, 0);
        EXPECT_EQ(unchanged, 0) << command;
    }
}

struct Lens {
    Lens() : world(1, false, [](int, int, int) { return 4095; }) {
        tool.AttachDocument(&world.doc, &world.view);
        tool.ToggleActive();
        tool.OnButtonDown({64, 64});
        tool.OnButtonUp({64, 64});
    }
    ToolWorld world;
    ws::ToolLupa tool;
};

TEST(ToolLupa, TheLensNeitherShrinksBelowThirtyTwoNorGrowsToTheWorkArea) {
    Lens lens;
    lens.tool.shapeRect = Rect{40, 40, 88, 88};  // 48 a side
    const struct {
        double factor;
        bool allowed;
    } cases[] = {{2.0 / 3.0, true}, {0.6, false}, {1.0, true}, {1.5, true}, {2.5, true}, {3.0, false}};  // the work area is 122 wide
    for (const auto& c : cases) EXPECT_EQ(lens.tool.CanScaleLens(c.factor), c.allowed) << c.factor;
    lens.tool.ExecuteCommand(32987);  // Size -50%: 32 a side
    EXPECT_EQ(lens.tool.shapeRect.Width(), 32);
    lens.tool.ExecuteCommand(32987);  // not below 32
    EXPECT_EQ(lens.tool.shapeRect.Width(), 32);
}

TEST(ToolLupa, TheZoomStaysBetweenTheWholeImageAndAnEighthOfTheLensInImagePixels) {
    Lens lens;
    const struct {
        Rect lens;
        double min, max;
    } cases[] = {
        // 1:1 on a 128-pixel image: the whole image at 48 / 128 (1.01 margin).
        {Rect{40, 40, 88, 88}, 1.01 * 48 / 128, 6.0},
        {Rect{40, 40, 60, 60}, 1.01 * 20 / 128, 3.0},  // an eighth of 20 is below 3
    };
    for (const auto& c : cases) {
        lens.tool.shapeRect = c.lens;
        EXPECT_NEAR(lens.tool.MinLensZoom(), c.min, 1e-6);
        EXPECT_NEAR(lens.tool.MaxLensZoom(), c.max, 1e-6);
        lens.tool.lensZoom = 2;
        for (int i = 0; i < 10; ++i) lens.tool.ScaleLensZoom(1.5);
        EXPECT_NEAR(lens.tool.lensZoom, c.max, 1e-6);
        for (int i = 0; i < 20; ++i) lens.tool.ScaleLensZoom(2.0 / 3.0);
        EXPECT_NEAR(lens.tool.lensZoom, c.min, 1e-6);
    }
}

TEST(ToolLupa, NothingIsDrawnOutsideAnEllipticLens) {
    Lens lens;
    lens.tool.shapeRect = Rect{20, 20, 100, 100};
    QImage picture(ToolWorld::kSide, ToolWorld::kSide, QImage::Format_RGB32);
    picture.fill(QColor(0, 0, 255));
    {
        QPainter painter(&picture);
        lens.tool.PaintOverlay(painter);
    }
    const QRgb blue = qRgb(0, 0, 255);
    // The corners of the lens's square lie outside the ellipse.
    for (const QPoint p : {QPoint(22, 22), QPoint(97, 22), QPoint(22, 97), QPoint(97, 97), QPoint(5, 60)})
        EXPECT_EQ(picture.pixel(p), blue) << p.x() << "," << p.y();
    // Inside: the magnified white image.
    for (const QPoint p : {QPoint(60, 60), QPoint(60, 30), QPoint(30, 60)})
        EXPECT_EQ(picture.pixel(p), qRgb(255, 255, 255)) << p.x() << "," << p.y();
    // For the eye: a grid under the lens, drawn twice as large inside it.
    ws::Image& image = lens.world.Current();
    for (int r = 0; r < image.rows; ++r)
        for (int c = 0; c < image.columns; ++c) image.SetPixel(r, c, (r % 16 < 2 || c % 16 < 2) ? 0 : 4095);
    testing_qt::SaveScreenshot(lens.world.Picture(lens.tool), "tool-lupa-lens");

    std::unique_ptr<QMenu> bar = ws::LoadToolMenu(ws::ToolLupa::kMenu);
    QMenu& menu = *bar->actions().front()->menu();
    lens.tool.PreparePopupMenu(menu);
    EXPECT_EQ(ws::FindCommand(menu, 32985)->text(), "Size: 80 x 80 pixels");
    EXPECT_EQ(ws::FindCommand(menu, 32988)->text(), "Zoom: 2.00");
    EXPECT_TRUE(ws::FindCommand(menu, 32994)->isChecked());
    menu.adjustSize();
    testing_qt::SaveScreenshot(menu.grab().toImage(), "tool-lupa-menu");
}

}  // namespace
