/*
 * Exercises a DICOM study database through its public interface, mostly against real files in
 * temporary folders. Each test builds its own database, and those needing files open it on a fresh
 * folder, so order between tests does not matter for disk contents. State held outside a database,
 * such as the data set reporter, has to be reset by the test that touches it. Results are checked
 * both through the object and by reading the written files back as raw bytes.
 */
#include "ws/studydb/DICOMDatabase.h"

#include "TestObjects.h"
#include "ws/dicomdata/DataSetUtilities.h"
#include "ws/foundation/SettingsStream.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace ws;
namespace fs = std::filesystem;

namespace {

// Reads in binary mode, so comparisons are byte for byte without newline translation. A file that
// cannot be opened gives an empty string rather than an error, so a check that some text is absent
// would pass on a missing file.
std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// With a study database the toolkit's summary log lists a data set as its
// study record, as the data set utilities promise.
TEST(DatabaseFolder, TheLogsListDataSetsAsStudyRecords) {
    testing_support::TempFolder root("reports");
    // The reporter is shared by the whole process. Clearing it before the database is constructed
    // keeps one left by earlier code from producing the expected lines.
    SetDataSetReporter(nullptr);
    DICOMDatabase db;
    DICOMDataObject set;
    studydb_test::MakeObject(set, studydb_test::ImageOf(1, 1, 1, 1));
    const std::string path = (root / "log.txt").string();
    ASSERT_TRUE(set.AppendDump(path.c_str()));
    // Cleared again so that later tests do not inherit the reporter.
    SetDataSetReporter(nullptr);
    const std::string text = Slurp(path);
    EXPECT_NE(text.find("PatID : P1, PatName : PATIENT1^TEST"), std::string::npos) << text;
    EXPECT_NE(text.find("ImgSOPInstUID : 1.2.826.0.1.3680043.2.1125.1.1.1.1"), std::string::npos) << text;
}

TEST(DatabaseFolder, SettingsRoundTripInXMLAndFromTheLegacyForm) {
    testing_support::TempFolder root("settings");
    std::string folder = (root / "db").string();
    {
        // The inner scope destroys this database before the folder is reopened, so the values
        // checked below must come from disk.
        DICOMDatabase db;
        ASSERT_TRUE(db.Open(folder.c_str(), nullptr, nullptr));
        EXPECT_FALSE(db.Settings().disableUserLogin);  // users log in unless turned off
        db.Settings().diskQuotaDays = 30;
        db.Settings().merge = true;
        db.Settings().anonymizationKey = "site secret";
        db.Settings().emailAlerts[2] = {true, "Hello"};
        ASSERT_TRUE(db.SerializeSettings(false));
    }
    // Masking with perms::all leaves out the file type, and the equality demands exactly owner
    // read and write: any group or other bit fails.
    EXPECT_EQ(fs::status(fs::path(folder) / "dbaseInf.dat").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // The key must not appear as plain text in the file, yet it has to read back unchanged below.
    EXPECT_EQ(Slurp(fs::path(folder) / "dbaseInf.dat").find("site secret"), std::string::npos);
    DICOMDatabase back;
    ASSERT_TRUE(back.Open(folder.c_str(), nullptr, nullptr));
    EXPECT_EQ(back.Settings().diskQuotaDays, 30);
    EXPECT_TRUE(back.Settings().merge);
    EXPECT_EQ(back.Settings().anonymizationKey, "site secret");
    EXPECT_TRUE(back.Settings().emailAlerts[2].on);
    EXPECT_EQ(back.Settings().emailAlerts[2].text, "Hello");
    SetAnonymizationKey("");

    // A settings file of the legacy binary form is read; the next save is XML.
    std::string legacy = (root / "legacy.dat").string();
    {
        std::FILE* f = std::fopen(legacy.c_str(), "wb");
        // The legacy form is positional: values carry no tags, so the order and width of these
        // writes must match what the reader expects. autoDelete is written twice to fill two
        // consecutive slots.
        std::int32_t days = 45, limit = 2000, autoDelete = 0, local = 1, noLogin = 1, logged = 0, level = 10;
        std::uint8_t logType = 0;
        SerializeInt(f, days, false);
        SerializeInt(f, limit, false);
        SerializeInt(f, autoDelete, false);
        SerializeInt(f, autoDelete, false);
        SerializeLong(f, local, false);
        SerializeLong(f, noLogin, false);
        SerializeInt(f, logged, false);
        SerializeInt(f, level, false);
        SerializeChar(f, logType, false);
        std::fclose(f);
    }
    // True loads and false saves. The object still holds 30 days from the XML file, so reading 45
    // shows that the load replaced it.
    ASSERT_TRUE(back.SerializeSettings(true, legacy.c_str()));
    EXPECT_EQ(back.Settings().diskQuotaDays, 45);
    EXPECT_EQ(back.Settings().diskQuotaLimit, 2000);
    EXPECT_FALSE(back.Settings().autoDelete);
    ASSERT_TRUE(back.SerializeSettings(false, legacy.c_str()));
    // Position 0 means the XML starts at the first byte, with nothing of the binary content left
    // in front.
    EXPECT_EQ(Slurp(legacy).find("<DiskQuotaDays=\"45\">"), 0u);
}

TEST(DatabaseFolder, QuotaLimitFollowsTheFreeSpace) {
    testing_support::TempFolder root("quota");
    DICOMDatabase db;
    ASSERT_TRUE(db.Open((root / "db").c_str(), nullptr, nullptr));
    // The expected limit is a tenth of the free space cut to its leading digit: 2345678 gives
    // 234567, then 200000. For 400 a tenth would be 40, but 50 is expected.
    for (auto [freeMB, limit] : {std::pair{2345678LL, 200000LL}, std::pair{400LL, 50LL}, std::pair{52345LL, 5000LL}}) {
        // The init capture copies the value, since C++17 does not let a lambda capture a
        // structured binding directly.
        db.SetFreeSpaceSource([freeMB = freeMB](double& percent) {
            percent = 50;
            return freeMB;
        });
        // The returned figure is a tenth above the stored limit, for example 5500 against 5000.
        EXPECT_EQ(db.GetDiskQuotaLimit(true), limit * 11 / 10) << freeMB;
        EXPECT_EQ(db.Settings().diskQuotaLimit, limit);
    }
    // Plenty of space: the next ten arrivals do not measure.
    int measured = 0;
    db.Settings().diskQuotaLimit = 1000;
    db.SetFreeSpaceSource([&measured](double&) {
        ++measured;
        return 5200LL;
    });
    EXPECT_EQ(db.AutoDelete(true), 2);
    // The first call measured; these nine reuse its result, and the eleventh call measures again.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(db.AutoDelete(true), 2);
    EXPECT_EQ(measured, 1);
    db.AutoDelete(true);
    EXPECT_EQ(measured, 2);
}

TEST(DatabaseFolder, RewritingWithoutAMatchLeavesTheRecordFile) {
    testing_support::TempFolder root("rewrite");
    std::string folder = (root / "db").string();
    DICOMDatabase db;
    ASSERT_TRUE(db.Open(folder.c_str(), nullptr, nullptr));
    DICOMDataObject set;
    studydb_test::MakeObject(set, studydb_test::ImageOf(1, 1, 1, 1));
    ASSERT_TRUE(db.AddObject(set, nullptr, false));
    db.SummarizeRecordFile();
    // Taken after summarizing, so whatever that step writes is already in the bytes compared.
    std::string before = Slurp(fs::path(folder) / "dbaseRec.dat");
    DICOMRecord nobody;
    nobody.SetField(rec::PatID, "NOBODY");
    EXPECT_EQ(db.RewriteRecordFile(nobody, nullptr, false, false), 0);
    EXPECT_EQ(Slurp(fs::path(folder) / "dbaseRec.dat"), before);
}

TEST(DatabaseFolder, ArrivalsAreOfferedToTheOpenDocuments) {
    testing_support::TempFolder root("opened");
    DICOMDatabase db;
    int offered = 0;
    // Adds the number of records, not calls, so a batch would count in full.
    ASSERT_TRUE(db.Open((root / "db").c_str(), [&](Array<DICOMRecord>& records) { offered += records.Count(); },
                        nullptr));
    DICOMDataObject set;
    studydb_test::MakeObject(set, studydb_test::ImageOf(1, 1, 1, 1));
    ASSERT_TRUE(db.AddObject(set, nullptr, true));
    // Checked straight after AddObject, so the callback must have run before it returned.
    EXPECT_EQ(offered, 1);
    EXPECT_EQ(db.ReceivedCount(), 1);
}

TEST(DatabaseFolder, RecentRequests) {
    DICOMDatabase db;
    DICOMRecord study;
    study.SetField(rec::PatID, "P1");
    // A study with zero images is not remembered when the second argument is false, so the first
    // lookup finds nothing.
    study.SetField(rec::StNumImages, "0");
    study.SetLevelValue(kLevelStudy);
    db.RememberRequest(study, false);
    int count = -1;
    EXPECT_FALSE(db.FindRequest(study, count, false));
    study.SetField(rec::StNumImages, "12");
    db.RememberRequest(study, false);
    const std::optional<DICOMRecord> entry = db.FindRequest(study, count, false);
    ASSERT_TRUE(entry);
    EXPECT_EQ(count, 12);
    // The entry is the caller's: the list may change under it.
    db.ForgetRequest(study);
    EXPECT_STREQ(entry->GetField(rec::PatID), "P1");
    EXPECT_FALSE(db.IsRequestPending(study));
    db.RememberRequest(study, true);
    EXPECT_TRUE(db.IsRequestPending(study));
    // Q0 to Q100 are 101 distinct patients added after P1, enough to push it out of the bounded
    // list even though it is pending.
    for (int i = 0; i < 101; ++i) {
        DICOMRecord other;
        other.SetField(rec::PatID, "Q" + std::to_string(i));
        db.RememberRequest(other, true);
    }
    EXPECT_FALSE(db.FindRequest(study, count, false));  // the oldest went
}
