/*
 * Checks the data access layer against real databases by comparing stored rows, loaded record
 * objects and log lines with what each operation should leave behind. The fixture opens an access
 * object, creates the schema on its connection and captures the log through a sink. Most tests
 * build a tree of records in memory, store it image by image, run one operation and then read the
 * tables back with plain SQL. The last test works without the fixture and checks which access
 * object a reconnect reaches on a given thread.
 */
#include "acq/dataaccess/CDataAccess.h"

#include "acq/acqdata/CAcquisitionSchema.h"
#include "ado/CADOEnvironment.h"
#include "platform/Prompt.h"
#include "acq/records/CImageRecord.h"
#include "acq/records/CPatient.h"
#include "acq/records/CSeries.h"
#include "acq/records/CStudy.h"
#include "testing/BothEngines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

using namespace dataaccess;
using namespace records;

namespace {

// A data access object on a fresh acquisition database of each engine, the
// acquisition log captured.
class DataAccessTest : public ::testing::TestWithParam<testing_db::Engine> {
protected:
    // The sink is installed before the access object exists, so lines logged while opening are
    // captured too. The schema comes last because it needs the active connection that Open
    // provides.
    void SetUp() override {
        db_ = std::make_unique<testing_db::TestDatabase>(GetParam());
        ado::SetLogSink(
            [this](const std::string& text, bool forced) {
                // Readers of log_ take the same mutex, so a line logged from another thread cannot
                // grow the vector while it is being searched.
                std::lock_guard lock(logMutex_);
                log_.push_back({text, forced});
            },
            [this] { return loggingOn_.load(); });
        access_ = std::make_unique<CDataAccess>(db_->ConnectionString());
        access_->SetPrompt(&prompt_);
        ASSERT_TRUE(access_->Open());
        acqdata::CreateSchema(*access_->Database().GetActiveConnection());
    }
    // The access object goes first, while the sink can still take its lines. The sink is then
    // removed because its lambdas hold this fixture's address and must not outlive it.
    void TearDown() override {
        access_.reset();
        ado::SetLogSink(nullptr);
    }
public:
    bool IsSQLite() const { return GetParam() == testing_db::Engine::SQLite; }
    // Public because InjectSeriesDeleteFailure, a free function, calls it. It runs on the access
    // object's own connection, so it sees the database as the tested code does.
    ado::CADOResult Sql(const std::string& sql, const std::vector<ado::CADOValue>& values = {}) {
        return access_->Database().GetActiveConnection()->Execute(sql, values);
    }

protected:
    size_t Count(const std::string& table) { return Sql("SELECT * FROM " + table).rows.size(); }
    // No row, a NULL and an empty text all come back as "", so an expected "" cannot tell them
    // apart.
    std::string Text(const std::string& sql, const std::string& value) {
        auto rows = Sql(sql, {ado::CADOValue::Text(value)}).rows;
        return rows.empty() || rows[0][0].IsNullOrEmpty() ? "" : rows[0][0].String();
    }
    // Compares whole lines, including a leading tab and double spaces; part of a line does not
    // match.
    bool Logged(const std::string& line) {
        std::lock_guard lock(logMutex_);
        return std::any_of(log_.begin(), log_.end(), [&](const auto& l) { return l.first == line; });
    }

    // A patient with one study per entry of `imagesPerStudy`, each image in
    // its own series (as the scan workflow makes them), UIDs from `root`.
    std::unique_ptr<CPatient> MakePatient(const std::string& id, const std::string& root,
                                          const std::vector<int>& imagesPerStudy) {
        auto patient = std::make_unique<CPatient>();
        patient->SetPatientID(id);
        patient->SetPatientName("Doe^" + id);
        patient->SetBirthDate("20140315");
        // An entry of 0 makes a study without series, which the deletion test uses.
        for (size_t s = 0; s < imagesPerStudy.size(); ++s) {
            std::string studyUid = root + "." + std::to_string(s + 1);
            auto study = std::make_unique<CStudy>();
            study->SetStudyInstanceUID(studyUid);
            // One digit is appended for the day, so the date is well formed for up to nine
            // studies.
            study->SetStudyDate("2024010" + std::to_string(s + 1));
            // The move empties the local pointer, so the study is reached through the returned one
            // from here on.
            CStudy* added = patient->AddStudy(std::move(study));
            for (int i = 0; i < imagesPerStudy[s]; ++i) {
                auto series = std::make_unique<CSeries>();
                series->SetSeriesInstanceUID(studyUid + "." + std::to_string(i + 1));
                series->SetProtocolName("DOG_THORAX_LAT");
                // The number is assigned against the study before the series joins it. The loading
                // test expects the second series of a study to carry number 2.
                series->AssignSeriesNumber(*added);
                auto image = std::make_unique<CImageRecord>();
                image->SetSOPInstanceUID(studyUid + "." + std::to_string(i + 1) + ".1");
                series->AddImage(std::move(image));
                added->AddSeries(std::move(series));
            }
        }
        return patient;
    }
    // Writes through AddImage alone, so a study without images leaves no row. A failed ASSERT
    // returns from this helper only; the calling test carries on.
    void Store(CPatient& patient) {
        for (const auto& study : patient.Studies())
            for (const auto& series : study->SeriesList())
                for (const auto& image : series->Images())
                    ASSERT_TRUE(access_->AddImage(image.get()));
    }

    std::unique_ptr<testing_db::TestDatabase> db_;
    platform::AnsweringPrompt prompt_;
    // Declared after the database and the prompt, whose address it is given, so it would be
    // destroyed before them even without TearDown.
    std::unique_ptr<CDataAccess> access_;
    std::mutex logMutex_;
    std::vector<std::pair<std::string, bool>> log_;
    std::atomic<bool> loggingOn_{true};  // the program's "Enable Log"
};

TEST_P(DataAccessTest, StoringAnImageAddsEachMissingRowOnceAndNeverChangesStoredOnes) {
    auto patient = MakePatient("P1", "1.2.1", {3, 1});
    Store(*patient);
    // Four images were stored one by one, yet they share one patient and two studies: the parent
    // rows were inserted once and found again afterwards.
    EXPECT_EQ(Count("Patient"), 1u);
    EXPECT_EQ(Count("Study"), 2u);
    EXPECT_EQ(Count("Series"), 4u);
    EXPECT_EQ(Count("Image"), 4u);
    // The body part is derived from the middle of the protocol name, DOG_THORAX_LAT.
    EXPECT_EQ(Text("SELECT Body_Part_Examined FROM Series WHERE Series_Instance_UID = ?", "1.2.1.1.1"), "THORAX");

    CImageRecord* first = patient->Studies()[0]->SeriesList()[0]->Images()[0].get();
    // Only the object in memory changes. The stored name, Doe from "Doe^P1", must survive the
    // second AddImage.
    patient->SetLastName("Changed");
    EXPECT_TRUE(access_->AddImage(first)); // twice: nothing added
    EXPECT_EQ(Count("Image"), 4u);
    EXPECT_EQ(Text("SELECT Last_Name FROM Patient WHERE Patient_ID = ?", "P1"), "Doe");

    // A second image of a stored series adds only its own row.
    CSeries* series = patient->Studies()[0]->SeriesList()[0].get();
    auto extra = std::make_unique<CImageRecord>();
    extra->SetSOPInstanceUID("1.2.1.1.1.2");
    EXPECT_TRUE(access_->AddImage(series->AddImage(std::move(extra))));
    EXPECT_EQ(Count("Image"), 5u);
    EXPECT_EQ(Count("Series"), 4u);

    // Records without a parent are refused.
    CImageRecord orphan;
    EXPECT_FALSE(access_->AddImage(&orphan));
    // The text is matched letter for letter, so it has to repeat the logged spelling.
    EXPECT_TRUE(Logged("AddImage:pPatien == NULL"));

    // A closed object reconnects before it stores.
    CDataAccess closed(db_->ConnectionString());
    auto other = MakePatient("P2", "1.2.2", {1});
    EXPECT_TRUE(closed.AddImage(other->Studies()[0]->SeriesList()[0]->Images()[0].get()));
    EXPECT_TRUE(Logged("AddImage:Reset DB connection"));
    // Five images plus the one of P2. The count runs on the fixture's connection, so it also shows
    // that the other object's insert was committed.
    EXPECT_EQ(Count("Image"), 6u);
}

TEST_P(DataAccessTest, AReprocessedImageTakesItsOldRowsPlace) {
    auto patient = MakePatient("P1", "1.2.1", {1});
    Store(*patient);
    CImageRecord* image = patient->Studies()[0]->SeriesList()[0]->Images()[0].get();
    // The object already carries the new UID, so the old row can be found only by the UID passed
    // as the first argument.
    image->SetSOPInstanceUID("1.2.1.1.1.9");
    EXPECT_TRUE(access_->ReplaceImage("1.2.1.1.1.1", image));
    EXPECT_EQ(Count("Image"), 1u);
    EXPECT_EQ(Count("Series"), 1u);
    EXPECT_EQ(Text("SELECT Series_Instance_UID FROM Image WHERE SOP_Instance_UID = ?", "1.2.1.1.1.9"), "1.2.1.1.1");
    EXPECT_TRUE(Logged("\tImage 1.2.1.1.1.1 has been replaced by 1.2.1.1.1.9"));
}

TEST_P(DataAccessTest, LoadingKeepsLoadedPatientsAddsNewOnesAndDropsGoneOnes) {
    Sql("INSERT INTO Patient (Patient_ID, Last_Name, First_Name, Birth_Date) VALUES ('B', 'Stored', 'Bee', '20040315')");
    Sql("INSERT INTO Patient (Patient_ID, Last_Name, First_Name, Birth_Date, Sex) VALUES ('C', 'Cee', 'Rex', '20100101', 'M')");
    PatientList patients;
    for (const char* id : {"A", "B"}) {
        patients.push_back(std::make_unique<CPatient>());
        patients.back()->SetPatientID(id);
        patients.back()->SetLastName("Memory");
    }
    // Kept to prove identity: A has no stored row and is dropped, which moves B from index 1 to 0,
    // but it must remain the same object.
    CPatient* b = patients[1].get();
    access_->SetPatientList(&patients);
    ASSERT_TRUE(access_->LoadPatients());
    ASSERT_EQ(patients.size(), 2u);
    EXPECT_EQ(patients[0].get(), b);
    EXPECT_EQ(b->GetLastName(), "Memory"); // not read again
    EXPECT_EQ(patients[1]->GetPatientID(), "C");
    EXPECT_EQ(patients[1]->GetPatientName(), "Cee, Rex");
    EXPECT_EQ(patients[1]->GetBirthDate(), "20100101");
    EXPECT_EQ(patients[1]->GetDisplayBirthDate(), "01/01/2010");

    // The result is true when the row is gone, not when loading worked, so false is the good
    // outcome here.
    EXPECT_FALSE(access_->LoadPatient(b)); // still stored: read again
    EXPECT_EQ(b->GetLastName(), "Stored");
    Sql("DELETE FROM Patient");
    EXPECT_TRUE(access_->LoadPatient(b)); // gone: the caller tells the operator
    ASSERT_TRUE(access_->LoadPatients());
    EXPECT_TRUE(patients.empty());

    CDataAccess neverOpened(db_->ConnectionString());
    neverOpened.SetPatientList(&patients);
    // A load on an object that was never opened fails, whereas AddImage reconnects first.
    EXPECT_FALSE(neverOpened.LoadPatients());
    EXPECT_EQ(neverOpened.GetStudyCount(b), -1); // unread, never a 0 that would drop what callers hold
    EXPECT_EQ(neverOpened.GetArchiveStatus("1.2"), 0);
}

TEST_P(DataAccessTest, StudiesLoadWithOneSeriesAndImagePerRowAndArchiveStatus) {
    auto stored = MakePatient("P1", "1.2.1", {3, 1});
    Store(*stored);
    Sql("UPDATE Image SET Archived = 1 WHERE Series_Instance_UID = '1.2.1.2.1'");
    // A stored UID that could name a path outside the storage folder.
    Sql("INSERT INTO Series (Series_Instance_UID, Study_Instance_UID) VALUES ('1.2.1.2.9', '1.2.1.2')");
    // Leaves the archive flag NULL and gives the image a UID that is unusable as a file name, so
    // one row covers both cases checked below.
    Sql("INSERT INTO Image (SOP_Instance_UID, Series_Instance_UID, Archived) VALUES ('../../etc/x', '1.2.1.2.9', NULL)");

    CPatient patient;
    patient.SetPatientID("P1");
    EXPECT_EQ(access_->GetStudyCount(&patient), 2);
    ASSERT_TRUE(access_->LoadStudies(&patient));
    ASSERT_EQ(patient.GetStudyCount(), 2);
    CStudy* first = patient.Studies()[0].get();
    CStudy* second = patient.Studies()[1].get();
    EXPECT_EQ(first->GetSeriesCount(), 3);
    // One series from MakePatient and the one inserted by hand.
    EXPECT_EQ(second->GetSeriesCount(), 2);
    const CImageRecord& image = *first->SeriesList()[0]->Images()[0];
    EXPECT_EQ(image.GetFileName(), "1.2.1.1.1.1.dcm");
    EXPECT_EQ(first->SeriesList()[1]->GetSeriesNumber(), 2);
    EXPECT_EQ(first->GetDisplayStudyDate(), "01/01/2024");
    // getStudy orders series by number: the unnumbered one comes first.
    const CImageRecord& outside = *second->SeriesList()[0]->Images()[0];
    EXPECT_EQ(outside.GetSOPInstanceUID(), "../../etc/x");
    EXPECT_EQ(outside.GetFileName(), ""); // names no file
    EXPECT_EQ(outside.GetArchived(), 0);  // NULL reads as not archived
    EXPECT_EQ(second->SeriesList()[1]->Images()[0]->GetArchived(), 1);

    EXPECT_EQ(access_->GetArchiveStatus("1.2.1.1"), 0);
    // With the unarchived image removed, the study's one remaining image is archived, so the
    // status becomes 1.
    Sql("DELETE FROM Image WHERE SOP_Instance_UID = '../../etc/x'");
    EXPECT_EQ(access_->GetArchiveStatus("1.2.1.2"), 1);

    CPatient none;
    none.SetPatientID("nobody");
    EXPECT_EQ(access_->GetStudyCount(&none), 0);
}

// The study list brings a patient's studies up to those stored. Objects the
// view holds (a patient shown or scanned into) are never dropped: only the
// studies it lacks are added; a count that could not be read changes nothing.
TEST_P(DataAccessTest, RefreshingStudiesNeverDropsThoseOfAPatientInUse) {
    auto stored = MakePatient("P1", "1.2.1", {1, 1});
    Store(*stored);
    CPatient patient;
    patient.SetPatientID("P1");
    ASSERT_TRUE(access_->LoadStudies(&patient));
    ASSERT_EQ(patient.GetStudyCount(), 2);
    // The raw pointer and the UID are both kept: the UID finds the study after a refresh, the
    // pointer shows whether it is still the same object.
    const CStudy* held = patient.Studies()[0].get();
    const std::string heldUid = held->GetStudyInstanceUID();
    // Another station stores a third study.
    Sql("INSERT INTO Study (Study_Instance_UID, Patient_ID) VALUES ('1.2.1.9', 'P1')");
    Sql("INSERT INTO Series (Series_Instance_UID, Study_Instance_UID) VALUES ('1.2.1.9.1', '1.2.1.9')");
    Sql("INSERT INTO Image (SOP_Instance_UID, Series_Instance_UID) VALUES ('1.2.1.9.1.1', '1.2.1.9.1')");

    CDataAccess neverOpened(db_->ConnectionString());
    // Passing false would allow the studies to be read anew, so the unchanged pointer shows that
    // the unread count alone stopped the refresh.
    neverOpened.RefreshStudies(&patient, false);
    EXPECT_EQ(patient.GetStudyCount(), 2);
    EXPECT_EQ(patient.Studies()[0].get(), held);

    access_->RefreshStudies(&patient, true);
    ASSERT_EQ(patient.GetStudyCount(), 3);
    EXPECT_EQ(patient.FindStudyByUID(heldUid), held); // the same object, still valid
    ASSERT_NE(patient.FindStudyByUID("1.2.1.9"), nullptr);
    EXPECT_EQ(patient.FindStudyByUID("1.2.1.9")->GetSeriesCount(), 1);

    access_->RefreshStudies(&patient, true); // up to date: nothing more
    EXPECT_EQ(patient.GetStudyCount(), 3);

    CPatient other;
    other.SetPatientID("P1");
    // Holds one study that is not stored, against three that are. Reading anew must drop it as
    // well as add the three.
    other.AddStudy(std::make_unique<CStudy>())->SetStudyInstanceUID("1.2.1.gone");
    access_->RefreshStudies(&other, false); // not in use: read anew
    EXPECT_EQ(other.GetStudyCount(), 3);
    EXPECT_EQ(other.FindStudyByUID("1.2.1.gone"), nullptr);
}

TEST_P(DataAccessTest, UpdatesRewriteStoredRowsAndLogTheChange) {
    auto patient = MakePatient("P1", "1.2.1", {1});
    Store(*patient);
    patient->SetPatientName("Roe^Rex");
    patient->SetBreed("Beagle");
    EXPECT_TRUE(access_->UpdatePatient(patient.get()));
    EXPECT_EQ(Text("SELECT Last_Name FROM Patient WHERE Patient_ID = ?", "P1"), "Roe");
    EXPECT_EQ(Text("SELECT Breed FROM Patient WHERE Patient_ID = ?", "P1"), "Beagle");
    // The birth date 20140315 is logged as 03/15/2014, and two spaces separate it from the name.
    EXPECT_TRUE(Logged("\tDB: Patient record changed P1 - Roe, Rex  03/15/2014"));

    CPatient other;
    other.SetPatientID("P9");
    // True means that nothing failed, not that a row was changed.
    EXPECT_TRUE(access_->UpdatePatient(&other)); // no row: nothing written
    EXPECT_EQ(Count("Patient"), 1u);
    // P9 has no row in Patient, yet the study can be moved to it: the update does not require the
    // patient to be stored.
    EXPECT_TRUE(access_->UpdateStudyPatientID(&other, patient->Studies()[0].get()));
    EXPECT_EQ(Text("SELECT Patient_ID FROM Study WHERE Study_Instance_UID = ?", "1.2.1.1"), "P9");
    EXPECT_FALSE(access_->UpdateStudyPatientID(&other, nullptr));

    CSeries* series = patient->Studies()[0]->SeriesList()[0].get();
    series->SetProtocolName("CAT_SKULL_VD");
    EXPECT_TRUE(access_->UpdateSeries(series));
    // The new protocol name also rewrites the derived body part, from THORAX to SKULL.
    EXPECT_EQ(Text("SELECT Body_Part_Examined FROM Series WHERE Series_Instance_UID = ?", "1.2.1.1.1"), "SKULL");
    EXPECT_TRUE(Logged("\tDB: Series 1.2.1.1.1 has been updated to new BodyPart and Protocol Name ID"));
}

TEST_P(DataAccessTest, ArchivedImagesKeepUpToFourExactNodeNames) {
    auto patient = MakePatient("P1", "1.2.1", {1});
    Store(*patient);
    const std::string uid = "1.2.1.1.1.1";
    // Joins the archive flag and the four storage columns with bars, a NULL giving an empty part:
    // "1|AB|||" is archived with only the first slot filled. A missing row makes at(0) throw,
    // which fails the test.
    auto slots = [&] {
        auto row = Sql("SELECT Archived, Storage1, Storage2, Storage3, Storage4 FROM Image WHERE SOP_Instance_UID = ?",
                       {ado::CADOValue::Text(uid)}).rows.at(0);
        std::string text = std::to_string(row[0].IsNullOrEmpty() ? 0 : row[0].Integer());
        for (size_t i = 1; i < row.size(); ++i)
            text += "|" + (row[i].IsNullOrEmpty() ? std::string() : row[i].String());
        return text;
    };
    Sql("UPDATE Image SET Storage1 = 'AB' WHERE SOP_Instance_UID = ?", {ado::CADOValue::Text(uid)});
    // An empty node name sets the flag and leaves the slots alone.
    EXPECT_TRUE(access_->SetArchived(uid, ""));
    EXPECT_EQ(slots(), "1|AB|||");
    // A is contained in AB, so a substring search would wrongly take it as already stored. The
    // repeated call shows that an exact match takes no second slot.
    EXPECT_TRUE(access_->SetArchived(uid, "A")); // AB is another node
    EXPECT_TRUE(access_->SetArchived(uid, "A"));
    EXPECT_EQ(slots(), "1|AB|A||");
    // C and D fill slots three and four, which leaves no slot for E.
    for (const char* node : {"C", "D", "E"})
        EXPECT_TRUE(access_->SetArchived(uid, node));
    EXPECT_EQ(slots(), "1|AB|A|C|D"); // the fifth sets Archived only
    // An unknown UID counts as success although no row matches; an empty UID is refused.
    EXPECT_TRUE(access_->SetArchived("9.9.9", "A"));
    EXPECT_FALSE(access_->SetArchived("", "A"));
}

TEST_P(DataAccessTest, DeletingImagesTakesOnlyWhatTheDatabaseLeavesEmpty) {
    auto patient = MakePatient("P1", "1.2.1", {1, 1});
    Store(*patient);
    CSeries* series = patient->Studies()[0]->SeriesList()[0].get();
    auto second = std::make_unique<CImageRecord>();
    second->SetSOPInstanceUID("1.2.1.1.1.2");
    CImageRecord* secondImage = series->AddImage(std::move(second));
    ASSERT_TRUE(access_->AddImage(secondImage));

    // One of two images: the series stays; the last: the series goes, the
    // study row is the caller's.
    EXPECT_TRUE(access_->DeleteImage(secondImage));
    EXPECT_EQ(Count("Series"), 2u);
    EXPECT_TRUE(access_->DeleteImage(series->Images()[0].get()));
    EXPECT_EQ(Count("Series"), 1u);
    EXPECT_EQ(Count("Study"), 2u);
    EXPECT_TRUE(Logged("\tSeries 1.2.1.1.1 has been deleted"));

    // The view holds only the second study of the patient; its last image
    // goes: that study goes, the patient stays for the other study it has.
    auto loaded = MakePatient("P1", "1.2.1", {0, 1});
    CStudy* study = loaded->Studies()[1].get();
    DeleteImagesResult result = access_->DeleteImagesOfStudy(study, {study->SeriesList()[0]->Images()[0].get()});
    EXPECT_TRUE(result.ok);
    EXPECT_TRUE(result.studyDeleted);
    EXPECT_FALSE(result.patientDeleted);
    EXPECT_EQ(Count("Study"), 1u);
    EXPECT_EQ(Count("Patient"), 1u);

    // The other study is empty of images now; deleting nothing more of it
    // still removes it and, with it, the patient.
    result = access_->DeleteImagesOfStudy(loaded->Studies()[0].get(), {});
    EXPECT_TRUE(result.ok && result.studyDeleted && result.patientDeleted);
    EXPECT_EQ(Count("Patient"), 0u);
}

// A fault the engine raises when one series row is deleted.
void InjectSeriesDeleteFailure(DataAccessTest& test, bool sqlite, const std::string& seriesUid) {
    // SQLite takes the failing statement inside the trigger. ABORT undoes just the current
    // statement and leaves the transaction open, so earlier deletes disappear only if the tested
    // code rolls back.
    if (sqlite) {
        test.Sql("CREATE TRIGGER FailSeriesDelete BEFORE DELETE ON Series WHEN OLD.Series_Instance_UID = '" +
                 seriesUid + "' BEGIN SELECT RAISE(ABORT, 'injected fault'); END");
        return;
    }
    // PostgreSQL triggers call a function, so that has to be created first. The UID is joined into
    // the trigger text because a trigger definition takes no bound parameters.
    test.Sql("CREATE FUNCTION fail_series_delete() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'injected fault'; "
             "END $$ LANGUAGE plpgsql");
    test.Sql("CREATE TRIGGER FailSeriesDelete BEFORE DELETE ON Series FOR EACH ROW WHEN (OLD.Series_Instance_UID = '" +
             seriesUid + "') EXECUTE FUNCTION fail_series_delete()");
}

TEST_P(DataAccessTest, CascadesRunInOneTransactionAndReportAFailure) {
    auto patient = MakePatient("P1", "1.2.1", {2, 2});
    Store(*patient);
    auto bystander = MakePatient("P2", "1.2.2", {1});
    Store(*bystander);
    // Half-way: the first study's rows are already deleted when the second
    // study's last series refuses.
    InjectSeriesDeleteFailure(*this, IsSQLite(), "1.2.1.2.2");
    EXPECT_FALSE(access_->DeletePatientCascade(patient.get()));
    // Everything is still there: two patients, three studies (2 + 1), and five series with one
    // image each (2 + 2 + 1).
    EXPECT_EQ(Count("Patient"), 2u);
    EXPECT_EQ(Count("Study"), 3u);
    EXPECT_EQ(Count("Series"), 5u);
    EXPECT_EQ(Count("Image"), 5u);
    // The line for the first study must not appear although its rows had been deleted before the
    // fault, since that work was rolled back.
    EXPECT_FALSE(Logged("\tStudy 1.2.1.1 has been deleted"));
    // The trigger is still in place, and this study owns the refusing series, so the smaller
    // cascade has to fail and roll back as well.
    EXPECT_FALSE(access_->DeleteStudyCascade(patient->Studies()[1].get()));
    EXPECT_EQ(Count("Image"), 5u);

    // PostgreSQL needs the table name to drop a trigger; SQLite accepts the trigger name alone.
    Sql("DROP TRIGGER FailSeriesDelete" + std::string(IsSQLite() ? "" : " ON Series"));
    EXPECT_TRUE(access_->DeleteStudyCascade(patient->Studies()[1].get()));
    EXPECT_EQ(Count("Study"), 2u);
    EXPECT_TRUE(Logged("Deleting Study for Patient Doe, P1"));
    EXPECT_TRUE(access_->DeletePatientCascade(patient.get()));
    // What remains is the bystander P2 with one row in each table, so the cascade took nothing
    // from another patient.
    EXPECT_EQ(Count("Patient"), 1u);
    EXPECT_EQ(Count("Study"), 1u);
    EXPECT_EQ(Count("Series"), 1u);
    EXPECT_EQ(Count("Image"), 1u);
    EXPECT_TRUE(Logged("\tPatient Doe, P1 (ID: P1) has been deleted"));
}

// With the program's logging switched off the forced lines of the data
// layer still go to the log, naming patients by ID alone.
TEST_P(DataAccessTest, WithLoggingOffTheForcedLinesNamePatientsByIdOnly) {
    // Changes only the answer to whether logging is on. The test sink still records whatever
    // reaches it, together with the forced flag, which the loop below relies on.
    loggingOn_ = false;
    auto patient = MakePatient("P1", "1.2.1", {1});
    Store(*patient);
    // Sets a name that occurs nowhere else in this test, so finding "Roe" in a line means that the
    // patient's name was logged.
    patient->SetPatientName("Roe^Rex");
    EXPECT_TRUE(access_->UpdatePatient(patient.get()));
    EXPECT_TRUE(access_->DeleteStudyCascade(patient->Studies()[0].get()));
    EXPECT_TRUE(access_->DeletePatientCascade(patient.get()));
    EXPECT_TRUE(Logged("\tDB: Patient record changed ID P1"));
    EXPECT_TRUE(Logged("Deleting Study for Patient ID P1"));
    EXPECT_TRUE(Logged("\tPatient ID P1 has been deleted"));
    // Taken only after the Logged calls, which lock the same non-recursive mutex; holding it
    // earlier would deadlock.
    std::lock_guard lock(logMutex_);
    for (const auto& [line, forced] : log_) {
        EXPECT_TRUE(forced) << line;
        EXPECT_EQ(line.find("Roe"), std::string::npos) << line;
        EXPECT_EQ(line.find("03/15/2014"), std::string::npos) << line;
    }
}

} // namespace

// A parameterised suite runs no tests until it is instantiated, so without this line the TEST_P
// cases above would not execute.
INSTANTIATE_FOR_BOTH_ENGINES(DataAccessTest);

namespace {

// A failed table open answered with Retry reconnects the newest live data
// access object of the thread; a destroyed one is never reached.
TEST(DataAccessCurrentObjectTest, RetryNeverReachesADestroyedObject) {
    testing_db::TestDatabase db(testing_db::Engine::SQLite);
    {
        CDataAccess gone(db.ConnectionString());
    }
    // The only object made so far on this thread has been destroyed, so there is nothing to
    // reconnect.
    EXPECT_EQ(ado::Reconnect(), nullptr);

    CDataAccess outer(db.ConnectionString());
    {
        CDataAccess inner(db.ConnectionString());
        // Neither object was opened, so the connection comes from this call. It must belong to
        // inner, the newer of the two, and leave it open.
        ado::CADOConnectionPtr connection = ado::Reconnect();
        ASSERT_NE(connection, nullptr);
        EXPECT_EQ(connection, inner.Database().GetActiveConnection());
        EXPECT_TRUE(inner.IsOpen());
    }
    // Once inner is destroyed, the older object that is still alive becomes the target again.
    EXPECT_EQ(ado::Reconnect(), outer.Database().GetActiveConnection());

    // Another thread's object is not this thread's to reconnect.
    ado::CADOConnectionPtr fromOtherThread;
    // Outer is still alive on the main thread, so a null result here shows that the current object
    // is kept per thread. The join comes before the check so that the pointer is written before it
    // is read.
    std::thread([&] { fromOtherThread = ado::Reconnect(); }).join();
    EXPECT_EQ(fromOtherThread, nullptr);
}

} // namespace
