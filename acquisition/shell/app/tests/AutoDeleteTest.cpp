/*
 * Runs CAutoDelete against a real database and real files, to pin down when a pass may start,
 * which studies it takes and what ends it. The fixture writes studies through a data access
 * connection of its own, and the tests read the outcome back through the application's database
 * and the storage folder. A pass is either started in the background, pumped until it is no longer
 * running and then waited for, or run to its result in one call.
 */
#include "AppTestSupport.h"

#include "acq/app/CAutoDelete.h"

#include "acq/dataaccess/CDataAccess.h"
#include "acq/records/CImageRecord.h"
#include "acq/records/CPatient.h"
#include "acq/records/CSeries.h"
#include "acq/records/CStudy.h"

#include <QMessageBox>

#include <filesystem>

namespace app {
namespace {

namespace fs = std::filesystem;
// Counted in units of 2^30 bytes. Sizes below multiply before dividing: kGB * 6 / 10 is 644245094
// bytes, while 6 / 10 alone would be 0 in integers.
constexpr std::uint64_t kGB = std::uint64_t{1} << 30;

class AutoDeleteTest : public test::AppDatabaseTest {
protected:
    void SetUp() override {
        AppDatabaseTest::SetUp();
        storage = folder / "storage";
        fs::create_directories(storage);
        app.Config().imageStoragePath = storage.string() + "/";
        // The limits the tests reckon with: free 1 GB per pass, start below 10 GB of free space,
        // after 900 seconds without input.
        app.Config().autoDeleteSize = 1;
        app.Config().autoDeleteWaterMark = 10;
        app.Config().autoDeleteIdleThreshold = 900;
        // Image records made from a name get their path in this test's storage folder. The
        // function captures the fixture, so TearDown has to clear it before the fixture goes away.
        records::SetImageFactory([this](const std::string& name) {
            return std::make_unique<records::CImageRecord>(name, storage / name);
        });
        access = std::make_unique<dataaccess::CDataAccess>(app.DataSource().ConnectionString(app.DataFolder()));
        ASSERT_TRUE(access->Open());
    }
    void TearDown() override {
        records::SetImageFactory({});
        AppDatabaseTest::TearDown();
    }
    // One study of one image (a sparse file of `size` bytes with its ".pre"),
    // on `date`, archived or not.
    void AddStudy(const std::string& patientId, const std::string& uid, const std::string& date, std::uint64_t size,
                  bool archived) {
        // The record tree is needed only until the insert below. Calls with the same patient ID
        // add studies to one patient row, which the deletion test relies on for P1.
        records::CPatient patient;
        patient.SetPatientID(patientId);
        patient.SetPatientName("Doe^" + patientId);
        auto study = std::make_unique<records::CStudy>();
        study->SetStudyInstanceUID(uid);
        study->SetStudyDate(date);
        study->SetStudyTime("101500");
        // Ownership moves into the patient; the returned pointer is what the series is attached
        // through.
        records::CStudy* added = patient.AddStudy(std::move(study));
        auto series = std::make_unique<records::CSeries>();
        series->SetSeriesInstanceUID(uid + ".1");
        auto image = std::make_unique<records::CImageRecord>(uid + ".1.1.dcm", storage / (uid + ".1.1.dcm"));
        image->SetSOPInstanceUID(uid + ".1.1");
        records::CImageRecord* stored = series->AddImage(std::move(image));
        added->AddSeries(std::move(series));
        ASSERT_TRUE(access->AddImage(stored));
        if (archived) {
            ASSERT_TRUE(access->SetArchived(uid + ".1.1", "PACS"));
        }
        fs::path file = storage / (uid + ".1.1.dcm");
        // resize_file needs an existing file, so an empty one is created and closed first.
        std::ofstream(file).close();
        fs::resize_file(file, size);  // sparse: the size counts, the disk stays empty
        std::ofstream(storage / (uid + ".1.1.pre")) << "pre";
    }
    // Asks the database itself, so a study counts as gone only when its row is.
    bool Stored(const std::string& uid) {
        auto rows = app.OpenDatabase()->GetActiveConnection()->Execute(
            "SELECT Study_Instance_UID FROM Study WHERE Study_Instance_UID = ?", {ado::CADOValue::Text(uid)});
        return !rows.rows.empty();
    }
    bool HasFile(const std::string& uid) { return fs::exists(storage / (uid + ".1.1.dcm")); }

    fs::path storage;
    std::unique_ptr<dataaccess::CDataAccess> access;
};

TEST_P(AutoDeleteTest, StartsOnlyBelowTheWaterMarkAfterTheIdleThreshold) {
    CAutoDelete autoDelete(app);
    std::uint64_t free = 9 * kGB + kGB / 2;  // 9.5 GB: 9 whole gigabytes
    // `free` is captured by reference: assigning it later changes what the next check sees.
    autoDelete.SetFreeSpaceSource([&](const fs::path&) { return std::optional<std::uint64_t>(free); });
    // The clock counts milliseconds and the threshold seconds. At exactly 900 s nothing starts;
    // 901 s is past it.
    clock.now = 900 * 1000;
    EXPECT_EQ(autoDelete.CheckTimer(), CAutoDelete::Check::Nothing);  // idle exactly the threshold
    clock.now = 901 * 1000;
    EXPECT_EQ(autoDelete.CheckTimer(), CAutoDelete::Check::Start);
    free = 10 * kGB;
    EXPECT_EQ(autoDelete.CheckTimer(), CAutoDelete::Check::Nothing);  // at the mark
    // With the storage folder gone, the check asks for the timer to be stopped instead of
    // reporting nothing to do.
    fs::remove_all(storage);
    EXPECT_EQ(autoDelete.CheckTimer(), CAutoDelete::Check::StopTimer);
}

TEST_P(AutoDeleteTest, DeletesTheOldestArchivedStudiesUntilTheSizeIsFreedAndNeverAnUnarchivedOne) {
    // Against a target of 1 GB: the first study frees 0.6 GB, the second is skipped as unarchived,
    // the third brings the total to 1.2 GB, and the fourth is left alone.
    AddStudy("P1", "1.2.826.1", "20230101", kGB * 6 / 10, true);
    AddStudy("P2", "1.2.826.2", "20230201", kGB * 6 / 10, false);  // one image not archived
    AddStudy("P1", "1.2.826.3", "20230301", kGB * 6 / 10, true);
    AddStudy("P3", "1.2.826.4", "20230401", kGB * 6 / 10, true);   // not needed for the size
    CAutoDelete autoDelete(app);
    std::vector<std::tuple<QString, QString, bool>> reported;
    QObject::connect(&autoDelete, &CAutoDelete::studyDeleted,
                     [&](const QString& patient, const QString& study, bool patientDeleted) {
                         reported.emplace_back(patient, study, patientDeleted);
                     });
    ASSERT_TRUE(autoDelete.Start());
    test::PumpUntil([&] { return !autoDelete.Running(); });
    autoDelete.Wait();
    QCoreApplication::processEvents();  // the reports arrive on this thread

    EXPECT_FALSE(Stored("1.2.826.1"));
    EXPECT_FALSE(HasFile("1.2.826.1"));
    EXPECT_FALSE(fs::exists(storage / "1.2.826.1.1.1.pre"));
    EXPECT_TRUE(Stored("1.2.826.2"));
    EXPECT_TRUE(HasFile("1.2.826.2"));
    EXPECT_FALSE(Stored("1.2.826.3"));
    EXPECT_TRUE(Stored("1.2.826.4"));
    EXPECT_TRUE(HasFile("1.2.826.4"));
    // Fatal on a mismatch, because the next lines index both entries.
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[0], std::make_tuple(QString("P1"), QString("1.2.826.1"), false));
    EXPECT_EQ(reported[1], std::make_tuple(QString("P1"), QString("1.2.826.3"), true));  // P1 has no study left
    auto patients = app.OpenDatabase()->GetActiveConnection()->Execute("SELECT Patient_ID FROM Patient", {});
    // Of P1, P2 and P3 only P1 lost its last study, so two patient rows remain.
    EXPECT_EQ(patients.rows.size(), 2u);
    EXPECT_NE(LogText().find("AutoDeleteThread Started; Rec. No = 4"), std::string::npos);
}

TEST_P(AutoDeleteTest, InputDuringTheRunStopsItAfterTheStudyBeingDeleted) {
    // Both studies together hold 0.2 GB, well short of the 1 GB target, so reaching the size
    // cannot be what ends this run after one study.
    AddStudy("P1", "1.2.826.1", "20230101", kGB / 10, true);
    AddStudy("P1", "1.2.826.2", "20230201", kGB / 10, true);
    CAutoDelete autoDelete(app);
    // The operator touches the machine while the first study goes.
    QObject::connect(&autoDelete, &CAutoDelete::studyDeleted, &autoDelete, [&] {
        clock.now += 1;
        appcore::IdleClock().RecordInput();
    }, Qt::DirectConnection);
    const AutoDeleteResult result = autoDelete.Run();
    EXPECT_TRUE(result.stoppedByInput);
    EXPECT_EQ(result.studiesDeleted, 1);
    EXPECT_TRUE(Stored("1.2.826.2"));
}

// Files that are not where the records say (an older storage folder) free
// nothing: their studies stay in the database instead of every archived
// study's rows going in one pass.
TEST_P(AutoDeleteTest, StudiesWhoseFilesAreElsewhereStayInTheDatabase) {
    AddStudy("P1", "1.2.826.1", "20230101", kGB / 10, true);
    AddStudy("P1", "1.2.826.2", "20230201", kGB / 10, true);
    // This file alone covers the 1 GB target. The two older studies come first by date but have
    // lost their images, so the pass has to go past them to reach it.
    AddStudy("P2", "1.2.826.3", "20230301", kGB * 2, true);
    fs::remove(storage / "1.2.826.1.1.1.dcm");
    fs::remove(storage / "1.2.826.2.1.1.dcm");
    CAutoDelete autoDelete(app);
    const AutoDeleteResult result = autoDelete.Run();
    EXPECT_EQ(result.studiesDeleted, 1);
    EXPECT_TRUE(Stored("1.2.826.1"));
    EXPECT_TRUE(Stored("1.2.826.2"));
    EXPECT_FALSE(Stored("1.2.826.3"));  // its file was there and freed the size
    EXPECT_NE(LogText().find("the files of study 1.2.826.1 are not in the image storage"), std::string::npos);
}

// A pass does not start while a modal window (a question, an editor, a
// transfer's progress) is up: it may hold records the pass would delete.
TEST_P(AutoDeleteTest, APassWaitsWhileAModalWindowIsUp) {
    AddStudy("P1", "1.2.826.1", "20230101", kGB / 10, true);
    CAutoDelete autoDelete(app);
    // Starts as true so that the check below fails if the handler never ran.
    bool startedUnderTheQuestion = true;
    // Registered before exec(), which blocks until the box is closed; the handler's reject() is
    // what lets the test continue.
    screenshots::WhenModal<QMessageBox>([&](QMessageBox* box) {
        startedUnderTheQuestion = autoDelete.StartWhenNothingModal();
        box->reject();
    });
    QMessageBox question(QMessageBox::Question, "Tessaro", "Delete the selected studies?",
                         QMessageBox::Yes | QMessageBox::No);
    question.exec();
    EXPECT_FALSE(startedUnderTheQuestion);
    EXPECT_TRUE(Stored("1.2.826.1"));
    // The same call succeeds once the box is closed, which shows that the modal window alone held
    // the pass back.
    ASSERT_TRUE(autoDelete.StartWhenNothingModal());
    test::PumpUntil([&] { return !autoDelete.Running(); });
    autoDelete.Wait();
    EXPECT_FALSE(Stored("1.2.826.1"));
}

// TEST_P bodies run only through an instantiation; this one supplies the engine that GetParam()
// returns in the base fixture.
INSTANTIATE_FOR_BOTH_ENGINES(AutoDeleteTest);

}  // namespace
}  // namespace app
