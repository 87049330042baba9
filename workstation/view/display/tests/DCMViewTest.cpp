// The study view offscreen: background, title, sizing and scroll range,
// repaints, coordinate services and the volume surface made only when a 3-D
// rendering asks for it.

#include "ws/display/DCMView.h"

#include "platform/Prompt.h"
#include "screenshots/Screenshot.h"
#include "ws/doc/DCMDoc.h"
#include "ws/series/MonitorAreas.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ws {
namespace {

// The panes follow the view's viewport, as the main frame's monitor areas
// follow the child window.
class ViewAreas {
public:
    // Keeps the pointer, not the size: a test that assigns a new size changes the area the next
    // layout sees. The size must therefore outlive this object.
    explicit ViewAreas(const QSize* size) {
        SetMonitorAreaProvider([size] { return std::vector<Rect>{{0, 0, size->width(), size->height()}}; });
    }
    // Without this the shared provider would go on reading a size that has left its test's scope.
    ~ViewAreas() { SetMonitorAreaProvider(nullptr); }
};

// Adds a 12-bit series with a horizontal grey ramp. It returns void because ASSERT_TRUE leaves the
// function with a plain return; a failed allocation ends this helper, not the calling test.
void AddSeries(CDCMDoc& doc, int images, int columns, int rows) {
    Series& series = doc.AddNew()->element;
    for (int i = 0; i < images; ++i) {
        Image& image = series.AddNew()->element;
        ASSERT_TRUE(image.Allocate(columns, rows, 12));
        // The ramp stays below the top of the display range: with 16 columns the last one holds 15
        // * 4095 / 16 = 3839.
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x) image.SetPixel(y, x, (x * 4095) / columns);
        image.SetDisplayRange(0, 4095);
        image.map.image = Rect{0, 0, columns, rows};
        image.record.SetField(rec::PatName, "DOE^JANE");
        image.record.SetField(rec::SerModality, "CT");
    }
    series.currentImage = 0;
    series.repaint = true;
    doc.NumberSeries();
    // Only a document without a current series is changed, so adding a second series keeps the
    // first one current.
    if (doc.currentSeries < 0) doc.currentSeries = 0;
    doc.layoutDirty = true;
}

// RGB32 pixels read back with full alpha, as qRgb builds them, so the two can be compared
// directly.
QImage Grab(CDCMView& view) { return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

TEST(StudyView, AStudyWithoutImagesShowsOnlyTheBackgroundAndItsTitle) {
    screenshots::EnsureApplication();
    QSize size(400, 300);
    ViewAreas areas(&size);
    CDCMDoc doc;
    CDCMView view;
    view.resize(size);
    view.OnInitialUpdate(&doc);
    const QImage shot = Grab(view);
    ASSERT_FALSE(shot.isNull());
    for (int y = 0; y < shot.height(); y += 7)
        for (int x = 0; x < shot.width(); x += 7) ASSERT_EQ(shot.pixel(x, y), qRgb(20, 25, 20)) << x << "," << y;
    EXPECT_EQ(view.windowTitle(), QString::fromStdString(doc.GetTitle()));
    EXPECT_EQ(view.DrawCount(), 0);
    EXPECT_EQ(view.CurrentImage(), nullptr);
    screenshots::Save(view, "studyview-empty");
}

TEST(StudyView, TheTitleShowsTheLoadShareAndTheRecordsWaiting) {
    screenshots::EnsureApplication();
    QSize size(400, 300);
    ViewAreas areas(&size);
    struct Case {
        int loaded, expected, waiting;
        const char* tail;
    };
    // Waiting records count towards the share: (40 + 3) / 80 is 53.75, shown as 54. With 78 loaded
    // and 2 waiting the share is complete and only the waiting count remains. An expected count of
    // -1 shows no share.
    const Case cases[] = {{40, 80, 3, " <54%> (3)"}, {40, 80, 0, " <50%>"}, {80, 80, 0, ""},
                          {78, 80, 2, " (2)"},       {40, -1, 3, " (3)"}};
    for (const Case& c : cases) {
        CDCMDoc doc;
        AddSeries(doc, c.loaded, 16, 16);
        doc.expectedImages = c.expected;
        for (int k = 0; k < c.waiting; ++k) doc.pendingRecords.AddNew();
        CDCMView view;
        view.resize(size);
        view.OnInitialUpdate(&doc);
        const std::string title = doc.GetTitle();
        ASSERT_FALSE(title.empty());
        EXPECT_EQ(view.windowTitle().toStdString(), title + c.tail) << c.loaded << "/" << c.expected;
    }
}

TEST(StudyView, AResizeRelaysThePanesAndTheScrollRangeIsTheirUnion) {
    screenshots::EnsureApplication();
    QSize size(300, 200);
    ViewAreas areas(&size);
    CDCMDoc doc;
    AddSeries(doc, 4, 64, 64);
    CDCMView view;
    view.resize(size);
    view.OnInitialUpdate(&doc);
    // Qt holds back the resize event of a hidden widget, so the view has to be shown for the
    // resizes below to reach it.
    view.show();

    // The provider's size changes before the view's, because the layout run by the resize reads
    // it.
    size = QSize(600, 400);
    view.resize(size);
    QApplication::processEvents();
    Rect bounds;
    doc.GetPanesBounds(bounds);
    // Panes still laid out for the old width of 300 could not pass this.
    EXPECT_GT(bounds.Width(), 500) << "panes laid out for the new size";
    EXPECT_EQ(view.horizontalScrollBar()->maximum(), std::max(0, bounds.Width() - view.viewport()->width()));
    EXPECT_EQ(view.verticalScrollBar()->maximum(), std::max(0, bounds.Height() - view.viewport()->height()));

    // A scale of 2 keeps its value through a resize and makes the panes
    // larger than the view.
    doc.SetPaneScale(2.0);
    size = QSize(640, 420);
    view.resize(size);
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(doc.paneScale, 2.0);
    doc.GetPanesBounds(bounds);
    // Rules out a trivial match of 0 with 0 in the next check.
    EXPECT_GT(view.horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(view.horizontalScrollBar()->maximum(), std::max(0, bounds.Width() - view.viewport()->width()));
}

TEST(StudyView, ImagesAreDrawnOnceAndCoordinatesFollowTheScroll) {
    screenshots::EnsureApplication();
    QSize size(500, 400);
    ViewAreas areas(&size);
    CDCMDoc doc;
    AddSeries(doc, 1, 128, 128);
    doc.First()->element.First()->element.showTexts = true;
    CDCMView view;
    view.resize(size);
    view.OnInitialUpdate(&doc);
    const QImage shot = Grab(view);
    EXPECT_GE(view.DrawCount(), 1);
    ASSERT_NE(view.CurrentImage(), nullptr);
    Image& image = *view.CurrentImage();
    const Rect& r = image.map.screen;
    ASSERT_FALSE(r.IsEmpty());
    // The ramp runs dark to light from left to right across the image.
    const int y = (r.top + r.bottom) / 2;
    // Samples four pixels inside each edge, at mid height.
    EXPECT_LT(qGray(shot.pixel(r.left + 4, y)), qGray(shot.pixel(r.right - 4, y)));
    screenshots::Save(view, "studyview-one-image");

    const PointI centre = view.ImageToWindow(nullptr, {64, 64});
    const PointI back = view.WindowToImage(nullptr, centre);
    // Each conversion yields whole pixels, so the round trip may be off by one.
    EXPECT_NEAR(back.x, 64, 1);
    EXPECT_NEAR(back.y, 64, 1);
    const Rect window = view.ImageRectToWindow(&image, {0, 0, 128, 128});
    EXPECT_EQ(window.left, r.left);
    EXPECT_EQ(window.bottom, r.bottom);

    // A study larger than the view scrolls: window points move by the scroll.
    doc.SetPaneScale(3.0);
    view.UpdateScrollRange();
    // A scroll bar clamps its value to its range; with a smaller maximum the 30 set below would
    // not hold.
    ASSERT_GT(view.horizontalScrollBar()->maximum(), 30);
    view.horizontalScrollBar()->setValue(30);
    const PointI moved = view.ImageToWindow(nullptr, {64, 64});
    // The image's own map leaves the scroll out, so the window point is the mapped point less 30.
    // The null image passed above stands for the current one.
    EXPECT_EQ(moved.x, image.map.ImageToScreen(64, 64).x - 30);
    EXPECT_NEAR(view.WindowToImage(nullptr, moved).x, 64, 1);
    EXPECT_EQ(view.ScrollPosition().x, 30);

    CDCMView unbound;
    EXPECT_EQ(unbound.ImageToWindow(nullptr, {5, 6}), (PointI{5, 6})) << "no image: unchanged";
}

// A surface that counts what the view asks of it.
class CountingSurface : public IVolumeSurface {
public:
    // The flag becomes the answer of MakeCurrent, which lets a test play a failed pixel format.
    // The widget belongs to its Qt parent and is not deleted here.
    explicit CountingSurface(QWidget* parent, bool formatOk) : widget_(new QWidget(parent)), formatOk_(formatOk) {}
    QWidget* Widget() override { return widget_; }
    bool MakeCurrent() override { return formatOk_; }
    void SetViewport(int x, int y, int w, int h) override { viewport = {x, y, w, h}; }
    void RenderSeries(Series&) override { ++renders; }
    std::array<int, 4> viewport{};
    int renders = 0;

private:
    QWidget* widget_;
    bool formatOk_;
};

TEST(StudyView, TheVolumeSurfaceIsMadeOnTheFirstRenderingOnly) {
    screenshots::EnsureApplication();
    QSize size(400, 300);
    ViewAreas areas(&size);
    CDCMDoc doc;
    AddSeries(doc, 3, 64, 64);
    int made = 0;
    CountingSurface* surface = nullptr;
    SetVolumeSurfaceFactory([&](QWidget* parent) {
        ++made;
        auto s = std::make_unique<CountingSurface>(parent, true);
        // Ownership passes to the view, so this raw pointer may be used only while that view
        // lives, inside the block below.
        surface = s.get();
        return s;
    });
    {
        CDCMView view;
        view.resize(size);
        view.OnInitialUpdate(&doc);
        Grab(view);
        EXPECT_EQ(view.VolumeSurface(), nullptr) << "2-D drawing makes no surface";
        // The rectangle is not empty; it is refused because no rendering has made a surface yet.
        EXPECT_FALSE(view.SetGLViewport({0, 0, 10, 10}));
        view.RenderVolume();
        view.RenderVolume();
        EXPECT_EQ(made, 1);
        ASSERT_NE(surface, nullptr);
        EXPECT_EQ(surface->renders, 2);
        // y upwards in the surface's own height.
        EXPECT_TRUE(view.SetGLViewport({10, 20, 110, 70}));
        const int h = surface->Widget()->height();
        // The rectangle runs from (10, 20) to (110, 70). In a surface 300 high its bottom edge
        // lies 300 - 70 = 230 above the lower border, and its size is 100 x 50.
        EXPECT_EQ(surface->viewport, (std::array<int, 4>{10, h - 70, 100, 50}));
        EXPECT_FALSE(view.SetGLViewport({10, 20, 10, 70})) << "empty";
        EXPECT_FALSE(view.RenderOriented({}, {}, {}, nullptr));
        EXPECT_TRUE(view.RenderOriented({}, {}, {}, doc.CurrentSeries()));
    }
    // The same flip with plain numbers: 400 - 300 = 100 for y, and 300 - 100 = 200 for the height.
    EXPECT_EQ(GLViewportFor({0, 100, 50, 300}, 400), (std::array<int, 4>{0, 100, 50, 200}));

    // No pixel format: the message, and no rendering.
    platform::AnsweringPrompt prompt;
    // Collects the message so that it can be checked. The pointer is taken back below, before the
    // prompt leaves scope.
    platform::SetCurrentPrompt(&prompt);
    SetVolumeSurfaceFactory([](QWidget* parent) { return std::make_unique<CountingSurface>(parent, false); });
    {
        CDCMView view;
        view.OnInitialUpdate(&doc);
        EXPECT_FALSE(view.PrepareOpenGL());
    }
    platform::SetCurrentPrompt(nullptr);
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, kPixelFormatFailed);
    EXPECT_EQ(prompt.Asked()[0].title, "Error");
    // Also drops the factory, which is shared state and would otherwise reach later tests.
    SetVolumeSurfaceFactory(nullptr);
    CDCMView none;
    none.OnInitialUpdate(&doc);
    EXPECT_FALSE(none.PrepareOpenGL()) << "no factory: no 3-D";
}

// A view that records what a series asks to repaint.
class RecordingView : public IPaneView {
public:
    PointI scroll;
    std::vector<std::pair<Rect, bool>> rects;
    PointI ScrollPosition() const override { return scroll; }
    void InvalidateWindowRect(const Rect& rect, bool erase) override { rects.emplace_back(rect, erase); }
};

TEST(StudyView, ASeriesInvalidatesItsShownPanesInWindowCoordinates) {
    Series series;
    series.AddNew();
    series.panes.RemoveAll();
    series.panes.Add(Rect{100, 50, 300, 250});
    series.panes.Add(Rect{-200, -200, -100, -100});  // hidden
    RecordingView view;
    view.scroll = {40, 10};
    series.InvalidatePanes(&view, true);
    // Two panes were added but one rectangle arrives: the hidden pane asks for no repaint.
    ASSERT_EQ(view.rects.size(), 1u);
    // Subtracting the scroll (40, 10) from the pane gives {60, 40, 260, 240}; the repaint is 5
    // pixels larger on each side.
    EXPECT_EQ(view.rects[0].first, (Rect{55, 35, 265, 245}));
    EXPECT_TRUE(view.rects[0].second);
    series.InvalidatePanes(nullptr, false);  // no view: nothing
}

TEST(StudyView, PrintingDrawsThePanesScaledOntoThePage) {
    screenshots::EnsureApplication();
    QSize size(400, 300);
    ViewAreas areas(&size);
    CDCMDoc doc;
    AddSeries(doc, 2, 64, 64);
    doc.First()->element.First()->element.showTexts = true;
    CDCMView view;
    view.resize(size);
    view.OnInitialUpdate(&doc);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(folder.filePath("study.pdf"));
    {
        // The inner block ends the painter, which finishes the PDF before its size is read.
        QPainter painter(&printer);
        view.OnDraw(painter);
    }
    EXPECT_NE(view.CurrentImage(), nullptr);
    EXPECT_GT(PrinterScale(), 1.0) << "printer units per screen pixel";
    EXPECT_GT(QFileInfo(folder.filePath("study.pdf")).size(), 1000);
    const Rect page = PrintRect({10, 20, 110, 70});
    // The scale applies to the coordinate alone and the 60 is added afterwards: at a scale of
    // 12.5, top 20 becomes 250 + 60 = 310.
    EXPECT_EQ(page.top, static_cast<int>(20 * PrinterScale()) + 60);
    // The scale is shared and was changed by the printing, so it is put back for the tests that
    // follow.
    PrinterScale() = 1.0;
}

TEST(StudyView, DragThresholdFromTheShorterScreenSide) {
    // The pairs fit a whole division by 400 with a floor of 2: 2160 gives 5, 1024 gives 2, and 600
    // gives 1, raised to 2.
    const int sides[][2] = {{600, 2}, {1024, 2}, {1200, 3}, {1600, 4}, {2160, 5}};
    for (const auto& s : sides) EXPECT_EQ(DragThresholdFor(s[0]), s[1]) << s[0];
}

}  // namespace
}  // namespace ws
