// The zoom and pan tool and the window/level tool over a document and a
// test view: the thresholds of zoom and pan drags, the zoom steps, the
// drag's acceleration curve and dominant axis, the range text in real
// units (the full width), the presets as stored, sampling, the keys, the
// longer menu; screenshots of the overlays and menus.

#include "ToolFixture.h"

#include "qt_support/QtTestSupport.h"
#include "ws/foundation/WLList.h"
#include "ws/tools/ToolMenus.h"
#include "ws/tools/ToolPaneZoom.h"
#include "ws/tools/ToolWindowLevel.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using toolstest::ToolWorld;
using ws::PointI;

int Flat(int, int, int) { return 500; }

struct ZoomTool {
    ToolWorld world{1, true, Flat};
    ws::ToolPaneZoom tool;
    ZoomTool() {
        tool.AttachDocument(&world.doc, &world.view);
        tool.ToggleActive();
    }
};

TEST(ToolPaneZoom, ADragBelowTwoPercentOfZoomOrTwoImagePixelsOfPanDoesNothing) {
    const struct {
        bool pan;
        PointI to;  // from a press at (64, 99)
        bool changes;
    } cases[] = {
        // Zoom 2.0 shown; the press at y 99 makes the zoom 2 (y + 1) / 100.
        {false, {64, 99}, false},   // the same zoom
        {false, {64, 100}, false},  // 1 % more
        {false, {64, 101}, true},   // 2 %: made
        {false, {64, 110}, true},   // 11 % more
        {false, {64, 80}, true},    // 19 % less
        // Two screen pixels are one image pixel at zoom 2.
        {true, {63, 98}, false},    // under one image pixel each way
        {true, {66, 97}, false},    // one image pixel each way
        {true, {68, 99}, true},     // two along x
        {true, {64, 93}, true},     // three along y
    };
    for (const auto& c : cases) {
        ZoomTool z;
        z.world.doc.ZoomSeries(2.0, false);  // room to zoom out and to pan in
        if (c.pan) z.tool.ExecuteCommand(32957);  // "Switch to pan"
        const ws::Rect before = z.world.Current().map.image;
        ASSERT_TRUE(z.tool.OnButtonDown({64, 99}));
        std::string text;
        z.tool.OnMouseMove(c.to, text);
        EXPECT_EQ(z.world.Current().map.image != before, c.changes) << c.pan << " " << c.to.x << "," << c.to.y;
        EXPECT_EQ(!text.empty(), c.changes);
        if (c.changes) {
            EXPECT_EQ(text.rfind(c.pan ? "Image pan..." : "Image zoom:  ", 0), 0u) << text;
        }
        z.tool.OnButtonUp(c.to);
    }
}

TEST(ToolPaneZoom, ZoomStepsStartFromTheCurrentZoom) {
    const struct {
        int command;
        double expected;
    } cases[] = {{32952, 1.5}, {32953, 1.25}, {32954, 1.0}, {32955, 1.0}, {32956, 1.0}};
    for (const auto& c : cases) {
        ZoomTool z;
        z.tool.ExecuteCommand(c.command);
        // The image rectangle is whole pixels: 128 / 85 for 1.5.
        EXPECT_NEAR(z.world.doc.GetCurrentZoom(), c.expected, 0.01) << c.command;
    }
    ZoomTool z;
    z.tool.ExecuteCommand(32952);
    z.tool.ExecuteCommand(32956);  // - 50 % back to 1.0
    EXPECT_NEAR(z.world.doc.GetCurrentZoom(), 1.0, 0.02);
}

TEST(ToolPaneZoom, SelectiveZoomFillsThePaneWithTheRectangle) {
    ZoomTool z;
    z.tool.ExecuteCommand(32958);
    ASSERT_TRUE(ws::SelectiveZoom());
    ASSERT_TRUE(z.tool.OnButtonDown({32, 32}));
    std::string text;
    z.tool.OnMouseMove({96, 96}, text);
    QImage overlay = z.world.Picture(z.tool);
    testing_qt::SaveScreenshot(overlay, "tool-zoom-selective");
    z.tool.OnButtonUp({96, 96});
    ws::SelectiveZoom() = false;
    // 64 image pixels across fill the 128-pixel pane, about the same centre.
    EXPECT_NEAR(z.world.doc.GetCurrentZoom(), 2.0, 0.05);
    const ws::Rect r = z.world.Current().map.image;
    EXPECT_NEAR((r.left + r.right) / 2.0, 64, 1.5);
}

struct LevelTool {
    explicit LevelTool(bool ct, const toolstest::Pixels& pixels = Flat) : world(1, ct, pixels) {
        tool.AttachDocument(&world.doc, &world.view);
        tool.ToggleActive();
    }
    ToolWorld world;
    ws::ToolWindowLevel tool;
};

TEST(ToolWindowLevel, TheAccelerationCurve) {
    const int S = 800, B = 4095;
    const struct {
        int d, span, largest, expected;
    } cases[] = {
        {0, S, B, 0},        {5, S, B, 3},         {-5, S, B, -3},     {10, S, B, 7},   {-10, S, B, -7},
        {S, S, B, B},        {-S, S, B, -B},       {11, S, B, 7 + (B - 7) / (S - 10)},
        // A largest value below 14 acts as 14; a span below 20 as 20.
        {S, S, 5, 14},       {20, 4, 4095, 4095},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ws::ToolWindowLevel::Accelerate(c.d, c.span, c.largest), c.expected) << c.d << " " << c.largest;
}

TEST(ToolWindowLevel, OnlyTheDominantAxisMovesTheRange) {
    const struct {
        PointI to;  // from a press at (100, 100)
        long low, high;
        const char* text;
    } cases[] = {
        {{110, 100}, 93, 207, "Color range: [93 207], win=114 HU, lev=-875 HU"},   // right: wider
        {{90, 100}, 107, 193, "Color range: [107 193], win=86 HU, lev=-875 HU"},   // left: narrower
        {{100, 110}, 93, 193, "Color range: [93 193], win=100 HU, lev=-882 HU"},   // down: both lower
        {{110, 103}, 93, 207, "Color range: [93 207], win=114 HU, lev=-875 HU"},   // x dominant
        {{110, 110}, 100, 200, ""},                                                // exact diagonal
        {{100, 100}, 100, 200, ""},
    };
    for (const auto& c : cases) {
        LevelTool w(true);
        ASSERT_TRUE(w.tool.OnButtonDown({100, 100}));
        std::string text;
        w.tool.OnMouseMove(c.to, text);
        EXPECT_EQ(w.world.Current().displayLow, c.low) << c.to.x << "," << c.to.y;
        EXPECT_EQ(w.world.Current().displayHigh, c.high) << c.to.x << "," << c.to.y;
        EXPECT_EQ(text, c.text);
    }
}

// The text gave half the width in real units (and the full width
// without them): the full width in both now.
TEST(ToolWindowLevel, TheRangeTextGivesTheFullWidthWithAndWithoutRealUnits) {
    for (bool ct : {true, false}) {
        LevelTool w(ct);
        w.world.Current().SetDisplayRange(100, 200);
        EXPECT_EQ(ws::ToolWindowLevel::RangeText(w.world.Current()),
                  ct ? "Color range: [100 200], win=100 HU, lev=-875 HU" : "Color range: [100 200], win=100, lev=150");
    }
}

TEST(ToolWindowLevel, PresetsApplyTheirStoredHalfWidthAndCentre) {
    const struct {
        int command;
        double lowHu, highHu;
    } cases[] = {{33332, -1350, 150}};  // "Lung", 750 / -600 as stored
    for (const auto& c : cases) {
        LevelTool w(true);
        int window = 0, level = 0;
        ASSERT_STREQ(ws::ToolPresets().GetPreset(1000, window, level), "Lung");
        ASSERT_EQ(window, 750);
        ASSERT_EQ(level, -600);
        w.tool.ExecuteCommand(c.command);
        const ws::Image& image = w.world.Current();
        EXPECT_EQ(image.displayLow * image.slope + image.intercept, c.lowHu);
        EXPECT_EQ(image.displayHigh * image.slope + image.intercept, c.highHu);
    }
}

TEST(ToolWindowLevel, DigitsChoosePresetsOnlyWithRealUnits) {
    for (bool ct : {true, false}) {
        LevelTool w(ct);
        EXPECT_EQ(w.tool.OnKeyDown(Qt::Key_0), ct);
        EXPECT_EQ(w.world.Current().displayLow, ct ? 1024 - 1350 : 100);
        EXPECT_FALSE(w.tool.OnKeyDown(Qt::Key_A));
        EXPECT_TRUE(w.tool.OnKeyDown(Qt::Key_R));  // optimal, with or without units
    }
}

TEST(ToolWindowLevel, OneSamplingClickOnAFlatAreaGivesFourAroundItsValue) {
    LevelTool w(false);
    w.tool.ExecuteCommand(ws::ToolWindowLevel::kSampling);
    ASSERT_TRUE(w.tool.OnButtonDown({40, 40}));
    EXPECT_EQ(w.tool.sampleCount, 1);
    QImage overlay = w.world.Picture(w.tool);
    testing_qt::SaveScreenshot(overlay, "tool-windowlevel-sample");
    w.tool.OnButtonUp({40, 40});
    EXPECT_EQ(w.world.Current().displayLow, 498);
    EXPECT_EQ(w.world.Current().displayHigh, 502);
    EXPECT_EQ(w.tool.sampleCount, 0);
    // The command again switches sampling off.
    w.tool.ExecuteCommand(ws::ToolWindowLevel::kSampling);
    EXPECT_EQ(w.tool.mode, 0);
}

TEST(ToolWindowLevel, TheSixtyFifthSampleReplacesOneOfTheSixtyFour) {
    LevelTool w(false, [](int, int column, int) { return column < 64 ? 300 : 900; });
    w.tool.ExecuteCommand(ws::ToolWindowLevel::kSampling);
    ASSERT_TRUE(w.tool.OnButtonDown({10, 10}));  // the first sample
    std::string text;
    for (int i = 1; i < 64; ++i) w.tool.OnMouseMove({10, 10 + i % 50}, text);
    EXPECT_EQ(w.tool.sampleCount, 64);
    w.tool.OnMouseMove({100, 10}, text);
    EXPECT_EQ(w.tool.sampleCount, 64);
    EXPECT_EQ(std::count(w.tool.samples->begin(), w.tool.samples->end(), 900), 1);
    w.tool.OnButtonUp({100, 10});
    EXPECT_EQ(w.world.Current().displayLow, 300);
    EXPECT_EQ(w.world.Current().displayHigh, 900);
}

TEST(ToolWindowLevel, TheLongerMenuOffersPresetsCustomSlotsAndSampling) {
    ws::WLList presets;
    presets.SetPreset("Wrist", 400, 300, 0);
    ws::SetToolPresets(&presets);
    for (bool ct : {true, false}) {
        LevelTool w(ct);
        std::unique_ptr<QMenu> bar = ws::LoadToolMenu(ws::ToolWindowLevel::kMenu);
        QMenu& menu = *bar->actions().front()->menu();
        w.tool.PreparePopupMenu(menu);
        QAction* lung = ws::FindCommand(menu, 33332);
        ASSERT_NE(lung, nullptr);
        EXPECT_EQ(lung->text(), "Lung\t0");
        EXPECT_EQ(lung->isEnabled(), ct);
        ASSERT_NE(ws::FindCommand(menu, 33350), nullptr);
        EXPECT_EQ(ws::FindCommand(menu, 33350)->text(), "Wrist\tShift+0");
        EXPECT_EQ(ws::FindCommand(menu, 33351), nullptr);  // unnamed slots removed
        EXPECT_FALSE(ws::FindCommand(menu, 33349)->isEnabled());
        EXPECT_TRUE(ws::FindCommand(menu, 33348)->isEnabled());
        if (ct) {
            menu.adjustSize();
            testing_qt::SaveScreenshot(menu.grab().toImage(), "tool-windowlevel-menu");
        }
    }
    ws::SetToolPresets(nullptr);
}

TEST(ToolPaneZoom, TheMenuShowsTheZoomAndTheSelectiveMark) {
    ZoomTool z;
    z.tool.ExecuteCommand(32952);
    std::unique_ptr<QMenu> bar = ws::LoadToolMenu(ws::ToolPaneZoom::kZoomMenu);
    QMenu& menu = *bar->actions().front()->menu();
    z.tool.PreparePopupMenu(menu);
    EXPECT_EQ(ws::FindCommand(menu, 32950)->text(), "Image zoom:  150.6%");
    EXPECT_FALSE(ws::FindCommand(menu, 32950)->isEnabled());
    EXPECT_FALSE(ws::FindCommand(menu, 32958)->isChecked());
    menu.adjustSize();
    testing_qt::SaveScreenshot(menu.grab().toImage(), "tool-zoom-menu");
}

}  // namespace
