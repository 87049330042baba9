// The study database's behaviour, the same on every kind.

#include "DatabaseKinds.h"

#include "platform/InsideFolder.h"
#include "ws/dicomcodec/ImageCodec.h"
#include "ws/dicomcodec/SampleValues.h"
#include "ws/dicomdata/DICOMObject.h"
#include "ws/dicomdata/TransferSyntaxUID.h"
#include "ws/records/DataSetFiling.h"
#include "platform/Prompt.h"
#include "ws/studydb/FileList.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <fstream>
#include <future>
#include <thread>

using namespace ws;
using namespace studydb_test;
namespace fs = std::filesystem;

namespace {

std::size_t DicomFilesUnder(const fs::path& folder) {
    std::size_t n = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension().string().rfind(".dcm", 0) == 0) ++n;
    return n;
}

std::string DaysAgo(int days) {
    DateTime d;
    d.SetNow();
    d.AddSeconds(-days * 86400.0);
    std::string text;
    d.FormatDate(text, true);
    return text;
}

}  // namespace

class StudyDatabase : public DatabaseKinds {};
INSTANTIATE_FOR_EVERY_KIND(StudyDatabase);

TEST_P(StudyDatabase, ArrivalsAreFoundByNameAtStudyLevel) {
    for (int n = 1; n <= 3; ++n) ASSERT_TRUE(Add(ImageOf(1, 1, 1, n)));
    Identity ct = ImageOf(2, 1, 1, 1);
    ct.patientName = "SMITH^ANNA";
    ct.modality = "CT";
    ASSERT_TRUE(Add(ct));
    ct.instanceUID += "9";
    ASSERT_TRUE(Add(ct));
    EXPECT_EQ(DicomFilesUnder(folder), 5u);

    DICOMRecord query;
    query.SetField(rec::PatName, "patient1*");
    query.SetLevelValue(kLevelStudy);
    EXPECT_EQ(Rows(query, kQueryDistinct, {rec::PatID, rec::StInstUID, rec::StNumImages}),
              (std::vector<std::string>{"P1 1.2.826.0.1.3680043.2.1125.1.1 3"}));
    DICOMRecord all;
    all.SetLevelValue(kLevelStudy);
    EXPECT_EQ(Rows(all, kQueryDistinct, {rec::PatName, rec::StModalities}).size(), 2u);
    DICOMRecord series;
    series.SetField(rec::SerModality, "CT");
    series.SetLevelValue(kLevelSeries);
    EXPECT_EQ(Rows(series, kQueryDistinct, {rec::PatName, rec::SerInstUID, rec::SerNumImages}),
              (std::vector<std::string>{"SMITH^ANNA 1.2.826.0.1.3680043.2.1125.2.1.1 2"}));
    DICOMRecord alternatives;
    alternatives.SetField(rec::PatName, "SMITH^ANNA\\NOBODY");
    alternatives.SetLevelValue(kLevelPatient);
    EXPECT_EQ(Rows(alternatives, kQueryDistinct, {rec::PatID}), (std::vector<std::string>{"P2"}));
    // A list with a universal value matches everything, and the other
    // conditions keep their own values.
    alternatives.SetField(rec::PatID, "NOBODY\\*");
    alternatives.SetField(rec::PatName, "SMITH^ANNA");
    EXPECT_EQ(Rows(alternatives, kQueryDistinct, {rec::PatID}), (std::vector<std::string>{"P2"}));
    DICOMRecord images;
    EXPECT_EQ(Rows(images, kQueryAll, {rec::ImgSOPInstUID}).size(), 5u);
}

TEST_P(StudyDatabase, DateRangesAskForRowsThatHaveTheDate) {
    Identity dated = ImageOf(1, 1, 1, 1);
    dated.studyDate = "20240102";
    Identity undated = ImageOf(2, 1, 1, 1);
    undated.studyDate = "";
    ASSERT_TRUE(Add(dated));
    ASSERT_TRUE(Add(undated));
    for (const char* range : {"20240102", "-20240102", "20240101-", "20240101-20240103"}) {
        DICOMRecord query;
        query.studyDate.Parse(range, DateTime::kDate);
        query.SetLevelValue(kLevelStudy);
        EXPECT_EQ(Rows(query, kQueryDistinct, {rec::PatID}), (std::vector<std::string>{"P1"})) << range;
    }
    DICOMRecord later;
    later.studyDate.Parse("20240103-", DateTime::kDate);
    later.SetLevelValue(kLevelStudy);
    EXPECT_TRUE(Rows(later, kQueryDistinct, {rec::PatID}).empty());
}

// A study is found by any of its modalities (a CR study with a saved
// presentation state is "CR" and "PR"), and answers carry them as one
// multi-valued element in the order the database keeps them. The database
// keeps the list joined with ","; a list kept with "\" works the same.
TEST_P(StudyDatabase, StudiesAreFoundByAnyOfTheirModalities) {
    ASSERT_TRUE(Add(ImageOf(1, 1, 1, 1)));
    Identity state = ImageOf(1, 1, 2, 1);
    state.modality = "PR";
    ASSERT_TRUE(Add(state));
    Identity mr = ImageOf(2, 1, 1, 1);
    mr.modality = "MR";
    ASSERT_TRUE(Add(mr));

    // "patient ID=answered modalities" of each study a query finds.
    auto answers = [this](const char* modalities) {
        DICOMRecord query;
        query.SetField(rec::StModalities, modalities);
        query.SetLevelValue(kLevelStudy);
        std::vector<std::string> found;
        QueryCursor* cursor = db->BeginQuery(query, kQueryDistinct);
        EXPECT_FALSE(DICOMDatabase::QueryFailed()) << modalities;
        if (!cursor) return found;
        DICOMDataObject keys, answer;
        for (std::uint16_t element : {0x0061, 0x0020}) {
            auto* key = new VR(element == 0x0061 ? 0x0008 : 0x0010, element, 0, false);
            key->SetString("");
            keys.Push(key);
        }
        while (db->NextIdentifier(cursor, answer, &keys) == kNextMatch) {
            char id[65] = {}, list[65] = {};
            answer.GetString(id, sizeof id, 0x0010, 0x0020);
            answer.GetString(list, sizeof list, 0x0008, 0x0061);
            std::string row = std::string(id) + "=" + list;
            row.erase(row.find_last_not_of(' ') + 1);
            found.push_back(row);
        }
        db->EndQuery(cursor);
        std::sort(found.begin(), found.end());
        return found;
    };
    using Found = std::vector<std::string>;
    const Found first{"P1=CR\\PR"}, second{"P2=MR"}, both{"P1=CR\\PR", "P2=MR"};
    const struct {
        const char* query;
        Found found;
    } cases[] = {{"CR", first},   {"pr", first},     {"DX\\CR", first}, {"MR", second},   {"DX", {}},
                 {"", both},      {"C*", first},     {"P?\\MR", both},  {"CR,MR", both},  {"MR\\*", both},
                 {"R\\P", {}},    {"%", {}},         {"_R", {}}};
    for (const auto& c : cases) EXPECT_EQ(answers(c.query), c.found) << c.query;

    DICOMRecord all;
    all.SetLevelValue(kLevelStudy);
    EXPECT_EQ(Rows(all, kQueryDistinct, {rec::PatID, rec::StModalities}), (Found{"P1 CR,PR", "P2 MR"}));
    if (GetParam() == Kind::File) return;
    ASSERT_TRUE(db->ExecuteSQL("UPDATE St SET StModalities = 'CR\\PR' WHERE PatID = 'P1'"));
    EXPECT_EQ(answers("PR"), first);
    EXPECT_EQ(answers("DX\\CR"), first);
    EXPECT_EQ(answers(""), both);
}

// Presentation states, reports and key object selections have no pixel
// data: they are stored like any image.
// A list of values with an empty one (a list cut after its "\\") matches
// by its other values only; only a value that is empty as a whole matches
// every row.
TEST_P(StudyDatabase, AnEmptyAlternativeMatchesNothing) {
    for (int p = 1; p <= 3; ++p) ASSERT_TRUE(Add(ImageOf(p, 1, 1, 1)));
    const struct {
        int field;
        std::string value;
        std::vector<std::string> patients;
    } cases[] = {
        {rec::PatID, "P1\\", {"P1"}},
        {rec::PatID, "P1\\\\P3", {"P1", "P3"}},
        {rec::PatID, "\\", {}},
        {rec::PatID, "", {"P1", "P2", "P3"}},
        {rec::PatName, "PATIENT2^TEST\\", {"P2"}},
        {rec::StInstUID, ImageOf(3, 1, 1, 1).studyUID + "\\", {"P3"}},
        {rec::SerModality, "CR\\", {"P1", "P2", "P3"}},
        {rec::SerModality, "MR\\", {}},
    };
    for (const auto& c : cases) {
        DICOMRecord query;
        query.SetField(c.field, c.value);
        query.SetLevelValue(kLevelPatient);
        EXPECT_EQ(Rows(query, kQueryDistinct, {rec::PatID}), c.patients) << c.field << " = " << c.value;
    }
}

// A change of stored objects changes each row and file together, and says
// so when it cannot: here no file may be written at all (a full disk), and
// every row and file stays as it was.
TEST_P(StudyDatabase, ChangedObjectsChangeRowAndFileOrNothing) {
    ASSERT_TRUE(Add(ImageOf(1, 1, 1, 1)));
    ASSERT_TRUE(Add(ImageOf(1, 1, 1, 2)));
    auto patient1 = [] {
        DICOMRecord query;
        query.SetField(rec::PatID, "P1");
        return query;
    };
    DICOMRecord values;
    values.SetField(rec::PatName, "RENAMED^PATIENT");
    // Each row's patient name and the name in its file.
    auto names = [this] {
        DICOMRecord all;
        std::vector<std::string> found;
        for (const std::string& row : Rows(all, kQueryAll, {rec::PatName, rec::Filename})) {
            DICOMDataObject set;
            char name[65] = {};
            if (set.LoadFile(row.substr(row.find(' ') + 1).c_str(), false)) set.GetString(name, sizeof name, 0x0010, 0x0010);
            std::string inFile(name);
            while (!inFile.empty() && inFile.back() == ' ') inFile.pop_back();
            found.push_back(row.substr(0, row.find(' ')) + "/" + inFile);
        }
        return found;
    };
    const std::vector<std::string> before = names();
    ASSERT_EQ(before, (std::vector<std::string>(2, "PATIENT1^TEST/PATIENT1^TEST")));
    {
        struct rlimit limit {}, saved {};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        limit = saved;
        limit.rlim_cur = 1;
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &limit);
        DICOMRecord query = patient1();
        const int changed = db->ModifyObjects(query, values, false);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        EXPECT_EQ(changed, -1);
    }
    EXPECT_EQ(names(), before);
    DICOMRecord query = patient1();
    EXPECT_EQ(db->ModifyObjects(query, values, false), 2);
    EXPECT_EQ(names(), (std::vector<std::string>(2, "RENAMED^PATIENT/RENAMED^PATIENT")));
}

TEST_P(StudyDatabase, ObjectsWithoutPixelDataAreStored) {
    Identity report = ImageOf(1, 1, 2, 1);
    report.pixels = false;
    ASSERT_TRUE(Add(report));
    DICOMRecord query;
    query.SetField(rec::SerModality, "SR");
    EXPECT_EQ(Rows(query, kQueryAll, {rec::ImgSOPInstUID}), (std::vector<std::string>{report.instanceUID}));
}

TEST_P(StudyDatabase, TheSameObjectTwiceKeepsOneRowAndOneFile) {
    ASSERT_TRUE(Add(ImageOf(1, 1, 1, 1)));
    ASSERT_TRUE(Add(ImageOf(1, 1, 1, 1)));
    ASSERT_TRUE(Add(ImageOf(1, 1, 1, 2)));
    DICOMRecord all;
    EXPECT_EQ(Rows(all, kQueryAll, {rec::ImgSOPInstUID, rec::SerNumImages}).size(), 2u);
    EXPECT_EQ(DicomFilesUnder(folder), 2u);
    DICOMRecord series;
    series.SetLevelValue(kLevelSeries);
    EXPECT_EQ(Rows(series, kQueryDistinct, {rec::SerNumImages}), (std::vector<std::string>{"2"}));
}

TEST_P(StudyDatabase, DeletingRemovesOnlyFilesInsideTheFolder) {
    ASSERT_TRUE(Add(ImageOf(1, 1, 1, 1)));
    ASSERT_TRUE(Add(ImageOf(1, 1, 2, 1)));
    // A file attached where it lies, in a folder whose name starts like the
    // database folder's: it is not the database's to delete.
    fs::path outside = temp / "db2";
    fs::create_directory(outside);
    DICOMDataObject set;
    MakeObject(set, ImageOf(1, 1, 3, 1));
    std::string attached = (outside / "attached.dcm").string();
    ASSERT_TRUE(set.SaveFile(attached.c_str(), false, nullptr, 2));
    ASSERT_TRUE(db->AddFile(attached.c_str(), false));
    EXPECT_FALSE(db->IsInDatabaseFolder(attached.c_str()));

    DICOMRecord patient;
    patient.SetField(rec::PatID, "P1");
    EXPECT_EQ(db->Delete(patient), 3);
    EXPECT_EQ(DicomFilesUnder(folder), 0u);
    EXPECT_TRUE(fs::exists(attached));
    DICOMRecord all;
    EXPECT_TRUE(Rows(all, kQueryAll, {rec::ImgSOPInstUID}).empty());
    EXPECT_FALSE(db->RemoveStoredFile(attached.c_str()));
}

TEST_P(StudyDatabase, AFileNamedFromOutsideStaysInsideTheFolder) {
    Identity hostile = ImageOf(1, 1, 1, 1);
    hostile.instanceUID = "1.2/../../../x";
    ASSERT_TRUE(Add(hostile));
    DICOMRecord all;
    auto files = Rows(all, kQueryAll, {rec::Filename});
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(platform::IsInsideFolder(folder, files[0])) << files[0];
    EXPECT_EQ(DicomFilesUnder(temp.Path()), 1u);
}

// With too little space the oldest archived studies go, pass by pass (older
// than 3, 2, then 1 times the quota days) until there is room; nothing newer
// than the quota days, nothing undated and nothing unarchived is deleted.
// Only what this station stored to an archive counts as archived: a
// Retrieve AE Title the sender wrote into its objects does not, nor does a
// study that got an object after it was stored to the archive.
TEST_P(StudyDatabase, AutomaticDeletionTakesOldArchivedStudiesFirst) {
    struct Study {
        int days;
        bool archived;
        const char* retrieveAE;  // what the sender wrote
        bool laterObject;        // an object came after the store to the archive
    } studies[] = {{40, true, "", false},    {25, true, "", false},     {15, true, "PACS", false}, {5, true, "", false},
                   {45, false, "PACS", false}, {50, true, "", true}};
    int index = 1;
    for (const Study& s : studies) {
        Identity id = ImageOf(index++, 1, 1, 1);
        id.studyDate = DaysAgo(s.days);
        id.retrieveAE = s.retrieveAE;
        ASSERT_TRUE(Add(id));
        if (s.archived) {
            EXPECT_EQ(db->RecordArchived(id.studyUID.c_str(), "ARCHIVE"), 1);
        }
        if (!s.laterObject) continue;
        Identity later = id;
        later.instanceUID += ".2";
        ASSERT_TRUE(Add(later));
    }
    db->Settings().diskQuotaDays = 10;
    db->Settings().diskQuotaLimit = 1000;  // with the margin: 1100 MB
    std::size_t before = DicomFilesUnder(folder);
    // Each study that goes frees 60 MB.
    db->SetFreeSpaceSource([&, this](double& percent) {
        percent = 5;
        return 980 + 60 * static_cast<long long>(before - DicomFilesUnder(folder));
    });
    EXPECT_EQ(db->AutoDelete(false), 2);
    DICOMRecord all;
    all.SetLevelValue(kLevelStudy);
    EXPECT_EQ(Rows(all, kQueryDistinct, {rec::PatID}), (std::vector<std::string>{"P4", "P5", "P6"}));
}

TEST_P(StudyDatabase, ImportThenRebuildKeepsEveryFile) {
    fs::path corpus = temp / "corpus";
    fs::create_directories(corpus / "sub");
    for (int n = 1; n <= 6; ++n) {
        DICOMDataObject set;
        MakeObject(set, ImageOf(n % 2 + 1, 1, n % 3 + 1, n));
        std::string path = (corpus / (n % 2 ? "sub" : "") / ("f" + std::to_string(n))).string();
        ASSERT_TRUE(set.SaveFile(path.c_str(), false, nullptr, 2));
    }
    { std::ofstream(corpus / "notes.txt") << "not DICOM"; }
    EXPECT_EQ(db->ImportFolder(corpus.c_str(), 1, true), 6);
    EXPECT_EQ(db->Rebuild(), 6);
    DICOMRecord all;
    EXPECT_EQ(Rows(all, kQueryAll, {rec::ImgSOPInstUID}).size(), 6u);
}

// A crash between a pending file's sync and its rename leaves it beside
// the final name, complete or cut short; a rebuild neither files it nor
// keeps it.
TEST_P(StudyDatabase, RebuildDropsFilesACrashLeftPending) {
    const Identity kept = ImageOf(1, 1, 1, 1);
    ASSERT_TRUE(Add(kept));
    DICOMRecord all;
    const std::vector<std::string> stored = Rows(all, kQueryAll, {rec::Filename});
    ASSERT_EQ(stored.size(), 1u);
    const fs::path file = stored[0];
    const fs::path complete = file.string() + ".tmp4242-7-99";
    fs::copy_file(file, complete);
    DICOMDataObject other;
    const Identity lost = ImageOf(1, 1, 1, 2);
    MakeObject(other, lost);
    const fs::path whole = temp / "whole.dcm";
    ASSERT_TRUE(other.SaveFile(whole.c_str(), false, nullptr, 2));
    const fs::path cut = file.parent_path() / (lost.instanceUID + ".dcm.tmp4242-8-1");
    fs::copy_file(whole, cut);
    fs::resize_file(cut, fs::file_size(whole) - 100);

    EXPECT_EQ(db->Rebuild(), 1);
    EXPECT_EQ(Rows(all, kQueryAll, {rec::ImgSOPInstUID, rec::Filename}),
              (std::vector<std::string>{kept.instanceUID + " " + file.string()}));
    EXPECT_FALSE(fs::exists(complete));
    EXPECT_FALSE(fs::exists(cut));
}

// A query that cannot run gives no cursor, as one without matches may;
// QueryFailed tells them apart.
TEST_P(StudyDatabase, AQueryThatCannotRunIsToldFromOneWithoutMatches) {
    ASSERT_TRUE(Add(ImageOf(1, 1, 1, 1)));
    DICOMRecord nobody;
    nobody.SetField(rec::PatName, "NOBODY*");
    nobody.SetLevelValue(kLevelStudy);
    if (QueryCursor* none = db->BeginQuery(nobody, kQueryDistinct)) db->EndQuery(none);
    EXPECT_FALSE(DICOMDatabase::QueryFailed());
    if (GetParam() == Kind::File) return;
    ASSERT_TRUE(db->ExecuteSQL("DROP TABLE Img"));
    DICOMRecord all;
    EXPECT_EQ(db->BeginQuery(all, kQueryAll), nullptr);
    EXPECT_TRUE(DICOMDatabase::QueryFailed());
}

// Removing every study, files included, waits for the operator's yes; with
// nobody to answer nothing goes.
TEST_P(StudyDatabase, RemovingEveryRecordTakesTheOperatorsYes) {
    if (GetParam() == Kind::File) GTEST_SKIP() << "the flat record file asks nothing";
    ASSERT_TRUE(Add(ImageOf(1, 1, 1, 1)));
    ASSERT_TRUE(Add(ImageOf(1, 1, 1, 2)));
    platform::AnsweringPrompt prompt;
    platform::SetCurrentPrompt(&prompt);
    DICOMRecord all;
    EXPECT_EQ(db->DeleteAll(), 0);
    EXPECT_EQ(Rows(all, kQueryAll, {rec::ImgSOPInstUID}).size(), 2u);
    EXPECT_EQ(DicomFilesUnder(folder), 2u);
    prompt.Queue(platform::PromptAnswer::Yes);
    EXPECT_EQ(db->DeleteAll(), 2);
    platform::SetCurrentPrompt(nullptr);
    EXPECT_TRUE(Rows(all, kQueryAll, {rec::ImgSOPInstUID}).empty());
    EXPECT_EQ(DicomFilesUnder(folder), 0u);
    const std::vector<platform::PromptRequest> asked = prompt.Asked();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].text, "Are you sure you want to remove all database records ?");
    EXPECT_EQ(asked[0].buttons, platform::PromptButtons::YesNo);
    EXPECT_EQ(asked[2].text, "2 images were removed");
}

TEST_P(StudyDatabase, FilesAndFoldersHaveNoGroupOrWorldWrite) {
    mode_t old = ::umask(0);
    ASSERT_TRUE(Add(ImageOf(1, 1, 1, 1)));
    db->SerializeSettings(false);
    ::umask(old);
    // The arrival's sealed name gone first: it would go while the folder is
    // walked.
    db->Storage().MakeArrivalsDurable();
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        fs::perms p = entry.status().permissions();
        EXPECT_EQ(p & (fs::perms::group_write | fs::perms::others_write), fs::perms::none) << entry.path();
    }
    EXPECT_EQ(fs::status(fs::path(folder) / "dbaseInf.dat").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// An arriving object whose patient ID already names another patient keeps
// its keys (its sender has them) and its study is flagged for review.
TEST_P(StudyDatabase, NameConflictsKeepTheirKeysAndAreFlagged) {
    if (GetParam() == Kind::File) GTEST_SKIP() << "the flat record file does not check names";
    Identity john = ImageOf(1, 1, 1, 1);
    john.patientName = "DOE^JOHN";
    ASSERT_TRUE(Add(john));
    Identity other = ImageOf(1, 2, 1, 1);
    other.patientName = "ROE^JOHN";
    ASSERT_TRUE(Add(other));
    DICOMRecord query;
    query.SetField(rec::StInstUID, other.studyUID);
    query.SetLevelValue(kLevelStudy);
    EXPECT_EQ(Rows(query, kQueryDistinct, {rec::PatID, rec::StStatus}), (std::vector<std::string>{"P1 CONFLICT"}));
    ASSERT_EQ(db->NameConflicts().size(), 1u);
    Identity sameName = ImageOf(1, 3, 1, 1);
    sameName.patientName = "doe^johnny";
    ASSERT_TRUE(Add(sameName));
    EXPECT_EQ(db->NameConflicts().size(), 1u);
}

// A move-export deletes exactly the records whose objects were saved: a row
// whose file is gone stays for someone to look at.
TEST_P(StudyDatabase, MoveExportDeletesOnlyWhatWasSaved) {
    for (int n = 1; n <= 3; ++n) ASSERT_TRUE(Add(ImageOf(1, 1, 1, n)));
    DICOMRecord lost;
    lost.SetField(rec::ImgSOPInstUID, ImageOf(1, 1, 1, 2).instanceUID);
    auto files = Rows(lost, kQueryAll, {rec::Filename});
    ASSERT_EQ(files.size(), 1u);
    fs::remove(files[0]);
    DICOMRecord all;
    std::string exported = (temp / "export").string();
    FileList created;
    EXPECT_EQ(db->ExportRecords(all, exported.c_str(), true, &created, -1, 0), 2);
    EXPECT_EQ(created.CountFiles(), 2);
    DICOMRecord everything;
    EXPECT_EQ(Rows(everything, kQueryAll, {rec::ImgSOPInstUID}), (std::vector<std::string>{lost.GetField(rec::ImgSOPInstUID)}));
}

TEST_P(StudyDatabase, ImportModesForgetAndCompact) {
    fs::path corpus = temp / "corpus";
    fs::create_directories(corpus);
    for (int n = 1; n <= 2; ++n) {
        DICOMDataObject set;
        MakeObject(set, ImageOf(1, 1, 1, n));
        std::string path = (corpus / ("f" + std::to_string(n))).string();
        ASSERT_TRUE(set.SaveFile(path.c_str(), false, nullptr, 2));
    }
    EXPECT_EQ(db->ImportFolder(corpus.c_str(), 0, true), 2);  // recorded where they lie
    EXPECT_EQ(DicomFilesUnder(folder), 0u);
    EXPECT_EQ(db->ImportFolder(corpus.c_str(), 7, true), 2);  // forgotten again
    DICOMRecord all;
    EXPECT_TRUE(Rows(all, kQueryAll, {rec::ImgSOPInstUID}).empty());
    EXPECT_TRUE(fs::exists(corpus / "f1"));
    EXPECT_EQ(db->ImportFolder(corpus.c_str(), 5, false), 2);  // de-identified copies beside them
    EXPECT_TRUE(fs::exists(corpus / "f1.dcma"));
    db->Compact();
    EXPECT_TRUE(fs::exists(fs::path(folder) / "dbaseInf.dat.backup"));
}

// Import mode 6 saves a recompressed copy beside each file, as the codec
// preference says; an export with a codec writes the objects in that
// codec's syntax. What the codec cannot code is neither saved nor counted,
// and a move-export keeps its records.
TEST_P(StudyDatabase, RecompressingImportAndExport) {
    struct RestorePreference {
        ~RestorePreference() { SetCompressionChoice(2); }
    } restore;
    fs::path corpus = temp / "corpus";
    fs::create_directories(corpus);
    for (int n = 1; n <= 2; ++n) {
        DICOMDataObject set;
        MakeObject(set, ImageOf(1, 1, 1, n));
        ASSERT_TRUE(set.SaveFile((corpus / ("f" + std::to_string(n))).c_str(), false, nullptr, 2));
    }
    std::ofstream(corpus / "notes.txt") << "not DICOM";
    auto syntaxOf = [](const fs::path& file) {
        DICOMDataObject set;
        EXPECT_TRUE(set.LoadFile(file.c_str(), false)) << file;
        return std::string(set.TransferSyntaxUID());
    };
    auto samples = [](const fs::path& file) {
        DICOMDataObject set;
        SampleValues values;
        EXPECT_TRUE(set.LoadFile(file.c_str(), false) && ReadSampleValues(set, values)) << file;
        return values.values;
    };

    SetCompressionChoice(1);  // lossless and fast: JPEG-LS
    EXPECT_EQ(db->ImportFolder(corpus.c_str(), 6, false), 2);
    EXPECT_EQ(syntaxOf(corpus / "f1.dcmc"), uid::kJPEGLSLossless);
    EXPECT_EQ(samples(corpus / "f1.dcmc"), samples(corpus / "f1"));
    EXPECT_TRUE(fs::exists(corpus / "f1"));
    SetCompressionChoice(0);  // RLE, replacing the source
    FileList second;
    second.AddPath((corpus / "f2").c_str());
    EXPECT_EQ(db->ImportFiles(&second, 6, true), 1);
    EXPECT_FALSE(fs::exists(corpus / "f2"));
    EXPECT_EQ(syntaxOf(corpus / "f2.dcmc"), uid::kRLE);
    SetCompressionChoice(3);  // JPEG 2000 with a high ratio: a lossy copy
    FileList first;
    first.AddPath((corpus / "f1").c_str());
    EXPECT_EQ(db->ImportFiles(&first, 6, false), 1);
    EXPECT_TRUE(fs::exists(corpus / "f1"));
    EXPECT_EQ(syntaxOf(corpus / "f1.dcmc"), uid::kJPEG2000);

    for (int n = 1; n <= 2; ++n) ASSERT_TRUE(Add(ImageOf(1, 1, 1, n)));
    DICOMRecord all;
    FileList created;
    EXPECT_EQ(db->ExportRecords(all, (temp / "rle").c_str(), false, &created, kCodecRle, 100), 2);
    for (const char* file = created.First(); file; file = created.Next()) EXPECT_EQ(syntaxOf(file), uid::kRLE);
    // The arithmetic coder has no transfer syntax: nothing is written.
    EXPECT_EQ(db->ExportRecords(all, (temp / "arithm").c_str(), true, nullptr, kCodecArithmetic, 100), 0);
    EXPECT_EQ(Rows(all, kQueryAll, {rec::ImgSOPInstUID}).size(), 2u);
}

// Several associations store at once while a browser queries.
TEST_P(StudyDatabase, ArrivalsFromSeveralThreadsAllArrive) {
    std::vector<std::thread> senders;
    std::atomic<int> stored{0};
    for (int t = 0; t < 4; ++t) {
        senders.emplace_back([&, t] {
            for (int n = 1; n <= 4; ++n) {
                DICOMDataObject set;
                MakeObject(set, ImageOf(t + 1, 1, 1, n));
                if (db->AddObject(set, nullptr, false)) ++stored;
            }
        });
    }
    for (int i = 0; i < 5; ++i) {
        DICOMRecord query;
        query.SetLevelValue(kLevelStudy);
        Rows(query, kQueryDistinct, {rec::PatID});
    }
    for (std::thread& s : senders) s.join();
    EXPECT_EQ(stored.load(), 16);
    DICOMRecord all;
    EXPECT_EQ(Rows(all, kQueryAll, {rec::ImgSOPInstUID}).size(), 16u);
    DICOMRecord studies;
    studies.SetLevelValue(kLevelStudy);
    EXPECT_EQ(Rows(studies, kQueryDistinct, {rec::StNumImages}), (std::vector<std::string>{"4", "4", "4", "4"}));
}

// A store whose file cannot take its final name (here a folder stands
// there) is refused, and takes nothing with it: the earlier copy of a
// re-sent object keeps its row and its file, whether the new copy was filed
// under another path (a corrected patient name) or the same one; a new
// image leaves no row and the counts as they were. Once the way is free the
// re-send replaces the earlier copy, file and row.
// One SOP instance, one place: an object whose instance UID is stored under
// another patient, study or series is refused, and the stored copy keeps
// its file, its pixels and its rows.
TEST_P(StudyDatabase, AnInstanceStoredUnderOtherKeysIsRefusedAndTheStoredCopyStays) {
    const Identity stored = ImageOf(1, 1, 1, 1);
    ASSERT_TRUE(Add(stored));
    DICOMRecord instance;
    instance.SetField(rec::ImgSOPInstUID, stored.instanceUID);
    const std::vector<std::string> before =
        Rows(instance, kQueryAll, {rec::PatID, rec::StInstUID, rec::SerInstUID, rec::Filename});
    ASSERT_EQ(before.size(), 1u);

    struct Case {
        const char* what;
        std::function<void(Identity&)> change;
    };
    const Case cases[] = {
        {"another series of the study", [](Identity& id) { id.seriesUID += ".9"; }},
        {"another study of the patient", [](Identity& id) { id.studyUID += ".9", id.seriesUID = id.studyUID + ".1"; }},
        {"another patient, the same series", [](Identity& id) { id.patientID = "P2", id.patientName = "OTHER^ONE"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Identity other = stored;
        c.change(other);
        other.modality = "DX";  // what the stored file must not turn into
        EXPECT_FALSE(Add(other));
        EXPECT_EQ(Rows(instance, kQueryAll, {rec::PatID, rec::StInstUID, rec::SerInstUID, rec::Filename}), before);
    }
    const std::string file = before[0].substr(before[0].rfind(' ') + 1);
    DICOMDataObject kept;
    ASSERT_TRUE(kept.LoadFile(file.c_str(), false));
    char modality[17] = {};
    ASSERT_TRUE(kept.GetString(modality, sizeof modality, 0x0008, 0x0060));
    EXPECT_EQ(std::string(modality).substr(0, 2), "CR");

    Identity again = stored;  // the same object again is taken as before
    EXPECT_TRUE(Add(again));
}

// Rewriting rows for files one keeps (a patient change) holds for its own
// thread only: a deletion on another thread at the same time still removes
// its files, and the rewriting thread's does not.
TEST_P(StudyDatabase, KeepingFilesWhileDeletingHoldsForItsOwnThreadOnly) {
    const Identity kept = ImageOf(1, 1, 1, 1), removed = ImageOf(2, 1, 1, 1);
    ASSERT_TRUE(Add(kept));
    ASSERT_TRUE(Add(removed));
    auto fileOf = [this](const Identity& id) {
        DICOMRecord query;
        query.SetField(rec::ImgSOPInstUID, id.instanceUID);
        const std::vector<std::string> rows = Rows(query, kQueryAll, {rec::Filename});
        return rows.empty() ? std::string() : rows.front();
    };
    const std::string keptFile = fileOf(kept), removedFile = fileOf(removed);
    ASSERT_TRUE(fs::is_regular_file(keptFile));
    ASSERT_TRUE(fs::is_regular_file(removedFile));

    std::promise<void> holding, deleted;
    std::thread rewriter([&] {
        DICOMDatabase::KeepFilesWhileDeleting keep;
        holding.set_value();
        deleted.get_future().wait();
        DICOMRecord query;
        query.SetField(rec::ImgSOPInstUID, kept.instanceUID);
        db->Delete(query);
    });
    holding.get_future().wait();
    DICOMRecord query;
    query.SetField(rec::ImgSOPInstUID, removed.instanceUID);
    db->Delete(query);
    deleted.set_value();
    rewriter.join();

    EXPECT_FALSE(fs::exists(removedFile));
    EXPECT_TRUE(fs::is_regular_file(keptFile));
    EXPECT_EQ(fileOf(kept), "");
}

TEST_P(StudyDatabase, AFailedArrivalKeepsWhatWasStored) {
    auto filedPath = [this](const Identity& id) {
        DICOMDataObject set;
        MakeObject(set, id);
        DICOMRecord record;
        EXPECT_TRUE(SaveToFolder(set, folder.c_str(), true, &record, true));
        return std::string(record.GetField(rec::Filename));
    };
    auto rowsOf = [this](const Identity& id) {
        DICOMRecord query;
        query.SetField(rec::ImgSOPInstUID, id.instanceUID);
        return Rows(query, kQueryAll, {rec::PatName, rec::Filename});
    };
    auto seriesCounts = [this] {
        DICOMRecord series;
        series.SetLevelValue(kLevelSeries);
        return Rows(series, kQueryDistinct, {rec::SerNumImages, rec::StNumImages});
    };
    const Identity first = ImageOf(1, 1, 1, 1);
    ASSERT_TRUE(Add(first));
    ASSERT_TRUE(Add(ImageOf(1, 1, 1, 2)));
    const std::string stored = filedPath(first);
    const std::vector<std::string> before = rowsOf(first);
    ASSERT_EQ(before, (std::vector<std::string>{first.patientName + " " + stored}));
    const std::vector<std::string> counts = seriesCounts();
    ASSERT_EQ(counts, (std::vector<std::string>{"2 2"}));

    // The same path: the stored file is set aside so that its name can be
    // blocked; the row must survive the refused re-send.
    fs::rename(stored, stored + ".aside");
    fs::create_directories(stored);
    EXPECT_FALSE(Add(first));
    EXPECT_EQ(rowsOf(first), before);
    fs::remove(stored);
    fs::rename(stored + ".aside", stored);

    // A new image of the series.
    const Identity third = ImageOf(1, 1, 1, 3);
    fs::create_directories(filedPath(third));
    EXPECT_FALSE(Add(third));
    EXPECT_TRUE(rowsOf(third).empty());
    EXPECT_EQ(seriesCounts(), counts);

    // Another path: the name corrected at the modality.
    Identity corrected = first;
    corrected.patientName = "CORRECTED^NAME";
    const std::string newPath = filedPath(corrected);
    ASSERT_NE(newPath, stored);
    fs::create_directories(newPath);
    EXPECT_FALSE(Add(corrected));
    EXPECT_EQ(rowsOf(first), before);
    EXPECT_TRUE(fs::is_regular_file(stored));
    EXPECT_EQ(seriesCounts(), counts);

    DICOMDataObject loaded;
    EXPECT_TRUE(loaded.LoadFile(stored.c_str(), false));

    fs::remove(newPath);
    ASSERT_TRUE(Add(corrected));
    DICOMRecord instance;
    instance.SetField(rec::ImgSOPInstUID, first.instanceUID);
    EXPECT_EQ(Rows(instance, kQueryAll, {rec::Filename}), (std::vector<std::string>{newPath}));
    EXPECT_FALSE(fs::exists(stored));
    EXPECT_TRUE(fs::is_regular_file(newPath));
}
