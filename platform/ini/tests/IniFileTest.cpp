/*
 * Runs IniFile against real files in a temporary folder. The tests put raw text in place, call the
 * class and compare the values returned or, after a write, the complete file text, so that a
 * change to any other line shows. Fallbacks differ from the values stored under the keys, so a key
 * that was missed cannot pass for one that was read.
 */
#include "platform/IniFile.h"

#include "testing/TempFolder.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace platform {
namespace {

namespace fs = std::filesystem;

class IniFileTest : public ::testing::Test {
protected:
    IniFile Write(const std::string& text) {
        // The unnamed stream closes at the end of this statement, so the text is in the file
        // before anything reads it.
        std::ofstream(path, std::ios::binary) << text;
        return IniFile(path);
    }
    std::string Read() const {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    testing_support::TempFolder folder{"ini"};
    // Built from folder, so it must be declared after it. The file does not exist until a test
    // writes it.
    fs::path path = folder / "KSController.ini";
};

TEST_F(IniFileTest, KeysAndSectionsMatchWithoutCaseOrSurroundingBlanks) {
    const IniFile ini = Write("; settings\r\n[Settings]\r\nWriteImageToFile=1\r\n[ k-series ]\r\n EraseTime = 45 \r\n");
    struct Case {
        const char* section;
        const char* key;
        int expected;
    };
    const Case cases[] = {
        {"K-Series", "EraseTime ", 45}, {"K-SERIES", "erasetime", 45}, {"K-Series", " EraseTime", 45},
        {"Settings", "WriteImageToFile", 1}, {"K-Series", "AutoPark ", 7}, {"Missing", "EraseTime", 7},
    };
    // A result of 7 means not found: AutoPark is missing from its section, and Missing is no
    // section at all.
    for (const Case& c : cases) EXPECT_EQ(ini.GetInt(c.section, c.key, 7), c.expected) << c.section << "/" << c.key;
}

TEST_F(IniFileTest, IntegersTakeTheLeadingDecimalNumber) {
    // Text without a number (b) gives 0 and not the fallback, while an empty value (d) gives the
    // fallback. The quotes of e are gone before the number is parsed.
    const IniFile ini = Write("[s]\na=12abc\nb=abc\nc=-3\nd=\ne=\"8\"\nf=+4\n");
    EXPECT_EQ(ini.GetInt("s", "a", 99), 12);
    EXPECT_EQ(ini.GetInt("s", "b", 99), 0);
    EXPECT_EQ(ini.GetInt("s", "c", 99), -3);
    EXPECT_EQ(ini.GetInt("s", "d", 99), 99);
    EXPECT_EQ(ini.GetInt("s", "e", 99), 8);
    EXPECT_EQ(ini.GetInt("s", "f", 99), 4);
}

TEST_F(IniFileTest, MissingFileGivesDefaultsAndTheFirstWriteCreatesItPrivate) {
    const IniFile ini(path);
    EXPECT_EQ(ini.GetInt("K-Series", "EraseTime", 120), 120);
    EXPECT_FALSE(ini.GetString("K-Series", "EraseTime").has_value());
    ASSERT_TRUE(ini.WriteString("K-Series", "AutoPark", "1"));
    EXPECT_EQ(Read(), "[K-Series]\nAutoPark=1\n");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(IniFileTest, WritingReplacesTheBlankPaddedKeyAndKeepsEveryOtherLine) {
    const IniFile ini = Write("; note\n[Settings]\nWriteImageToFile=0\n\n[K-Series]\n EraseTime = 45 \nAutoPark=0\n\n[Other]\nx=1\n");
    ASSERT_TRUE(ini.WriteString("K-Series", "EraseTime", "60"));
    // The section is found despite its lower case and no second one is added. The key is new, so
    // it goes after AutoPark and before the blank line.
    ASSERT_TRUE(ini.WriteString("k-series", "BypassQuillon", "1"));
    EXPECT_EQ(Read(), "; note\n[Settings]\nWriteImageToFile=0\n\n[K-Series]\nEraseTime=60\nAutoPark=0\nBypassQuillon=1\n\n"
                      "[Other]\nx=1\n");
    EXPECT_EQ(ini.GetInt("K-Series", "EraseTime ", 0), 60);
}

TEST_F(IniFileTest, StringsLoseSurroundingBlanksAndQuotes) {
    // The blanks around the quotes go and those inside stay; without quotes only the inner blanks
    // of "x y" are left.
    const IniFile ini = Write("[a]\nname =  \" two words \"  \nplain=  x y  \n");
    EXPECT_EQ(ini.GetString("a", "name", ""), " two words ");
    EXPECT_EQ(ini.GetString("a", "plain", ""), "x y");
    EXPECT_EQ(ini.GetString("a", "none", "dflt"), "dflt");
}

}  // namespace
}  // namespace platform
