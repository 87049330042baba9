// Delete Image on the main view (the rows, the cells, the series numbers and
// the reader's Scans row), and what the operator is told when an image of a
// study cannot be shown.

#include "ViewFixture.h"

#include "acq/app/CStudyFlow.h"
#include "acq/app/Commands.h"

#include "acq/appcore/GetResString.h"
#include "acq/records/CImageRecord.h"
#include "acq/records/CPatient.h"
#include "acq/records/CSeries.h"
#include "acq/records/CStudy.h"
#include "acq/strings/StringIds.h"

#include <QAction>
#include <QListWidget>

#include <ctime>
#include <fstream>

namespace app {
namespace {

using imageobject::CAImage;
namespace ids = strings::id;

class DeleteImagesTest : public test::ViewFixture {
protected:
    // One plate scanned into the open study: its own series.
    void ScanPlate(const std::string& plate) {
        constexpr std::uint16_t kRows = 32, kColumns = 24;
        fake.pixels.assign(std::size_t{kRows} * kColumns * 2, 7);
        const std::string n = std::to_string(++plates);
        fake.attributes =
            test::ScanAttributes(plate, 300, kRows, kColumns, "1.2.826.0.1.77.8" + n, "1.2.826.0.1.77.9" + n);
        ASSERT_EQ(view->ScanFinished(0), 1);
    }
    std::size_t Rows(const std::string& sql) {
        return app.OpenDatabase()->GetActiveConnection()->Execute(sql, {}).rows.size();
    }
    std::vector<std::string> Column(const std::string& sql) {
        std::vector<std::string> values;
        for (const auto& row : app.OpenDatabase()->GetActiveConnection()->Execute(sql, {}).rows)
            values.push_back(std::to_string(row[0].Integer()));
        return values;
    }
    void AddScan(const std::string& cassette, const std::string& user, int hoursAgo) {
        const std::time_t then = std::time(nullptr) - hoursAgo * 3600;
        std::tm t{};
        localtime_r(&then, &t);
        Exec("INSERT INTO Scans (Date_Time_Scanned, Scanner_ID, Cassette_ID, Operator_ID, Resolution, "
             "Body_Part_View_Position, Exposure_Index, Reject) VALUES (?, '1', ?, ?, 12, ?, 1500, 0)",
             {ado::CADOValue::Date(ado::CADODateTime::Make(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                                                           t.tm_min, t.tm_sec)),
              ado::CADOValue::Text(cassette), ado::CADOValue::Text(user), ado::CADOValue::Text("Dog_Thorax_LAT")});
    }
    void Delete(std::initializer_list<platform::PromptAnswer> answers) {
        for (const auto answer : answers) prompt.Queue(answer);
        frame->UpdateCommandUI();
        ASSERT_TRUE(frame->Action(cmd::kDeleteImage)->isEnabled());
        frame->Action(cmd::kDeleteImage)->trigger();
    }
    int plates = 0;
};

// Series 2 of 3 deleted: No to either question deletes nothing; then its
// rows and cell go, series 3 becomes 2 (in memory and in its row), and the
// newest Scans row of its plate, operator and exam of the last three days is
// marked rejected.
TEST_P(DeleteImagesTest, DeletingTheMiddleSeriesRenumbersTheNextAndRejectsItsScan) {
    view->SetLayout(2, 2);
    ASSERT_EQ(ScanFor("P-70", "Luna", "Weber"), CTessaroView::kScanStarted);
    for (const char* plate : {"251", "252", "253"}) ScanPlate(plate);
    AddScan("252", "anna", 24 * 4);  // older than three days
    AddScan("252", "anna", 5);
    AddScan("252", "anna", 1);  // the newest: rejected
    AddScan("252", "bert", 0);  // another operator
    AddScan("251", "anna", 0);  // another plate
    for (int k = 0; k < 4; ++k) view->Cell(k)->Deselect();
    ASSERT_TRUE(view->Cell(1)->Select());
    const std::string deleted = view->Cell(1)->GetImage()->GetSOPInstanceUID();
    for (const auto& answers : {std::vector{platform::PromptAnswer::No},
                                std::vector{platform::PromptAnswer::Yes, platform::PromptAnswer::No}}) {
        for (const auto answer : answers) prompt.Queue(answer);
        frame->UpdateCommandUI();
        frame->Action(cmd::kDeleteImage)->trigger();
        EXPECT_EQ(Rows("SELECT * FROM Image"), 3u);
        EXPECT_EQ(frame->GetThumbnailList()->count(), 3);
    }
    EXPECT_EQ(prompt.Asked().back().text, appcore::GetResString(ids::kDeleteImagesConfirm));
    Delete({platform::PromptAnswer::Yes, platform::PromptAnswer::Yes});
    EXPECT_EQ(Rows("SELECT * FROM Image"), 2u);
    EXPECT_EQ(Rows("SELECT * FROM Image WHERE SOP_Instance_UID = '" + deleted + "'"), 0u);
    EXPECT_EQ(frame->GetThumbnailList()->count(), 2);
    ASSERT_NE(view->Cell(1)->GetImage(), nullptr);
    EXPECT_EQ(view->Cell(1)->GetImage()->GetPlateID(), "253");
    EXPECT_EQ(view->Cell(2)->GetImage(), nullptr);
    const auto& series = view->CurrentStudy()->SeriesList();
    ASSERT_EQ(series.size(), 2u);
    EXPECT_EQ(series[0]->GetSeriesNumber(), 1);
    EXPECT_EQ(series[1]->GetSeriesNumber(), 2);
    EXPECT_EQ(Column("SELECT Series_Number FROM Series ORDER BY Series_Number"), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(Column("SELECT Reject FROM Scans ORDER BY Scan_Key"),
              (std::vector<std::string>{"0", "0", "1", "0", "0"}));
    // The next plate takes the number after the last one left.
    ScanPlate("254");
    EXPECT_EQ(view->CurrentStudy()->SeriesList().back()->GetSeriesNumber(), 3);
}

// The patient viewed with one of its two stored studies: deleting that
// study's last image takes the study's rows and the patient from the list,
// but the patient's row stays while the database holds its other study.
TEST_P(DeleteImagesTest, TheLastImageTakesOnlyItsStudyAndThePatientOnlyWhenNoStudyIsLeft) {
    ASSERT_EQ(ScanFor("P-71", "Nala", "Weber"), CTessaroView::kScanStarted);
    ScanPlate("261");
    view->CloseStudy();
    ASSERT_EQ(ScanFor("P-71", "Nala", "Weber"), CTessaroView::kScanStarted);
    ScanPlate("262");
    view->CloseStudy();
    ASSERT_EQ(Rows("SELECT * FROM Study"), 2u);
    ASSERT_EQ(view->Patients().size(), 1u);
    records::CPatient* patient = view->Patients()[0].get();
    ASSERT_EQ(patient->GetStudyCount(), 2);
    // Loaded with the second study only, as a list's View of one study leaves it.
    records::CStudy* second = patient->Studies()[1].get();
    const std::string secondUid = second->GetStudyInstanceUID();
    auto first = patient->RemoveStudy(patient->Studies()[0].get());
    view->Studies().ViewStudies({second});
    ASSERT_TRUE(view->Cell(0)->Select());
    Delete({platform::PromptAnswer::Yes, platform::PromptAnswer::Yes});
    EXPECT_EQ(Rows("SELECT * FROM Study"), 1u);
    EXPECT_EQ(Rows("SELECT * FROM Study WHERE Study_Instance_UID = '" + secondUid + "'"), 0u);
    EXPECT_EQ(Rows("SELECT * FROM Image"), 1u);
    EXPECT_EQ(Rows("SELECT * FROM Patient"), 1u);
    EXPECT_TRUE(view->Patients().empty());
    EXPECT_EQ(frame->GetThumbnailList()->count(), 0);

    // The other study, loaded again, loses its image: now the patient's row goes too.
    first.reset();
    records::SetImageFactory([](const std::string& name) -> std::unique_ptr<records::CImageRecord> {
        return std::make_unique<CAImage>(name);
    });
    view->Studies().ReloadPatients();
    ASSERT_EQ(view->Patients().size(), 1u);
    patient = view->Patients()[0].get();
    dataaccess::CDataAccess access;
    ASSERT_TRUE(access.Open());
    ASSERT_TRUE(access.LoadStudies(patient));
    records::SetImageFactory({});
    view->Studies().ViewPatient(patient);
    ASSERT_EQ(frame->GetThumbnailList()->count(), 1);
    ASSERT_TRUE(view->Cell(0)->Select());
    Delete({platform::PromptAnswer::Yes, platform::PromptAnswer::Yes});
    EXPECT_EQ(Rows("SELECT * FROM Study"), 0u);
    EXPECT_EQ(Rows("SELECT * FROM Patient"), 0u);
    EXPECT_TRUE(view->Patients().empty());
}

// A study's image that cannot be shown says why: its file, its folder, or
// its load status, by the status's text (5136 to 5144).
TEST_P(DeleteImagesTest, AnImageThatCannotBeShownSaysWhy) {
    std::ofstream(folder / "storage" / "bad.dcm") << "not a DICOM file";
    CAImage bad("bad.dcm");
    EXPECT_EQ(view->ShowImage(&bad, true), 0);
    const int status = bad.GetStatus();
    ASSERT_NE(status, imageobject::kStatusReady);
    const int id = status >= 1 && status <= 8 ? ids::kLoadStatusNoDictionary + status - 1 : ids::kLoadStatusOther;
    EXPECT_EQ(prompt.Asked().back().text, appcore::GetResString(id));
    EXPECT_EQ(prompt.Asked().back().icon, platform::PromptIcon::Stop);
    EXPECT_NE(LogText().find(">>> LoadImage: bad.dcm Image Status: " + std::to_string(status) + " : " +
                             appcore::GetResString(id)),
              std::string::npos);

    CAImage missing("gone.dcm");
    EXPECT_EQ(view->ShowImage(&missing, true), 0);
    EXPECT_EQ(prompt.Asked().back().text, "Image File does not exist: " + (folder / "storage" / "gone.dcm").string());
    imageobject::test::UseFolders(folder / "elsewhere", folder / "spool");
    std::filesystem::remove(folder / "elsewhere");
    CAImage nowhere("gone.dcm");
    EXPECT_EQ(view->ShowImage(&nowhere, true), 0);
    EXPECT_EQ(prompt.Asked().back().text, "Unable to locate storage folder: " + (folder / "elsewhere").string() +
                                              ".\nFailed to load file: gone.dcm\n");
    EXPECT_EQ(frame->GetThumbnailList()->count(), 0);
}

// Save As JPEG: the selected image as a JPEG at its size (identify reads
// it), over an existing file without asking; no export copy stays behind.
TEST_P(DeleteImagesTest, SaveAsJpegWritesTheSelectedImageAndLeavesNoCopy) {
    const std::filesystem::path jpeg = folder / "out" / "chest.jpg";
    std::filesystem::create_directories(jpeg.parent_path());
    std::ofstream(jpeg) << "an older file";
    int asked = 0;
    view->SetSaveFileChooser([&] {
        ++asked;
        return std::optional(jpeg);
    });
    frame->UpdateCommandUI();
    EXPECT_FALSE(frame->Action(cmd::kSaveAsJpeg)->isEnabled());
    view->StudyListHost().OnSaveAsJpeg();  // no image: nothing asked, nothing written
    EXPECT_EQ(asked, 0);
    ShowImages(1);
    ASSERT_TRUE(view->Cell(0)->Select());
    frame->UpdateCommandUI();
    ASSERT_TRUE(frame->Action(cmd::kSaveAsJpeg)->isEnabled());
    frame->Action(cmd::kSaveAsJpeg)->trigger();
    EXPECT_EQ(asked, 1);
    FILE* pipe = ::popen(("identify -format '%m %w %h' '" + jpeg.string() + "' 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[256] = {};
    const std::string shown = std::fgets(line, sizeof line, pipe) ? line : "";
    ::pclose(pipe);
    const CAImage& image = *images.back();
    EXPECT_EQ(shown, "JPEG " + std::to_string(image.GetColumns()) + " " + std::to_string(image.GetRows()));
    for (const auto& entry : std::filesystem::directory_iterator(folder / "spool"))
        EXPECT_EQ(entry.path().filename().string().find("!^e"), std::string::npos) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(SQLite, DeleteImagesTest, ::testing::Values(testing_db::Engine::SQLite));

}  // namespace
}  // namespace app
