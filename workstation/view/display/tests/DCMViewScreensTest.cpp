// The study view on the screens a run is started with (the offscreen
// platform's configuration file): the drag threshold of a 2560 x 1600
// screen, and one drawing of the study across two screens.

#include "ws/display/DCMView.h"

#include "screenshots/Screenshot.h"
#include "ws/doc/DCMDoc.h"
#include "ws/model/Display.h"
#include "ws/series/MonitorAreas.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

namespace ws {
namespace {

TEST(LargeScreen, TheDragThresholdIsFour) {
    screenshots::EnsureApplication();
    ASSERT_EQ(QGuiApplication::screens().size(), 1);
    ASSERT_EQ(QGuiApplication::primaryScreen()->size(), QSize(2560, 1600)) << "the configuration file is read";
    InitDisplay(QGuiApplication::primaryScreen(), nullptr);
    EXPECT_EQ(Display().shorterSide, 1600);
    EXPECT_EQ(DragThreshold(), 4);
}

TEST(TwoScreens, TheStudyIsDrawnOncePerPaint) {
    screenshots::EnsureApplication();
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    InitDisplay(QGuiApplication::primaryScreen(), nullptr);
    EXPECT_EQ(Display().mode, 0);
    EXPECT_EQ(DragThreshold(), 2);
    SetMonitorAreaProvider([] { return std::vector<Rect>{{0, 0, 1270, 1000}, {1280, 0, 2550, 1000}}; });
    CDCMDoc doc;
    Series& series = doc.AddNew()->element;
    for (int i = 0; i < 2; ++i) {
        Image& image = series.AddNew()->element;
        ASSERT_TRUE(image.Allocate(64, 64, 8));
        image.map.image = Rect{0, 0, 64, 64};
    }
    series.currentImage = 0;
    doc.NumberSeries();
    doc.currentSeries = 0;
    CDCMView view;
    view.setGeometry(0, 0, 2560, 1024);
    view.OnInitialUpdate(&doc);
    const int before = view.DrawCount();
    view.viewport()->grab();
    EXPECT_EQ(view.DrawCount(), before + 1) << "one painter covers both screens";
    SetMonitorAreaProvider(nullptr);
}

}  // namespace
}  // namespace ws
