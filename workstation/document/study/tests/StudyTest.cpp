// The series page layout, the display range over a series, and the study's
// layout modes, scrolling, fan-out and selection, over images made in
// memory (the grouping of files is covered by the records tests).

#include "ws/series/MonitorAreas.h"
#include "ws/study/Study.h"

#include <QRegion>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ws {
namespace {

// Adds 12-bit images whose base range is the full 0..4095, without going through the grouping of
// records. The ASSERT ends only this helper: after a failed Allocate the calling test carries on
// with fewer images.
void Fill(Series& series, int count, int columns = 64, int rows = 64, double slope = 0, double intercept = 0) {
    for (int i = 0; i < count; ++i) {
        Image& image = series.AddNew()->element;
        ASSERT_TRUE(image.Allocate(columns, rows, 12));
        image.slope = slope;
        image.intercept = intercept;
        image.baseLow = 0;
        image.baseHigh = 4095;
        image.map.image = Rect{0, 0, columns, rows};
    }
    series.currentImage = 0;
    series.repaint = true;
}

// A layout code is the second argument times 1000 plus the first: 3 and 2 give 2003. A case with
// rows 0 passes its code through the one-argument form instead. Codes that cannot be used, such as
// 500 or a 4 x 4 grid for five images, are expected to become 0, and a single image gets 1001.
TEST(SeriesLayout, LayoutCodes) {
    struct Case {
        int images, columns, rows, code;
    } cases[] = {{6, 2003, 0, 2003}, {5, 4004, 0, 0}, {6, 3, 2, 2003}, {1, 3, 2, 1001}, {6, 500, 0, 0}};
    for (const Case& c : cases) {
        Series series;
        Fill(series, c.images);
        if (c.rows == 0) series.SetImageLayout(c.columns);
        else series.SetImageLayout(c.columns, c.rows);
        EXPECT_EQ(series.imageLayout, c.code) << c.images << " images, " << c.columns;
        // Feeding the stored code back must change nothing, also when it is 0.
        series.SetImageLayout(series.imageLayout);
        EXPECT_EQ(series.imageLayout, c.code);
    }
}

TEST(SeriesLayout, AutomaticGridPanesAndPage) {
    Series seven;
    Fill(seven, 7, 512, 512);
    int columns = 0, rows = 0;
    // Seven images need a 3 x 3 grid here. A cell is then at most 800 / 3 = 266 high, which would
    // allow a scale of 266 / 512 = 0.52; the expected value lies a little below that.
    EXPECT_NEAR(Series::BestGrid(Rect{0, 0, 1000, 800}, 512, 512, 7, columns, rows), 0.495, 0.001);
    EXPECT_EQ(columns * 1000 + rows, 3003);
    seven.SetPane(Rect{0, 0, 1000, 800});
    EXPECT_EQ(seven.imageLayout, 3003);

    Series three;
    Fill(three, 3);
    // Four panes are offered to three images, and only three are kept, one image to each.
    three.AssignPanes({{0, 0, 100, 100}, {100, 0, 200, 100}, {200, 0, 300, 100}, {300, 0, 400, 100}}, 0, -1);
    EXPECT_EQ(three.imageLayout, 1001);
    EXPECT_EQ(three.panes.Count(), 3u);

    Series twelve;
    Fill(twelve, 12);
    twelve.SetImageLayout(2002);
    twelve.SetPane(Rect{0, 0, 400, 400});
    // A 2 x 2 page holds four images and starts at the current one, not at a multiple of four:
    // image 1 gives 1..4, both ends included.
    twelve.currentImage = 1;
    EXPECT_TRUE(twelve.UpdateVisibleRange(4));
    EXPECT_EQ(twelve.firstShown, 1);
    EXPECT_EQ(twelve.lastShown, 4);
    twelve.currentImage = 11;
    twelve.UpdateVisibleRange(100);
    EXPECT_EQ(twelve.StepImage(1), 0);  // the last page: nothing further
}

TEST(SeriesDisplay, AutoWindowBoundsAndTheFileWindow) {
    // Window 40 / 400 in HU, slope 1, intercept -1024: 40 +- 200.
    Series series;
    // Stored values are real values minus the intercept, divided by the slope, so the window 40 +-
    // 200 becomes 864..1264.
    Fill(series, 2, 64, 64, 1.0, -1024);
    series.rescaleSlope = 1.0;
    series.rescaleIntercept = -1024;
    series.windowCenter = 40;
    series.windowWidth = 400;
    series.AutoWindow(true);
    // This reference stays good for the whole test because the list's nodes are not copied or
    // moved by the calls below.
    Image& first = series.First()->element;
    EXPECT_EQ(first.displayLow, 1024 + 40 - 200);
    EXPECT_EQ(first.displayHigh, 1024 + 40 + 200);
    // The way back, from stored bounds to real units; the tolerance of 1 leaves room for rounding.
    series.UpdateWindowFromImage();
    EXPECT_NEAR(series.windowWidth, 400, 1);
    EXPECT_NEAR(series.windowCenter, 40, 1);
    // A window that reaches past the stored values leaves the whole range.
    series.windowWidth = 100000;
    series.AutoWindow(true);
    EXPECT_EQ(first.displayLow, 0);
    EXPECT_EQ(first.displayHigh, 4095);
    series.windowWidth = 400;
    // With false the file's window is not applied: the upper bound stays 4095 instead of returning
    // to 1264.
    series.AutoWindow(false);
    EXPECT_EQ(first.displayHigh, 4095);
}

TEST(SeriesDisplay, SelectionAndMixedUnits) {
    Series ten;
    Fill(ten, 10);
    // The range ends at 8, so the last image, index 9, is outside it, yet the new display range
    // must reach all ten.
    ten.SelectImages(0, 8, true);
    ten.SetDisplayRange(100, 900);
    for (Array<Image>::Node* n = ten.First(); n; n = n->next) EXPECT_EQ(n->element.displayHigh, 900);

    Series mixed;  // three CT images, then two secondary captures
    Fill(mixed, 3, 64, 64, 1.0, -1024);
    Fill(mixed, 2);
    // The captures have no rescale of their own, so they are expected to take the stored bounds
    // worked out for the CT images.
    mixed.SetWindowLevel(200, 40);
    const Image& ct = *mixed.At(2);
    EXPECT_EQ(mixed.At(4)->displayLow, ct.displayLow);
    EXPECT_EQ(mixed.At(4)->displayHigh, ct.displayHigh);

    Series turned;
    Fill(turned, 3, 512, 400);
    turned.SelectImages(0, 1, true);
    // Two of the three images are selected, but all must turn: 512 x 400 becomes 400 x 512, and
    // the series' own size has to follow.
    turned.OrientImages(kRotateClockwise, false);
    for (Array<Image>::Node* n = turned.First(); n; n = n->next) EXPECT_EQ(n->element.columns, 400);
    EXPECT_EQ(turned.columns, 400);
    EXPECT_EQ(turned.rows, 512);
}

class StudyFixture : public ::testing::Test {
protected:
    // The provider is shared by all tests, so one set by an earlier test must not shape the panes
    // of this one.
    void SetUp() override { SetMonitorAreaProvider(nullptr); }
    // Numbers the series after all have been added and makes the first one current; no image is
    // selected.
    void Make(int seriesCount, int images) {
        for (int s = 0; s < seriesCount; ++s) Fill(study.AddNew()->element, images);
        study.NumberSeries();
        study.SetCurrentSeries(0);
    }
    Study study;
};

// An empty study has no current series, shown by null and -1. Otherwise the index is pulled into
// range: with three series -5 becomes 0 and 7 becomes 2.
TEST_F(StudyFixture, CurrentSeriesClamps) {
    EXPECT_EQ(study.SetCurrentSeries(3), nullptr);
    EXPECT_EQ(study.currentSeries, -1);
    Make(3, 1);
    study.SetCurrentSeries(-5);
    EXPECT_EQ(study.currentSeries, 0);
    study.SetCurrentSeries(7);
    EXPECT_EQ(study.currentSeries, 2);
    EXPECT_EQ(study.At(2)->displayState, 2);
    EXPECT_EQ(study.At(0)->displayState, 0);
}

TEST_F(StudyFixture, SeriesPerCellScrollsJustEnough) {
    Make(10, 1);
    study.seriesGrid.SetGrid(2, 2);
    // The indexes of the series whose first pane is not the hidden cell, that is, those on the
    // page.
    auto shown = [&] {
        std::vector<int> visible;
        int i = 0;
        for (Study::Node* n = study.First(); n; n = n->next, ++i)
            if (!(n->element.panes.First()->element == kHiddenCell)) visible.push_back(i);
        return visible;
    };
    // The order matters, as the scroll position carries over. Series 7 needs 4..7 in the four
    // cells; 5 is already there, so nothing moves; 1 lies before the page, which then starts at 1.
    for (auto [current, first] : {std::pair{7, 4}, {5, 4}, {1, 1}}) {
        study.SetCurrentSeries(current);
        study.UpdateLayout(true);
        EXPECT_EQ(shown(), (std::vector<int>{first, first + 1, first + 2, first + 3})) << current;
    }
    QRegion region;
    EXPECT_TRUE(study.GetSeriesRegion(region));
    // The four shown series, one image each; the hidden ones add nothing.
    EXPECT_GE(region.boundingRect().top(), 0);
    EXPECT_GE(region.boundingRect().left(), 0);
    EXPECT_GT(region.boundingRect().width(), 300);
    // A hidden series is never hit.
    EXPECT_FALSE(study.At(9)->ContainsPoint(PointI{150, 150}));
    // There is a box for each series, hidden ones included, so the index of a box is that of its
    // series; a hidden one lies left of the origin.
    EXPECT_EQ(study.menuBoxes.size(), 10u);
    EXPECT_LT(study.menuBoxes[9].right, 0);
}

TEST_F(StudyFixture, ImagePerCellFollowsThroughSeries) {
    Make(2, 10);
    study.seriesPerCell = false;
    study.imageGrid.SetGrid(2, 2);
    // Images count on through the series: image 9 ends the first series and a page of four is
    // 6..9. One step further is number 10, image 0 of the second series, and the page becomes
    // 7..10.
    study.At(0)->SetCurrentImage(9, false);
    study.UpdateLayout(true);
    EXPECT_EQ(study.firstVisibleImage, 6);
    EXPECT_EQ(study.StepImages(1, false), 1);
    EXPECT_EQ(study.currentSeries, 1);
    EXPECT_EQ(study.firstVisibleImage, 7);
    EXPECT_EQ(study.At(1)->currentImage, 0);
    // The result is the distance moved, from number 10 to 19.
    EXPECT_EQ(study.StepImages(5, true), 9);  // by series past the last: the last image
    EXPECT_EQ(study.GetCurrentImageNumber(), 19);
}

TEST_F(StudyFixture, PaneScaleAndSplit) {
    // Neither value is accepted; the scale stays at 1.0.
    study.SetPaneScale(0.05);
    study.SetPaneScale(12);
    EXPECT_EQ(study.paneScale, 1.0);
    study.SetPaneScale(1.0);
    EXPECT_EQ(study.panes.front(), (Rect{0, 0, 770, 570}));
    SetMonitorAreaProvider([] { return std::vector<Rect>{{0, 0, 1280, 1024}, {1280, 0, 2560, 1024}}; });
    study.SetPaneScale(0.5);
    const Rect& second = study.panes[1];
    // At scale 0.5, 635 is half of 1270 and 507 half of 1014, each 10 less than the monitor's
    // size. The pane is centred in that width: (1270 - 635) / 2 is 317 without the fraction.
    EXPECT_EQ(second.Width(), 635);
    EXPECT_EQ(second.Height(), 507);
    EXPECT_EQ(second.left, 1280 + 317);
    SetMonitorAreaProvider(nullptr);

    Make(2, 1);
    study.UpdateLayout(true);
    // One by one would leave the cell as it is, so there is nothing to split.
    EXPECT_FALSE(study.SplitCurrentCell(1, 1));
}

TEST_F(StudyFixture, SingleImageModeRoundTrip) {
    struct Case {
        int images, layout, back;
    } cases[] = {{6, 2003, 2003}, {5, 2003, 2003}, {5, 4004, 0}, {1, 2003, 1001}};
    for (const Case& c : cases) {
        Study one;
        Fill(one.AddNew()->element, c.images);
        // Written directly, past the checks of SetImageLayout, so that a grid too large for the
        // images can be remembered.
        one.First()->element.imageLayout = c.layout;
        // False enters the single-image view and true leaves it. The remembered layout is checked
        // only on the way back, where 4004 for five images becomes 0.
        one.SetSingleImageMode(false);
        EXPECT_EQ(one.First()->element.imageLayout, 1001);
        one.SetSingleImageMode(true);
        EXPECT_EQ(one.First()->element.imageLayout, c.back) << c.images << " " << c.layout;
    }
}

TEST_F(StudyFixture, FanOutFollowsTheSelection) {
    Make(3, 6);
    study.At(1)->SelectImages(0, 1, true);
    study.At(2)->SelectImages(2, 3, true);
    // Zoom reaches all three series although series 0, the current one, has no selected image; the
    // window set below must leave that series alone.
    EXPECT_EQ(study.ZoomSeries(2.0), 3);
    const std::int64_t untouched = study.At(0)->First()->element.displayHigh;
    EXPECT_EQ(study.SetWindowLevel(100, 500), nullptr);
    EXPECT_EQ(study.At(0)->First()->element.displayHigh, untouched);

    Study selection;
    for (int s = 0; s < 3; ++s) Fill(selection.AddNew()->element, 8);
    selection.SetCurrentSeries(2);
    selection.At(2)->currentImage = 5;
    // The anchor, series 2 image 5, lies after the current image, series 0 image 3, so the range
    // runs backwards: images 3..7 are five, the middle series gives all eight, and 0..5 are six.
    selection.SetSelectionAnchor();
    selection.SetCurrentSeries(0);
    selection.At(0)->currentImage = 3;
    selection.ExtendSelection(false);
    EXPECT_EQ(selection.At(0)->CountSelectedImages(), 5);
    EXPECT_FALSE(selection.At(0)->At(2)->highlighted);
    EXPECT_EQ(selection.At(1)->CountSelectedImages(), 8);
    EXPECT_EQ(selection.At(2)->CountSelectedImages(), 6);
    EXPECT_FALSE(selection.At(2)->At(6)->highlighted);
}

TEST_F(StudyFixture, SyncNeedsGeometry) {
    Make(1, 2);
    study.synchronised = true;
    // Asking also switches synchronising off when it is not possible, here because there is only
    // one series.
    EXPECT_FALSE(study.CanSync());
    EXPECT_FALSE(study.synchronised);
    Fill(study.AddNew()->element, 2);
    study.SyncSeriesPositions(false);  // no pixel spacing: nothing
    EXPECT_FALSE(study.synchronised);
}

// Series s: axial planes when even, sagittal when odd, 1 mm pixels.
void Planes(Series& series, int s) {
    int i = 0;
    for (Array<Image>::Node* n = series.First(); n; n = n->next, ++i) {
        Image& image = n->element;
        // Five images give -20 to 20. Both kinds of plane span -32 to 32 with 64 pixels of 1 mm,
        // so each axial plane cuts each sagittal one inside the images.
        const double z = i * 10.0 - 20;
        if (s % 2 == 0) image.SetPlaneGeometry({-32, -32, z}, {1, 0, 0}, {0, 1, 0});
        else image.SetPlaneGeometry({z, -32, 32}, {0, 1, 0}, {0, 0, -1});
        image.plane.spacingX = image.plane.spacingY = 1.0;
    }
    // Comes after the loop so that the plane taken over already has its position and spacing.
    series.referencePlane.Assign(series.First()->element.plane);
}

TEST_F(StudyFixture, ReferenceLinesFollowTheSeriesNumber) {
    Make(3, 5);
    for (int s = 0; s < 3; ++s) Planes(*study.At(static_cast<std::uint32_t>(s)), s);
    EXPECT_TRUE(study.CanSync());
    // Series 0 is current and becomes the reference, so lines are drawn in the other series.
    study.SyncSeriesPositions(false);
    EXPECT_TRUE(study.IsCurrentSeriesSynced());
    EXPECT_GT(study.At(1)->First()->element.polygons.Count(), 0u);  // crossing planes
    EXPECT_EQ(study.At(2)->First()->element.polygons.Count(), 0u);  // parallel planes
    // The reference moves to index 1; its lines stay keyed by its number, 0.
    EXPECT_EQ(study.MoveSeries(0, 1), 2);
    Series& reference = *study.At(1);
    EXPECT_EQ(reference.seriesNumber, 0);
    EXPECT_TRUE(reference.referenceFlag);
    Series& crossing = *study.At(0);
    EXPECT_GT(crossing.First()->element.polygons.Count(), 0u);
    // Takes the number of the reference series, not its index, which is 1 by now.
    crossing.RemoveReferenceLines(0);
    EXPECT_EQ(crossing.First()->element.polygons.Count(), 0u);
    EXPECT_EQ(study.MoveSeries(study.At(study.currentSeries)->currentImage, study.currentSeries), 0);
}

TEST_F(StudyFixture, OneWindowInRealUnitsAcrossRescales) {
    Fill(study.AddNew()->element, 3, 64, 64, 1.0, -1024);
    Fill(study.AddNew()->element, 3, 64, 64, 0.5, -1000);
    study.SetCurrentSeries(0);
    study.SelectAllImages(true);
    // The real value -24 is stored as 1000 in the first series (1000 - 1024) and as 1952 in the
    // second (1952 * 0.5 - 1000). One window in real units therefore needs different stored bounds
    // in each.
    EXPECT_EQ(study.ApplyWindowLevel(1000, 1400), nullptr);
    int w0 = 0, c0 = 0, w1 = 0, c1 = 0;
    ASSERT_TRUE(study.At(0)->First()->element.GetWindowLevel(w0, c0));
    ASSERT_TRUE(study.At(1)->First()->element.GetWindowLevel(w1, c1));
    EXPECT_NEAR(w0, w1, 1);
    EXPECT_NEAR(c0, c1, 1);
    EXPECT_NE(study.At(0)->First()->element.displayLow, study.At(1)->First()->element.displayLow);
}

// Writes nothing: it notes each path it is asked for and reports success.
class ExportHost : public IStudyHost {
public:
    bool ExportSeries(Series&, int, const std::string& path, int, bool, int) override {
        paths.push_back(path);
        return true;
    }
    std::vector<std::string> paths;
};

TEST_F(StudyFixture, SaveSeriesPathsAndTitle) {
    ExportHost host;
    SetStudyHost(&host);
    Make(3, 1);
    // Several series get a three-digit number from 001 after the path; a single series, as below,
    // uses the path unchanged.
    EXPECT_TRUE(study.SaveSeries(0, "P", 2, false, 90));
    EXPECT_EQ(host.paths, (std::vector<std::string>{"P_001", "P_002", "P_003"}));
    Study one;
    Fill(one.AddNew()->element, 1);
    host.paths.clear();
    EXPECT_TRUE(one.SaveSeries(0, "P", 2, false, 90));
    EXPECT_EQ(host.paths, (std::vector<std::string>{"P"}));
    // The host is a local object and must be unregistered before it goes out of scope.
    SetStudyHost(nullptr);

    // The title takes its name from the first image's record, with the caret of the DICOM name
    // turned into a comma and a space.
    one.First()->element.First()->element.record.SetField(rec::PatName, "FAMILY^GIVEN");
    EXPECT_EQ(one.GetTitle().rfind("FAMILY, GIVEN", 0), 0u) << one.GetTitle();
}

TEST_F(StudyFixture, RemovingNeedsASelection) {
    Make(2, 3);
    EXPECT_FALSE(study.RemoveImages(0));  // no database, nothing selected
}

}  // namespace
}  // namespace ws
