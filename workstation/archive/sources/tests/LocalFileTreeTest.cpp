/*
 * Checks how DICOMFTP lists and walks local folders, together with the free functions that judge
 * sizes, extensions, masks and names. The rule tests call those functions directly; the
 * LocalFileTree tests build real files in a temporary folder, list it and read the result from
 * archive.Listing, mostly through Entries. Messages meant for the user land in an answering
 * prompt, where a test can inspect them.
 */
#include "ws/sources/DICOMFTP.h"

#include "platform/Prompt.h"
#include "testing/TempFolder.h"
#include "ws/dicomdata/DICOMObject.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <set>

namespace fs = std::filesystem;
using namespace ws;

namespace {

// The size matters to the listing tests: entries carry whole kilobytes, and 512 bytes or fewer
// count as 0.
void WriteBytes(const fs::path& path, std::size_t count, char fill = 'x') {
    std::ofstream(path, std::ios::binary) << std::string(count, fill);
}

// The records differ only by patientId, which also ends the instance UID. A failed save marks the
// test as failed but returns only from this helper, so the caller runs on.
void WriteDicom(const fs::path& path, const char* patientId) {
    DICOMRecord r;
    r.SetField(rec::PatID, patientId);
    r.SetField(rec::PatName, "Doe^Jane");
    r.SetField(rec::StInstUID, "1.2.3");
    r.SetField(rec::SerInstUID, "1.2.3.4");
    r.SetField(rec::ImgSOPInstUID, std::string("1.2.3.4.") + patientId);
    DICOMDataObject set;
    r.WriteToObject(set, nullptr, 1);
    ASSERT_TRUE(set.SaveFile(path.string().c_str(), false, nullptr, 2));
}

struct Entry {
    std::string name, parent;
    bool folder;
    long long size;
};

std::vector<Entry> Entries(const DICOMFTP& archive) {
    std::vector<Entry> out;
    for (const auto& record : archive.Listing) {
        long long size = 0;
        bool folder = false;
        std::string name = record.GetFileEntry(size, folder);
        // ExtraKey holds the path of the folder the entry was found in.
        out.push_back({name, record.GetField(rec::ExtraKey), folder, size});
    }
    return out;
}

class LocalFileTree : public ::testing::Test {
protected:
    void SetUp() override {
        archive.MakeLocal();
        archive.SetPrompt(&prompt);
    }
    // The switches are static members shared by all archives, so one left on would change the
    // listings of later tests.
    void TearDown() override {
        DICOMFTP::FilterDICOMFiles = false;
        DICOMFTP::ShowDICOMFilesOnly = false;
        DICOMFTP::UseStandFileExtension = false;
    }
    std::string Root() const { return temp.Path().generic_string(); }
    testing_support::TempFolder temp{"filetree"};
    // Declared before the archive, which is given its address, so it is destroyed after the
    // archive.
    platform::AnsweringPrompt prompt;
    DICOMFTP archive;
};

}  // namespace

// Only a remainder above 512 bytes rounds up: 1536 is 1024 + 512 and gives 1, while 1537 gives 2.
TEST(FileTreeRules, KilobytesRoundAboveHalf) {
    EXPECT_EQ(SizeInKilobytes(0), 0);
    EXPECT_EQ(SizeInKilobytes(512), 0);
    EXPECT_EQ(SizeInKilobytes(513), 1);
    EXPECT_EQ(SizeInKilobytes(1536), 1);
    EXPECT_EQ(SizeInKilobytes(1537), 2);
}

// True means the name alone rules DICOM out. Case counts: "a.doc" is ruled out, "a.DOC" is not.
// Names without an extension stay undecided and give false.
TEST(FileTreeRules, ExtensionsThatAreSurelyNotDicom) {
    const std::pair<const char*, bool> cases[] = {
        {"a.dcm", false}, {"a.dic", false},  {"a.dicm", false}, {"a.DCM", false},
        {"a.acr", true},  {"a.img", true},   {"a.jpg", true},   {"a.1", true},
        {"a.001", false}, {"a.doc", true},   {"a.DOC", false},  {"noext", false},
        {".hidden", false}, {"a.", false},   {"a.toolong", false}, {"a.d-m", true},
        {"a.aiff", true}, {"a.b.dcm", false}};
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(IsNonDICOMFileName(name), expected) << name;
}

// Case is ignored, "*.*" also takes names without a dot, "a." takes "a" but not "a.b", brackets
// are plain characters and an empty mask takes everything.
TEST(FileTreeRules, WindowsMaskRules) {
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"IMG.DCM", "*.dcm", true},  {"img.dcm", "*.DCM", true}, {"img.dcmx", "*.dcm", false},
        {"noext", "*.*", true},      {"noext", "*", true},       {"a", "a.*", true},
        {"a", "a.", true},           {"a.b", "a.", false},       {"a1.dcm", "a?.dcm", true},
        {"[x].dcm", "[x].dcm", true}, {"x.dcm", "[x].dcm", false}, {"anything", "", true}};
    for (const auto& [name, mask, expected] : cases)
        EXPECT_EQ(MatchesFileMask(name, mask), expected) << name << " " << mask;
}

TEST(FileTreeRules, UnsafeNamesAreRefused) {
    for (const char* name : {"", ".", "..", "../x", "a/b", "a\\b", "a\rb", "a\nb"})
        EXPECT_FALSE(IsSafeEntryName(name)) << name;
    // The explicit length keeps the zero byte in the string; built from the plain literal it would
    // end after "a" and the byte would go untested.
    EXPECT_FALSE(IsSafeEntryName(std::string("a\0b", 3)));
    EXPECT_TRUE(IsSafeEntryName("..x"));
}

TEST_F(LocalFileTree, MaskWithSubfoldersListsEveryFolderAndOnlyMatchingFiles) {
    fs::create_directories(temp / "A/Deep");
    fs::create_directories(temp / "B");
    WriteBytes(temp / "top.dcm", 2048);
    WriteBytes(temp / "top.txt", 2048);
    WriteBytes(temp / "A/one.DCM", 2048);
    WriteBytes(temp / "A/Deep/two.dcm", 2048);
    WriteBytes(temp / "A/Deep/empty.dcm", 100);  // 0 kB: left out of a sub-folder search
    WriteBytes(temp / "B/three.jpg", 2048);
    FTPQuery query;
    query.FileName = "*.dcm";
    query.SearchSubfolders = true;
    // Three folders (A, B, Deep) plus three files. B stays although nothing in it matches, since
    // the mask picks only files in this mode.
    ASSERT_EQ(archive.ListFolder(&query, Root()), 6);
    std::set<std::string> folders, files;
    for (const auto& e : Entries(archive)) (e.folder ? folders : files).insert(e.name);
    EXPECT_EQ(folders, (std::set<std::string>{"A", "B", "Deep"}));
    EXPECT_EQ(files, (std::set<std::string>{"top.dcm", "one.DCM", "two.dcm"}));
    for (const auto& e : Entries(archive))
        if (e.name == "two.dcm") {
            EXPECT_EQ(e.parent, Root() + "/A/Deep");
        }
    EXPECT_EQ(archive.CurrentFolder(), Root());

    // Without sub-folders the mask applies to folders too.
    query.SearchSubfolders = false;
    fs::create_directories(temp / "series.dcm");
    ASSERT_EQ(archive.ListFolder(&query, Root()), 2);
    for (const auto& e : Entries(archive)) EXPECT_TRUE(e.name == "top.dcm" || e.name == "series.dcm");
}

TEST_F(LocalFileTree, SubfolderSearchStopsAfterTheFolderThatPasses500) {
    // 10 folders of 60 files: the check after a folder's files first sees
    // 500 or more entries and ends the search.
    for (int f = 0; f < 10; ++f) {
        fs::path folder = temp / ("F" + std::to_string(f));
        fs::create_directory(folder);
        // At 2 kB each file counts; files of 0 kB would be left out and the limit would not be
        // reached.
        for (int i = 0; i < 60; ++i) WriteBytes(folder / ("i" + std::to_string(i) + ".dcm"), 2048);
    }
    FTPQuery query;
    query.SearchSubfolders = true;
    int count = archive.ListFolder(&query, Root());
    // 10 folders, then 60 files per folder searched: 10 + 8 × 60 = 490 after
    // eight, 550 after the ninth, and no tenth.
    EXPECT_EQ(count, 10 + 9 * 60);
}

TEST_F(LocalFileTree, SizesFilterAndNavigation) {
    fs::create_directories(temp / "Data");
    WriteBytes(temp / "Data/small", 1536);
    WriteBytes(temp / "Data/big", 1537);
    ASSERT_EQ(archive.ListFolder(nullptr, Root() + "/Data"), 2);
    auto entries = Entries(archive);
    // Sizes come back in kilobytes: 1537 bytes give 2 and 1536 give 1.
    EXPECT_EQ(entries[0].name, "big");
    EXPECT_EQ(entries[0].size, 2);
    EXPECT_EQ(entries[1].size, 1);
    FTPQuery atLeast2;
    // Size type 1 keeps files of at least FileSize kilobytes, so the 1 kB file drops out.
    atLeast2.FSizeType = 1;
    atLeast2.FileSize = 2;
    EXPECT_EQ(archive.ListFolder(&atLeast2, Root() + "/Data"), 1);

    // Relative paths are taken against the archive's own folder; the process
    // directory never moves.
    auto before = fs::current_path();
    ASSERT_EQ(archive.ListFolder(nullptr, Root()), 1);
    // Data is the only entry of the root, so index 0 opens it and the result counts its two files.
    EXPECT_EQ(archive.OpenEntry(0), 2);
    EXPECT_EQ(archive.CurrentFolder(), Root() + "/Data");
    // Entering a folder adds a History entry, and GoUp below takes one away again.
    EXPECT_EQ(archive.History, (std::vector<int>{0, 0}));
    EXPECT_GE(archive.GoUp(), 1);
    EXPECT_EQ(archive.CurrentFolder(), Root());
    EXPECT_EQ(archive.History, (std::vector<int>{0}));
    EXPECT_EQ(fs::current_path(), before);
    EXPECT_TRUE(prompt.Asked().empty());
}

TEST_F(LocalFileTree, ComputerLevelListsMountedVolumesAndRootGoesUpToIt) {
    // An empty path stands for the level above "/", where entries are folders with an empty
    // parent.
    ASSERT_GT(archive.ListFolder(nullptr, ""), 0);
    bool rootSeen = false;
    for (const auto& e : Entries(archive)) {
        EXPECT_TRUE(e.folder);
        EXPECT_EQ(e.parent, "");
        rootSeen |= e.name.rfind("/", 0) == 0;
    }
    EXPECT_TRUE(rootSeen);
    EXPECT_EQ(archive.CurrentFolder(), "");
    ASSERT_GT(archive.ListFolder(nullptr, "/"), 0);
    EXPECT_GT(archive.GoUp(), 0);
    EXPECT_EQ(archive.CurrentFolder(), "");
}

TEST_F(LocalFileTree, AMissingFolderIsReportedAndTheListingKept) {
    WriteBytes(temp / "kept", 10);
    ASSERT_EQ(archive.ListFolder(nullptr, Root()), 1);
    std::string missing = Root() + "/gone";
    // A failed listing returns -1, raises one message and leaves the earlier entry in Listing.
    EXPECT_EQ(archive.ListFolder(nullptr, missing), -1);
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, "Can not access " + missing + " !");
    EXPECT_EQ(prompt.Asked()[0].icon, platform::PromptIcon::Stop);
    EXPECT_EQ(archive.Listing.size(), 1u);
}

TEST_F(LocalFileTree, UnsafeAndHiddenNamesAddNoEntry) {
    WriteBytes(temp / "a\rb.dcm", 10);
    WriteBytes(temp / "a\nb.dcm", 10);
    // On Linux a backslash is an ordinary file name character, so such a file can exist on disk
    // and reach the listing code.
    WriteBytes(temp / "back\\slash.dcm", 10);
    WriteBytes(temp / ".hidden.dcm", 10);
    WriteBytes(temp / "ok.dcm", 10);
    ASSERT_EQ(archive.ListFolder(nullptr, Root()), 1);
    EXPECT_EQ(Entries(archive)[0].name, "ok.dcm");
}

TEST_F(LocalFileTree, KeysComeFromTheFileHeadOnly) {
    WriteDicom(temp / "p1.dcm", "P1");
    WriteDicom(temp / "p2.dcm", "P2");
    WriteBytes(temp / "notes.txt", 4000);
    WriteBytes(temp / "report.doc", 4000);
    fs::create_directory(temp / "Sub");

    // The head of a large file: never more than the probe and the key bytes.
    WriteBytes(temp / "large.bin", 100000);
    std::vector<std::uint8_t> head;
    // Filled with 'x', the file has no DICM mark, so reading ends at the probe size and gives
    // false.
    EXPECT_FALSE(ReadFileHead((temp / "large.bin").string(), head));
    EXPECT_EQ(head.size(), kProbeBytes);
    {
        std::vector<std::uint8_t> bytes(132 + 50000, 0);
        // A DICOM file starts with a 128-byte preamble followed by DICM. With the mark in place
        // this 50132-byte file tests the upper limit of 11132 bytes.
        std::memcpy(bytes.data() + 128, "DICM", 4);
        std::ofstream(temp / "Sub/fake", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ReadFileHead((temp / "Sub/fake").string(), head);
    EXPECT_LE(head.size(), kMaxHeadBytes);
    EXPECT_EQ(kMaxHeadBytes, 11132u);
    // Removed so that the count below is five: p1.dcm, p2.dcm, notes.txt, report.doc and Sub,
    // whose own file is not listed.
    fs::remove(temp / "large.bin");

    // Keys read: every entry kept, the DICOM ones carrying their keys.
    DICOMFTP::FilterDICOMFiles = true;
    ASSERT_EQ(archive.ListFolder(nullptr, Root()), 5);
    for (const auto& record : archive.Listing) {
        long long size = 0;
        bool folder = false;
        std::string name = record.GetFileEntry(size, folder);
        if (name == "p1.dcm") {
            EXPECT_STREQ(record.GetField(rec::PatID), "P1");
            EXPECT_STREQ(record.GetField(rec::ExtraKey), Root().c_str());
        }
    }
    // DICOM files only; the extension test leaves "report.doc" unopened.
    DICOMFTP::ShowDICOMFilesOnly = true;
    DICOMFTP::UseStandFileExtension = true;
    ASSERT_EQ(archive.ListFolder(nullptr, Root()), 3);  // Sub, p1, p2
    // A DICOM query: files only, and only those whose keys match.
    FTPQuery query;
    query.UseDICOM = true;
    query.Record.SetField(rec::PatID, "P2");
    // The static switches set above still apply; of the two DICOM files only p2.dcm holds P2.
    ASSERT_EQ(archive.ListFolder(&query, Root()), 1);
    EXPECT_EQ(Entries(archive)[0].name, "p2.dcm");
}
