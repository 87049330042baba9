/*
 * Lays out the scans of a report on one sheet, adds charts that refer to the written cells, and
 * saves the result as an .xlsx file. WriteUsageWorkbook picks the layout from the two chosen flags
 * and writes through Sheet, which also tracks the widest text per column. Whenever no view is
 * chosen, WriteAverages adds a table and chart built from GroupByBodyRegion. Row positions are
 * derived from the number of scans and groups, so tables and charts move down as the report grows.
 * Column widths are applied after the last cell is written, and closing the workbook comes last.
 */
#include "acq/readerusage/UsageWorkbook.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cstdio>

namespace readerusage {

namespace {

// The sheet's default row height in points: rows of charts are reckoned in it.
constexpr int kRowHeight = 15;
// Heights of the charts in points.
constexpr int kTallChart = 600;
// Used by the layout where both an operator and a view are chosen.
constexpr int kShortChart = 300;

// Texts of the report (the application's string table).
constexpr const char* kScanDateTime = "Scan Date/Time";
constexpr const char* kCassetteId = "Cassette ID";
constexpr const char* kOperator = "Operator";
// Serves as a column heading, as the heading of the averages table and as the category axis title.
constexpr const char* kBodyRegion = "Body Region/View Position";
// Also the title of the value axis in each chart.
constexpr const char* kExposure = "Exposure Index Value";
constexpr const char* kScanTime = "Scan Time";

// The format may hold up to two %s; with one, the second argument is ignored. The buffer limits
// the result to 511 bytes, and a longer text is cut there.
std::string Format(const char* format, const std::string& a, const std::string& b = {}) {
    char text[512];
    std::snprintf(text, sizeof text, format, a.c_str(), b.c_str());
    return text;
}

// One worksheet and what the layouts write on it.
class Sheet {
public:
    // The pointers are borrowed: sheet and format belong to the workbook, and workbook_close frees
    // them, so nothing may be called on this object afterwards.
    Sheet(lxw_workbook* book, lxw_worksheet* sheet) : book_(book), sheet_(sheet) {
        bold_ = workbook_add_format(book);
        format_set_bold(bold_);
        format_set_align(bold_, LXW_ALIGN_VERTICAL_CENTER);
    }
    void Label(int row, int column, const std::string& text, bool bold = true) {
        worksheet_write_string(sheet_, lxw_row_t(row), lxw_col_t(column), text.c_str(), bold ? bold_ : nullptr);
        Fit(column, text);
    }
    void Text(int row, int column, const std::string& text) {
        worksheet_write_string(sheet_, lxw_row_t(row), lxw_col_t(column), text.c_str(), nullptr);
        Fit(column, text);
    }
    // Stored as a numeric cell, not as text, so that the charts can plot it. The width is taken
    // from the decimal digits.
    void Number(int row, int column, int value) {
        worksheet_write_number(sheet_, lxw_row_t(row), lxw_col_t(column), value, nullptr);
        Fit(column, std::to_string(value));
    }
    // Column widths fitted to the longest text (AutoFit of old).
    void ApplyWidths() {
        // Call this once all cells are written, since a later, longer text would not be counted.
        // Columns that were never written keep width 0 and are skipped. A column whose longest
        // text is "Cassette ID", 11 characters, is set to 13.
        for (size_t column = 0; column < widths_.size(); ++column)
            if (widths_[column] > 0)
                worksheet_set_column(sheet_, lxw_col_t(column), lxw_col_t(column), widths_[column] + 2, nullptr);
    }
    // A column chart of `values` over `categories` (rows from, to; columns),
    // placed at the left edge with its top below `topRow`.
    void Chart(int firstRow, int lastRow, int categoryColumn, int valueColumn, const std::string& title,
               const std::string& categoryAxis, int topRow, int height, bool turnLabels) {
        lxw_chart* chart = workbook_add_chart(book_, LXW_CHART_COLUMN);
        lxw_chart_series* series = chart_add_series(chart, nullptr, nullptr);
        const char* name = worksheet_name();
        // The ranges refer to the cells by sheet name and position, so the name must equal the one
        // given to workbook_add_worksheet. Both rows are inclusive and 0-based.
        chart_series_set_categories(series, name, lxw_row_t(firstRow), lxw_col_t(categoryColumn), lxw_row_t(lastRow),
                                    lxw_col_t(categoryColumn));
        chart_series_set_values(series, name, lxw_row_t(firstRow), lxw_col_t(valueColumn), lxw_row_t(lastRow),
                                lxw_col_t(valueColumn));
        // The series takes its name from the cell just above the first value. The column heading
        // must therefore stand directly over the data, and firstRow must be at least 1.
        chart_series_set_name_range(series, name, lxw_row_t(firstRow - 1), lxw_col_t(valueColumn));
        chart_series_set_labels(series);
        if (turnLabels) {
            // Turns the value labels upright, so that the numbers over narrow neighbouring columns
            // take less width.
            lxw_chart_font font{};
            font.rotation = 90;
            chart_series_set_labels_font(series, &font);
        }
        chart_title_set_name(chart, title.c_str());
        chart_axis_set_name(chart->x_axis, categoryAxis.c_str());
        chart_axis_set_name(chart->y_axis, kExposure);
        lxw_chart_options options{};
        options.x_offset = 1;
        options.y_offset = 0;
        options.x_scale = 1.5;
        options.y_scale = double(height) / 288.0; // the default chart is 288 points high
        worksheet_insert_chart_opt(sheet_, lxw_row_t(topRow), 0, chart, &options);
    }
    // Must stay the same as the name WriteUsageWorkbook gives the worksheet, or the chart ranges
    // would point to a sheet that does not exist.
    const char* worksheet_name() const { return "Sheet1"; }

private:
    // Grows the list on the first use of a column, filling skipped ones with 0. The length is
    // counted in bytes, so a non-ASCII letter in UTF-8 counts more than once and makes the column
    // a little wider.
    void Fit(int column, const std::string& text) {
        if (size_t(column) >= widths_.size())
            widths_.resize(size_t(column) + 1, 0);
        widths_[size_t(column)] = std::max(widths_[size_t(column)], double(text.size()));
    }

    lxw_workbook* book_;
    lxw_worksheet* sheet_;
    lxw_format* bold_;
    std::vector<double> widths_;
};

// The averages table at row `r` (0-based), its groups below it, and its chart.
void WriteAverages(Sheet& sheet, const std::vector<UsageRow>& rows, int r, const char* averageHeading,
                   const char* chartTitle) {
    sheet.Label(r, 0, kBodyRegion);
    sheet.Label(r, 1, averageHeading);
    std::vector<CExpAvgByBodyRgn> groups = GroupByBodyRegion(rows);
    int row = r;
    for (const CExpAvgByBodyRgn& group : groups) {
        ++row;
        sheet.Text(row, 0, group.BodyRegionView());
        sheet.Number(row, 1, group.GetAverageExposureIndex());
    }
    const int g = int(groups.size());
    // With r = 14 and three groups, the headings are in row 14, the groups in rows 15 to 17 and
    // the chart starts at row 19, leaving one row empty. Without groups the maximum keeps the
    // range at the single blank row r + 1; otherwise its end would lie before its start.
    sheet.Chart(r + 1, r + std::max(g, 1), 0, 1, chartTitle, kBodyRegion, r + g + 2, kTallChart, true);
}

}  // namespace

// The group takes its name from the first row with a non-empty text. The text is not compared
// here: keeping rows of different views apart is up to GroupByBodyRegion.
void CExpAvgByBodyRgn::AddScan(const UsageRow& row) {
    if (bodyRegionView_.empty())
        bodyRegionView_ = row.bodyRegionView;
    // The sum is a long long, so that adding many int values does not overflow before the
    // division.
    sum_ += row.exposureIndex;
    ++count_;
}

// The zero check avoids a division by zero for a group without scans. Indexes 1700, 1701 and 1701
// add up to 5102 and give 1700, the fraction being dropped.
int CExpAvgByBodyRgn::GetAverageExposureIndex() const {
    return count_ == 0 ? 0 : int(sum_ / count_);
}

std::vector<CExpAvgByBodyRgn> GroupByBodyRegion(const std::vector<UsageRow>& rows) {
    // Runs parallel to groups: keys[i] is the text of groups[i], so both must grow together. Rows
    // Chest, Hand, Chest give two groups, Chest with two scans and Hand with one. Rows with an
    // empty text form a group of their own.
    std::vector<std::string> keys;
    std::vector<CExpAvgByBodyRgn> groups;
    for (const UsageRow& row : rows) {
        auto it = std::find(keys.begin(), keys.end(), row.bodyRegionView);
        if (it == keys.end()) {
            keys.push_back(row.bodyRegionView);
            groups.emplace_back();
            groups.back().AddScan(row);
        } else {
            groups[size_t(it - keys.begin())].AddScan(row);
        }
    }
    return groups;
}

bool WriteUsageWorkbook(const std::filesystem::path& path, const UsageReport& report, std::string& error) {
    // This sets up the workbook in memory; the file itself is written by workbook_close, so a path
    // that cannot be written to shows up as an error there.
    lxw_workbook* book = workbook_new(path.c_str());
    if (!book) {
        error = "The workbook cannot be created: " + path.string();
        return false;
    }
    lxw_worksheet* worksheet = workbook_add_worksheet(book, "Sheet1");
    Sheet sheet(book, worksheet);
    const std::vector<UsageRow>& rows = report.rows;
    const int n = int(rows.size());
    // Row numbers below are 0-based: A1 is (0, 0).
    if (report.viewChosen && !report.operatorChosen) {
        // The view is the same for all rows here, so it stands once at the top and has no column.
        // Headings are in row 2 and scans from row 3.
        sheet.Label(0, 0, "Body Part/View Position:");
        sheet.Label(0, 1, report.viewText);
        const char* headings[] = {kScanDateTime, kCassetteId, kOperator, kExposure};
        for (int c = 0; c < 4; ++c)
            sheet.Label(2, c, headings[c]);
        for (int i = 0; i < n; ++i) {
            sheet.Text(3 + i, 0, rows[size_t(i)].scanTime);
            sheet.Text(3 + i, 1, rows[size_t(i)].cassetteId);
            sheet.Text(3 + i, 2, rows[size_t(i)].operatorName);
            sheet.Number(3 + i, 3, rows[size_t(i)].exposureIndex);
        }
        // Ten scans fill rows 3 to 12 and the chart starts at row 15. With no scans the range is
        // the one blank row 3, not one that ends above its start.
        sheet.Chart(3, 3 + std::max(n, 1) - 1, 0, 3, Format("Exposure Index Value for %s", report.viewText), kScanTime,
                    n + 5, kTallChart, true);
    } else if (report.viewChosen && report.operatorChosen) {
        // The second title line pushes everything down by one row compared with the layouts that
        // have one title: headings in row 3, scans from row 4, chart at n + 6.
        sheet.Label(0, 0, "Operator:");
        sheet.Label(0, 1, report.operatorText);
        sheet.Label(1, 0, "Body Part/View Position:");
        sheet.Label(1, 1, report.viewText);
        const char* headings[] = {kScanDateTime, kCassetteId, kExposure};
        for (int c = 0; c < 3; ++c)
            sheet.Label(3, c, headings[c]);
        for (int i = 0; i < n; ++i) {
            sheet.Text(4 + i, 0, rows[size_t(i)].scanTime);
            sheet.Text(4 + i, 1, rows[size_t(i)].cassetteId);
            sheet.Number(4 + i, 2, rows[size_t(i)].exposureIndex);
        }
        sheet.Chart(4, 4 + std::max(n, 1) - 1, 0, 2,
                    Format("Exposure Index Value for %s by %s", report.viewText, report.operatorText), kScanTime, n + 6,
                    kShortChart, true);
    } else if (report.operatorChosen) {
        sheet.Label(0, 0, "Operator:");
        sheet.Label(0, 1, report.operatorText);
        const char* headings[] = {kScanDateTime, kCassetteId, kBodyRegion, kExposure};
        for (int c = 0; c < 4; ++c)
            sheet.Label(2, c, headings[c]);
        for (int i = 0; i < n; ++i) {
            sheet.Text(3 + i, 0, rows[size_t(i)].scanTime);
            sheet.Text(3 + i, 1, rows[size_t(i)].cassetteId);
            sheet.Text(3 + i, 2, rows[size_t(i)].bodyRegionView);
            sheet.Number(3 + i, 3, rows[size_t(i)].exposureIndex);
        }
        // Categories come from column 2, the body region/view, since the scans here can belong to
        // different views. The value labels stay horizontal.
        sheet.Chart(3, 3 + std::max(n, 1) - 1, 2, 3, "Exposure Index Value for All Body Region/View Positions",
                    kBodyRegion, n + 5, kTallChart, false);
        // Three rows below the lower edge of the first chart, reckoned in
        // the sheet's row height: R = (T1 + 600) / (T1 / (N + 5)) + 3.
        const int t1 = kRowHeight * (n + 5);
        // The inner division always gives back the row height of 15, and n + 5 is never zero. For
        // ten scans t1 is 225, so r = 825 / 15 + 3 = 58; in general r is n + 48. WriteAverages
        // counts from 0 and therefore gets r - 1.
        const int r = (t1 + kTallChart) / (t1 / (n + 5)) + 3; // 1-based
        WriteAverages(sheet, rows, r - 1, "Average Exposure Index Value",
                      "Average Exposure Index Value by Body Region/View Position");
    } else {
        // With nothing chosen there is no title, so the headings are in row 0 and scan i is in row
        // 1 + i. This layout charts only the averages, not the single scans. For ten scans the
        // averages heading goes to row 14, after three empty rows.
        const char* headings[] = {kScanDateTime, kCassetteId, kBodyRegion, kOperator, kExposure};
        for (int c = 0; c < 5; ++c)
            sheet.Label(0, c, headings[c]);
        for (int i = 0; i < n; ++i) {
            sheet.Text(1 + i, 0, rows[size_t(i)].scanTime);
            sheet.Text(1 + i, 1, rows[size_t(i)].cassetteId);
            sheet.Text(1 + i, 2, rows[size_t(i)].bodyRegionView);
            sheet.Text(1 + i, 3, rows[size_t(i)].operatorName);
            sheet.Number(1 + i, 4, rows[size_t(i)].exposureIndex);
        }
        // R = N + 5 (1-based).
        WriteAverages(sheet, rows, n + 4, "Average Exposure Index",
                      "Average Exposure Index Value by Different Body Region/View Positions");
    }
    // Has to come after the last Label, Text or Number of the chosen layout and before the close,
    // which writes the file and frees the sheet.
    sheet.ApplyWidths();
    // Frees the workbook even when it reports an error, so the failure path must not close it
    // again.
    lxw_error result = workbook_close(book);
    if (result != LXW_NO_ERROR) {
        error = std::string("The workbook cannot be written: ") + lxw_strerror(result);
        return false;
    }
    return true;
}

}  // namespace readerusage
