/*
 * Writes usage workbooks to a temporary folder and has a separate Python process read them back,
 * so the checks see what another spreadsheet reader sees. Inspect turns the chosen cells and the
 * number of charts into text, and the tests search that text for the expected pieces. The first
 * test covers a report with no operator or view chosen, the second the three layouts with a choice
 * and a failed write.
 */
#include "acq/readerusage/UsageWorkbook.h"

#include "dicom_peers/PeerProcess.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace readerusage;

namespace {

// Reads the workbook back with openpyxl (Debian's Python) and prints what
// the test asserts: given cells, and the charts the package holds.
std::string Inspect(const std::filesystem::path& book, const std::vector<std::string>& cells) {
    testing_support::TempFolder folder("inspect");
    // The stream is a temporary that closes at the end of this statement, so the script is
    // complete on disk before Python starts. Values are printed with repr: text appears in quotes
    // and numbers bare, so a search for E5 101 fails if the exposure was stored as text.
    std::ofstream(folder / "read_workbook.py")
        << "import sys, zipfile, openpyxl\n"
           "sheet = openpyxl.load_workbook(sys.argv[1]).active\n"
           "for cell in sys.argv[2:]:\n"
           "    print(cell, repr(sheet[cell].value))\n"
           "print('charts', len([n for n in zipfile.ZipFile(sys.argv[1]).namelist() if n.startswith('xl/charts/chart')]))\n";
    std::vector<std::string> args{"/usr/bin/python3", (folder / "read_workbook.py").string(), book.string()};
    args.insert(args.end(), cells.begin(), cells.end());
    dicom_peers::ToolResult result = dicom_peers::RunTool(args);
    // A failed run returns the tool's output, which the assertions then print as their message.
    return result.status == 0 ? result.output : "failed: " + result.output;
}

UsageRow Row(const std::string& view, int exposure, const std::string& op = "Ann Lee") {
    return {"3/11/24 9:00 AM", "C1", view, op, exposure};
}

TEST(UsageWorkbookTest, AllScansGiveTheAveragesTableAtRowNPlusFive) {
    testing_support::TempFolder folder("workbook");
    UsageReport report;
    // The three upper-case rows average 301 / 3 = 100.33 and the lower-case one stays at 90.
    // Grouping without regard to case would give a single average of 391 / 4 = 97.75.
    report.rows = {Row("DOG_THORAX_LAT", 100), Row("DOG_THORAX_LAT", 100), Row("dog_thorax_lat", 90),
                   Row("DOG_THORAX_LAT", 101)};
    std::string error;
    ASSERT_TRUE(WriteUsageWorkbook(folder / "all.xlsx", report, error)) << error;
    // N = 4: headings in row 1, data in rows 2 to 5, the averages heading in
    // row 9; texts that differ in case are separate groups.
    std::string text = Inspect(folder / "all.xlsx", {"A1", "E1", "E5", "A9", "B9", "A10", "B10", "A11", "B11"});
    EXPECT_NE(text.find("A1 'Scan Date/Time'"), std::string::npos) << text;
    EXPECT_NE(text.find("E5 101"), std::string::npos) << text;
    EXPECT_NE(text.find("A9 'Body Region/View Position'"), std::string::npos) << text;
    EXPECT_NE(text.find("B9 'Average Exposure Index'"), std::string::npos) << text;
    EXPECT_NE(text.find("A10 'DOG_THORAX_LAT'"), std::string::npos) << text;
    EXPECT_NE(text.find("B10 100"), std::string::npos) << text;
    EXPECT_NE(text.find("B11 90"), std::string::npos) << text;
    EXPECT_NE(text.find("charts 1"), std::string::npos) << text;
}

TEST(UsageWorkbookTest, EachLayoutNamesItsChoicesAndDrawsItsCharts) {
    testing_support::TempFolder folder("layouts");
    UsageReport report;
    report.rows = {Row("CAT_SKULL_VD", 120), Row("CAT_SKULL_VD", 80)};
    report.operatorText = "Ann Lee";
    report.viewText = "CAT_SKULL_VD";
    // With both choices made, the view label moves down to A2 and the exposure heading from D3 to
    // C4.
    struct Case { bool op, view; const char* a1; const char* heading; int charts; } cases[] = {
        {false, true, "A1 'Body Part/View Position:'", "D3 'Exposure Index Value'", 1},
        {true, true, "A2 'Body Part/View Position:'", "C4 'Exposure Index Value'", 1},
        {true, false, "A1 'Operator:'", "D3 'Exposure Index Value'", 2},
    };
    for (const Case& c : cases) {
        report.operatorChosen = c.op;
        report.viewChosen = c.view;
        std::string error;
        // Each pass writes to the same path, so the writer must replace an existing workbook.
        ASSERT_TRUE(WriteUsageWorkbook(folder / "layout.xlsx", report, error)) << error;
        std::string text = Inspect(folder / "layout.xlsx", {"A1", "A2", "C4", "D3", "A50", "B50", "B51"});
        EXPECT_NE(text.find(c.a1), std::string::npos) << text;
        EXPECT_NE(text.find(c.heading), std::string::npos) << text;
        EXPECT_NE(text.find("charts " + std::to_string(c.charts)), std::string::npos) << text;
        if (c.op && !c.view) { // averages three rows below the first chart: R = N + 48, row 50 for N = 2
            EXPECT_NE(text.find("B50 'Average Exposure Index Value'"), std::string::npos) << text;
            // The heading is in row 50 and the first average below it: (120 + 80) / 2 = 100.
            EXPECT_NE(text.find("B51 100"), std::string::npos) << text;
        }
    }
    std::string error;
    // The parent folder does not exist; the writer must report this through its result and the
    // error text.
    EXPECT_FALSE(WriteUsageWorkbook(folder / "missing" / "x.xlsx", report, error));
    EXPECT_FALSE(error.empty());
}

} // namespace
