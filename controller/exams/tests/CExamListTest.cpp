/*
 * Checks the exam line parser on plain strings, and the file writer and loader on real files in a
 * temporary folder. The ExamFileTest fixture can write a file in three ways: through the
 * production writer, from raw stored bytes, or from plain bytes that a test lays out itself, which
 * is how files the writer would not produce are made. Lists made by List() send their log lines to
 * log_, so tests can check both the return code and the message.
 */
#include "exams/CExamList.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "crc32/Crc32.h"
#include "exams/ExamFile.h"

namespace fs = std::filesystem;
using namespace exams;

namespace {

// Eleven fields and no turn, 29 characters long; tests append to it or rely on its name A_B_C.
const std::string kExampleLine = "A,B,C,1,3,2.5,1.5,3,0.1,3.2,1";

class ExamFileTest : public ::testing::Test {
protected:

    // The name must equal kExamFileName, since GetExamTypes builds its path from the folder and
    // that constant.
    fs::path File() const { return folder_ / "Tessaro.exm"; }
    void WriteBytes(const std::vector<std::uint8_t>& bytes) const {
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before a test reads it. Opening it also empties an earlier file, which the loops over
        // damaged copies rely on.
        std::ofstream(File(), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<std::streamsize>(bytes.size()));
    }
    void WriteLines(const std::vector<std::string>& lines) const {
        std::string error;
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(WriteExamFile(File(), lines, error)) << error;
    }
    // A stored file whose plain bytes the test lays out itself.
    void WritePlain(std::vector<std::uint8_t> plain) const {
        for (auto& b : plain) b = SubstituteByte(b);
        WriteBytes(plain);
    }
    // The list holds a mutex and cannot be copied or moved, so it has to be returned directly as a
    // temporary. Its sink captures `this`, so the list must not outlive the fixture; lists made in
    // the same test share one log.
    CExamList List() {
        return CExamList([this](const std::string& line) { log_.push_back(line); });
    }

    // Must stay declared before folder_, which is initialised from it; members are initialised in
    // order of declaration.
    testing_support::TempFolder temp_{"exams"};
    const fs::path folder_ = temp_.Path();
    std::vector<std::string> log_;
};

TEST(CACT, ExampleLineOfTheFormat) {
    const auto exam = CACT::FromLine(kExampleLine);
    ASSERT_TRUE(exam);
    EXPECT_EQ(exam->Name(), "A_B_C");
    EXPECT_EQ(exam->FirstPart(), "A");
    EXPECT_EQ(exam->ThirdPart(), "C");
    EXPECT_TRUE(exam->Enabled());
    EXPECT_EQ(exam->SpeedClass(), 3);
    const QuillonParams& p = exam->Params();
    EXPECT_EQ(p.con, 2.5f);
    EXPECT_EQ(p.edg, 1.5f);
    EXPECT_EQ(p.lat, 3.0f);
    EXPECT_EQ(p.lex, 0.1f);
    EXPECT_EQ(p.uex, 3.2f);
    EXPECT_EQ(p.nsr, 0.0f);
    EXPECT_EQ(p.lutMode, 1);
}

// The line has eleven fields only because the quoted comma does not split. Otherwise every later
// field would move by one and "Adult" would be read as the enabled flag.
TEST(CACT, QuotedFieldKeepsItsComma) {
    const auto exam = CACT::FromLine("\"Chest, lateral\",PA,Adult,1,2,0,0,0,0,0,0");
    ASSERT_TRUE(exam);
    EXPECT_EQ(exam->Name(), "Chest, lateral_PA_Adult");
    EXPECT_EQ(exam->SpeedClass(), 2);
}

// Junk after a number is ignored and junk before it gives 0. "0x10" reads as 0 because reading
// stops at the x, and the last integer does not fit in 32 bits.
TEST(CACT, NumbersAreTheLeadingDecimalNumber) {
    struct Case {
        const char* field;
        float value;
    };
    for (const Case& c : {Case{"2.5", 2.5f}, Case{"2.5mm", 2.5f}, Case{" 3", 3.0f}, Case{"-0.5", -0.5f},
                          Case{".5", 0.5f}, Case{"", 0.0f}, Case{"x1", 0.0f}, Case{"inf", 0.0f}, Case{"nan", 0.0f},
                          Case{"0x10", 0.0f}}) {
        EXPECT_EQ(LeadingFloat(c.field), c.value) << c.field;
    }
    EXPECT_EQ(LeadingInt("12abc"), 12);
    EXPECT_EQ(LeadingInt("abc"), 0);
    EXPECT_EQ(LeadingInt("3.9"), 3);
    EXPECT_EQ(LeadingInt("99999999999999"), 0);
}

TEST(CACT, ATwelfthFieldTurnsTheImageUpright) {
    struct Case {
        const char* turn;
        std::int32_t degrees;
    };
    // The empty case leaves eleven fields. 45 and -90 are read as numbers but are not among the
    // four allowed turns, and -90 is not converted to 270.
    for (const Case c : {Case{"", 0}, Case{",90", 90}, Case{",180", 180}, Case{",270", 270}, Case{",45", 0},
                         Case{",-90", 0}, Case{",x", 0}}) {
        const auto exam = CACT::FromLine(std::string(kExampleLine) + c.turn);
        ASSERT_TRUE(exam) << c.turn;
        EXPECT_EQ(exam->UprightTurn(), c.degrees) << c.turn;
    }
}

TEST(CACT, LineWithFewerThanElevenFieldsIsNoExam) {
    // The example line without its last field, so ten fields.
    EXPECT_FALSE(CACT::FromLine("A,B,C,1,3,2.5,1.5,3,0.1,3.2"));
    EXPECT_FALSE(CACT::FromLine(""));
}

TEST_F(ExamFileTest, ExamTypesInFileOrderWithDisabledOnesDropped) {
    WriteLines({kExampleLine, "Skull,AP,Adult,0,2,1,1,1,0,3,0", "Knee,LAT,Dog,1,5,1,1,1,0,3,2"});
    CExamList list = List();
    std::vector<std::string> names;
    ASSERT_EQ(list.GetExamTypes(folder_, names), kExamsOk);
    EXPECT_EQ(names, (std::vector<std::string>{"A_B_C", "Knee_LAT_Dog"}));
    EXPECT_EQ(list.GetExamSpeedClass("Knee_LAT_Dog"), 5);
    // Skull has speed class 2 in the file but was dropped as disabled, so the lookup gives the
    // same 0 as for an unknown name.
    EXPECT_EQ(list.GetExamSpeedClass("Skull_AP_Adult"), 0);
    // Names compare byte for byte.
    EXPECT_EQ(list.GetExamSpeedClass("a_b_c"), 0);
    ASSERT_TRUE(list.GetExamParams("Knee_LAT_Dog"));
    EXPECT_EQ(list.GetExamParams("Knee_LAT_Dog")->lutMode, 2);
    EXPECT_FALSE(list.GetExamParams("Unknown_Exam_X"));
    EXPECT_TRUE(log_.empty());
}

// An exam whose parameters cannot give an image (they gave a NaN window and a
// black plate reported as enhanced) is never offered nor used; one whose
// window extensions cross is (the window then shows the whole useful range).
TEST_F(ExamFileTest, AnExamWithParametersThatCannotGiveAnImageIsLeftOut) {
    // Fields 5 to 9 are con, edg, lat, lex and uex. Knee has lat -10 and Hand has edg -11, and
    // both are dropped; Foot has lex 2 and uex -2 and stays.
    WriteLines({kExampleLine, "Knee,LAT,Dog,1,5,1,1,-10,0,3,2", "Hand,PA,Adult,1,2,1,-11,1,0,3,2",
                "Foot,AP,Cat,1,2,1,1,1,2,-2,2"});
    CExamList list = List();
    std::vector<std::string> names;
    ASSERT_EQ(list.GetExamTypes(folder_, names), kExamsOk);
    EXPECT_EQ(names, (std::vector<std::string>{"A_B_C", "Foot_AP_Cat"}));
    EXPECT_FALSE(list.GetExamParams("Knee_LAT_Dog"));
    // One line for each exam left out, in file order.
    ASSERT_EQ(log_.size(), 2u);
    EXPECT_EQ(log_[0], "Exam Knee_LAT_Dog left out: its enhancement parameters cannot give an image");
}

TEST_F(ExamFileTest, StoredFileIsSubstitutedAndSized) {
    WriteLines({kExampleLine});
    std::ifstream in(File(), std::ios::binary);
    const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(stored.size(), 256u + kExampleLine.size() + 2);
    // The line's text must not be found in the stored bytes, which shows that the exam lines are
    // substituted as well as the header.
    EXPECT_EQ(stored.find("A,B,C"), std::string::npos);
}

TEST_F(ExamFileTest, KeptListSurvivesTheFilesRemoval) {
    WriteLines({kExampleLine});
    CExamList list = List();
    std::vector<std::string> names;
    ASSERT_EQ(list.GetExamTypes(folder_, names), kExamsOk);
    fs::remove(File());
    // Emptied so that the names checked below can only come from the second call, which finds the
    // list filled and does not touch the disk.
    names.clear();
    EXPECT_EQ(list.GetExamTypes(folder_, names), kExamsOk);
    EXPECT_EQ(names, std::vector<std::string>{"A_B_C"});
}

TEST_F(ExamFileTest, MissingFolderOrFile) {
    CExamList list = List();
    std::vector<std::string> names{"untouched"};
    EXPECT_EQ(list.GetExamTypes(fs::path{}, names), kExamsFileMissing);
    EXPECT_EQ(list.GetExamTypes(folder_, names), kExamsFileMissing);
    EXPECT_EQ(names, std::vector<std::string>{"untouched"});
    // The empty folder returns before anything is logged, so the single line comes from the second
    // call.
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0], "Unable to find critical file: " + File().string() + ".");
    // Called directly, the loader fails on the size query and reports damage; only GetExamTypes
    // tells a missing file apart.
    EXPECT_EQ(list.LoadExamFile(File()), kExamsFileDamaged);
}

// The file itself is valid and loads without error; the code comes from the list still being empty
// afterwards.
TEST_F(ExamFileTest, AllExamsDisabled) {
    WriteLines({"A,B,C,0,3,2.5,1.5,3,0.1,3.2,1", "D,E,F,0,1,0,0,0,0,0,0"});
    CExamList list = List();
    std::vector<std::string> names;
    EXPECT_EQ(list.GetExamTypes(folder_, names), kExamsNoneEnabled);
}

TEST_F(ExamFileTest, FlippedByteAnywhereIsDamage) {
    WriteLines({kExampleLine, "Knee,LAT,Dog,1,5,1,1,1,0,3,2"});
    std::ifstream in(File(), std::ios::binary);
    const std::vector<std::uint8_t> good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Offset 0 lies in the CRC, 4 and 7 in the length field, 8 and 200 in the unread part of the
    // header, 256 is the first character of a line and the last is the final line feed. Since the
    // substitution is one to one, a changed stored byte is also a changed plain byte.
    for (std::size_t at : {std::size_t{0}, std::size_t{4}, std::size_t{7}, std::size_t{8}, std::size_t{200},
                           std::size_t{256}, good.size() - 1}) {
        auto bad = good;
        bad[at] ^= 0x01;
        WriteBytes(bad);
        CExamList list = List();
        EXPECT_EQ(list.LoadExamFile(File()), kExamsFileDamaged) << "byte " << at;
        EXPECT_EQ(list.Size(), 0u);
    }
    // The last case altered the final line feed, which leaves the length right, so the CRC check
    // is the one that reports it.
    EXPECT_EQ(log_.back(), File().string() + " is corrupted. CRC not match!");
}

TEST_F(ExamFileTest, FileCutShortIsDamage) {
    WriteLines({kExampleLine});
    std::ifstream in(File(), std::ios::binary);
    const std::vector<std::uint8_t> good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The full file has 287 bytes. Sizes 286 and 256 hold a whole header but disagree with the
    // length field; 8, 7 and 0 are shorter than the header and must be refused before the length
    // is read, as its four bytes end at offset 7.
    for (std::size_t size : {good.size() - 1, std::size_t{256}, std::size_t{8}, std::size_t{7}, std::size_t{0}}) {
        WriteBytes(std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size)));
        CExamList list = List();
        EXPECT_EQ(list.LoadExamFile(File()), kExamsFileDamaged) << size;
        EXPECT_EQ(log_.back(), File().string() + " is corrupted, the file size does not match!");
    }
}

TEST_F(ExamFileTest, ConsistentFileShorterThanItsHeaderIsDamage) {
    // Length field and CRC agree, but there is no room for the header.
    std::vector<std::uint8_t> plain(100, 0);
    // 100 bytes less the four of the CRC. With both stored values right, only the minimum size
    // check can refuse this file.
    const std::uint32_t length = 96;
    for (int i = 0; i < 4; ++i) plain[4 + i] = static_cast<std::uint8_t>(length >> (8 * i));
    // Computed after the length is in place, because the sum covers it.
    const std::uint32_t crc = crc32::Crc32(plain.data(), 4, 96);
    for (int i = 0; i < 4; ++i) plain[i] = static_cast<std::uint8_t>(crc >> (8 * i));
    WritePlain(plain);
    CExamList list = List();
    EXPECT_EQ(list.LoadExamFile(File()), kExamsFileDamaged);
}

TEST_F(ExamFileTest, LineEndsAndLengths) {
    // Laid out by hand because EncodeExamFile ends each line with CR LF and so cannot produce a
    // bare or missing line end.
    std::vector<std::uint8_t> plain(256, 0);
    const std::string body = "A,B,C,1,3,2.5,1.5,3,0.1,3.2,1\r\n"  // ordinary
                             "D,E,F,1,4,0,0,0,0,0,2\n"            // no carriage return: nothing lost
                             "\n"                                  // empty line: no exam
                             "Long," + std::string(240, 'x') + ",Z,1,6,0,0,0,0,0,3\r\n"  // cut to 231: too few fields
                             "G,H,I,1,1,0,0,0,0,0,0";              // no line feed: ignored
    plain.insert(plain.end(), body.begin(), body.end());
    const auto length = static_cast<std::uint32_t>(plain.size() - 4);
    for (int i = 0; i < 4; ++i) plain[4 + i] = static_cast<std::uint8_t>(length >> (8 * i));
    const std::uint32_t crc = crc32::Crc32(plain.data(), 4, plain.size() - 4);
    for (int i = 0; i < 4; ++i) plain[i] = static_cast<std::uint8_t>(crc >> (8 * i));
    WritePlain(plain);
    CExamList list = List();
    std::vector<std::string> names;
    ASSERT_EQ(list.GetExamTypes(folder_, names), kExamsOk);
    EXPECT_EQ(names, (std::vector<std::string>{"A_B_C", "D_E_F"}));
    ASSERT_TRUE(list.GetExamParams("D_E_F"));
    // The 2 stands directly before a bare line feed, so this fails if the last character were
    // dropped without checking that it is a carriage return.
    EXPECT_EQ(list.GetExamParams("D_E_F")->lutMode, 2);
}

TEST_F(ExamFileTest, WriterReplacesAnOldFileWhole) {
    WriteLines({kExampleLine});
    WriteLines({"Knee,LAT,Dog,1,5,1,1,1,0,3,2"});
    CExamList list = List();
    std::vector<std::string> names;
    ASSERT_EQ(list.GetExamTypes(folder_, names), kExamsOk);
    EXPECT_EQ(names, std::vector<std::string>{"Knee_LAT_Dog"});
    // A single entry shows that the writer left no temporary file beside the exam file.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator{}), 1);
}

}  // namespace
