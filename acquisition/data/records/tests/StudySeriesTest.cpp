/*
 * Checks how patients, studies, series and images work together as a tree of owners. Small helpers
 * build images and series with just the fields a case needs. The cases follow values passed from a
 * series to its study, the removal of images up to the last one, and archive marks per image. The
 * final case deletes real files in a temporary folder and compares the byte count, with a subclass
 * counting the attribute loads.
 */
#include "acq/records/CImageRecord.h"
#include "acq/records/CPatient.h"
#include "acq/records/CSeries.h"
#include "acq/records/CStudy.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace records;

namespace {

std::unique_ptr<CImageRecord> Image(const std::string& uid) {
    auto image = std::make_unique<CImageRecord>();
    image->SetSOPInstanceUID(uid);
    return image;
}

// An empty protocol is not set at all, so SetProtocolName does not run for it.
std::unique_ptr<CSeries> Series(const std::string& uid, const std::string& modality = "",
                                const std::string& protocol = "") {
    auto series = std::make_unique<CSeries>();
    series->SetSeriesInstanceUID(uid);
    series->SetModality(modality);
    if (!protocol.empty())
        series->SetProtocolName(protocol);
    return series;
}

TEST(StudySeriesTest, StudyTimesShowAsHoursMinutesSeconds) {
    CStudy study;
    study.SetStudyTime("093005.123");
    EXPECT_EQ(study.GetStudyTime(), "093005.123");
    EXPECT_EQ(study.GetDisplayStudyTime(), "09:30:05");
    // Fewer than six characters cannot give hours, minutes and seconds, so the text is shown
    // unchanged.
    study.SetStudyTime("0930");
    EXPECT_EQ(study.GetDisplayStudyTime(), "0930");
    study.SetStudyDate("2004");
    EXPECT_EQ(study.GetStudyDate(), "2004");
    EXPECT_EQ(study.GetDisplayStudyDate(), "2004");
}

TEST(StudySeriesTest, ProtocolNamesGiveBodyPartAndViewPosition) {
    // The view is the last piece between underscores and the body part the second, which needs at
    // least three pieces: "A_B" has a view but no body part.
    struct { const char* protocol; const char* bodyPart; const char* view; } cases[] = {
        {"A_B_C", "B", "C"}, {"A_B", "", "B"}, {"ABC", "", "ABC"}, {"DOG_THORAX_LAT_R", "THORAX", "R"}};
    for (const auto& c : cases) {
        CSeries series;
        series.SetProtocolName(c.protocol);
        EXPECT_EQ(series.GetProtocolName(), c.protocol);
        EXPECT_EQ(series.GetBodyPartExamined(), c.bodyPart) << c.protocol;
        EXPECT_EQ(series.GetViewPosition(), c.view) << c.protocol;
    }
}

TEST(StudySeriesTest, FirstSeriesGivesTheStudyItsModalityAndNumbersCountUp) {
    CPatient patient;
    CStudy* study = patient.AddStudy(std::make_unique<CStudy>());
    ASSERT_EQ(study->GetPatient(), &patient);
    CSeries* first = study->AddSeries(Series("1.1", "", "X_CHEST_PA"));
    CSeries* second = study->AddSeries(Series("1.2", "CR", "X_SKULL_AP"));
    EXPECT_EQ(study->GetModality(), ""); // the first series had none
    // The body part comes from the first series' protocol, "X_CHEST_PA"; "SKULL" from the second
    // must not replace it.
    EXPECT_EQ(study->GetBodyPartExamined(), "CHEST");
    // Both numbers come from the same study's counter, so the order of these calls decides them,
    // not the order of adding.
    first->AssignSeriesNumber(*study);
    second->AssignSeriesNumber(*study);
    EXPECT_EQ(first->GetSeriesNumber(), 1);
    EXPECT_EQ(second->GetSeriesNumber(), 2);
    EXPECT_EQ(study->FindSeries(second), second);
    EXPECT_EQ(patient.FindStudyByUID(""), study);
    EXPECT_EQ(study->AddSeries(nullptr), nullptr);
}

TEST(StudySeriesTest, RemovingTheLastImageDeletesTheSeriesButNotTheStudy) {
    CPatient patient;
    CStudy* study = patient.AddStudy(std::make_unique<CStudy>());
    CSeries* series = study->AddSeries(Series("1.1"));
    CImageRecord* a = series->AddImage(Image("1.1.1"));
    CImageRecord* b = series->AddImage(Image("1.1.2"));
    // The image finds its patient through its series and study, so all three links must be set.
    EXPECT_EQ(a->GetPatient(), &patient);
    EXPECT_EQ(series->FindImage(b), b);

    // The returned pointer now owns the image, which keeps `a` valid for the checks below.
    std::unique_ptr<CImageRecord> takenA = series->RemoveImage(a);
    EXPECT_EQ(takenA.get(), a);
    EXPECT_EQ(takenA->GetSeries(), nullptr);
    EXPECT_EQ(study->GetSeriesCount(), 1);
    std::unique_ptr<CImageRecord> takenB = series->RemoveImage(b); // `series` is gone now
    EXPECT_EQ(takenB.get(), b);
    // `study` may still be used here, because the patient owns it and losing its last series does
    // not remove it.
    EXPECT_EQ(study->GetSeriesCount(), 0);
    EXPECT_EQ(patient.GetStudyCount(), 1);
}

TEST(StudySeriesTest, ArchivingMarksOneImageAndRecordsExactNodeNames) {
    // With no image to fail the check, an empty study counts as archived.
    CStudy empty;
    EXPECT_TRUE(empty.IsArchived());

    CStudy study;
    CSeries* series = study.AddSeries(Series("1.1"));
    CImageRecord* image = series->AddImage(Image("1.1.1"));
    series->AddImage(Image("1.1.2"));
    EXPECT_FALSE(study.IsArchived());
    study.SetImageArchived("9.9", "PACS"); // no such image
    study.SetImageArchived("1.1.1", "PACS2");
    study.SetImageArchived("1.1.1", "PACS"); // a beginning of PACS2 is another node
    // Naming the same node again must not take a second place, so place 2 is still empty below.
    study.SetImageArchived("1.1.1", "PACS");
    EXPECT_EQ(image->GetArchived(), 1);
    EXPECT_EQ(image->GetArchiveDestination(0), "PACS2");
    EXPECT_EQ(image->GetArchiveDestination(1), "PACS");
    EXPECT_EQ(image->GetArchiveDestination(2), "");
    image->AddArchiveDestination("C");
    image->AddArchiveDestination("D");
    image->AddArchiveDestination("E"); // a fifth node is not recorded
    EXPECT_EQ(image->GetArchiveDestination(3), "D");
    EXPECT_EQ(image->GetArchiveDestination(4), "");
    // The second image is still unmarked, and a single one is enough to keep the study unarchived.
    EXPECT_FALSE(study.IsArchived());
    study.SetImageArchived("1.1.2", "PACS");
    EXPECT_TRUE(study.IsArchived());
}

// Counts the attribute loads the series asks for before deleting.
class CountingImage : public CImageRecord {
public:
    using CImageRecord::CImageRecord;
    // Replaces the real load, so the test files need not hold valid DICOM data.
    void LoadDicomAttributes() override { ++loads; }
    int loads = 0;
};

TEST(StudySeriesTest, DeletingFilesRemovesTheImageAndItsCompanionsAndCountsTheirBytes) {
    testing_support::TempFolder folder("records");
    auto write = [&](const std::string& name, size_t bytes) {
        // The stream is a temporary that closes at the end of the statement, so the bytes are
        // written before anything is deleted.
        std::ofstream(folder / name) << std::string(bytes, 'x');
    };
    write("1.2.3.dcm", 100);
    write("1.2.3.dat", 20);
    write("1.2.3.pre", 3);
    write("1.2.4.dcm", 50); // no companions

    CStudy study;
    CSeries* series = study.AddSeries(Series("1.1"));
    // The cast is valid because the object was created as a CountingImage; the series owns it, and
    // `first` only looks at it.
    auto* first = static_cast<CountingImage*>(
        series->AddImage(std::make_unique<CountingImage>("1.2.3.dcm", folder / "1.2.3.dcm")));
    series->AddImage(std::make_unique<CountingImage>("1.2.4.dcm", folder / "1.2.4.dcm"));
    series->AddImage(std::make_unique<CountingImage>()); // no file at all
    // 100 + 20 + 3 for the first image and its companions, 50 for the second and 0 for the one
    // without a file.
    EXPECT_EQ(study.DeleteFiles(), 173u);
    EXPECT_EQ(first->loads, 1);
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
    EXPECT_EQ(study.GetImageCount(), 3); // the records stay
    // The files are gone, so a second run over the same three records adds up to nothing.
    EXPECT_EQ(study.DeleteFiles(), 0u);
}

} // namespace
