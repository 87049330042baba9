/*
 * Checks the walk over files and folders and the scan that turns the DICOM files found into
 * records. Roots are added first; First and Next then give one path at a time down to a depth
 * limit, and ScanRecords runs over the same kind of list.
 */
#include "ws/studydb/FileList.h"

#include "TestObjects.h"
#include "ws/records/DICOMRecord.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace ws;
namespace fs = std::filesystem;

namespace {

// First starts the walk again, so one list can be walked repeatedly. Paths are made relative to
// drop the temporary folder's name.
std::vector<std::string> Walk(FileList& list, const fs::path& base) {
    std::vector<std::string> paths;
    for (const char* p = list.First(); p; p = list.Next()) paths.push_back(fs::path(p).lexically_relative(base).string());
    return paths;
}

}  // namespace

TEST(FileList, WalksRootsInOrderToTheDepthAsked) {
    testing_support::TempFolder root("filelist");
    fs::create_directories(root / "a" / "b");
    for (const char* f : {"a/b/c.dcm", "a/d.dcm", "single.dcm"}) std::ofstream(root / f) << "x";
    // A link back to its own ancestor: a walk that followed it would meet the same files again and
    // again.
    fs::create_directory_symlink(root / "a", root / "a" / "b" / "loop");
    FileList list;
    list.AddPath((root / "a").c_str());
    list.AddPath((root / "missing").c_str());
    list.AddPath((root / "single.dcm").c_str());
    EXPECT_EQ(Walk(list, root.Path()), (std::vector<std::string>{"a/b/c.dcm", "a/d.dcm", "single.dcm"}));
    // Depth 0 keeps files directly inside a root; "a/b/c.dcm" lies one folder deeper and drops
    // out.
    list.SetDepthLimit(0);
    EXPECT_EQ(Walk(list, root.Path()), (std::vector<std::string>{"a/d.dcm", "single.dcm"}));
    EXPECT_EQ(list.CountFiles(), 2);
    FileList flat;
    flat.CopyRoots(list);
    // Three paths were added, but the missing one did not become a root.
    EXPECT_EQ(flat.Roots().size(), 2u);
    FileList empty;
    EXPECT_EQ(empty.CountFiles(), 0);
}

TEST(FileList, ScanRecordsCountsImagesPerStudy) {
    testing_support::TempFolder root("scan");
    int n = 0;
    for (auto [study, count] : {std::pair{1, 3}, std::pair{2, 1}}) {
        for (int i = 1; i <= count; ++i) {
            DICOMDataObject set;
            studydb_test::MakeObject(set, studydb_test::ImageOf(1, study, 1, i));
            std::string path = (root / ("f" + std::to_string(++n))).string();
            ASSERT_TRUE(set.SaveFile(path.c_str(), false, nullptr, 2));
        }
    }
    std::ofstream(root / "readme.txt") << "not DICOM";
    FileList list;
    list.AddPath(root.Path().c_str());
    Array<DICOMRecord> records;
    int reported = 0;
    EXPECT_EQ(ScanRecords(list, records, true, [&](int count) { reported = count; }), 2);
    // Four DICOM files were counted, although they give two study records; the text file is not
    // among them.
    EXPECT_EQ(reported, 4);
    EXPECT_STREQ(records.First()->element.GetField(rec::StNumImages), "3");
    EXPECT_STREQ(records.Last()->element.GetField(rec::StNumImages), "1");
    EXPECT_EQ(ScanRecords(list, records, false, nullptr), 4);
}
