// The demo's output folder: it never clears what it did not write.

#include "DemoFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// None of the three levels of a/b/out exists beforehand, so one call has to create the parents
// too. An empty string is the success result.
TEST(DemoFolder, MakesAMissingFolderAndMarksIt) {
    testing_support::TempFolder dir("desk-demo-folder-");
    const fs::path out = dir / "a/b/out";
    EXPECT_EQ(deskdemo::PrepareOutputFolder(out), "");
    EXPECT_TRUE(fs::exists(out / deskdemo::kFolderMarker));
}

// A folder that is already there but holds nothing needs no marker to be accepted, and gets one
// for the next run.
TEST(DemoFolder, TakesAnEmptyFolder) {
    testing_support::TempFolder dir("desk-demo-folder-");
    EXPECT_EQ(deskdemo::PrepareOutputFolder(dir.Path()), "");
    EXPECT_TRUE(fs::exists(dir / deskdemo::kFolderMarker));
}

// "--out ." in a folder of one's own files: refused, nothing touched.
TEST(DemoFolder, RefusesSomeoneElsesFolderAndTouchesNothing) {
    testing_support::TempFolder dir("desk-demo-folder-");
    testing_support::WriteText(dir, "thesis.txt", "years of work");
    fs::create_directory(dir / "scan.tif");  // even a name a run would write
    const std::string problem = deskdemo::PrepareOutputFolder(dir.Path());
    EXPECT_NE(problem.find("is not empty and was not made by desk-demo"), std::string::npos) << problem;
    EXPECT_TRUE(fs::exists(dir / "thesis.txt"));
    EXPECT_TRUE(fs::exists(dir / "scan.tif"));
    // A marker left behind by a refusal would make the next call take this folder for an earlier
    // run's.
    EXPECT_FALSE(fs::exists(dir / deskdemo::kFolderMarker));
}

TEST(DemoFolder, ClearsWhatAnEarlierRunWroteButNothingElse) {
    testing_support::TempFolder dir("desk-demo-folder-");
    // The first call sets the marker that the rest of the test depends on, hence ASSERT.
    ASSERT_EQ(deskdemo::PrepareOutputFolder(dir.Path()), "");
    // An entry goes by its top-level name with everything below it, so registry/user disappears
    // with registry.
    fs::create_directories(dir / "registry/user");
    testing_support::WriteText(dir, "scan.tif", "old image");
    ASSERT_EQ(deskdemo::PrepareOutputFolder(dir.Path()), "");
    EXPECT_FALSE(fs::exists(dir / "registry"));
    EXPECT_FALSE(fs::exists(dir / "scan.tif"));
    EXPECT_TRUE(fs::exists(dir / deskdemo::kFolderMarker));

    // The folder is still marked, and scan.tif alone would be cleared again. With notes.txt beside
    // it both must survive, which shows that the refusal comes before the first removal.
    testing_support::WriteText(dir, "scan.tif", "old image");
    testing_support::WriteText(dir, "notes.txt", "mine");
    const std::string problem = deskdemo::PrepareOutputFolder(dir.Path());
    EXPECT_NE(problem.find("holds \"notes.txt\""), std::string::npos) << problem;
    EXPECT_TRUE(fs::exists(dir / "notes.txt"));
    EXPECT_TRUE(fs::exists(dir / "scan.tif"));
}

TEST(DemoFolder, RefusesAFile) {
    testing_support::TempFolder dir("desk-demo-folder-");
    const std::string file = testing_support::WriteText(dir, "out", "a file");
    // The path exists, so nothing is created, and its type alone decides the refusal.
    EXPECT_NE(deskdemo::PrepareOutputFolder(file).find("exists and is not a folder"), std::string::npos);
}

}  // namespace
