/*
 * Exercises text lookup by id against language files written into the test's own folder: which
 * codes load, what an id then returns and what the log says. The loaded language lives outside the
 * test objects, so the fixture unloads it after each test and the next one starts from the
 * built-in texts. Returned pointers refer to a ring of reused slots and hold their text only for a
 * limited number of later calls.
 */
#include "AppcoreTestSupport.h"

#include "acq/appcore/GetResString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace appcore {
namespace {

class ResStringTest : public test::PrivateHiveTest {
protected:
    void TearDown() override { UnloadLanguageModule(); }
    void WriteResource(const std::string& code, const std::string& text) {
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before a test loads it.
        std::ofstream(folder / ("TessaroRes_" + code + ".txt")) << text;
    }
    int Count(const std::string& needle) const {
        const std::string log = LogText();
        int n = 0;
        for (std::size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++n;
        return n;
    }
};

TEST_F(ResStringTest, BuiltInTextsAndUnknownIds) {
    EXPECT_STREQ(GetResString(5002), "Not Connected");
    EXPECT_STREQ(GetResString(5048), "Fenwright Zezurir - Tessaro");
    EXPECT_STREQ(GetResString(1), "");
}

TEST_F(ResStringTest, TheRingKeepsATextForNinetyNineMoreCallsThenReusesItsSlot) {
    const char* first = GetResString(5001);
    // Together with the first call these use each slot once; the next call wraps round to the slot
    // behind first.
    for (int i = 0; i < kTextRingSize - 1; ++i) GetResString(5002);
    EXPECT_STREQ(first, "Connected");
    const char* hundredAndFirst = GetResString(5044);
    EXPECT_EQ(hundredAndFirst, first);
    EXPECT_STREQ(first, "Please enter user name.");
}

TEST_F(ResStringTest, ALanguageFileReplacesTheTextsAndOverLongOnesAreCut) {
    WriteResource("DEU", "5001=Verbunden\n5060=Lade... Studie %d von %d\n5044=" + std::string(300, 'x') + "\n");
    ASSERT_TRUE(LoadLanguageModule(folder.Path(), "DEU"));
    EXPECT_STREQ(GetResString(5001), "Verbunden");
    EXPECT_STREQ(GetResString(5060), "Lade... Studie %d von %d");
    EXPECT_EQ(std::strlen(GetResString(5044)), 259u);
    EXPECT_STREQ(GetResString(5002), "");  // not in the file
}

// A %s where the built-in text has %d would make formatting read a number as a pointer. Only that
// entry falls back to the built-in text; an id absent from a loaded file gives an empty one.
TEST_F(ResStringTest, ATextAskingForOtherArgumentsKeepsTheBuiltInOne) {
    WriteResource("FRA", "5060=Etude %s sur %s\n");
    ASSERT_TRUE(LoadLanguageModule(folder.Path(), "FRA"));
    EXPECT_STREQ(GetResString(5060), "Loading... Study %d of %d");
    EXPECT_EQ(Count("string 5060 does not take the built-in arguments"), 1);
}

TEST_F(ResStringTest, AMissingFileIsLoggedOnceAndTheBuiltInTextsServe) {
    EXPECT_FALSE(LoadLanguageModule(folder.Path()));  // no "LanguageCode": ENG
    EXPECT_EQ(Count("Failed to load TessaroRes_ENG.txt, loading internal (ENG) resources..."), 1);
    EXPECT_STREQ(GetResString(5001), "Connected");
}

TEST_F(ResStringTest, OnlyThreeLetterCodesNameAFileAndOnlyInTheInstallationFolder) {
    std::filesystem::create_directories(folder / "sub");
    std::ofstream(folder / "sub" / "x.txt") << "5001=planted\n";
    WriteResource("DEU", "5001=Verbunden\n");
    // Refused for a path, for two and four letters, for a digit, and for a slash in a code of the
    // right length.
    for (const char* code : {"../sub/x", "DE", "DEUT", "D1U", "de/"}) {
        EXPECT_FALSE(LoadLanguageModule(folder.Path(), code)) << code;
        EXPECT_STREQ(GetResString(5001), "Connected") << code;
    }
    EXPECT_FALSE(LoadLanguageModule("relative/folder", "DEU"));
    Machine().SetString("SOFTWARE\\Norvik\\Tessaro", "LanguageCode", "DEU");
    EXPECT_TRUE(LoadLanguageModule(folder.Path()));
    EXPECT_STREQ(GetResString(5001), "Verbunden");
}

}  // namespace
}  // namespace appcore
