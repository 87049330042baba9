#pragma once
// The reader usage report: the listed scans, in the page's order, written
// into an .xlsx workbook with a column chart of their exposure indexes,
// and, when the report covers all views, the average exposure index of
// each body-region/view with its own chart. One of four layouts, chosen by
// whether an operator and a view are chosen. Written with libxlsxwriter to
// a file the operator names; no spreadsheet program is needed.

#include <filesystem>
#include <string>
#include <vector>

namespace readerusage {

// One listed scan as the report shows it.
struct UsageRow {
    std::string scanTime;        // as the page shows it
    std::string cassetteId;
    std::string bodyRegionView;
    std::string operatorName;    // display name; empty for an unknown user
    int exposureIndex = 0;
};

struct UsageReport {
    std::vector<UsageRow> rows;
    bool operatorChosen = false;
    bool viewChosen = false;
    std::string operatorText;  // names the chosen operator
    std::string viewText;      // names the chosen view
};

// The scans of one body-region/view and their average exposure index
// (integer division, truncating toward zero).
class CExpAvgByBodyRgn {
public:
    void AddScan(const UsageRow& row);
    int GetAverageExposureIndex() const;
    const std::string& BodyRegionView() const { return bodyRegionView_; }

private:
    std::string bodyRegionView_;
    long long sum_ = 0;
    int count_ = 0;
};

// The groups of the rows by their body-region/view text (exact, case
// sensitive), in the order of their first row.
std::vector<CExpAvgByBodyRgn> GroupByBodyRegion(const std::vector<UsageRow>& rows);

// Writes the workbook; false with the reason in `error`.
bool WriteUsageWorkbook(const std::filesystem::path& path, const UsageReport& report, std::string& error);

}  // namespace readerusage
