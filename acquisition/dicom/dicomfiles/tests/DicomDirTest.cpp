/*
 * Tests both directions of the DICOMDIR: CreateDicomDir writing one for a folder of exported
 * scans, and LoadDicomDir reading one back. The written side is checked with dcmdump and against a
 * directory made by dcmmkdir from the same files. For the reading side, directories are also built
 * from lists of linked records, which allows item orders and offset loops that an ordinary writer
 * would not produce. Tree turns what was read into indented text, so whole directories can be
 * compared as strings.
 */
#include "acq/dicomfiles/CLeadToolsUtil.h"

#include <gtest/gtest.h>

#include <fstream>

#include "acq/dicomfiles/MediaFiles.h"
#include "dicom_files/DicomFixtures.h"
#include "dicom_peers/PeerProcess.h"
#include "fixtures/ScannedStudy.h"
#include "testing/TempFolder.h"

using namespace dicomfiles;

namespace {

// Scanned CR files copied into an export folder "<medium>/DICOM".
class DicomDir : public ::testing::Test {
protected:
    // The paths below are built from one another, so the order of these members matters: folder,
    // then medium, then images.
    testing_support::TempFolder folder{"dicomdir"};
    std::filesystem::path medium = folder / "export";
    std::filesystem::path images = medium / "DICOM";
    DicomFileSettings settings;
    ScannedStudy fixture;

    void SetUp() override {
        settings.imageStoragePath = folder / "storage";
        settings.spoolerFolder = folder / "spool";
        std::filesystem::create_directories(settings.imageStoragePath);
        std::filesystem::create_directories(images);
    }
    // No log or prompt is passed, so these tests also run the code without either.
    CLeadToolsUtil Util() { return CLeadToolsUtil(settings, {}); }
    // Saves scan n to the storage folder and copies it under the name the test wants, so the name
    // on the medium is independent of the one the save uses. A failed ASSERT in here leaves this
    // function only, not the test that called it.
    void Export(int n, const std::string& name) {
        ImageRecord& image = fixture.AddScan(ScannedStudy::Spec(n));
        ASSERT_EQ(Util().SaveImageAsDicom(image, false), 1);
        std::filesystem::copy_file(settings.imageStoragePath / image.fileName, images / name);
    }
    std::string Dump() {
        const auto dump = dicom_peers::RunTool({"dcmdump", (medium / "DICOMDIR").string()});
        EXPECT_EQ(dump.status, 0) << dump.output;
        return dump.output;
    }
    // What a DICOMDIR reads back as, one line per record.
    std::string Tree(const std::filesystem::path& dicomDir, MediaReadStatus* status = nullptr) {
        std::vector<MediaPatient> patients;
        // The return value of the load is not used here: a refused directory leaves patients empty
        // and gives an empty text, and the status tells it apart from a directory without records.
        MediaReadStatus read = MediaReadStatus::kUnreadable;
        Util().LoadDicomDir(dicomDir, patients, &read);
        if (status != nullptr) *status = read;
        return Lines(patients);
    }
    // Each level is indented by one more space, which lets a test count images by searching for "
    // I ".
    static std::string Lines(const std::vector<MediaPatient>& patients) {
        std::string lines;
        for (const MediaPatient& p : patients) {
            lines += "P " + p.patientId + " " + p.patientName + "\n";
            for (const MediaStudy& st : p.studies) {
                lines += " S " + st.studyInstanceUid + " " + st.studyDate + "\n";
                for (const MediaSeries& se : st.series) {
                    lines += "  E " + se.seriesInstanceUid + " " + se.modality + " " + std::to_string(se.seriesNumber) + "\n";
                    for (const MediaImage& im : se.images) lines += "   I " + im.mediaPath + " " + im.sopInstanceUid + "\n";
                }
            }
        }
        return lines;
    }
    static std::size_t Count(const std::string& text, const std::string& what) {
        std::size_t count = 0;
        // Moves on by one character after a match, so overlapping matches would count separately.
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
        return count;
    }
};

}  // namespace

TEST_F(DicomDir, ListsTheImageFilesOfTheFolderInItsParent) {
    Export(1, "0000AB01");  // a media file ID
    Export(2, "0000AB02.DCM");  // the names of earlier exports
    Export(3, "0000AB03.dcm.bak");
    Export(4, "0000ab04");  // no media file ID
    // Has a dot and more than eight characters, so it is no file ID name, and its extension is not
    // .dcm either.
    std::ofstream(images / "0000AB01.pre") << "presentation state";
    // With or without the trailing separator, the parent is the medium.
    for (const std::filesystem::path& given : {images, images / ""}) {
        // Removed so that each round proves that its own call wrote the directory.
        std::filesystem::remove(medium / "DICOMDIR");
        ASSERT_EQ(Util().CreateDicomDir(given), 1) << given;
        const std::string dump = Dump();
        // Two of the five files qualify: 0000AB01 by its name and preamble, 0000AB02.DCM by its
        // extension, whose case does not matter.
        EXPECT_EQ(Count(dump, "(0004,1430) CS [IMAGE]"), 2u) << dump;
        // A file ID is written with backslashes between its components and starts below the
        // medium, hence the folder name in front.
        EXPECT_NE(dump.find("[DICOM\\0000AB01]"), std::string::npos) << dump;
        EXPECT_NE(dump.find("[DICOM\\0000AB02.DCM]"), std::string::npos);
        EXPECT_EQ(dump.find("0000AB03"), std::string::npos);
        // Lower case letters do not belong in a file ID, so this one stays out even though its
        // content is that of a scan.
        EXPECT_EQ(dump.find("0000ab04"), std::string::npos);
        EXPECT_EQ(dump.find(".pre"), std::string::npos);
        EXPECT_NE(dump.find("(0010,0020) LO [VET-0042]"), std::string::npos);
    }
}

TEST_F(DicomDir, AFileThatCannotGoInWritesNothing) {
    Export(1, "0000AB01.dcm");
    // The extension alone gets this file selected, and its content then fails. The good file
    // beside it does not save the directory.
    std::ofstream(images / "0000AB02.dcm") << "not DICOM";
    EXPECT_EQ(Util().CreateDicomDir(images), 0);
    EXPECT_FALSE(std::filesystem::exists(medium / "DICOMDIR"));
    // An empty folder still gets its (empty) directory; a missing one none.
    std::filesystem::remove_all(images);
    std::filesystem::create_directories(images);
    EXPECT_EQ(Util().CreateDicomDir(images), 1);
    // The directory exists but has no record of any type.
    EXPECT_EQ(Count(Dump(), "(0004,1430)"), 0u);
    EXPECT_EQ(Util().CreateDicomDir(medium / "NOWHERE"), 0);
}

// The export's own DICOMDIR and dcmmkdir's of the same medium read back as
// one tree: the walk follows the offsets both writers put in.
TEST_F(DicomDir, DcmmkdirsDirectoryAndOursReadBackAlike) {
    for (int n = 1; n <= 3; ++n) Export(n, "0000AB0" + std::to_string(n));
    ASSERT_EQ(Util().CreateDicomDir(images), 1);
    MediaReadStatus status{};
    // Kept as text, because the same path is written again below.
    const std::string ours = Tree(medium / "DICOMDIR", &status);
    EXPECT_EQ(status, MediaReadStatus::kRead);
    EXPECT_EQ(Count(ours, "   I "), 3u) << ours;
    // Scan 2 must appear under the name it was exported with: the UID ending in 1002 beside the
    // file 0000AB02.
    EXPECT_NE(ours.find("   I " + (medium / "DICOM" / "0000AB02").string() + " 1.2.826.0.1.3680043.10.543.1.1002"),
              std::string::npos)
        << ours;

    // With ours gone, the next read can only see what dcmmkdir wrote.
    std::filesystem::remove(medium / "DICOMDIR");
    const auto made = dicom_peers::RunTool({"dcmmkdir", "-q", "+id", medium.string(), "+r", "+I", "-Nxc", "-Nec",
                                            "-Nrc", "+D", (medium / "DICOMDIR").string(), "DICOM"});
    ASSERT_EQ(made.status, 0) << made.output;
    // The text holds paths, UIDs, dates and series numbers, so equal strings mean that both
    // directories agree in all of these.
    EXPECT_EQ(Tree(medium / "DICOMDIR", &status), ours);
    EXPECT_EQ(status, MediaReadStatus::kRead);
}

TEST_F(DicomDir, AnEmptyFolderGetsADirectoryWithoutRecordsThatReadsAsNone) {
    ASSERT_EQ(Util().CreateDicomDir(images), 1);
    const auto dump = dicom_peers::RunTool({"dcmdump", "-q", (medium / "DICOMDIR").string()});
    EXPECT_EQ(dump.status, 0);
    // Nothing to warn about or refuse, and the records' sequence is there, empty.
    EXPECT_EQ(dump.output.find("W: "), std::string::npos) << dump.output;
    EXPECT_EQ(dump.output.find("E: "), std::string::npos) << dump.output;
    EXPECT_NE(dump.output.find("DirectoryRecordSequence"), std::string::npos);
    MediaReadStatus status{};
    EXPECT_EQ(Tree(medium / "DICOMDIR", &status), "");
    // No records is a good read and not an unreadable file; the status is what separates the two.
    EXPECT_EQ(status, MediaReadStatus::kRead);
}

namespace {

// This and the next three helpers give the elements of one record as lines of tag, VR and value.
// The links are not part of them, so the same record can be placed anywhere.
std::vector<std::string> Patient(const std::string& id) {
    return {"(0004,1430) CS [PATIENT]", "(0010,0010) PN [Doe^" + id + "]", "(0010,0020) LO [" + id + "]"};
}
// Date and time are fixed, which is why the expected trees show 20240105 for every study.
std::vector<std::string> Study(const std::string& uid) {
    return {"(0004,1430) CS [STUDY]", "(0020,000d) UI [" + uid + "]", "(0008,0020) DA [20240105]",
            "(0008,0030) TM [090503]"};
}
std::vector<std::string> Series(const std::string& uid, const std::string& modality, const std::string& number) {
    return {"(0004,1430) CS [SERIES]", "(0008,0060) CS [" + modality + "]", "(0020,000e) UI [" + uid + "]",
            "(0020,0011) IS [" + number + "]"};
}
// The file ID uses backslashes between components; in a C++ literal each one is written twice.
std::vector<std::string> Image(const std::string& fileId, const std::string& uid) {
    return {"(0004,1430) CS [IMAGE]", "(0004,1500) CS [" + fileId + "]", "(0004,1511) UI [" + uid + "]"};
}

}  // namespace

// Items listed level by level, not depth first: the offsets say where each
// record belongs.
TEST_F(DicomDir, RecordsStoredInAnotherItemOrderGroupByTheirOffsets) {
    using fixtures::DirRecord;
    // After its elements a record gives the index of the next one on its level and then of its
    // first child, with -1 for none. The numbers in the comments are these indexes.
    const std::vector<DirRecord> records = {
        /*0*/ {Image("IMAGES\\IM3", "1.3.1.1"), -1, -1},
        /*1*/ {Patient("P2"), -1, 6},
        /*2*/ {Series("1.1.1", "CR", "70000"), 7, 4},
        /*3*/ {Patient("P1"), 1, 5},
        /*4*/ {Image("IMAGES\\IM1", "1.1.1.1"), 8, -1},
        /*5*/ {Study("1.1"), -1, 2},
        /*6*/ {Study("1.3"), -1, 9},
        /*7*/ {Series("1.1.2", "PR", "2"), -1, 10},
        /*8*/ {Image("IMAGES\\IM2", "1.1.1.2"), -1, -1},
        /*9*/ {Series("1.3.1", "CR", "1"), -1, 0},
        /*10*/ {Image("IMAGES\\PR1", "1.1.2.1"), -1, -1},
    };
    // The 3 is the index of the first root record, so the walk starts at P1. From there it goes to
    // study 5, series 2 and images 4 and 8, passes over series 7, and then takes P1's next, record
    // 1, down through 6 and 9 to image 0.
    ASSERT_TRUE(fixtures::WriteLinkedDicomDir(medium / "DICOMDIR", records, 3));
    ASSERT_FALSE(fixtures::Dump(medium / "DICOMDIR").empty());
    const std::string base = medium.string() + "/";
    EXPECT_EQ(Tree(medium / "DICOMDIR"), "P P1 Doe^P1\n"
                                         " S 1.1 20240105\n"
                                         // 70000 keeps its low 16 bits; the PR series goes with its image
                                         "  E 1.1.1 CR 4464\n"
                                         "   I " + base + "IMAGES/IM1 1.1.1.1\n"
                                         "   I " + base + "IMAGES/IM2 1.1.1.2\n"
                                         "P P2 Doe^P2\n"
                                         " S 1.3 20240105\n"
                                         "  E 1.3.1 CR 1\n"
                                         "   I " + base + "IMAGES/IM3 1.3.1.1\n");
    std::vector<MediaPatient> patients;
    ASSERT_EQ(Util().LoadDicomDir(medium / "DICOMDIR", patients), 1);
    // The record holds 090503; the ".0" comes from the fractions that the reader appends.
    EXPECT_EQ(patients.at(0).studies.at(0).studyTime, "090503.0");
}

// Offsets that lead back to a record already read are refused at once, and
// nothing of the directory is taken; so is a file ID that could leave the
// medium.
TEST_F(DicomDir, AnOffsetLoopOrAnUnsafeFileIdRefusesTheWholeDirectory) {
    using fixtures::DirRecord;
    struct Case {
        const char* what;
        std::vector<DirRecord> records;
        MediaReadStatus status;
    };
    // In the first case the walk visits records 0 and 1 and then meets 0 again. In the third, the
    // image's next is record 1, the study, already seen two levels up. The last two have
    // well-formed links but components that are refused: ".." in one, and in the other the empty
    // text between two backslashes.
    const std::vector<Case> cases = {
        {"root level back to its first patient",
         {{Patient("P1"), 1, -1}, {Patient("P2"), 0, -1}},
         MediaReadStatus::kOffsetLoop},
        {"a patient that is its own next",
         {{Patient("P1"), 0, -1}},
         MediaReadStatus::kOffsetLoop},
        {"an image level that leads up to its study",
         {{Patient("P1"), -1, 1}, {Study("1.1"), -1, 2}, {Series("1.1.1", "CR", "1"), -1, 3},
          {Image("IMAGES\\IM1", "1.1.1.1"), 1, -1}},
         MediaReadStatus::kOffsetLoop},
        {"a file ID that climbs out",
         {{Patient("P1"), -1, 1}, {Study("1.1"), -1, 2}, {Series("1.1.1", "CR", "1"), -1, 3},
          {Image("IMAGES\\..\\..\\X", "1.1.1.1"), -1, -1}},
         MediaReadStatus::kUnsafeFileId},
        {"an empty component",
         {{Patient("P1"), -1, 1}, {Study("1.1"), -1, 2}, {Series("1.1.1", "CR", "1"), -1, 3},
          {Image("IMAGES\\\\IM1", "1.1.1.1"), -1, -1}},
         MediaReadStatus::kUnsafeFileId},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(fixtures::WriteLinkedDicomDir(medium / "DICOMDIR", c.records, 0)) << c.what;
        // Starts with one entry, so that a size of 1 afterwards shows both that nothing was added
        // and that the caller's own entry was not removed.
        std::vector<MediaPatient> patients(1);
        MediaReadStatus status{};
        EXPECT_EQ(Util().LoadDicomDir(medium / "DICOMDIR", patients, &status), 0) << c.what;
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(patients.size(), 1u) << c.what;
    }
    // Replaces the last case's directory with plain text, which fails to load before any record is
    // looked at.
    std::ofstream(medium / "DICOMDIR") << "not a directory";
    std::vector<MediaPatient> patients;
    MediaReadStatus status{};
    EXPECT_EQ(Util().LoadDicomDir(medium / "DICOMDIR", patients, &status), 0);
    EXPECT_EQ(status, MediaReadStatus::kUnreadable);
}

TEST(MediaPaths, JoinTheBaseFolderAndTheComponentsWithOneSeparator) {
    struct Case {
        std::string base;
        std::vector<std::string> components;
        std::string path;
    };
    // The second base lacks its slash and gets one; the empty base gets none, so the path stays
    // relative. Without components the base comes back unchanged.
    const Case cases[] = {
        {"/media/cd/", {"DICOM", "IMG1.dcm"}, "/media/cd/DICOM/IMG1.dcm"},
        {"/media/cd", {"DICOM", "IMG1.dcm"}, "/media/cd/DICOM/IMG1.dcm"},
        {"", {"DICOM", "IMG1.dcm"}, "DICOM/IMG1.dcm"},
        {"/media/cd/", {}, "/media/cd/"},
    };
    for (const Case& c : cases) EXPECT_EQ(MediaPath(c.base, c.components), c.path) << c.base;
    // Each pair is a directory's path and the base folder expected for it, with the closing slash
    // kept: "cd/DICOMDIR" gives "cd/".
    const std::pair<std::string, std::string> bases[] = {
        {"/media/cd/DICOMDIR", "/media/cd/"}, {"DICOMDIR", ""}, {"/DICOMDIR", ""}, {"cd/DICOMDIR", "cd/"}};
    for (const auto& [path, base] : bases) EXPECT_EQ(MediaBaseFolder(path), base) << path;
    // The rule here is wider than that for exported names: lower case, dots inside a name and
    // spaces are accepted, as other writers' media may use them.
    for (const char* safe : {"IMAGES", "0000ABCD.dcm", "x y"}) EXPECT_TRUE(IsSafeFileIdComponent(safe)) << safe;
    for (const char* unsafe : {"", ".", "..", "a/b", "a\\b"}) EXPECT_FALSE(IsSafeFileIdComponent(unsafe)) << unsafe;
}
