/*
 * Checks the small text helpers (wildcards, digests, code pages) and the file helpers (folder
 * creation, access modes, lengths, block reversal, timing) against literal results. Tests that
 * touch the disk work inside their own TempFolder and read modes back with stat, so they see what
 * the file system really holds. The digest seed, the locale and the umask are settings of the
 * whole process: a test sets the one it depends on before calling the helper.
 */
#include "ws/foundation/Array.h"
#include "ws/foundation/FileHelpers.h"
#include "ws/foundation/PerfTimer.h"
#include "ws/foundation/TextHelpers.h"

#include "testing/TempFolder.h"
using testing_support::TempFolder;

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <clocale>
#include <fstream>
#include <numeric>
#include <vector>

namespace {

TEST(TextHelpers, Wildcards) {
    // Stars, question marks, spaces and backslashes count as wildcards here, so a text made up of
    // them, or an empty one, gives false; a single other character is enough for true.
    for (auto [text, expected] : {std::pair{"*", false}, {" *?\\", false}, {"", false},
                                  {"A*", true}, {"*?x", true}}) {
        EXPECT_EQ(ws::HasNonWildcard(text), expected) << text;
    }
    EXPECT_FALSE(ws::HasNonWildcard(nullptr));
}

TEST(TextHelpers, SmallTextHelpers) {
    // The x, the dash, the z's and the space go; the remaining digits keep their order and their
    // case.
    std::string hex = "0x1F-zz ab";
    ws::KeepHexDigits(hex);
    EXPECT_EQ(hex, "01Fab");
    EXPECT_EQ(ws::FindChar("a.b", '.'), 1);
    EXPECT_EQ(ws::FindChar("ab", '.'), -1);
    ws::Array<double> values;
    for (double v : {2.5, -1.0, 2.5, 0.0}) values.Add(v);
    // The order becomes -1, 0, 2.5, 2.5: the duplicate is kept, so slot 3 holds the second 2.5.
    values.Sort(ws::CompareDoubles);
    EXPECT_EQ(*values.At(0), -1.0);
    EXPECT_EQ(*values.At(3), 2.5);
}

TEST(TextHelpers, DigestIsCaseBlindAndBounded) {
    // The digests below depend on this seed. 17 is accepted and 36 is refused, since the seed is
    // added to character values modulo 36.
    ASSERT_TRUE(ws::SetDigestSeed(17));
    EXPECT_EQ(ws::DigestText("", 16), "0");
    EXPECT_EQ(ws::DigestText("--", 16), "0");
    // Letters count on from the digits, so A is 10; the result 27 is written as the 18th letter,
    // r.
    EXPECT_EQ(ws::DigestText("A", 16), "r");  // (17 + 10) % 36
    EXPECT_EQ(ws::DigestText("Smith^John", 16), ws::DigestText("SMITH^JOHN", 16));
    EXPECT_NE(ws::DigestText("Smith^John", 16), ws::DigestText("Smith^Joan", 16));
    EXPECT_EQ(ws::DigestText("abcdefghij", 4).size(), 4u);
    EXPECT_FALSE(ws::SetDigestSeed(36));
}

TEST(TextHelpers, CyrillicToTheRuntimeCodePage) {
    const std::string iso88595 = "\xB0\xD0 \xEF";  // А а я
    struct Case {
        const char* locale;
        std::string expected;
    };
    for (const Case& c : {Case{"C", "\xC0\xE0 \xFF"},  // Windows-1251 when no code page is set
                          Case{"C.UTF-8", "\xD0\x90\xD0\xB0 \xD1\x8F"}}) {
        // The conversion target follows the process locale, so it has to be set before the call;
        // the C locale is put back after the loop.
        ASSERT_NE(std::setlocale(LC_ALL, c.locale), nullptr) << c.locale;
        std::string text = iso88595;
        EXPECT_TRUE(ws::CyrillicToAnsi(text, 1)) << c.locale;
        EXPECT_EQ(text, c.expected) << c.locale;
    }
    std::setlocale(LC_ALL, "C");
    std::string untouched = iso88595;
    EXPECT_FALSE(ws::CyrillicToAnsi(untouched, 0));
    EXPECT_EQ(untouched, iso88595);
    // The two bytes of the accented letter become one space. The result is false because a
    // character was lost, yet the text has been changed.
    std::string accented = "caf\xC3\xA9!";
    EXPECT_FALSE(ws::ConvertCodePage(accented, "UTF-8", "ASCII"));
    EXPECT_EQ(accented, "caf !");
    EXPECT_FALSE(ws::ConvertCodePage(accented, "UTF-8", "NO-SUCH-CODE-PAGE"));
}

TEST(FileHelpers, CreateFolderWithNormalPermissions) {
    TempFolder dir;
    ::umask(027);
    auto cwd = std::filesystem::current_path();
    // A trailing backslash is accepted as a separator, and a folder that already exists counts as
    // success.
    std::string existing = dir.Path().string() + "\\";
    EXPECT_TRUE(ws::CreateFolder(existing.c_str()));
    EXPECT_EQ(std::filesystem::current_path(), cwd);
    // The star and the question mark each become a space and the end slash is dropped, so the
    // folder on disk is "Study 1 " with a space at its end.
    std::string fresh = (dir / "Study*1?").string() + "/";
    ASSERT_TRUE(ws::CreateFolder(fresh.c_str()));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "Study 1 ").c_str(), &st), 0);
    // The umask 027 set above takes its bits from 0777, which leaves 0750.
    EXPECT_EQ(st.st_mode & 0777, 0750u);  // never writable by every user
    EXPECT_FALSE(ws::CreateFolder((dir / "a" / "b").c_str()));  // one level only
    EXPECT_FALSE(ws::CreateFolder("///"));
    EXPECT_FALSE(ws::CreateFolder(""));
    EXPECT_FALSE(ws::CreateFolder(nullptr));
}

// The access that stands in for "full access for every user": a folder or
// file that was wider (a world-writable copy from an old installation)
// comes out the owner's alone, or its group's in a shared installation; a
// link is never followed.
TEST(FileHelpers, PrivateAccessNeverWidens) {
    TempFolder dir;
    std::filesystem::create_directory(dir / "root");
    std::ofstream(dir / "root" / "app.dat") << "x";
    ::chmod((dir / "root").c_str(), 0777);
    ::chmod((dir / "root" / "app.dat").c_str(), 0666);
    // The cases run in order on the same two paths: private access first narrows 0777 and 0666,
    // then shared access opens the results to the group. The 2 in 02770 is the set-group-ID bit,
    // which makes new entries inherit the folder's group.
    struct Case {
        std::string path;
        bool shared;
        unsigned mode;
    } cases[] = {
        {(dir / "root").string(), false, 0700},
        {(dir / "root" / "app.dat").string(), false, 0600},
        {(dir / "root").string(), true, 02770},
        {(dir / "root" / "app.dat").string(), true, 0660},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(ws::SetPrivateAccess(c.path.c_str(), c.shared)) << c.path;
        struct stat st {};
        ASSERT_EQ(::stat(c.path.c_str(), &st), 0);
        // The mask 07777 keeps the set-group-ID bit in the comparison; 0777 would hide it.
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.path << " shared " << c.shared;
    }
    EXPECT_TRUE(ws::IsSharedFolder((dir / "root").c_str()));
    ASSERT_TRUE(ws::SetPrivateAccess((dir / "root").c_str(), false));
    EXPECT_FALSE(ws::IsSharedFolder((dir / "root").c_str()));

    std::filesystem::create_symlink(dir / "root" / "app.dat", dir / "link");
    ::chmod((dir / "root" / "app.dat").c_str(), 0644);
    EXPECT_FALSE(ws::SetPrivateAccess((dir / "link").c_str(), false));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "root" / "app.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);  // the link's target is left alone
    EXPECT_FALSE(ws::SetPrivateAccess((dir / "missing").c_str(), false));
    EXPECT_FALSE(ws::SetPrivateAccess(nullptr, false));
}

TEST(FileHelpers, FileLength) {
    TempFolder dir;
    std::ofstream(dir / "five.bin") << "12345";
    EXPECT_EQ(ws::GetFileLength((dir / "five.bin").c_str()), 5);
    EXPECT_EQ(ws::GetFileLength((dir / "none.bin").c_str()), -1);
}

TEST(FileHelpers, ReverseBlocks) {
    struct Case {
        std::size_t block;
        unsigned count;
    };
    // The cases cover an odd count with a middle block, an even count without one, and a single
    // block that must stay as it is. With 600 the byte values wrap at 256, but the blocks still
    // differ: they start with 0, 88 and 176.
    for (const Case& c : {Case{4, 3}, Case{600, 3}, Case{5, 4}, Case{7, 1}}) {
        std::vector<std::uint8_t> data(c.block * c.count);
        std::iota(data.begin(), data.end(), 0);
        std::vector<std::uint8_t> expected;
        // The test comes before the decrement, so the unsigned counter visits count - 1 down to 0
        // and stops.
        for (unsigned b = c.count; b-- > 0;) {
            expected.insert(expected.end(), data.begin() + static_cast<std::ptrdiff_t>(b * c.block),
                            data.begin() + static_cast<std::ptrdiff_t>((b + 1) * c.block));
        }
        ws::ReverseBlocks(data.data(), data.size(), c.count);
        EXPECT_EQ(data, expected) << c.block << "x" << c.count;
    }
}

TEST(FileHelpers, ShortSleepReturnsAtOnceAndTimerRuns) {
    EXPECT_EQ(ws::SleepMilliseconds(1), 1u);
    ws::PerfTimer timer;
    EXPECT_TRUE(timer.IsValid());
    // Zero is allowed because two clock readings this close together can be equal.
    EXPECT_GE(timer.GetElapsedSeconds(), 0.0);
}

}  // namespace
