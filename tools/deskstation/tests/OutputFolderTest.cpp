// A desk program's output folder: it never clears what it did not write.

#include "deskstation/OutputFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Also gives the marker its name: "desk-demo" leads to ".desk-demo".
constexpr char kProgram[] = "desk-demo";

// Fixes the program and its entries for these tests. No test creates "data", so a repeated Prepare
// also shows that a listed entry may be missing.
std::string Prepare(const fs::path& folder) {
    return deskstation::PrepareOutputFolder(folder, kProgram, {"registry", "data", "scan.tif"});
}

TEST(OutputFolder, MakesAMissingFolderAndMarksIt) {
    testing_support::TempFolder dir("desk-folder-");
    // Only the temporary folder exists, so a, b and out all have to be made.
    const fs::path out = dir / "a/b/out";
    EXPECT_EQ(Prepare(out), "");
    EXPECT_TRUE(fs::exists(out / ".desk-demo"));
}

TEST(OutputFolder, TakesAnEmptyFolder) {
    testing_support::TempFolder dir("desk-folder-");
    EXPECT_EQ(Prepare(dir.Path()), "");
    // The marker is what lets a second call accept the folder once it has content.
    EXPECT_TRUE(fs::exists(dir / ".desk-demo"));
}

// "--out ." in a folder of one's own files: refused, nothing touched.
TEST(OutputFolder, RefusesSomeoneElsesFolderAndTouchesNothing) {
    testing_support::TempFolder dir("desk-folder-");
    testing_support::WriteText(dir, "thesis.txt", "years of work");
    fs::create_directory(dir / "scan.tif");  // even a name a run would write
    const std::string problem = Prepare(dir.Path());
    EXPECT_NE(problem.find("is not empty and was not made by desk-demo"), std::string::npos) << problem;
    EXPECT_TRUE(fs::exists(dir / "thesis.txt"));
    EXPECT_TRUE(fs::exists(dir / "scan.tif"));
    // The refusal must not claim the folder either: once marked, a listed name such as scan.tif
    // would be open to clearing.
    EXPECT_FALSE(fs::exists(dir / ".desk-demo"));
}

TEST(OutputFolder, ClearsWhatAnEarlierRunWroteButNothingElse) {
    testing_support::TempFolder dir("desk-folder-");
    ASSERT_EQ(Prepare(dir.Path()), "");
    fs::create_directories(dir / "registry/user");
    testing_support::WriteText(dir, "scan.tif", "old image");
    // This call finds the marker and only listed names, so it clears them. registry goes as a
    // whole, including the user folder inside it.
    ASSERT_EQ(Prepare(dir.Path()), "");
    EXPECT_FALSE(fs::exists(dir / "registry"));
    EXPECT_FALSE(fs::exists(dir / "scan.tif"));
    EXPECT_TRUE(fs::exists(dir / ".desk-demo"));

    testing_support::WriteText(dir, "scan.tif", "old image");
    testing_support::WriteText(dir, "notes.txt", "mine");
    // One unlisted name is enough to keep everything, including scan.tif, which the previous call
    // would have removed.
    const std::string problem = Prepare(dir.Path());
    EXPECT_NE(problem.find("holds \"notes.txt\""), std::string::npos) << problem;
    EXPECT_TRUE(fs::exists(dir / "notes.txt"));
    EXPECT_TRUE(fs::exists(dir / "scan.tif"));
}

// One program's folder is not another's to clear.
TEST(OutputFolder, AnotherProgramsFolderIsRefused) {
    testing_support::TempFolder dir("desk-folder-");
    ASSERT_EQ(Prepare(dir.Path()), "");
    testing_support::WriteText(dir, "scan.tif", "old image");
    // scan.tif is on this program's list too, so only the marker's name protects it. The call
    // looks for .tessaro-desk and finds .desk-demo, and the missing marker is reported before any
    // unlisted name.
    const std::string problem = deskstation::PrepareOutputFolder(dir.Path(), "tessaro-desk", {"scan.tif"});
    EXPECT_NE(problem.find("was not made by tessaro-desk"), std::string::npos) << problem;
    EXPECT_TRUE(fs::exists(dir / "scan.tif"));
}

TEST(OutputFolder, RefusesAFile) {
    testing_support::TempFolder dir("desk-folder-");
    // A plain file where the folder should be, inside a folder that would itself be usable.
    const std::string file = testing_support::WriteText(dir, "out", "a file");
    EXPECT_NE(Prepare(file).find("exists and is not a folder"), std::string::npos);
}

// A station an earlier run left is taken up as it is; a folder that is
// new, empty, someone else's or holds something else is not.
TEST(OutputFolder, AnEarlierRunIsTakenUpUntouched) {
    testing_support::TempFolder dir("desk-folder-");
    std::string problem;
    // A missing folder gives false and is not created.
    EXPECT_FALSE(deskstation::HoldsEarlierRun(dir / "new", kProgram, {"registry"}, problem));
    EXPECT_FALSE(deskstation::HoldsEarlierRun(dir.Path(), kProgram, {"registry"}, problem));  // empty
    // problem is cleared at the start of each call, so this shows that an empty folder is turned
    // down without a reason: the caller may still prepare it.
    EXPECT_EQ(problem, "");
    ASSERT_EQ(Prepare(dir.Path()), "");
    testing_support::WriteText(dir, "scan.tif", "the last image");
    // registry is listed but was never created. The list says what may be there, not what must be.
    EXPECT_TRUE(deskstation::HoldsEarlierRun(dir.Path(), kProgram, {"registry", "scan.tif"}, problem));
    // The 14 bytes are still there, whereas Prepare would have removed the file.
    EXPECT_EQ(fs::file_size(dir / "scan.tif"), std::string("the last image").size());
    testing_support::WriteText(dir, "notes.txt", "mine");
    // The marker is present, so here false does come with a reason, unlike for the new and empty
    // folders above.
    EXPECT_FALSE(deskstation::HoldsEarlierRun(dir.Path(), kProgram, {"registry", "scan.tif"}, problem));
    EXPECT_NE(problem.find("holds \"notes.txt\""), std::string::npos) << problem;
}

}  // namespace
