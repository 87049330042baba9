// Runs the tool as an installer would and reads its output with the
// controller's loader.

#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "exams/CExamList.h"
#include "testing/TempFolder.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

class ExamFileTool : public ::testing::Test {
protected:

    int Run(const std::string& csv) {
        std::ofstream(folder_ / "exams.csv", std::ios::binary) << csv;
        const std::string tool = EXAM_FILE_TOOL;
        const std::string input = (folder_ / "exams.csv").string();
        const std::string output = (folder_ / "Tessaro.exm").string();
        std::vector<char*> argv{const_cast<char*>(tool.c_str()), const_cast<char*>(input.c_str()),
                                const_cast<char*>(output.c_str()), nullptr};
        pid_t pid = 0;
        if (::posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    testing_support::TempFolder temp_{"exam-file"};
    const fs::path folder_ = temp_.Path();
};

TEST_F(ExamFileTool, WritesAFileTheControllerReads) {
    ASSERT_EQ(Run("Chest,PA,Adult,1,3,10,2,2,0.1,3.2,1\r\n"
                  "\"Paw, front\",DP,Cat,1,4,8,3,1,0.1,3.2,0\r\n"
                  "\r\n"
                  "Skull,AP,Adult,0,2,1,1,1,0,3,0\n"),
              0);
    exams::CExamList list;
    std::vector<std::string> names;
    ASSERT_EQ(list.GetExamTypes(folder_, names), exams::kExamsOk);
    EXPECT_EQ(names, (std::vector<std::string>{"Chest_PA_Adult", "Paw, front_DP_Cat"}));
    EXPECT_EQ(list.GetExamSpeedClass("Paw, front_DP_Cat"), 4);
}

TEST_F(ExamFileTool, RefusesABadLineAndWritesNothing) {
    EXPECT_EQ(Run("Chest,PA,Adult,1,3,10,2,2,0.1,3.2,1\nKnee,LAT,Dog,1,5\n"), 1);
    EXPECT_FALSE(fs::exists(folder_ / "Tessaro.exm"));
    EXPECT_EQ(Run("Chest,PA," + std::string(240, 'x') + ",1,3,10,2,2,0.1,3.2,1\n"), 1);
    EXPECT_FALSE(fs::exists(folder_ / "Tessaro.exm"));
    // Parameters the enhancement cannot turn into an image (they gave a NaN
    // window and a black image reported as enhanced): lat at or below -10,
    // edg below -10, a huge value, a crossed window.
    for (const char* params : {"10,2,-10,0.1,0.2", "10,2,-12,0.1,0.2", "10,-11,2,0.1,0.2", "1e30,2,2,0.1,0.2",
                               "10,2,2,3,-3"}) {
        EXPECT_EQ(Run(std::string("Chest,PA,Adult,1,3,") + params + ",1\n"), 1) << params;
        EXPECT_FALSE(fs::exists(folder_ / "Tessaro.exm")) << params;
    }
}

}  // namespace
