/*
 * Tests how a DICOMDIR is built from image files in a folder. Small instances are written to a
 * temporary folder and handed to InsertDicomFile one by one, and SaveDicomDir then writes the
 * directory file in one go. The result is judged from the text output of dcmdump, by counting
 * record types and looking for single values. Further tests cover files that must be refused and
 * replacing an existing directory with an empty one.
 */
#include "acq/dicomkit/LDicomDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "dicom_peers/PeerProcess.h"
#include "acq/dicomkit/LDicomDS.h"
#include "testing/TempFolder.h"

using namespace dicomkit;

namespace {

// Filled by position in the tests. All five members are strings, so a swapped pair compiles and
// merely builds a different patient, study and series tree.
struct Instance {
    std::string patientId, patientName, study, series, sop;
};

void Put(LDicomDS& ds, std::uint32_t tag, std::uint16_t vrCode, const std::string& text) {
    ASSERT_EQ(ds.SetStringValue(ds.InsertElement(nullptr, tag, vrCode), text), kSuccess);
}

// Only the identifying values vary; date, time, modality and numbers are fixed. The parent folder
// is created before the save, which lets tests name paths in folders that do not exist yet.
void WriteInstance(const std::filesystem::path& path, const Instance& instance) {
    LDicomDS ds;
    Put(ds, Tag(0x0008, 0x0016), vr::UI, "1.2.840.10008.5.1.4.1.1.1");
    Put(ds, Tag(0x0008, 0x0018), vr::UI, instance.sop);
    Put(ds, Tag(0x0008, 0x0020), vr::DA, "20240309");
    Put(ds, Tag(0x0008, 0x0030), vr::TM, "101500");
    Put(ds, Tag(0x0008, 0x0060), vr::CS, "CR");
    Put(ds, Tag(0x0010, 0x0010), vr::PN, instance.patientName);
    Put(ds, Tag(0x0010, 0x0020), vr::LO, instance.patientId);
    Put(ds, Tag(0x0020, 0x000D), vr::UI, instance.study);
    Put(ds, Tag(0x0020, 0x000E), vr::UI, instance.series);
    Put(ds, Tag(0x0020, 0x0011), vr::IS, "1");
    Put(ds, Tag(0x0020, 0x0013), vr::IS, "1");
    std::filesystem::create_directories(path.parent_path());
    ASSERT_EQ(ds.SaveDS(path), kSuccess);
}

// The search moves on by one character after each hit, so overlapping matches count too: "aa"
// occurs twice in "aaa".
std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. If the tool fails,
// the caller still gets its output to search.
std::string Dump(const std::filesystem::path& path) {
    const auto dump = dicom_peers::RunTool({"dcmdump", path.string()});
    EXPECT_EQ(dump.status, 0) << dump.output;
    return dump.output;
}

}  // namespace

TEST(LDicomDir, RecordsFollowPatientStudyAndSeriesAndKeepTheFileNames) {
    testing_support::TempFolder folder("dicomdir");
    const auto images = folder.Path() / "IMAGES";
    // The four files make 2 patients, 2 studies and 3 series: A and B share a series, C opens a
    // second series in the same study, and D belongs to the other patient.
    WriteInstance(images / "0000000A.dcm", {"P1", "Doe^Rex", "1.2.1", "1.2.1.1", "1.2.1.1.1"});
    WriteInstance(images / "0000000B.dcm", {"P1", "Doe^Rex", "1.2.1", "1.2.1.1", "1.2.1.1.2"});
    WriteInstance(images / "0000000C.dcm", {"P1", "Doe^Rex", "1.2.1", "1.2.1.2", "1.2.1.2.1"});
    WriteInstance(images / "0000000D.dcm", {"P2", "Roe^Tom", "1.2.2", "1.2.2.1", "1.2.2.1.1"});

    LDicomDir dir(folder.Path(), "1.2.826.0.1.3680043.10.543.9.1");
    for (const char* name : {"0000000A.dcm", "0000000B.dcm", "0000000C.dcm", "0000000D.dcm"})
        EXPECT_EQ(dir.InsertDicomFile(images / name), kSuccess) << name;
    // The same instance once more under another name adds nothing.
    std::filesystem::copy_file(images / "0000000A.dcm", images / "0000000E.dcm");
    // A repeated SOP instance UID counts as success, not as an error, but the image count stays at
    // 4.
    EXPECT_EQ(dir.InsertDicomFile(images / "0000000E.dcm"), kSuccess);
    EXPECT_EQ(dir.ImageCount(), 4u);
    EXPECT_FALSE(std::filesystem::exists(folder / "DICOMDIR"));  // nothing before the save
    ASSERT_EQ(dir.SaveDicomDir(), kSuccess);

    const std::string dump = Dump(folder / "DICOMDIR");
    EXPECT_EQ(Count(dump, "(0004,1430) CS [PATIENT]"), 2u) << dump;
    EXPECT_EQ(Count(dump, "(0004,1430) CS [STUDY]"), 2u);
    EXPECT_EQ(Count(dump, "(0004,1430) CS [SERIES]"), 3u);
    EXPECT_EQ(Count(dump, "(0004,1430) CS [IMAGE]"), 4u);
    // The file is named relative to the folder, with its parts split by a backslash as in DICOM
    // file IDs, whatever separator the platform uses.
    EXPECT_NE(dump.find("(0004,1500) CS [IMAGES\\0000000A.dcm]"), std::string::npos) << dump;
    EXPECT_NE(dump.find("(0004,1511) UI [1.2.2.1.1]"), std::string::npos);
    EXPECT_NE(dump.find("(0010,0010) PN [Roe^Tom]"), std::string::npos);
    EXPECT_EQ(dump.find("0000000E"), std::string::npos);
    EXPECT_NE(dump.find("(0002,0003) UI [1.2.826.0.1.3680043.10.543.9.1]"), std::string::npos);
    // No working file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 2);
}

TEST(LDicomDir, RefusesFilesOutsideTheFolderAndFilesThatAreNotDicom) {
    testing_support::TempFolder folder("dicomdir");
    testing_support::TempFolder elsewhere("dicomdir-out");
    WriteInstance(elsewhere / "A.dcm", {"P1", "Doe^Rex", "1.2.1", "1.2.1.1", "1.2.1.1.1"});
    std::filesystem::create_directories(folder / "IMAGES");
    std::ofstream(folder.Path() / "IMAGES" / "note.dcm") << "not a DICOM file";
    // The link itself lies inside the folder while its target does not, so comparing the path text
    // alone would let it through.
    std::filesystem::create_symlink(elsewhere / "A.dcm", folder.Path() / "IMAGES" / "LINK.dcm");

    LDicomDir dir(folder.Path(), "1.2.826.0.1.3680043.10.543.9.1");
    EXPECT_EQ(dir.InsertDicomFile(elsewhere / "A.dcm"), kErrorParameter);
    // The path begins inside the folder, but the two parent steps climb out of it and lead into
    // the other temporary folder beside it.
    EXPECT_EQ(dir.InsertDicomFile(folder.Path() / "IMAGES" / ".." / ".." / elsewhere.Path().filename() / "A.dcm"),
              kErrorParameter);
    EXPECT_EQ(dir.InsertDicomFile(folder.Path() / "IMAGES" / "LINK.dcm"), kErrorParameter);
    // A file that opens but cannot be parsed gives a different code from one that is missing. None
    // of the refused files may leave a record, as the count below shows.
    EXPECT_EQ(dir.InsertDicomFile(folder.Path() / "IMAGES" / "note.dcm"), kErrorFileFormat);
    EXPECT_EQ(dir.InsertDicomFile(folder.Path() / "IMAGES" / "missing.dcm"), kErrorFileOpen);
    EXPECT_EQ(dir.ImageCount(), 0u);
}

TEST(LDicomDir, AnEmptyDirectoryReplacesAnOldOne) {
    testing_support::TempFolder folder("dicomdir");
    WriteInstance(folder.Path() / "IMAGES" / "0000000A.dcm", {"P1", "Doe^Rex", "1.2.1", "1.2.1.1", "1.2.1.1.1"});
    {
        LDicomDir dir(folder.Path(), "1.2.826.0.1.3680043.10.543.9.1");
        ASSERT_EQ(dir.InsertDicomFile(folder.Path() / "IMAGES" / "0000000A.dcm"), kSuccess);
        ASSERT_EQ(dir.SaveDicomDir(), kSuccess);
    }
    // Records in the DICOMDIR already on disk are not carried over: the new object starts with
    // none, and saving it replaces the file.
    LDicomDir empty(folder.Path(), "");
    ASSERT_EQ(empty.SaveDicomDir(), kSuccess);
    const std::string dump = Dump(folder / "DICOMDIR");
    EXPECT_EQ(Count(dump, "(0004,1430)"), 0u) << dump;
    // The record sequence must be written even when it holds no items.
    EXPECT_NE(dump.find("(0004,1220) SQ"), std::string::npos) << dump;
    // The root 2.25 is the one DICOM uses for UIDs derived from a UUID.
    EXPECT_NE(dump.find("(0002,0003) UI [2.25."), std::string::npos) << dump;
}
