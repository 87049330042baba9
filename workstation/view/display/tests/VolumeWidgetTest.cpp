// The volume pane on a real display (Xvfb, Mesa's llvmpipe behind GLX):
// the widget gets the window format it asks for, draws a series' volume
// into its pane with the y axis turned upwards, and draws nothing without
// a series. Run by CTest under xvfb-run with QT_QPA_PLATFORM=xcb.

#include "platform/Prompt.h"
#include "screenshots/Screenshot.h"
#include "ws/display/DCMView.h"
#include "ws/display/VolumeSurface.h"
#include "ws/doc/DCMDoc.h"
#include "ws/display/VolumeWidget.h"
#include "ws/gl/VolumeRenderer.h"
#include "ws/series/Series.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QOpenGLContext>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr int kSide = 64;
constexpr int kLit = 90;  // a lit cube shows at about 115 of 255 (see VolumeRendererTest)

// A dark 64^3 axial stack with a bright cube of side 16 at its centre.
void MakeCube(ws::Series& series) {
    const auto in = [](int v) { return v >= 24 && v < 40; };
    for (int i = 0; i < kSide; ++i) {
        ws::Image& image = series.AddNew()->element;
        ASSERT_TRUE(image.Allocate(kSide, kSide, 12));
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) image.SetPixel(y, x, in(i) && in(x) && in(y) ? 4000 : 20);
        image.SetPlaneGeometry({0, 0, static_cast<double>(i)}, {1, 0, 0}, {0, 1, 0});
        image.plane.spacingX = image.plane.spacingY = image.plane.sliceSpacing = 1.0;
        image.SetDisplayRange(0, 4095);
    }
    series.referencePlane.Assign(series.First()->element.plane);
    series.SetCurrentImage(kSide / 2, false);
}

int Red(const QImage& frame, int x, int y) { return qRed(frame.pixel(x, y)); }

class VolumeWidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        screenshots::EnsureApplication();
        platform::SetCurrentPrompt(&prompt_);
        MakeCube(series_);
        widget_ = std::make_unique<ws::VolumeWidget>();
        widget_->resize(256, 256);
        widget_->show();
        QElapsedTimer waited;
        waited.start();
        while (!widget_->isValid() && !widget_->FormatFailure() && waited.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        ASSERT_TRUE(widget_->isValid()) << "no OpenGL context on " << qPrintable(QApplication::platformName());
    }
    void TearDown() override {
        widget_.reset();
        platform::SetCurrentPrompt(nullptr);
    }

    platform::AnsweringPrompt prompt_;
    ws::Series series_;
    std::unique_ptr<ws::VolumeWidget> widget_;
};

TEST_F(VolumeWidgetTest, TheContextHasTheWindowFormatAndNothingIsReported) {
    ASSERT_NE(widget_->context(), nullptr);
    const QSurfaceFormat actual = widget_->context()->format();
    EXPECT_EQ(ws::gl::CheckSurfaceFormat(true, actual), nullptr)
        << "red " << actual.redBufferSize() << " depth " << actual.depthBufferSize() << " profile " << actual.profile();
    EXPECT_EQ(widget_->FormatFailure(), nullptr);
    EXPECT_TRUE(prompt_.Asked().empty());
    EXPECT_EQ(widget_->format().swapBehavior(), QSurfaceFormat::DoubleBuffer);
}

TEST_F(VolumeWidgetTest, ASeriesVolumeIsDrawnIntoTheWholeWidgetAndIntoAPaneCountedFromTheTop) {
    widget_->SetSeries(&series_);
    QImage frame = widget_->grabFramebuffer();
    ASSERT_TRUE(widget_->LastPaintDrew());
    EXPECT_GT(Red(frame, 128, 128), kLit);
    EXPECT_EQ(Red(frame, 2, 2), 0);
    EXPECT_EQ(Red(frame, 50, 200), 0);
    EXPECT_FALSE(screenshots::Save(*widget_, QStringLiteral("volume-widget")).isEmpty());

    // The top-left quarter: the cube's centre at (64, 64) from the top.
    EXPECT_FALSE(widget_->SetGLViewport(QRect()));
    ASSERT_TRUE(widget_->SetGLViewport(QRect(0, 0, 128, 128)));
    frame = widget_->grabFramebuffer();
    ASSERT_TRUE(widget_->LastPaintDrew());
    EXPECT_GT(Red(frame, 64, 64), kLit);
    EXPECT_EQ(Red(frame, 64, 192), 0);
    EXPECT_EQ(Red(frame, 192, 192), 0);
    EXPECT_EQ(Red(frame, 128, 128), 0);
}

TEST_F(VolumeWidgetTest, WithoutASeriesThePaneIsBlack) {
    QImage frame = widget_->grabFramebuffer();
    EXPECT_FALSE(widget_->LastPaintDrew());
    EXPECT_EQ(Red(frame, 128, 128), 0);
    widget_->SetSeries(&series_);
    widget_->grabFramebuffer();
    EXPECT_TRUE(widget_->LastPaintDrew());
    widget_->SetSeries(nullptr);
    frame = widget_->grabFramebuffer();
    EXPECT_FALSE(widget_->LastPaintDrew());
    EXPECT_EQ(Red(frame, 128, 128), 0);
}

// The program's factory: a study view makes the volume pane on its first
// 3-D rendering, a child of its viewport, and the pane draws the study's
// current series.
TEST_F(VolumeWidgetTest, TheStudyViewMakesThePaneOnItsFirstRenderingAndItDrawsTheCurrentSeries) {
    ws::InstallVolumeWidgetSurface();
    ws::CDCMDoc doc;
    MakeCube(doc.AddNew()->element);
    doc.currentSeries = 0;
    {
        ws::CDCMView view;
        view.resize(300, 300);
        view.show();
        view.OnInitialUpdate(&doc);
        EXPECT_EQ(view.VolumeSurface(), nullptr);
        view.RenderVolume();
        ASSERT_NE(view.VolumeSurface(), nullptr);
        auto* pane = dynamic_cast<ws::VolumeWidget*>(view.VolumeSurface()->Widget());
        ASSERT_NE(pane, nullptr);
        EXPECT_EQ(pane->parentWidget(), view.viewport());
        EXPECT_EQ(pane->GetSeries(), doc.CurrentSeries());
        // The viewport given y upwards comes back as the pane from the top.
        ASSERT_TRUE(view.SetGLViewport({0, 0, pane->width() / 2, pane->height() / 2}));
        EXPECT_EQ(pane->GLViewport(), QRect(0, 0, pane->width() / 2, pane->height() / 2));
        const QImage frame = pane->grabFramebuffer();
        EXPECT_TRUE(pane->LastPaintDrew());
        EXPECT_GT(Red(frame, pane->width() / 4, pane->height() / 4), kLit);
        EXPECT_EQ(Red(frame, pane->width() * 3 / 4, pane->height() * 3 / 4), 0);
        // Cleared before the document goes: the pane holds no series of its own.
        pane->SetSeries(nullptr);
    }
    ws::SetVolumeSurfaceFactory({});
    EXPECT_TRUE(prompt_.Asked().empty());
}

// A context without the fixed-function pipeline (a core profile) falls
// short of the window format: reported once, and the pane stays black.
TEST(VolumeWidgetFormat, AContextShortOfTheFormatIsReportedAndDrawsNothing) {
    screenshots::EnsureApplication();
    platform::AnsweringPrompt prompt;
    platform::SetCurrentPrompt(&prompt);
    ws::Series series;
    MakeCube(series);
    {
        ws::VolumeWidget widget;
        QSurfaceFormat core = ws::gl::VolumeSurfaceFormat();
        core.setProfile(QSurfaceFormat::CoreProfile);
        core.setVersion(3, 3);
        widget.setFormat(core);
        widget.SetSeries(&series);
        widget.resize(128, 128);
        widget.show();
        QElapsedTimer waited;
        waited.start();
        while (!widget.FormatFailure() && waited.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        const QImage frame = widget.grabFramebuffer();
        EXPECT_STREQ(widget.FormatFailure(), "SetPixelFormat failed");
        EXPECT_FALSE(widget.LastPaintDrew());
        EXPECT_EQ(Red(frame, 64, 64), 0);
    }
    const auto asked = prompt.Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Error");
    EXPECT_EQ(asked[0].text, "SetPixelFormat failed");
    platform::SetCurrentPrompt(nullptr);
}

}  // namespace
