// Runs the tool as an installer would and reads its output with the
// controller's loader.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "exams/CExamList.h"
#include "testing/BuildPaths.h"
#include "testing/RunProgram.h"
#include "testing/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Starts the built exam-file program on a CSV text and judges it by its exit status, its two
// output streams and the file it leaves. The fixture gives each test its own temporary folder,
// where Run writes the list as exams.csv and asks for Tessaro.exm beside it. Good output is loaded
// through CExamList, so the tests cover the agreement between writer and reader and not just the
// tool's own messages. The folder is shared by all runs within one test, which matters where a
// test calls Run in a loop.
class ExamFileTool : public ::testing::Test {
protected:
    testing_support::ProgramResult Run(const std::string& csv) {
        const std::string input = testing_support::WriteText(folder_, "exams.csv", csv);
        return testing_support::RunProgram({testing_support::Program("exam-file"), input, (folder_ / "Tessaro.exm").string()});
    }

    testing_support::TempFolder folder_{"exam-file-"};
};

// The list mixes CRLF and LF endings, a quoted comma, an empty line, a disabled exam and a line
// with the twelfth field, so one run covers each form a good list can take.
TEST_F(ExamFileTool, WritesAFileTheControllerReads) {
    const auto result = Run("Chest,PA,Adult,1,3,10,2,2,0.1,3.2,1\r\n"
                            "\"Paw, front\",DP,Cat,1,4,8,3,1,0.1,3.2,0\r\n"
                            "\r\n"
                            "Skull,AP,Adult,0,2,1,1,1,0,3,0\n"
                            "CANINE,THORAX,DV,1,3,2.5,1.5,3,0,0,1,90\n");
    // Stops the test here on failure, since without a file the checks below would only add noise.
    ASSERT_EQ(result.status, 0) << result.err;
    // The empty line is not counted, and the disabled Skull exam is among the 4 written but not
    // among the 3 enabled.
    EXPECT_EQ(result.out, "wrote 4 exams (3 enabled) to " + (folder_ / "Tessaro.exm").string() + "\n");
    exams::CExamList list;
    std::vector<std::string> names;
    ASSERT_EQ(list.GetExamTypes(folder_.Path(), names), exams::kExamsOk);
    // The loader lists enabled exams only, in file order, so Skull is absent. The quotes around
    // "Paw, front" are gone but its comma is kept.
    EXPECT_EQ(names, (std::vector<std::string>{"Chest_PA_Adult", "Paw, front_DP_Cat", "CANINE_THORAX_DV"}));
    EXPECT_EQ(list.GetExamSpeedClass("Paw, front_DP_Cat"), 4);
    EXPECT_EQ(list.GetExamUprightTurn("CANINE_THORAX_DV"), 90);
    EXPECT_EQ(list.GetExamUprightTurn("Chest_PA_Adult"), 0);  // an eleven-field line keeps the image as read
}

// Each bad second line is refused with its line number and the field at
// fault, and no file is written (the first line is good).
TEST_F(ExamFileTool, RefusesABadLineWithItsNumberAndWritesNothing) {
    struct Case {
        std::string line;
        std::string says;
    };
    // `says` holds only the start of the expected message, beginning with the line number. In the
    // second case the extra field is the twelfth, so it is read as an upright turn and not as one
    // field too many; the duplicate is a disabled exam, which is refused all the same. The
    // 240-character name exceeds the limit of 231 by itself.
    const Case cases[] = {
        {"Knee,LAT,Dog,1,5", ":2: 5 fields where an exam has 11 or 12"},
        {"Knee,LAT,Dog,1,5,10,2,2,0.1,3.2,1,extra", ":2: upright turn \"extra\" is not 0, 90, 180 or 270"},
        {"Knee,LAT,Dog,1,5,10,2,2,0.1,3.2,1,45", ":2: upright turn \"45\" is not 0, 90, 180 or 270"},
        {"Knee,LAT,Dog,1,5,10,2,2,0.1,3.2,1,90,x", ":2: 13 fields where an exam has 11 or 12"},
        {"Knee,LAT,Dog,1,9,10,2,2,0.1,3.2,1", ":2: speed class \"9\" is not a whole number from 0 to 6"},
        {"Knee,LAT,Dog,1,3,10,2,2,0.1,3.2,7", ":2: LUT mode \"7\" is not a whole number from 0 to 3"},
        {"Knee,LAT,Dog,2,3,10,2,2,0.1,3.2,1", ":2: enabled \"2\" is not a whole number from 0 to 1"},
        {"Knee,LAT,Dog,1,3,abc,2,2,0.1,3.2,1", ":2: con \"abc\" is not a number"},
        {"Knee,LAT,Dog,1,3,10,2,2,0.1,3.2x,1", ":2: uex \"3.2x\" is not a number"},
        {"Knee,LAT,Dog,1,3.5,10,2,2,0.1,3.2,1", ":2: speed class \"3.5\" is not a whole number"},
        {",LAT,Dog,1,3,10,2,2,0.1,3.2,1", ":2: first part is empty"},
        {"Chest,PA,Adult,0,2,10,2,2,0.1,3.2,1", ":2: the exam Chest_PA_Adult is defined twice"},
        {"Chest,PA," + std::string(240, 'x') + ",1,3,10,2,2,0.1,3.2,1", ":2: longer than 231 characters"},
        // Parameters the enhancement cannot turn into an image (they gave a
        // NaN window and a black image reported as enhanced).
        {"Knee,LAT,Dog,1,3,10,2,-10,0.1,0.2,1", ":2: enhancement parameters that cannot give an image"},
        {"Knee,LAT,Dog,1,3,10,-11,2,0.1,0.2,1", ":2: enhancement parameters"},
        {"Knee,LAT,Dog,1,3,10,1e37,2,0.1,0.2,1", ":2: enhancement parameters"},
        {"Knee,LAT,Dog,1,3,nan,2,2,0.1,0.2,1", ":2: "},
    };
    for (const Case& c : cases) {
        const auto result = Run("Chest,PA,Adult,1,3,10,2,2,0.1,3.2,1\n" + c.line + "\n");
        EXPECT_EQ(result.status, 1) << c.line;
        EXPECT_NE(result.err.find("exam-file: " + (folder_ / "exams.csv").string() + c.says), std::string::npos)
            << c.line << "\n" << result.err;
        // Nothing clears the folder between cases, so a file made by one wrongly accepted line
        // would fail this check for the later cases too.
        EXPECT_FALSE(fs::exists(folder_ / "Tessaro.exm")) << c.line;
    }
}

// Every value the enhancement gives a meaning is taken: any con, crossed
// window extensions, large gains.
TEST_F(ExamFileTool, TakesEveryParameterValueTheEnhancementDefines) {
    // In the first line lex is 3 and uex is -3, so the window extensions cross; the second has a
    // con of -500 and gains of 1000. Only values that give no image may be refused, however
    // unusual the others look.
    const auto result = Run("Chest,PA,Adult,1,3,1e30,2,2,3,-3,1\n"
                            "Knee,LAT,Dog,1,3,-500,1000,1000,-50,50,2\n");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("wrote 2 exams (2 enabled)"), std::string::npos) << result.out;
}

TEST_F(ExamFileTool, NamesAMissingInputAndItsCause) {
    // Run is not used here because it would create the input file.
    const auto result = testing_support::RunProgram({testing_support::Program("exam-file"), (folder_ / "nosuch.csv").string(),
                                                     (folder_ / "Tessaro.exm").string()});
    EXPECT_EQ(result.status, 1);
    // The whole text is compared, so a second message for the same failure would be caught.
    EXPECT_EQ(result.err, "exam-file: " + (folder_ / "nosuch.csv").string() + ": No such file or directory\n");
}

}  // namespace
