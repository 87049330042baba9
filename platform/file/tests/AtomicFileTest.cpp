#include "platform/AtomicFile.h"

#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(AtomicFile, ReplacesTheWholeFileKeepsItsModeAndLeavesNoTemporaryFile) {
    testing_support::TempFolder folder("atomic");
    const fs::path file = folder.Path() / "settings.txt";
    ASSERT_TRUE(platform::WriteFileAtomically(file, "a much longer first version\n"));
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    ASSERT_TRUE(platform::WriteFileAtomically(file, "short\n"));
    EXPECT_EQ(Contents(file), "short\n");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1);
}

TEST(AtomicFile, AFailedReplacementReportsFalseAndLeavesNoTemporaryFile) {
    testing_support::TempFolder folder("atomic");
    EXPECT_FALSE(platform::WriteFileAtomically(folder.Path() / "missing" / "x.txt", "x"));
    // A folder in the way: the rename fails after the data was written.
    const fs::path inTheWay = folder.Path() / "in-the-way";
    fs::create_directories(inTheWay / "child");
    EXPECT_FALSE(platform::WriteFileAtomically(inTheWay, "data"));
    EXPECT_TRUE(fs::is_directory(inTheWay / "child"));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1);
}

}  // namespace
