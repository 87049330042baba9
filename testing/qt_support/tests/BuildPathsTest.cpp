// A test finds its programs and leaves its pictures where the run says,
// never in the build it was compiled in: a copy of a test program, run
// elsewhere, looks beside itself and writes into its own working folder.

#include "qt_support/QtTestSupport.h"
#include "testing/BuildPaths.h"
#include "testing/RunProgram.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace fs = std::filesystem;

namespace {

constexpr char kReport[] = "NORVIK_TEST_REPORT_PATHS";

// Run by the copy below: says where it looks.
TEST(BuildPaths, ReportsWhereItLooks) {
    if (!std::getenv(kReport)) GTEST_SKIP() << "only in the copy";
    std::printf("programs=%s\nscreenshot=%s\n", testing_support::ProgramFolder().c_str(),
                testing_qt::ScreenshotPath(QStringLiteral("x")).toStdString().c_str());
}

TEST(BuildPaths, ACopyOfATestLooksBesideItselfAndWritesWhereItRuns) {
    testing_support::TempFolder folder("build-paths-");
    fs::create_directories(folder / "copy/bin");
    fs::create_directories(folder / "work");
    const fs::path copy = folder / "copy/bin/testing_qt_tests";
    fs::copy_file(fs::read_symlink("/proc/self/exe"), copy);
    const auto run = testing_support::RunProgram(
        {"/usr/bin/env", "-u", testing_support::kProgramsVariable, "-u", testing_support::kScreenshotsVariable,
         std::string(kReport) + "=1", copy.string(), "--gtest_filter=BuildPaths.ReportsWhereItLooks"},
        "/dev/null", (folder / "work").string());
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("programs=" + (folder / "copy/bin").string() + "\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("screenshot=" + (folder / "work/screenshots/x.png").string() + "\n"), std::string::npos)
        << run.out;

    // The run names them: CTest gives every test the build's screenshot folder.
    const auto named = testing_support::RunProgram(
        {"/usr/bin/env", std::string(testing_support::kScreenshotsVariable) + "=" + (folder / "shots").string(),
         std::string(testing_support::kProgramsVariable) + "=" + (folder / "programs").string(),
         std::string(kReport) + "=1", copy.string(), "--gtest_filter=BuildPaths.ReportsWhereItLooks"});
    EXPECT_NE(named.out.find("programs=" + (folder / "programs").string() + "\n"), std::string::npos) << named.out;
    EXPECT_NE(named.out.find("screenshot=" + (folder / "shots/x.png").string() + "\n"), std::string::npos)
        << named.out;
}

}  // namespace
