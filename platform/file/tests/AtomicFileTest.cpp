/*
 * Checks that WriteFileAtomically either replaces a file whole or leaves the folder as it was,
 * using real files in a temporary folder. The tests look at content, at mode bits and at the
 * number of folder entries, which shows whether a temporary file stayed behind. Failures are
 * checked both as a plain false and through the result's fields, which tell the error and whether
 * a temporary file was created.
 */
#include "platform/AtomicFile.h"

#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

mode_t ModeOf(const fs::path& path) {
    struct stat info {};
    // A fatal ASSERT cannot be used in a function that returns a value. If stat fails, the zeroed
    // struct gives mode 0 and the test is already marked as failed.
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // Drops the file type bits and keeps the permissions with the set-id and sticky bits.
    return info.st_mode & 07777;
}

TEST(AtomicFile, ReplacesTheWholeFileKeepsItsModeAndLeavesNoTemporaryFile) {
    testing_support::TempFolder folder("atomic");
    const fs::path file = folder.Path() / "settings.txt";
    ASSERT_TRUE(platform::WriteFileAtomically(file, "a much longer first version\n"));
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    // The new text is shorter than the old, so writing over the old bytes without truncating would
    // leave a tail behind.
    ASSERT_TRUE(platform::WriteFileAtomically(file, "short\n"));
    EXPECT_EQ(Contents(file), "short\n");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // The single entry is settings.txt itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1);
}

TEST(AtomicFile, AFailedReplacementReportsFalseAndLeavesNoTemporaryFile) {
    testing_support::TempFolder folder("atomic");
    EXPECT_FALSE(platform::WriteFileAtomically(folder.Path() / "missing" / "x.txt", "x"));
    const auto refused = platform::WriteFileAtomically(folder.Path() / "missing" / "x.txt", "x", {});
    EXPECT_FALSE(refused.temporaryCreated);
    EXPECT_EQ(refused.error, ENOENT);
    // Anything but a file in the way (a folder, a pipe, a device such as
    // /dev/null) is refused before a byte is written, and stays what it is.
    const fs::path inTheWay = folder.Path() / "in-the-way";
    // The child shows afterwards that the folder was neither emptied nor replaced.
    fs::create_directories(inTheWay / "child");
    const auto failed = platform::WriteFileAtomically(inTheWay, "data", {});
    EXPECT_FALSE(failed.ok);
    EXPECT_FALSE(failed.temporaryCreated);
    // A folder is reported as EISDIR, while the pipe below gives EEXIST.
    EXPECT_EQ(failed.error, EISDIR);
    EXPECT_TRUE(fs::is_directory(inTheWay / "child"));
    const fs::path pipe = folder.Path() / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(platform::WriteFileAtomically(pipe, "data", {}).error, EEXIST);
    EXPECT_TRUE(fs::is_fifo(pipe));
    // Exactly in-the-way and pipe, with no temporary file beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 2);
}

// One row: the mode of the old file, the options of the write and the mode the file must have
// afterwards.
struct ModeCase {
    const char* what;
    std::optional<mode_t> oldMode;  // nothing: no file yet
    platform::AtomicWriteOptions options;
    mode_t expected;
};

TEST(AtomicFile, TheOptionsDecideTheModeOfNewAndReplacedFiles) {
    // With keepMode false the given mode wins over that of an old file. With keepMode true it
    // counts only for a new file, so 0664 stays 0664 although mode says 0600.
    const ModeCase cases[] = {
        {"a fixed mode narrows a wider old file", 0644, {.mode = 0600, .keepMode = false}, 0600},
        {"a fixed mode widens a narrower old file", 0600, {.mode = 0644, .keepMode = false}, 0644},
        {"a fixed mode is given to a new file", std::nullopt, {.mode = 0640, .keepMode = false}, 0640},
        {"a new file gets the default of keep-mode", std::nullopt, {.mode = 0600, .keepMode = true}, 0600},
        {"a replaced file keeps its own mode", 0664, {.mode = 0600, .keepMode = true}, 0664},
        {"owner-only narrows a group-readable old file", 0640, platform::kOwnerOnlyWrite, 0600},
        {"owner-only is given to a new file", std::nullopt, platform::kOwnerOnlyWrite, 0600},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each row, so that a row without an old mode starts without the file.
        testing_support::TempFolder folder("atomic");
        const fs::path file = folder.Path() / "settings.ini";
        if (c.oldMode) {
            ASSERT_TRUE(platform::WriteFileAtomically(file, "old\n"));
            // Unlike creation, chmod is not narrowed by the umask, so the old file has exactly the
            // mode of the row.
            ASSERT_EQ(::chmod(file.c_str(), *c.oldMode), 0);
        }
        ASSERT_TRUE(platform::WriteFileAtomically(file, "new\n", c.options));
        EXPECT_EQ(ModeOf(file), c.expected);
        EXPECT_EQ(Contents(file), "new\n");
    }
}

TEST(AtomicFile, TemporariesLeftByACrashedProcessOfTheSameIdAreSkipped) {
    testing_support::TempFolder folder("atomic");
    const fs::path file = folder.Path() / "history.txt";
    // This process numbers its temporaries from 0; a crash of an earlier
    // process with the same id leaves the same names behind.
    for (int sequence = 0; sequence < 50; ++sequence)
        std::ofstream(file.string() + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(sequence));
    // The names numbered 0 to 49 are taken. A range is needed because earlier writes in this
    // process may have moved the numbering past 0, where a single leftover would not be met.
    EXPECT_TRUE(platform::WriteFileAtomically(file, "kept\n"));
    EXPECT_EQ(Contents(file), "kept\n");
}

}  // namespace
