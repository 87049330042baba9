/*
 * Checks the log writer's line format, file names, rotation, on/off switch, file rights and
 * behaviour under several threads. The fixture points the registry at a temporary folder, so the
 * switch comes from the test and not from the machine. A logger reads that switch once, when
 * constructed, so the tests set it first and build the logger afterwards.
 */
#include "logger/CLogger.h"

#include "platform/Folders.h"
#include "platform/Registry.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace logger {
namespace {

namespace fs = std::filesystem;
namespace reg = platform::registry;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Makes a file of exactly `size` bytes, which must be at least 1. The line break at the end lets
// the next appended line start on its own.
void FillFile(const fs::path& path, std::uintmax_t size) {
    std::ofstream(path, std::ios::binary) << std::string(size - 1, 'x') << '\n';
}

class CLoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv(reg::kLocalMachineFolderVariable, (folder / "machine").c_str(), 1);
        ::setenv(reg::kCurrentUserFolderVariable, (folder / "user").c_str(), 1);
    }
    // Has no effect on a logger that already exists.
    void SetSwitch(std::uint32_t value) {
        reg::Registry::Open(reg::Hive::LocalMachine).SetDword(kSwitchKey, kSwitchValue, value);
    }
    fs::path LogPath() const { return folder / "Tessaro.log"; }

    testing_support::TempFolder folder{"logger"};
};


TEST(CLoggerFormat, ThreadIdIsRightAlignedInFourColumnsAndTheTextFollowsTwoBlanks) {
    std::tm t{};
    t.tm_year = 124;  // 2024
    // Months count from 0, so 2 prints as 03.
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 7;
    t.tm_min = 8;
    t.tm_sec = 9;
    EXPECT_EQ(CLogger::FormatLine(t, 7, "hello"), "03/05/24 07:08:09 (   7)  hello\n");
    // A longer id widens the column and is not cut.
    EXPECT_EQ(CLogger::FormatLine(t, 123456, "x"), "03/05/24 07:08:09 (123456)  x\n");
}

TEST(CLoggerFormat, ATextLongerThanTheOldLineBufferIsKeptWhole) {
    // Only the time stamp passes through a fixed buffer; the text is appended to a string, so its
    // length does not matter.
    const std::string text(5000, 'a');
    const std::string line = CLogger::FormatLine(std::tm{}, 1, text);
    // The literal only lends its length; a zeroed tm prints its month as 01.
    EXPECT_EQ(line.size(), std::string("00/00/00 00:00:00 (   1)  ").size() + text.size() + 1);
    EXPECT_EQ(line.substr(line.size() - 3), "aa\n");
}

TEST(CLoggerPaths, LogAndBackupsAreNamedAfterTheExecutableInItsFolder) {
    struct Case {
        const char* executable;
        const char* log;
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        {"/opt/norvik/bin/Tessaro", "/opt/norvik/bin/Tessaro.log", "/opt/norvik/bin/Tessaro1.log",
         "/opt/norvik/bin/Tessaro2.log"},
        {"/App/Tessaro.exe", "/App/Tessaro.log", "/App/Tessaro1.log", "/App/Tessaro2.log"},
        // A dot in a folder name never moves the log out of the folder.
        {"/a.b/run", "/a.b/run.log", "/a.b/run1.log", "/a.b/run2.log"},
    };
    for (const Case& c : cases) {
        const fs::path log = CLogger::LogPathFor(c.executable);
        EXPECT_EQ(log, fs::path(c.log)) << c.executable;
        // Backup names are derived from the log path, so "Tessaro.log" loses its ending before
        // "1.log" is added.
        EXPECT_EQ(CLogger::BackupPath(log, "1.log"), fs::path(c.first));
        EXPECT_EQ(CLogger::BackupPath(log, "2.log"), fs::path(c.second));
    }
}

// Never beside the program, which an installation keeps read-only: in the
// log folder (here the test's own), made private.
TEST_F(CLoggerTest, DefaultLogLiesInTheLogFolderNamedAfterTheProgram) {
    const char* saved = std::getenv(platform::kLogFolderVariable);
    // Copied because the setenv below may invalidate the pointer from getenv; afterwards `saved`
    // only tells whether the variable was set.
    const std::string previous = saved ? saved : "";
    ::setenv(platform::kLogFolderVariable, (folder / "logs").c_str(), 1);
    {
        CLogger log;
        EXPECT_EQ(log.LogPath(), folder / "logs" / (fs::read_symlink("/proc/self/exe").filename().string() + ".log"));
        EXPECT_FALSE(fs::exists(folder / "logs"));  // made with the first line, not by a program that never logs
        log.WriteLog("a line", true);
        EXPECT_NE(ReadFile(log.LogPath()).find("a line"), std::string::npos);
        // Compared under the full permission mask, so any right for group or others fails the
        // test.
        EXPECT_EQ(fs::status(folder / "logs").permissions() & fs::perms::all, fs::perms::owner_all);
        EXPECT_EQ(fs::status(log.LogPath()).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
    }
    // The environment belongs to the whole process, so later tests would otherwise inherit this
    // folder.
    if (saved) ::setenv(platform::kLogFolderVariable, previous.c_str(), 1);
    else ::unsetenv(platform::kLogFolderVariable);
}

TEST_F(CLoggerTest, RotatesOnlyFromThreeMebibytesOn) {
    struct Case {
        std::uintmax_t size;
        bool rotated;
    };
    // One byte below the limit and exactly on it. The size is checked before the line is written,
    // so in the first case the file grows past the limit and stays in place.
    for (const Case c : {Case{3145727, false}, Case{3145728, true}}) {
        fs::remove(folder / "Tessaro1.log");
        FillFile(LogPath(), c.size);
        CLogger log(LogPath());
        log.WriteLog("next", true);
        if (c.rotated) {
            EXPECT_EQ(fs::file_size(folder / "Tessaro1.log"), c.size);
            const std::string fresh = ReadFile(LogPath());
            // 5 is the length of "next" with its line break, so the text must stand at the very
            // end.
            EXPECT_EQ(fresh.find("next\n"), fresh.size() - 5);
            EXPECT_EQ(fresh.find('\n'), fresh.size() - 1) << "only the new line";
        } else {
            EXPECT_FALSE(fs::exists(folder / "Tessaro1.log"));
            EXPECT_GT(fs::file_size(LogPath()), c.size);
        }
    }
}

TEST_F(CLoggerTest, RotationMovesTheFirstBackupToTheSecondAndDropsTheOldSecond) {
    FillFile(LogPath(), kRotateSize);
    std::ofstream(folder / "Tessaro1.log") << "first\n";
    std::ofstream(folder / "Tessaro2.log") << "second\n";
    CLogger(LogPath()).WriteLog("line", true);
    // Finding "first" here shows the order of the moves: the old second backup goes, the first
    // takes its place, and only then does the log become the first. Moving the log earlier would
    // overwrite the first backup.
    EXPECT_EQ(ReadFile(folder / "Tessaro2.log"), "first\n");
    EXPECT_EQ(fs::file_size(folder / "Tessaro1.log"), kRotateSize);
}

TEST_F(CLoggerTest, SwitchedOffWritesOnlyForcedLines) {
    SetSwitch(0);
    CLogger log(LogPath());
    EXPECT_FALSE(log.Enabled());
    log.WriteLog("quiet", false);
    // An unforced line is dropped before the file is opened, so not even an empty log appears.
    EXPECT_FALSE(fs::exists(LogPath()));
    log.WriteLog("loud", true);
    EXPECT_NE(ReadFile(LogPath()).find(")  loud\n"), std::string::npos);
}

TEST_F(CLoggerTest, TheLogIsPrivateToItsOwnerEvenWhenItWasNot) {
    std::ofstream(LogPath()) << "old\n";
    // Set explicitly because the rights of a newly created file depend on the umask. The writer
    // keeps only the owner's bits, turning 0644 into 0600.
    fs::permissions(LogPath(), fs::perms(0644));
    CLogger(LogPath()).WriteLog("line", true);
    EXPECT_EQ(fs::status(LogPath()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // Covers the other path: a new file gets 0600 when it is created and needs no narrowing.
    fs::remove(LogPath());
    CLogger(LogPath()).WriteLog("new", true);
    EXPECT_EQ(fs::status(LogPath()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(CLoggerTest, MissingOrNonZeroSwitchLeavesLoggingOn) {
    // Nothing has been stored yet, and a switch that cannot be read counts as on.
    EXPECT_TRUE(CLogger(LogPath()).Enabled());
    SetSwitch(1);
    CLogger log(LogPath());
    log.WriteLog("on", false);
    EXPECT_NE(ReadFile(LogPath()).find("on\n"), std::string::npos);
}

TEST_F(CLoggerTest, ThreadsWritingAcrossARotationLoseNoLineAndBreakNone) {
    // Lines here take at least 42 bytes, so three of them cross the limit and the rotation happens
    // while the threads are writing.
    FillFile(LogPath(), kRotateSize - 100);
    CLogger log(LogPath());
    constexpr int kThreads = 4, kLines = 200;
    std::vector<std::thread> threads;
    // The logger is shared and outlives the threads, which are joined below; `t` is copied because
    // the loop goes on changing it.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&log, t] {
            for (int i = 0; i < kLines; ++i) log.WriteLog("thread " + std::to_string(t) + " line " + std::to_string(i), true);
        });
    for (auto& t : threads) t.join();
    int lines = 0;
    // The 800 short lines come nowhere near another 3 MiB, so there is just one rotation and these
    // two files hold them all.
    for (const fs::path& p : {LogPath(), folder / "Tessaro1.log"}) {
        std::istringstream in(ReadFile(p));
        for (std::string line; std::getline(in, line);) {
            // Skips the filler line of "x" characters.
            if (line.find(" line ") == std::string::npos) continue;
            ++lines;
            // A slash at index 2 means the line begins with its own date, not with the rest of
            // another thread's line.
            EXPECT_EQ(line[2], '/') << line;
            EXPECT_NE(line.find(")  thread "), std::string::npos) << line;
        }
    }
    EXPECT_EQ(lines, kThreads * kLines);
}
}  // namespace
}  // namespace logger
