// Whole desk-demo runs, as a radiographer trying the suite makes them.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "testing/BuildPaths.h"
#include "testing/RunProgram.h"
#include "testing/TempFolder.h"

namespace fs = std::filesystem;

namespace {

testing_support::ProgramResult Demo(const fs::path& out, std::vector<std::string> more = {},
                                    const std::string& exams = DEMO_EXAMS) {
    std::vector<std::string> args{testing_support::Program("desk-demo"), "--out", out.string(), "--exams", exams,
                                  "--exam-tool", testing_support::Program("exam-file")};
    args.insert(args.end(), more.begin(), more.end());
    return testing_support::RunProgram(args);
}

struct Grey {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint16_t> samples;
    double Mean(int cx, int cy, int half) const {
        double sum = 0;
        for (int y = cy - half; y < cy + half; ++y)
            for (int x = cx - half; x < cx + half; ++x) sum += samples[static_cast<std::size_t>(y) * width + x];
        return sum / (4.0 * half * half);
    }
};

Grey ReadTiff(const fs::path& path) {
    Grey grey;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return grey;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &grey.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &grey.height);
    grey.samples.resize(static_cast<std::size_t>(grey.width) * grey.height);
    for (std::uint32_t y = 0; y < grey.height; ++y)
        TIFFReadScanline(tif, grey.samples.data() + static_cast<std::size_t>(y) * grey.width, y, 0);
    TIFFClose(tif);
    return grey;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One run for the checks on what a scan gives (a scan takes seconds).
class DeskDemoScan : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new testing_support::TempFolder("desk-demo-scan-");
        result_ = new testing_support::ProgramResult(Demo(folder_->Path() / "out"));
    }
    static void TearDownTestSuite() {
        delete result_;
        delete folder_;
    }
    static fs::path Out() { return folder_->Path() / "out"; }
    static testing_support::TempFolder* folder_;
    static testing_support::ProgramResult* result_;
};
testing_support::TempFolder* DeskDemoScan::folder_ = nullptr;
testing_support::ProgramResult* DeskDemoScan::result_ = nullptr;

TEST_F(DeskDemoScan, ScansRecordsAndWritesItsFiles) {
    ASSERT_EQ(result_->status, 0) << result_->out << result_->err;
    EXPECT_NE(result_->out.find("SCAN_FINISHED"), std::string::npos);
    EXPECT_NE(result_->out.find("1 Scans row(s)"), std::string::npos);
    // The disconnection the demo asks for is not reported as a lost one.
    EXPECT_EQ(result_->out.find("Lost Connection."), std::string::npos) << result_->out;
    const std::string attributes = ReadText(Out() / "attributes.txt");
    EXPECT_NE(attributes.find("(0018,1403) CS   9  14INX17IN"), std::string::npos) << attributes;
    EXPECT_NE(attributes.find("(0018,1030) LO  16  CANINE_THORAX_DV"), std::string::npos) << attributes;
}

// The processed image uses the whole display range, and it looks like a PA
// chest on a 14 × 17 in plate: portrait, stood upright by its exam's turn,
// lungs dark (MONOCHROME1: high values dark), the heart on the viewer's right.
TEST_F(DeskDemoScan, TheImageIsAFullContrastUprightChest) {
    ASSERT_EQ(result_->status, 0) << result_->out << result_->err;
    std::smatch values;
    ASSERT_TRUE(std::regex_search(result_->out, values, std::regex("values ([0-9]+) to ([0-9]+)")));
    EXPECT_LE(std::stoi(values[1]), 100);
    EXPECT_GE(std::stoi(values[2]), 4000);
    // The attributes say what the data holds.
    const std::string attributes = ReadText(Out() / "attributes.txt");
    std::smatch largest, smallest;
    ASSERT_TRUE(std::regex_search(attributes, largest, std::regex(R"(\(0028,0107\) US +2 +([0-9]+))"))) << attributes;
    ASSERT_TRUE(std::regex_search(attributes, smallest, std::regex(R"(\(0028,0106\) US +2 +([0-9]+))"))) << attributes;
    EXPECT_EQ(largest[1], values[2]);
    EXPECT_EQ(smallest[1], values[1]);
    const Grey image = ReadTiff(Out() / "scan.tif");
    ASSERT_GT(image.width, 0u);
    EXPECT_LT(image.width, image.height);
    // 35 × 40 cm at 150 dpi, near enough (the reader's scan area of the plate).
    EXPECT_NEAR(image.width * 25.4 / 150, 353, 5);
    EXPECT_NEAR(image.height * 25.4 / 150, 406, 5);
    const double pixelsPerMm = 150 / 25.4;
    const int cx = static_cast<int>(image.width / 2), cy = static_cast<int>(image.height / 2);
    auto at = [&](double u, double v) {
        return image.Mean(cx + static_cast<int>((u - 0.5) * 340 * pixelsPerMm),
                          cy + static_cast<int>((v - 0.5) * 400 * pixelsPerMm), 10);
    };
    EXPECT_GT(at(0.41, 0.58), at(0.59, 0.58));  // the patient's right lung darker than the heart
    EXPECT_GT(at(0.31, 0.40), at(0.50, 0.40));  // lung darker than the spine
    EXPECT_LT(image.Mean(20, cy, 5), at(0.31, 0.40));  // collimated edge light, as on film
}

TEST(DeskDemo, RefusesAnExamNotInTheListBeforeScanning) {
    testing_support::TempFolder folder("desk-demo-exam-");
    const std::string exams = testing_support::WriteText(folder, "exams.csv",
                                                         "Chest,PA,Adult,1,3,2.5,1.5,3,0,0,1\n"
                                                         "Skull,AP,Adult,0,2,2.5,1.5,3,0,0,1\n");
    for (const char* exam : {"Nosuch_Exam", "Skull_AP_Adult", "chest_pa_adult"}) {
        const auto r = Demo(folder / "out", {"--exam", exam}, exams);
        EXPECT_EQ(r.status, 2) << exam << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find(std::string(exam) + ": not an enabled exam of the exam list; enabled exams: Chest_PA_Adult"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.out.find("Scan of"), std::string::npos) << exam;
        EXPECT_EQ(r.out.find("ConnectToReader"), std::string::npos) << exam;
    }
}

TEST(DeskDemo, NeverClearsAFolderItDidNotMake) {
    testing_support::TempFolder folder("desk-demo-out-");
    testing_support::WriteText(folder, "thesis.txt", "years of work");
    const auto r = Demo(folder.Path());
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("is not empty and was not made by desk-demo"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(folder / "thesis.txt"));
    EXPECT_EQ(r.signal, 0);
}

// A resolution the reader does not take stops the run at the reader's
// first error, says which it takes, and does not wait out the scan limit.
TEST(DeskDemo, StopsAtTheReadersFirstErrorAndNamesTheResolutions) {
    testing_support::TempFolder folder("desk-demo-dpi-");
    const auto r = Demo(folder / "out", {"--dpi", "200"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("reader error: 4104 ArgumentOutOfRange"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("the reader scans at 150, 300 or 600 dpi (--dpi 200 was given)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("stopped at the reader's error"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("no end of the scan within"), std::string::npos) << r.out;
}

}  // namespace
