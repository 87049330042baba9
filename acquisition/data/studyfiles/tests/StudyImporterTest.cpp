/*
 * Imports small DICOM files into a storage folder and a database, on each of two engines, and
 * checks that folder and tables agree: an accepted file is copied under its SOP Instance UID and
 * recorded, a refused one adds neither copy nor row. CImportJob takes a list of files and is run
 * with Start and Join before its results are read, while CStudyImporter is called directly for one
 * file at a time. The last tests check the free space and copy helpers alone, without a database.
 */
#include "dicom_files/DicomFixtures.h"

#include "acq/acqdata/CAcquisitionSchema.h"
#include "acq/records/CImageRecord.h"
#include "acq/records/CPatient.h"
#include "acq/records/CSeries.h"
#include "acq/records/CStudy.h"
#include "acq/studyfiles/CStudyImporter.h"
#include "acq/studyfiles/FileCopy.h"
#include "testing/BothEngines.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace studyfiles;

namespace {

// Source files from dump2dcm, an empty image storage and a fresh database.
class StudyImporterTest : public ::testing::TestWithParam<testing_db::Engine> {
protected:
    void SetUp() override {
        db_ = std::make_unique<testing_db::TestDatabase>(GetParam());
        access_ = std::make_unique<dataaccess::CDataAccess>(db_->ConnectionString());
        ASSERT_TRUE(access_->Open());
        // The tables must exist before the first import, and the connection must be open before
        // they can be created.
        acqdata::CreateSchema(*access_->Database().GetActiveConnection());
        std::filesystem::create_directory(storage_);
        // Only the SOP Instance UID differs, so both files belong to one series of one study.
        fixtures::ImageFields second = first_;
        second.sopUid += ".2";
        ASSERT_TRUE(fixtures::WriteImage(source_ / "one.dcm", first_));
        ASSERT_TRUE(fixtures::WriteImage(source_ / "two.dcm", second));
        // A companion to two.dcm, found by its stem. It holds plain text, which is enough to show
        // that its bytes are carried over.
        std::ofstream(source_ / "two.pre") << "presentation";
    }
    // Fetches the rows and counts them. The table name goes into the statement as it is, so pass
    // fixed names only.
    size_t Count(const std::string& table) {
        return access_->Database().GetActiveConnection()->Execute("SELECT * FROM " + table, {}).rows.size();
    }
    // The extension is appended as text: replace_extension would take the last UID component for
    // an extension and turn "1.2.3" into "1.2.dcm".
    std::filesystem::path Stored(const std::string& uid) { return storage_ / (uid + ".dcm"); }

    // Declared before access_, so that access_ is destroyed first, while the database still
    // exists.
    std::unique_ptr<testing_db::TestDatabase> db_;
    std::unique_ptr<dataaccess::CDataAccess> access_;
    testing_support::TempFolder source_{"source"};
    testing_support::TempFolder root_{"storage"};
    // Built from root_, which must therefore be declared above it.
    std::filesystem::path storage_ = root_ / "images";
    fixtures::ImageFields first_;
};

TEST_P(StudyImporterTest, TwoFilesOfOneSeriesGiveOneStudyWithTwoImagesAndImportingTwiceAddsNothing) {
    CImportJob job({source_ / "one.dcm", source_ / "two.dcm"}, storage_, db_->ConnectionString());
    std::vector<int> reported;
    // The index passed to the callback counts from 1, so two files report 1 and then 2. The vector
    // is captured by reference and is read only after Join.
    job.Start([&](const std::filesystem::path&, int index, int count) {
        reported.push_back(index);
        EXPECT_EQ(count, 2);
    });
    job.Join();
    EXPECT_TRUE(job.AllImported());
    EXPECT_EQ(reported, (std::vector<int>{1, 2}));
    EXPECT_EQ(Count("Study"), 1u);
    EXPECT_EQ(Count("Series"), 1u);
    EXPECT_EQ(Count("Image"), 2u);

    dataaccess::PatientList imported = job.TakeImported();
    // Both files name the same patient, so they come back as one patient with one study, not as
    // one entry for each file.
    ASSERT_EQ(imported.size(), 1u);
    ASSERT_EQ(imported[0]->GetStudyCount(), 1);
    EXPECT_EQ(imported[0]->Studies()[0]->GetImageCount(), 2);
    const records::CImageRecord& image = *imported[0]->Studies()[0]->SeriesList()[0]->Images()[0];
    // The record carries the stored name, made from the UID, and not the source name "one.dcm".
    EXPECT_EQ(image.GetFileName(), first_.sopUid + ".dcm");

    // The stored copies hold exactly what the files held.
    EXPECT_EQ(fixtures::DataSetDump(Stored(first_.sopUid)), fixtures::DataSetDump(source_ / "one.dcm"));
    // Two empty dumps would also compare equal, so this makes sure that there was something to
    // compare.
    EXPECT_FALSE(fixtures::DataSetDump(Stored(first_.sopUid)).empty());
    // two.pre was renamed along with its image, whose UID ends in ".2".
    std::ifstream pre(storage_ / (first_.sopUid + ".2.pre"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(pre), {}), "presentation");

    // A repeated file counts as a failure with a reason, not as a silent success, and the Image
    // table stays at two rows.
    CImportJob again({source_ / "one.dcm"}, storage_, db_->ConnectionString());
    again.Start();
    again.Join();
    EXPECT_FALSE(again.AllImported());
    ASSERT_EQ(again.Failures().size(), 1u);
    EXPECT_NE(again.Failures()[0].find("already in the database"), std::string::npos);
    EXPECT_EQ(Count("Image"), 2u);
}

TEST_P(StudyImporterTest, UidsThatCouldNameAPathAreRefusedAndNoFileIsEverReplaced) {
    CStudyImporter importer(storage_, *access_);
    // The UID becomes a file name, so these must be refused: one climbs out with "..", one
    // contains a separator, and one has an empty component between two dots.
    for (const char* uid : {"../../evil", "1.2/3", "1.2.3..4"}) {
        fixtures::ImageFields bad = first_;
        bad.sopUid = uid;
        ASSERT_TRUE(fixtures::WriteImage(source_ / "bad.dcm", bad));
        ImportOutcome outcome = importer.ImportFile(source_ / "bad.dcm");
        EXPECT_FALSE(outcome.ok) << uid;
        EXPECT_NE(outcome.reason.find("not a valid UID"), std::string::npos) << outcome.reason;
    }
    EXPECT_FALSE(std::filesystem::exists(root_ / "evil.dcm"));

    // Another file already has the image's stored name: it stays, and
    // nothing is recorded.
    std::ofstream(Stored(first_.sopUid)) << "another image";
    // The file itself is valid and its image is not in the database; only the occupied name stands
    // in the way.
    ImportOutcome outcome = importer.ImportFile(source_ / "one.dcm");
    EXPECT_FALSE(outcome.ok);
    std::ifstream kept(Stored(first_.sopUid));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "another image");
    EXPECT_EQ(Count("Image"), 0u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(storage_), {}), 1); // no leftovers
}

// Nothing stored changes owner by an import: a file whose Patient ID is
// stored for another patient, or whose study is stored for another patient
// ID, is refused with the reason, and nothing is copied or recorded.
TEST_P(StudyImporterTest, AFileOfAnotherPatientUnderAStoredIdOrStudyIsRefused) {
    CStudyImporter importer(storage_, *access_);
    // Stores the patient and study that the cases below collide with.
    ASSERT_TRUE(importer.ImportFile(source_ / "one.dcm").ok);  // Doe^Rex, P1, study 1.2.826.0.1.3680043.1.1
    struct Case {
        const char* what;
        fixtures::ImageFields fields;
        const char* reason;
    };
    fixtures::ImageFields sameId = first_, sameStudy = first_, samePatient = first_;
    sameId.patientName = "Jones^Bella";
    // The commas run left to right, so each UID extends the one just set: the study ends in
    // ".1.5", the series in ".1.5.1" and the image in ".1.5.1.1". With all three new, only the
    // Patient ID collides.
    sameId.studyUid += ".5", sameId.seriesUid = sameId.studyUid + ".1", sameId.sopUid = sameId.seriesUid + ".1";
    sameStudy.patientId = "P9";
    sameStudy.patientName = "Jones^Bella";
    // Study and series stay as stored. The new image UID keeps the file from being refused as
    // already in the database, which would hide the reason under test.
    sameStudy.sopUid += ".9";
    // Name and Patient ID stay as stored and only the UIDs are new, so this file must be accepted.
    samePatient.studyUid += ".6", samePatient.seriesUid = samePatient.studyUid + ".1";
    samePatient.sopUid = samePatient.seriesUid + ".1";
    const Case cases[] = {
        {"a stored ID, another name", sameId, "is stored for"},
        {"a stored study, another patient ID", sameStudy, "its study is stored for patient ID P1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(fixtures::WriteImage(source_ / "other.dcm", c.fields));
        ImportOutcome outcome = importer.ImportFile(source_ / "other.dcm");
        EXPECT_FALSE(outcome.ok);
        EXPECT_NE(outcome.reason.find(c.reason), std::string::npos) << outcome.reason;
        EXPECT_FALSE(std::filesystem::exists(Stored(c.fields.sopUid)));
    }
    // Counted after both refusals: still just the rows of the first import.
    EXPECT_EQ(Count("Study"), 1u);
    EXPECT_EQ(Count("Patient"), 1u);
    // The same patient's next study joins it.
    ASSERT_TRUE(fixtures::WriteImage(source_ / "next.dcm", samePatient));
    EXPECT_TRUE(importer.ImportFile(source_ / "next.dcm").ok);
    EXPECT_EQ(Count("Study"), 2u);
}

// A file without a Patient ID is refused alike by both engines, and leaves
// nothing behind.
TEST_P(StudyImporterTest, AFileWithoutAPatientIdIsRefused) {
    fixtures::ImageFields anonymous = first_;
    anonymous.patientId = "";
    anonymous.sopUid += ".7";
    ASSERT_TRUE(fixtures::WriteImage(source_ / "anonymous.dcm", anonymous));
    CStudyImporter importer(storage_, *access_);
    ImportOutcome outcome = importer.ImportFile(source_ / "anonymous.dcm");
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.reason.find("no Patient ID"), std::string::npos) << outcome.reason;
    // The refusal must come before a patient row is kept, not only before the image is copied.
    EXPECT_EQ(Count("Patient"), 0u);
    EXPECT_FALSE(std::filesystem::exists(Stored(anonymous.sopUid)));
}

} // namespace

// TEST_P only defines the bodies; this supplies the engines they run with.
INSTANTIATE_FOR_BOTH_ENGINES(StudyImporterTest);

namespace {

TEST(FileCopyTest, SpaceIsCheckedOnTheDestinationsOwnFileSystem) {
    testing_support::TempFolder folder("space");
    EXPECT_TRUE(HasRoomFor(folder.Path(), 0));
    // 2^62 bytes is about 4.6 million terabytes, more than the test's disk can offer.
    EXPECT_FALSE(HasRoomFor(folder.Path(), std::uint64_t(1) << 62));
    // Even zero bytes do not fit in a folder that does not exist.
    EXPECT_FALSE(HasRoomFor(folder / "missing", 0));
    std::uint64_t available = std::filesystem::space(folder.Path()).available;
    // Keeps the unsigned subtraction below from wrapping round to a huge number.
    ASSERT_GT(available, kSpaceReserve + 2);
    // This request would leave exactly kSpaceReserve free, and that is already refused: more than
    // the reserve must remain.
    EXPECT_FALSE(HasRoomFor(folder.Path(), available - kSpaceReserve));
}

TEST(FileCopyTest, ACopyIsNotLeftReadOnlyAndNeverReplacesAFile) {
    testing_support::TempFolder folder("copy");
    std::ofstream(folder / "a") << "data";
    // A copy that took over this permission would be read-only too, and CStagedRewrite refuses
    // such files.
    std::filesystem::permissions(folder / "a", std::filesystem::perms::owner_read);
    ASSERT_EQ(CopyFileNoReplace(folder / "a", folder / "b"), CopyResult::Ok);
    EXPECT_NE(std::filesystem::status(folder / "b").permissions() & std::filesystem::perms::owner_write,
              std::filesystem::perms::none);
    EXPECT_EQ(CopyFileNoReplace(folder / "a", folder / "b"), CopyResult::DestinationExists);
    EXPECT_EQ(CopyFileNoReplace(folder / "missing", folder / "c"), CopyResult::SourceUnreadable);
    // Only "a" and "b" remain: the copy from a missing source did not leave an empty "c".
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 2);
}

} // namespace
