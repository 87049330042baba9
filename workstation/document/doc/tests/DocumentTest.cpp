// The study document over real files (made by DCMTK's dump2dcm) and a real
// SQLite study database: opening, arrivals, the close and delete commands,
// paging, Save and Save As.
#include "ws/doc/DCMDoc.h"

#include "dicom_files/DicomFixtures.h"
#include "dicom_peers/PeerProcess.h"
#include "platform/Prompt.h"
#include "testing/TempFolder.h"
#include "testing/TestDatabase.h"
#include "ws/dicomdata/RTC.h"
#include "ws/odbcdb/ODBCDatabase.h"
#include "ws/series/SeriesHost.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>

using namespace ws;
using testing_support::TempFolder;

namespace {

// Holds what the whole test run shares: one Qt application, which may exist only once per process,
// and the DICOM dictionary.
class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        // Must come before the application is created, since Qt picks its platform then. A
        // platform chosen by the caller is kept; otherwise the tests run without a display.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QGuiApplication>(argc_, argv_);
        SetDictionary(&rtc_);
    }
    void TearDown() override {
        // Withdraws the global pointer while rtc_ still exists.
        SetDictionary(nullptr);
        app_.reset();
    }

private:
    // Qt keeps references to argc and argv for the life of the application, so they are members
    // and not locals of SetUp. The name is an array because argv needs writable characters.
    int argc_ = 1;
    char name_[16] = "ws_doc_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QGuiApplication> app_;
    RTC rtc_{true, WS_DICTIONARY};
};
// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// object, so it is not deleted here.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new Environment);

std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Draws nothing and counts the calls, so a test can tell whether the document asked for a redraw
// or a new title.
class TestView : public IDocumentView {
public:
    void Refresh(bool) override { ++refreshes; }
    void RefreshImage(Image&) override { ++imageRefreshes; }
    void InvalidateRect(const Rect&, bool) override { ++invalidated; }
    void InvalidateAll(bool) override { ++invalidated; }
    void UpdateWindow() override {}
    PointI ScrollPosition() override { return {}; }
    bool IsAttached() override { return true; }
    void UpdateTitle() override { ++titles; }
    void SetTool(int) override {}
    bool ToolHasOverlay() override { return false; }
    void FinishToolOverlay() override {}
    bool FrameSelected() override { return false; }
    int refreshes = 0, imageRefreshes = 0, invalidated = 0, titles = 0;
};

// Plays both hosts at once, so one object records what the document reports and also supplies the
// database.
class TestHost : public IDocumentHost, public ISeriesHost {
public:
    void UpdateControls(int number, int count, int field, const DICOMRecord*, const std::string&) override {
        // The order changes here: the call brings number, count, field, while Field stores field,
        // number, count.
        fields.push_back({field, number, count});
    }
    void DocumentCountChanged(bool opened) override { counted += opened ? 1 : -1; }
    void SetStatusText(const std::string& text) override { status = text; }
    CDCMDoc* ActiveDocument() override { return active; }
    void UpdateMainWindowTitle() override {}
    void BringToForeground() override {}
    // Only notes the pointer. The document lives on, so a test can still examine it after the
    // close request.
    void CloseDocument(CDCMDoc& document) override { closed.push_back(&document); }
    bool OpeningRecentFile() override { return recent; }
    // ISeriesHost
    DICOMDatabase* Database() override { return database; }

    struct Field {
        int field, number, count;
    };
    std::vector<Field> fields;
    std::vector<CDCMDoc*> closed;
    int counted = 0;
    std::string status;
    CDCMDoc* active = nullptr;
    bool recent = false;
    DICOMDatabase* database = nullptr;
};

// Gives each test its own folder, database, prompt and hosts. The hosts and the prompt are reached
// through global pointers, so the constructor installs them and the destructor takes them back.
class DocumentTest : public ::testing::Test {
protected:
    DocumentTest() {
        testing_db::UsePrivateOdbcInst();
        platform::SetCurrentPrompt(&prompt_);
        SetDocumentHost(&host_);
        SetSeriesHost(&host_);
        // The private ODBC settings above have to be in place before the database is opened.
        EXPECT_TRUE(database_.Open((dir_ / "db").c_str(), nullptr, nullptr));
        host_.database = &database_;
        std::filesystem::create_directories(dir_ / "in");
    }
    ~DocumentTest() override {
        // The global pointers are cleared in the destructor body, while the members they point to
        // still exist.
        SetSeriesHost(nullptr);
        SetDocumentHost(nullptr);
        platform::SetCurrentPrompt(nullptr);
        // The message flag and the shown image are shared by all documents and would otherwise
        // carry over into the next test.
        CDCMDoc::SetLoadMessages(true);
        CDCMDoc::ForgetShownImage();
    }

    // With the default study, each number becomes another image of the same series: number 3 gives
    // CT3.dcm in series 1.2.826.0.1.3680043.9.7.2. Writing the same number again replaces the
    // file.
    std::string Write(int number, const std::string& study = "1.2.826.0.1.3680043.9.7") {
        const std::string series = study + ".2";
        const std::string path = (dir_ / "in" / ("CT" + std::to_string(number) + ".dcm")).string();
        std::string error;
        EXPECT_TRUE(fixtures::WriteFromDump(path, fixtures::CtSliceDump(study, series, number), &error)) << error;
        return path;
    }
    // A document over the first file, with the others arriving as records.
    std::unique_ptr<CDCMDoc> Open(int images) {
        auto doc = std::make_unique<CDCMDoc>();
        // The view has to come first, because AddRecords and AddSeries return at once without one.
        doc->SetFirstView(&view_);
        host_.active = doc.get();
        const std::string first = Write(1);
        EXPECT_TRUE(doc->OpenFile(first.c_str()));
        // Further files go straight into this document, without OpenFile's messages or its offer
        // to other documents.
        for (int i = 2; i <= images; ++i) EXPECT_TRUE(doc->LoadFile(Write(i).c_str()));
        doc->SetCurrentSeries(0);
        // Stores the rows that the SQL checks count and that the recent-file test finds again.
        doc->UpdateDatabase(0, &database_);
        return doc;
    }
    // Asks the sqlite3 tool rather than database_, so the answer is what the file holds. Trailing
    // line ends are cut, so a single count compares as "2".
    std::string Sql(const std::string& query) {
        const auto result = dicom_peers::RunTool({"sqlite3", (dir_ / "db" / ODBCDatabase::kDatabaseFileName).string(), query});
        std::string out = result.output;
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
    }
    std::string Dump(const std::string& path) { return fixtures::Dump(path); }

    // Declared first and so destroyed last: the folder outlives the database that lies in it.
    TempFolder dir_{"wsdoc"};
    platform::AnsweringPrompt prompt_;
    TestHost host_;
    TestView view_;
    ODBCDatabase database_;
};

}  // namespace

TEST_F(DocumentTest, ASecondFileOfAnOpenStudyJoinsItAndNoNewDocumentOpens) {
    auto doc = Open(1);
    ASSERT_EQ(doc->CountImages(-1), 1);
    CDCMDoc second;
    second.SetFirstView(&view_);
    // False is no error here. The file loads, but the first document takes its record, so the
    // second stays unopened and no message appears.
    EXPECT_FALSE(second.OpenFile(Write(2).c_str()));
    EXPECT_FALSE(second.opened);
    EXPECT_EQ(doc->CountImages(-1), 2);
    EXPECT_TRUE(prompt_.Asked().empty());
}

TEST_F(DocumentTest, ANonDicomFileIsReportedOnceByFileOpenAndNeverInBulk) {
    const std::string junk = (dir_ / "in" / "notes.txt").string();
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // OpenFile reads it.
    std::ofstream(junk) << "not an image";
    CDCMDoc doc;
    doc.SetFirstView(&view_);
    EXPECT_FALSE(doc.OpenFile(junk.c_str()));
    ASSERT_EQ(prompt_.Asked().size(), 1u);
    EXPECT_EQ(prompt_.Asked()[0].text, junk + "\n- the file is not in DICOM format.");
    EXPECT_EQ(prompt_.Asked()[0].icon, platform::PromptIcon::Information);
    CDCMDoc::SetLoadMessages(false);
    CDCMDoc bulk;
    EXPECT_FALSE(bulk.OpenFile(junk.c_str()));
    // Still the one message from before: the bulk failure came back through the result alone.
    EXPECT_EQ(prompt_.Asked().size(), 1u);
    // File New alone opens nothing.
    CDCMDoc empty;
    EXPECT_FALSE(empty.OnNewDocument(nullptr));
}

TEST_F(DocumentTest, ARecentEntryOpensTheWholeStoredStudy) {
    {
        // The block ends the first document, so it is no longer there to take the file; its three
        // rows stay in the database.
        auto stored = Open(3);
        ASSERT_EQ(stored->CountImages(-1), 3);
    }
    host_.recent = true;
    CDCMDoc doc;
    doc.SetFirstView(&view_);
    // Open made the host point at the document that has just been destroyed, so the active one is
    // set anew before opening.
    host_.active = &doc;
    // Only CT1 is named. The other two images come from the database search by study UID.
    ASSERT_TRUE(doc.OpenFile((dir_ / "in" / "CT1.dcm").c_str()));
    EXPECT_EQ(doc.CountImages(-1), 3);
}

TEST_F(DocumentTest, WithHoldIncomingArrivalsWaitAndRaiseTheTitlesCount) {
    auto doc = Open(1);
    doc->OnCommand(0);  // any command holds incoming images back
    EXPECT_TRUE(doc->holdIncoming);
    Array<DICOMRecord> records;
    for (int i = 2; i <= 3; ++i) {
        DICOMRecord& record = records.AddNew()->element;
        ASSERT_TRUE(record.LoadFromFile(Write(i).c_str()));
    }
    const int titles = view_.titles;
    doc->AddRecords(records);
    // Held-back records leave the caller's list as well, so they are not offered to another
    // document.
    EXPECT_EQ(records.Count(), 0u);
    EXPECT_EQ(doc->NewRecordCount(), 2);
    EXPECT_EQ(doc->CountImages(-1), 1);
    EXPECT_GT(view_.titles, titles);
}

// Arrivals the active study takes show at once in the page row's count.
TEST_F(DocumentTest, ArrivalsTakenByTheActiveStudyRaiseThePageRowsCount) {
    auto doc = Open(1);
    Array<DICOMRecord> records;
    for (int i = 2; i <= 3; ++i) {
        DICOMRecord& record = records.AddNew()->element;
        ASSERT_TRUE(record.LoadFromFile(Write(i).c_str()));
    }
    doc->AddRecords(records);
    ASSERT_EQ(doc->CountImages(-1), 3);
    // Stops the test here if nothing was recorded, since back() on an empty vector is undefined.
    ASSERT_FALSE(host_.fields.empty());
    EXPECT_EQ(host_.fields.back().field, 0);
    EXPECT_EQ(host_.fields.back().count, 3);
}

TEST_F(DocumentTest, PagingStepsImagesAndATargetOutsideTheStudyChangesNothing) {
    auto doc = Open(3);
    Series* series = doc->CurrentSeries();
    ASSERT_EQ(series->Count(), 3u);
    ASSERT_EQ(series->currentImage, 0);
    EXPECT_NE(doc->StepImages(1, false), 0);
    EXPECT_EQ(series->currentImage, 1);
    // The status counts from one while currentImage counts from zero, so index 1 reads as 2/3.
    EXPECT_EQ(host_.status, "Image 2/3 in the series");
    EXPECT_EQ(host_.fields.back().field, 0);
    EXPECT_EQ(host_.fields.back().number, 2);
    int count = 0;
    EXPECT_TRUE(doc->GoTo(0, 2, &count));
    EXPECT_EQ(series->currentImage, 2);
    EXPECT_EQ(count, 3);
    // One below the range, the first index past the end of three images, and one far beyond. The
    // result stays true because series 0 exists.
    for (int outside : {-1, 3, 99}) {
        EXPECT_TRUE(doc->GoTo(0, outside, &count));
        EXPECT_EQ(series->currentImage, 2) << outside;
    }
    // The study has one series, so series index 1 does not exist and the call itself fails.
    EXPECT_FALSE(doc->GoTo(1, 0, &count));
}

TEST_F(DocumentTest, CloseAndDeleteCommandsAskAndDeletingTheOnlySeriesClosesTheDocument) {
    auto doc = Open(2);
    ASSERT_EQ(Sql("SELECT COUNT(*) FROM Img"), "2");
    // Nothing is selected, which disables the two commands that work on selected images; the
    // others stay enabled.
    EXPECT_FALSE(doc->OnUpdateCommand(doccmd::kCloseSelected));
    EXPECT_FALSE(doc->OnUpdateCommand(doccmd::kDeleteSelected));
    EXPECT_TRUE(doc->OnUpdateCommand(doccmd::kDeleteImage));
    // No: nothing changes.
    prompt_.Queue(platform::PromptAnswer::No);
    doc->OnCommand(doccmd::kDeleteImage);
    EXPECT_EQ(doc->CountImages(-1), 2);
    // Close (even code): the image leaves the study, its row stays.
    prompt_.Queue(platform::PromptAnswer::Yes);
    doc->OnCommand(doccmd::kCloseImage);
    EXPECT_EQ(prompt_.Asked().back().text, "Do you want to close current image ?");
    EXPECT_EQ(doc->CountImages(-1), 1);
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM Img"), "2");
    // Delete the series (odd code): its rows go, and the empty document closes.
    prompt_.Queue(platform::PromptAnswer::Yes);
    doc->OnCommand(doccmd::kDeleteSeries);
    EXPECT_EQ(prompt_.Asked().back().text, "Do you want to permanently delete current series ?");
    EXPECT_EQ(prompt_.Asked().back().icon, platform::PromptIcon::Question);
    EXPECT_EQ(doc->CountImages(-1), 0);
    // Of the two rows one is left. The image closed earlier was no longer in the series, so
    // deleting the series did not touch its row.
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM Img"), "1");
    // Exactly one request: after the earlier close an image was still left, so the host was not
    // asked then.
    ASSERT_EQ(host_.closed.size(), 1u);
    EXPECT_EQ(host_.closed[0], doc.get());
}

TEST_F(DocumentTest, SaveRewritesUnchangedImagesInPlaceAndLeavesAFlippedImagesFileUntouched) {
    auto doc = Open(2);
    Series* series = doc->CurrentSeries();
    const std::string first = (dir_ / "in" / "CT1.dcm").string(), second = (dir_ / "in" / "CT2.dcm").string();
    const std::string secondBefore = Slurp(second);
    // The second image is flipped: its pixels differ from its file's.
    series->At(1)->Transform(1);
    ASSERT_TRUE(series->At(1)->pixelsChanged);
    prompt_.Queue(platform::PromptAnswer::Ok);
    // The save succeeds although one image is held back; that image is reported in a second,
    // separate message.
    EXPECT_TRUE(doc->OnFileSave());
    EXPECT_EQ(prompt_.Asked()[0].text, "Overwrite original files?");
    EXPECT_EQ(prompt_.Asked()[0].buttons, platform::PromptButtons::OkCancel);
    ASSERT_EQ(prompt_.Asked().size(), 2u);
    EXPECT_NE(prompt_.Asked()[1].text.find("1 image(s) with changed pixels"), std::string::npos);
    EXPECT_NE(prompt_.Asked()[1].text.find("Save As"), std::string::npos);
    EXPECT_EQ(Slurp(second), secondBefore);
    const std::string dump = Dump(first);
    // The rewritten file still has 4 rows and 4 columns, and below it keeps the instance UID it
    // was made with.
    EXPECT_NE(dump.find("(0028,0010) US 4"), std::string::npos) << dump;
    EXPECT_NE(dump.find("(0028,0011) US 4"), std::string::npos);
    EXPECT_NE(dump.find("[1.2.826.0.1.3680043.9.7.2.1]"), std::string::npos);
    // Cancel writes nothing.
    prompt_.Queue(platform::PromptAnswer::Cancel);
    EXPECT_FALSE(doc->OnFileSave());
}

TEST_F(DocumentTest, AFailedWriteLeavesTheOriginalByteIdenticalAndIsReported) {
    auto doc = Open(1);
    const std::string first = (dir_ / "in" / "CT1.dcm").string();
    const std::string before = Slurp(first);
    // Refuses each file at the commit step, which stands for a write that fails late. The check is
    // global, so it is removed again straight after the save.
    SetExportCommitCheck([](const std::string&) { return false; });
    prompt_.Queue(platform::PromptAnswer::Ok);
    EXPECT_FALSE(doc->OnFileSave());
    SetExportCommitCheck(nullptr);
    EXPECT_EQ(Slurp(first), before);
    ASSERT_EQ(prompt_.Asked().size(), 2u);
    // No image was altered, so the only message after the question is the failure, with the file
    // on its own line.
    EXPECT_EQ(prompt_.Asked()[1].text, std::string("Cannot save current study\n") + first);
    // No temporary is left beside it.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "in")) files += entry.is_regular_file();
    EXPECT_EQ(files, 1);
}

TEST_F(DocumentTest, SaveAsDicomWritesNumberedValidFilesAndOnlyANewInstanceGetsARow) {
    auto doc = Open(3);
    doc->CurrentSeries()->At(2)->Transform(1);
    const std::filesystem::path out = dir_ / "out";
    std::filesystem::create_directories(out);
    // Appending an empty name leaves a trailing separator, so the path is a folder with no base
    // name and the files are called just 1, 2 and 3. The 85.0 has no effect for this format.
    ASSERT_TRUE(doc->SaveAs(saveas::kDicom, (out / "").string(), 2, false, 85.0));
    for (const char* name : {"1", "2", "3"}) {
        ASSERT_TRUE(std::filesystem::exists(out / name)) << name;
        // An outside validator checks each file, so the test does not rely on the workstation's
        // own reader.
        const auto check = dicom_peers::RunTool({"dciodvfy", (out / name).string()});
        EXPECT_EQ(check.output.find("Error"), std::string::npos) << name << ": " << check.output;
    }
    // The unchanged copies keep their identity; the flipped one is new.
    EXPECT_NE(Dump((out / "1").string()).find("[1.2.826.0.1.3680043.9.7.2.1]"), std::string::npos);
    EXPECT_EQ(Dump((out / "3").string()).find("[1.2.826.0.1.3680043.9.7.2.3]"), std::string::npos);
    // The rows still name the originals; the new instance has its own.
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM Img"), "4");
    const std::string names = Sql("SELECT Filename FROM Img ORDER BY Filename");
    EXPECT_NE(names.find((dir_ / "in" / "CT1.dcm").string()), std::string::npos) << names;
    EXPECT_NE(names.find((out / "3").string()), std::string::npos) << names;
    // The names are sorted, so a row for out/1 would stand before out/3 and be followed by a line
    // end; the search would find it.
    EXPECT_EQ(names.find((out / "1").string() + "\n"), std::string::npos) << names;
}

// The number is padded to the digits of the count: 7 of 12 gives 07, and 42 of 120 gives 042. A
// count of 1200 is not padded, and with a count of 0 or 1 no number is added.
TEST(NumberedFileName, WidthFollowsTheCountAndAnExtensionIsNotDoubled) {
    struct Case {
        const char* extension;
        int number;
        const char* base;
        int count;
        const char* want;
    } cases[] = {
        {".bmp", 3, "out/", 3, "out/3.bmp"},   {".bmp", 7, "case_", 12, "case_07.bmp"},
        {"", 42, "p", 120, "p042"},            {".jpg", 5, "q", 1200, "q5.jpg"},
        {".jpg", 1, "case.jpg", 1, "case.jpg"}, {".avi", 0, "cine", 0, "cine.avi"},
    };
    for (const Case& c : cases) EXPECT_EQ(BuildNumberedFileName(c.extension, c.number, c.base, c.count), c.want);
}

