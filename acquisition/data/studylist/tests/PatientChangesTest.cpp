/*
 * Checks that editing a patient and moving studies change three places together: the loaded
 * records, the database rows and the DICOM files. The fixture stores one patient with two studies
 * in a fresh database and a temporary folder. The tests call ApplyPatientEdit and MoveStudies
 * directly, with no dialog, then read the rows back by SQL and the files through a text dump.
 */
#include "dicom_files/DicomFixtures.h"
#include "dicom_files/StoredPatient.h"

#include "acq/acqdata/CAcquisitionSchema.h"
#include "acq/records/CImageRecord.h"
#include "acq/records/CPatient.h"
#include "acq/records/CSeries.h"
#include "acq/records/CStudy.h"
#include "acq/studylist/PatientChanges.h"
#include "testing/BothEngines.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

using namespace studylist;
using namespace records;

namespace {

// Patient P1 with two stored studies of one image file each, in the
// database and in an image folder.
class PatientChangesTest : public ::testing::TestWithParam<testing_db::Engine> {
protected:
    void SetUp() override {
        db_ = std::make_unique<testing_db::TestDatabase>(GetParam());
        access_ = std::make_unique<dataaccess::CDataAccess>(db_->ConnectionString());
        ASSERT_TRUE(access_->Open());
        // The tables must exist before the images are added below.
        acqdata::CreateSchema(*access_->Database().GetActiveConnection());
        const auto images = fixtures::AddStoredStudies(patient_, folder_.Path(), 2, files_);
        ASSERT_EQ(images.size(), 2u);
        for (CImageRecord* image : images) ASSERT_TRUE(access_->AddImage(image));
    }
    // Gives the first column of the first row; no row and a null value both come back as empty
    // text.
    std::string Column(const std::string& sql, const std::string& key) {
        auto rows = access_->Database().GetActiveConnection()->Execute(sql, {ado::CADOValue::Text(key)}).rows;
        return rows.empty() || rows[0][0].IsNullOrEmpty() ? "" : rows[0][0].String();
    }
    bool Shows(const std::filesystem::path& file, const std::string& text) {
        return fixtures::Dump(file).find(text) != std::string::npos;
    }

    // Members are destroyed in reverse order, so the data access goes before the database it is
    // connected to.
    std::unique_ptr<testing_db::TestDatabase> db_;
    std::unique_ptr<dataaccess::CDataAccess> access_;
    testing_support::TempFolder folder_{"changes"};
    CPatient patient_;
    std::vector<std::filesystem::path> files_;
};

// Tries the same edit twice, first with one file read-only and then with both writable. The first
// try must leave the record, the row and the other file as they were.
TEST_P(PatientChangesTest, AnEditRewritesEveryFileAndTheRowOrNothingAtAll) {
    PatientEdit edit{"Roe", "Max", "20150101", "F", "Beagle", "Ann"};
    // The second file is the blocked one, so an edit that wrote file by file without a check would
    // already have changed the first.
    std::filesystem::permissions(files_[1], std::filesystem::perms::owner_read);
    ChangeResult refused = ApplyPatientEdit(*access_, patient_, edit);
    EXPECT_FALSE(refused.ok);
    ASSERT_EQ(refused.failures.size(), 1u);
    EXPECT_NE(refused.failures[0].find("read-only"), std::string::npos);
    // Nothing changed anywhere.
    EXPECT_EQ(patient_.GetPatientName(), "Doe, Rex");
    EXPECT_EQ(Column("SELECT Last_Name FROM Patient WHERE Patient_ID = ?", "P1"), "Doe");
    EXPECT_TRUE(Shows(files_[0], "[Doe^Rex]"));

    std::filesystem::permissions(files_[1], std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ChangeResult done = ApplyPatientEdit(*access_, patient_, edit);
    EXPECT_TRUE(done.ok);
    EXPECT_EQ(patient_.GetPatientName(), "Roe, Max");
    EXPECT_EQ(Column("SELECT Last_Name FROM Patient WHERE Patient_ID = ?", "P1"), "Roe");
    EXPECT_EQ(Column("SELECT Breed FROM Patient WHERE Patient_ID = ?", "P1"), "Beagle");
    for (const auto& file : files_) {
        // Files hold the name with a caret, while the record shows the same name as "Roe, Max".
        EXPECT_TRUE(Shows(file, "(0010,0010) PN [Roe^Max]")) << file;
        EXPECT_TRUE(Shows(file, "(0010,0030) DA [20150101]"));
        EXPECT_TRUE(Shows(file, "(0010,0040) CS [F]"));
    }
}

// P2 has no row in the database before the call, so the row found afterwards must come from
// MoveStudies.
TEST_P(PatientChangesTest, MergingMovesStudiesWithTheirFilesAndRowsToANewPatient) {
    CPatient target;
    target.SetPatientID("P2");
    target.SetPatientName("Poe^Ann");
    target.SetBirthDate("20100202");
    target.SetSex("F");
    // The pointers are collected first because the move takes the studies out of the patient's own
    // list.
    std::vector<CStudy*> studies{patient_.Studies()[0].get(), patient_.Studies()[1].get()};
    ChangeResult result = MoveStudies(*access_, patient_, target, true, studies);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(patient_.GetStudyCount(), 0);
    EXPECT_EQ(target.GetStudyCount(), 2);
    EXPECT_EQ(Column("SELECT Last_Name FROM Patient WHERE Patient_ID = ?", "P2"), "Poe");
    EXPECT_EQ(Column("SELECT Patient_ID FROM Study WHERE Study_Instance_UID = ?", "1.2.9.2"), "P2");
    EXPECT_EQ(Column("SELECT Patient_ID FROM Patient WHERE Patient_ID = ?", "P1"), "P1"); // the source stays
    for (const auto& file : files_) {
        EXPECT_TRUE(Shows(file, "(0010,0020) LO [P2]")) << file;
        EXPECT_TRUE(Shows(file, "[Poe^Ann]"));
    }
}

}  // namespace

INSTANTIATE_FOR_BOTH_ENGINES(PatientChangesTest);
