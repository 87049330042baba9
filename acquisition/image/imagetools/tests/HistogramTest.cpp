// The histogram dialog and plot (offscreen): bins and columns by bits
// stored, the scale the dialog opens with, marker and band drags against the
// window they set in the box, the read-only region histogram, the read-out
// and the grey bar.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QSlider>
#include <QTest>

#include <cmath>
#include <vector>

#include "acq/imagetools/CHistogramDlg.h"
#include "screenshots/Screenshot.h"

namespace imagetools {
namespace {

// The box side of the histogram: bits stored and the windows it was given.
struct FakeBox : IHistogramBox {
    int bits = 12;
    std::vector<std::pair<double, double>> windows;  // centre, width
    int GetBitsStored() const override { return bits; }
    void SetWindowLevel(double centre, double width) override { windows.emplace_back(centre, width); }
};

// A bell of counts over [first, first + entries).
std::vector<std::int32_t> Bell(int entries, double peak) {
    std::vector<std::int32_t> counts(static_cast<std::size_t>(entries));
    for (int i = 0; i < entries; ++i) {
        const double t = (i - entries / 2.0) / (entries / 5.0);
        counts[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(peak * std::exp(-t * t) + 3 * ((i * 7) % 5));
    }
    return counts;
}

// The application exists before the fixture's widgets.
struct WithApplication {
    WithApplication() { screenshots::EnsureApplication(); }
};

class Histogram : public ::testing::Test, WithApplication {
protected:

    // The dialog for the whole image of a 12-bit box with the window
    // [low, high], opened (not modal) as the box opens it.
    void Open(int low, int high, bool roi = false, const QString& photometric = "MONOCHROME2") {
        counts = Bell(2900, 4000);
        dialog.SetRoiMode(roi);
        dialog.SetData(counts.data(), static_cast<std::uint32_t>(counts.size()), 600, &box);
        dialog.SetMeanStdDev(2049.6, 412.9);
        dialog.SetWindowRange(low, high);
        dialog.SetPhotometric(photometric, false);
        dialog.show();
    }

    void Drag(int fromX, int toX, int y = 40) {
        CHistogramCtrl& plot = dialog.Plot();
        QTest::mousePress(&plot, Qt::LeftButton, {}, QPoint(fromX, y));
        QTest::mouseMove(&plot, QPoint(toX, y));
        QTest::mouseRelease(&plot, Qt::LeftButton, {}, QPoint(toX, y));
    }

    FakeBox box;
    std::vector<std::int32_t> counts;
    CHistogramDlg dialog;
};

TEST_F(Histogram, BinWidthAndColumnsFollowTheBitsStored) {
    struct Case {
        int bits, binWidth, columns;
    };
    for (const Case c : {Case{12, 8, 512}, Case{8, 1, 256}, Case{10, 2, 512}, Case{16, 128, 512}}) {
        SCOPED_TRACE(c.bits);
        box.bits = c.bits;
        const std::vector<std::int32_t> some(40, 5);
        CHistogramCtrl plot;
        plot.SetData(some.data(), 40, 100, &box);
        EXPECT_EQ(plot.GetBinWidth(), c.binWidth);
        EXPECT_EQ(plot.GetColumnCount(), c.columns);
        // Counts land at their sample values; each column shows its bin's
        // first value only.
        EXPECT_EQ(plot.GetCount(100), 5u);
        EXPECT_EQ(plot.GetCount(99), 0u);
    }
}

TEST_F(Histogram, WithoutABoxOnlyTheStatisticsClear) {
    CHistogramCtrl plot;
    plot.SetMeanStdDev(10, 2);
    const std::vector<std::int32_t> some(4, 1);
    plot.SetData(some.data(), 4, 0, nullptr);
    int first = -1, last = -1;
    double mean = -1, deviation = -1;
    plot.GetStatistics(first, last, mean, deviation);
    EXPECT_EQ(mean, 0);
    EXPECT_EQ(plot.GetColumnCount(), 1);  // no range yet
    EXPECT_EQ(plot.GetCount(0), 0u);
}

TEST_F(Histogram, OpensWithStatisticsAndTheScaleOfTheSecondLargestCount) {
    Open(1548, 2548);
    CHistogramCtrl& plot = dialog.Plot();
    EXPECT_EQ(dialog.StatisticsTexts(), QStringList({"600", "3499", "2049", "412"}));
    EXPECT_TRUE(dialog.Readout().isEmpty());
    EXPECT_EQ(dialog.ScaleSlider().minimum(), static_cast<int>(plot.GetSmallestCount()) + 1);
    EXPECT_EQ(dialog.ScaleSlider().maximum(), static_cast<int>(plot.GetLargestCount()));
    // The bell's top is flat: 1.5 × the second largest reaches the largest.
    EXPECT_EQ(plot.GetScaleCount(), plot.GetLargestCount());
    EXPECT_EQ(plot.GetLogReference(), 3);

    // One spike far above the rest: the second largest count is the scale.
    std::vector<std::int32_t> spiky(100, 10);
    spiky[3] = 1000;
    spiky[50] = 40;
    CHistogramDlg other;
    other.SetData(spiky.data(), 100, 0, &box);
    other.show();
    EXPECT_EQ(other.Plot().GetSecondLargestCount(), 40u);
    EXPECT_EQ(other.Plot().GetScaleCount(), 40u);
    // Bars above the scale stop at the plot's frame.
    EXPECT_EQ(other.Plot().BarHeight(3), other.Plot().height() - 22);
    EXPECT_EQ(other.Plot().BarHeight(0), (other.Plot().height() - 22) / 4);
}

TEST_F(Histogram, LogScaleAndSliderChangeTheBars) {
    std::vector<std::int32_t> counts{1, 10, 100, 1000};
    CHistogramDlg log;
    log.SetData(counts.data(), 4, 0, &box);
    log.show();
    CHistogramCtrl& plot = log.Plot();
    const int h = plot.height() - 22;
    // 1.5 × 100 is far below 1000: the second largest count is the scale.
    EXPECT_EQ(plot.GetScaleCount(), 100u);
    EXPECT_EQ(plot.BarHeight(1), 10 * h / 100);
    EXPECT_EQ(plot.BarHeight(3), h);
    log.LogScaleCheck().setChecked(true);
    EXPECT_TRUE(plot.IsLogScale());
    // log10 of the count over log10 of the scale; a count of 1 has no bar.
    EXPECT_EQ(plot.BarHeight(1), h / 2);
    EXPECT_EQ(plot.BarHeight(0), 0);
    log.LogScaleCheck().setChecked(false);
    log.ScaleSlider().setValue(1000);
    EXPECT_EQ(plot.GetScaleCount(), 1000u);
    EXPECT_EQ(plot.BarHeight(2), 100 * h / 1000);
}

TEST_F(Histogram, DraggingTheLowMarkerKeepsTheCentre) {
    Open(1548, 2548);
    CHistogramCtrl& plot = dialog.Plot();
    screenshots::Save(dialog, "histogram_whole_image");
    const int x = plot.MarkerX(plot.GetLow());
    Drag(x, x + 40);
    EXPECT_EQ(plot.GetLow() + plot.GetHigh(), 1548 + 2548);
    // 40 pixels of about 8 values each on either side.
    EXPECT_NEAR(plot.GetHigh() - plot.GetLow(), 1000 - 2 * 40 * 4095.0 / 510, 2 * 9);
    ASSERT_FALSE(box.windows.empty());
    EXPECT_EQ(box.windows.back().first, 2048);
    EXPECT_EQ(box.windows.back().second, plot.GetHigh() - plot.GetLow());

    // The high marker the other way: wider, same centre.
    const int high = plot.MarkerX(plot.GetHigh());
    Drag(high, high + 60);
    EXPECT_EQ(plot.GetLow() + plot.GetHigh(), 1548 + 2548);
    EXPECT_GT(plot.GetHigh() - plot.GetLow(), 1000);
    EXPECT_NEAR(plot.MarkerX(plot.GetHigh()), high + 60, 1);
}

TEST_F(Histogram, MarkerDragsNeverMakeAWindowNarrowerThan50) {
    Open(1548, 2548);
    CHistogramCtrl& plot = dialog.Plot();
    // Far past the centre, for either marker.
    Drag(plot.MarkerX(plot.GetLow()), plot.MarkerX(3500));
    EXPECT_EQ(plot.GetHigh() - plot.GetLow(), CHistogramCtrl::kMinimumWidth);
    EXPECT_NEAR((plot.GetLow() + plot.GetHigh()) / 2.0, 2048, 1);
    Open(1548, 2548);
    Drag(plot.MarkerX(plot.GetHigh()), plot.MarkerX(100));
    EXPECT_EQ(plot.GetHigh() - plot.GetLow(), CHistogramCtrl::kMinimumWidth);
    // Never wider than the range either.
    Open(1548, 2548);
    Drag(plot.MarkerX(plot.GetLow()), 0);
    EXPECT_LE(plot.GetHigh() - plot.GetLow(), 4096);
    EXPECT_NEAR((plot.GetLow() + plot.GetHigh()) / 2.0, 2048, 1);
}

TEST_F(Histogram, TheBandMovesTheWindowAndStopsWithItsCentreAtTheEnds) {
    Open(1548, 2548);
    CHistogramCtrl& plot = dialog.Plot();
    const int middle = (plot.MarkerX(plot.GetLow()) + plot.MarkerX(plot.GetHigh())) / 2;
    Drag(middle, middle + 50);
    EXPECT_EQ(plot.GetHigh() - plot.GetLow(), 1000);
    EXPECT_NEAR((plot.GetLow() + plot.GetHigh()) / 2.0, 2048 + 50 * 4095.0 / 510, 9);
    // Far to the left: the centre stops at 0.
    const int now = (plot.MarkerX(plot.GetLow()) + plot.MarkerX(plot.GetHigh())) / 2;
    Drag(now, -400);
    EXPECT_EQ(plot.GetHigh() - plot.GetLow(), 1000);
    EXPECT_EQ((plot.GetLow() + plot.GetHigh()) / 2, 0);
    EXPECT_EQ(box.windows.back(), std::make_pair(0.0, 1000.0));
}

TEST_F(Histogram, ARegionHistogramShowsNoMarkersAndCannotBeDragged) {
    Open(1548, 2548, true);
    CHistogramCtrl& plot = dialog.Plot();
    ASSERT_TRUE(plot.IsReadOnly());
    screenshots::Save(dialog, "histogram_region");
    const int x = plot.MarkerX(plot.GetLow());
    // Over the empty part of the plot the marker column is plain plot grey.
    const QImage shown = plot.grab().toImage();
    for (int y = 2; y < 20; ++y) EXPECT_EQ(shown.pixel(x, y), qRgb(192, 192, 192)) << y;
    Drag(x, x + 40);
    EXPECT_EQ(plot.GetLow(), 1548);
    EXPECT_TRUE(box.windows.empty());
    // The read-out still follows the mouse.
    QTest::mouseMove(&plot, QPoint(101, 60));
    EXPECT_EQ(dialog.Readout(), QString("Pixel Value: 800     Pixel Count: %1").arg(plot.GetCount(800)));

    // The same plot with markers has the inverted dots in that column.
    CHistogramDlg whole;
    whole.SetData(counts.data(), static_cast<std::uint32_t>(counts.size()), 600, &box);
    whole.SetWindowRange(1548, 2548);
    whole.show();
    const QImage marked = whole.Plot().grab().toImage();
    int dots = 0;
    for (int y = 2; y < 20; ++y) dots += marked.pixel(x, y) != qRgb(192, 192, 192);
    EXPECT_GE(dots, 5);
}

TEST_F(Histogram, ReadOutOfTheColumnUnderTheMouse) {
    Open(1548, 2548);
    CHistogramCtrl& plot = dialog.Plot();
    QTest::mouseMove(&plot, QPoint(251, 60));  // (251 − 1) · 8
    EXPECT_EQ(dialog.Readout(), QString("Pixel Value: 2000     Pixel Count: %1").arg(plot.GetCount(2000)));
    QTest::mouseMove(&plot, QPoint(251, plot.height() - 5));  // over the grey bar
    EXPECT_TRUE(dialog.Readout().isEmpty());

    // An 8-bit plot has 256 columns: right of them there is nothing to read.
    box.bits = 8;
    std::vector<std::int32_t> small(256, 7);
    dialog.SetData(small.data(), 256, 0, &box);
    QTest::mouseMove(&plot, QPoint(256, 60));
    EXPECT_EQ(dialog.Readout(), QString("Pixel Value: 255     Pixel Count: 7"));
    QTest::mouseMove(&plot, QPoint(400, 60));
    EXPECT_TRUE(dialog.Readout().isEmpty());
}

TEST_F(Histogram, GreyBarFollowsThePolarityShown) {
    struct Case {
        const char* photometric;
        bool inverted;
        int greyBar;
    };
    for (const Case c : {Case{"MONOCHROME1", false, CHistogramCtrl::kGreyBarReversed},
                         Case{"monochrome1", false, CHistogramCtrl::kGreyBarReversed},
                         Case{"MONOCHROME1", true, CHistogramCtrl::kGreyBarNormal},
                         Case{"MONOCHROME2", false, CHistogramCtrl::kGreyBarNormal},
                         Case{"MONOCHROME2", true, CHistogramCtrl::kGreyBarReversed}}) {
        SCOPED_TRACE(c.photometric);
        dialog.SetPhotometric(c.photometric, c.inverted);
        EXPECT_EQ(dialog.Plot().GetGreyBar(), c.greyBar);
    }
    // MONOCHROME1 shown as stored: white on the left.
    Open(1548, 2548, false, "MONOCHROME1");
    const QImage shown = dialog.Plot().grab().toImage();
    const int y = dialog.Plot().height() - 10;
    EXPECT_EQ(shown.pixel(2, y), qRgb(255, 255, 255));
    EXPECT_EQ(shown.pixel(511, y), qRgb(0, 0, 0));
}

}  // namespace
}  // namespace imagetools
