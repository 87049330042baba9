// Hanging protocols on a study (applied when images arrive, stored from the
// layout on screen) and the image loops over a series with their progress,
// over images made in memory.

#include "ws/hanging/HangingProtocols.h"
#include "ws/image/ImageHost.h"
#include "ws/series/MonitorAreas.h"
#include "ws/study/Study.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace ws {
namespace {

void Fill(Series& series, int count, const char* modality, const char* seriesUid) {
    for (int i = 0; i < count; ++i) {
        Image& image = series.AddNew()->element;
        ASSERT_TRUE(image.Allocate(16, 16, 12));
        for (int p = 0; p < 16 * 16; ++p) image.Pixels()[2 * p] = static_cast<std::uint8_t>(p);
        image.map.image = Rect{0, 0, 16, 16};
        DICOMRecord& record = image.record;
        record.SetField(rec::PatID, "P1");
        record.SetField(rec::StInstUID, "1.2.3");
        record.SetField(rec::SerInstUID, seriesUid);
        record.SetField(rec::ImgSOPInstUID, std::string(seriesUid) + "." + std::to_string(i + 1));
        record.SetField(rec::SerModality, modality);
    }
    series.currentImage = 0;
}

class ProtocolHost : public IStudyHost {
public:
    HangingProtocols* Protocols() override { return &list; }
    bool SaveSettings() override {
        ++saves;
        return true;
    }
    HangingProtocols list;
    int saves = 0;
};

class StudyProtocols : public ::testing::Test {
protected:
    void SetUp() override {
        SetMonitorAreaProvider(nullptr);
        SetStudyHost(&host);
    }
    void TearDown() override { SetStudyHost(nullptr); }
    ProtocolHost host;
};

TEST_F(StudyProtocols, AStoredLayoutHangsTheNextStudyOfItsModality) {
    Study shown;
    for (int s = 0; s < 2; ++s) Fill(shown.AddNew()->element, 4, s == 0 ? "ct" : "CT", s == 0 ? "1.2.3.1" : "1.2.3.2");
    shown.SetCurrentSeries(0);
    shown.seriesGrid.SetGrid(2, 3);
    shown.SetSeriesLayouts(2002);
    ASSERT_TRUE(shown.SaveHangingProtocol());
    ASSERT_EQ(host.list.Count(), 1u);
    const HangingProtocol& stored = host.list.First()->element;
    EXPECT_EQ(stored.modality, "CT");
    EXPECT_EQ(stored.frameXY, 3u * 65536 + 2);
    EXPECT_TRUE(stored.serFrameLayout);
    EXPECT_EQ(stored.serImageLayout, 2002);
    EXPECT_EQ(host.saves, 1);
    // The same modality written in capitals is the same protocol.
    shown.SetCurrentSeries(1);
    ASSERT_TRUE(shown.SaveHangingProtocol());
    EXPECT_EQ(host.list.Count(), 1u);

    // Another CT study as it arrives: both grids 2 x 3, no sub-frames, the
    // image layout of the protocol on every series.
    Study next;
    next.imageGrid.SetGrid(4, 4);
    next.imageGrid.GetCell(0, 0);  // a split cell is not part of a protocol
    next.seriesPerCell = false;
    Series loaded;
    Fill(loaded, 4, "CT", "1.2.9.1");
    EXPECT_EQ(next.AddSeries(loaded), 4);
    EXPECT_TRUE(next.seriesPerCell);
    for (const Frame* grid : {&next.seriesGrid, &next.imageGrid}) {
        EXPECT_EQ(grid->Rows(), 2);
        EXPECT_EQ(grid->Columns(), 3);
        EXPECT_FALSE(grid->HasSubFrames());
    }
    EXPECT_EQ(next.At(0)->imageLayout, 2002);

    // No protocol of the modality: one image per cell, the grid automatic.
    Study mr;
    mr.panes = {Rect{0, 0, 1280, 1024}};
    for (int s = 0; s < 4; ++s) Fill(mr.AddNew()->element, 3, "MR", ("1.2.7." + std::to_string(s)).c_str());
    mr.NumberSeries();
    mr.At(0)->SetImageLayout(2002);
    Series fifth;
    Fill(fifth, 3, "MR", "1.2.7.9");
    EXPECT_EQ(mr.AddSeries(fifth), 3);
    ASSERT_EQ(mr.Count(), 5u);
    for (Array<Series>::Node* n = mr.First(); n; n = n->next) EXPECT_EQ(n->element.imageLayout, 1001);
    EXPECT_EQ(mr.seriesGrid.Columns(), 3);
    EXPECT_EQ(mr.seriesGrid.Rows(), 2);
}

TEST_F(StudyProtocols, NothingIsStoredOrAppliedWithoutAnImage) {
    Study empty;
    EXPECT_FALSE(empty.SaveHangingProtocol());
    empty.seriesGrid.SetGrid(2, 2);
    empty.ApplyHangingProtocol();
    EXPECT_EQ(empty.seriesGrid.Rows(), 2);
    EXPECT_EQ(host.list.Count(), 0u);
    EXPECT_EQ(host.saves, 0);
}

class ProgressHost : public IImageHost {
public:
    std::string TempFolder() override { return std::filesystem::temp_directory_path().string(); }
    void ShowStatusProgress(int percent, const char* text) override {
        const std::string t = text ? text : "";
        if (t == "Transforming..." || t == "Ready") steps.emplace_back(percent, t);
    }
    void BeginBusyCursor() override {}
    void EndBusyCursor() override {}
    // The percentages of the loop over the images.
    std::vector<int> Loop() const {
        std::vector<int> loop;
        for (const auto& step : steps)
            if (step.second == "Transforming...") loop.push_back(step.first);
        return loop;
    }
    std::vector<std::pair<int, std::string>> steps;
};

TEST_F(StudyProtocols, ImageLoopsChangeTheSelectionAndReportEachImage) {
    ProgressHost progress;
    SetImageHost(&progress);
    Study study;
    for (int s = 0; s < 3; ++s) Fill(study.AddNew()->element, 3, "CR", ("1.2.5." + std::to_string(s)).c_str());
    study.SetCurrentSeries(0);
    const auto value = [&](int s, int i) { return study.At(s)->At(i)->Pixels()[2 * 5]; };

    // Nothing selected: the current series, every image.
    EXPECT_EQ(study.InvertImages(), study.At(0));
    for (int i = 0; i < 3; ++i) EXPECT_NE(value(0, i), 5) << i;
    EXPECT_EQ(value(1, 0), 5);
    EXPECT_EQ(progress.Loop(), (std::vector<int>{33, 66, 100}));
    EXPECT_EQ(progress.steps.back(), std::make_pair(0, std::string("Ready")));

    // Image 1 of series 2 selected: only that image, the others untouched.
    progress.steps.clear();
    study.At(2)->SelectImages(1, 1, true);
    EXPECT_EQ(study.TransformImages(0, 2.0), nullptr);
    EXPECT_NE(value(2, 1), 5);
    EXPECT_EQ(value(2, 0), 5);
    EXPECT_EQ(value(1, 1), 5);
    EXPECT_EQ(progress.Loop(), std::vector<int>{66});
    EXPECT_EQ(progress.steps.back(), std::make_pair(0, std::string("Ready")));

    // Streak removal always succeeds; a filter letter that is not there
    // fails the series' result.
    study.SelectAllImages(false);
    EXPECT_TRUE(study.At(1)->FilterImages('t'));
    EXPECT_FALSE(study.At(1)->FilterImages('a'));
    SetImageHost(nullptr);
}

}  // namespace
}  // namespace ws
