/*
 * Turns the reader usage page's questions into parameterised SQL and the result rows into plain
 * structs. Each query goes through Run, and cells are read through Text and Number, which turn
 * nulls into empty text and zero. The scan list is split between Where, which builds the filter
 * together with its bound values, and OrderBy, which picks a fixed sort expression. CountScans and
 * LoadScanPage share Where, so the total and the pages describe the same set of rows. The
 * functions keep no state between calls, so scans added in between can shift later pages.
 */
#include "acq/readerusage/UsageQueries.h"

#include <algorithm>
#include <cctype>

namespace readerusage {

using ado::CADOValue;

namespace {

// Null and any cell that is not of text type come back as an empty string, so callers cannot tell
// a missing text from an empty one.
std::string Text(const CADOValue& value) {
    return value.Type() == ado::FieldType::Text ? value.String() : std::string();
}

// Null or empty counts as 0, the same value OrderBy gives a null Exposure_Index.
int Number(const CADOValue& value) {
    return value.IsNullOrEmpty() ? 0 : int(value.Integer());
}

// Works byte by byte. The cast matters because std::tolower is undefined for negative values,
// which a plain char can hold for non-ASCII bytes.
std::string Lower(std::string text) {
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The values fill the question marks from left to right, so they must be pushed in the order the
// placeholders appear in the text.
ado::CADOResult Run(ado::CADODatabase& database, const std::string& sql, const std::vector<CADOValue>& values = {}) {
    return database.GetActiveConnection()->Execute(sql, values);
}

// The instant before which nothing counts: 86,400 seconds after the epoch.
const ado::CADODateTime kNoDate = ado::CADODateTime::Make(1970, 1, 2);

// WHERE clause and values of a scan query.
std::string Where(const ScanQuery& query, std::vector<CADOValue>& values) {
    std::string where = " WHERE Scanner_ID = ? AND Reject = ?";
    // Assigning replaces whatever the vector held, so a caller must add its own values after this
    // call, as LoadScanPage does for LIMIT and OFFSET.
    values = {CADOValue::Text(query.reader), CADOValue::Int16(query.rejected ? 1 : 0)};
    if (query.operatorId) {
        where += " AND Operator_ID = ?";
        values.push_back(CADOValue::Text(*query.operatorId));
    }
    if (query.view) {
        where += " AND Body_Part_View_Position = ?";
        values.push_back(CADOValue::Text(*query.view));
    }
    return where;
}

// The column name comes from this fixed table since SQL cannot bind an identifier as a parameter.
// COALESCE sorts nulls together with empty texts or zeros. Sort column 3 descending gives "ORDER
// BY COALESCE(Exposure_Index, 0) DESC, Scan_Key DESC"; a number outside 0 to 4, such as 7, falls
// back to the scan time.
std::string OrderBy(const ScanQuery& query) {
    static const char* const keys[] = {"Date_Time_Scanned", "LOWER(COALESCE(Cassette_ID, ''))",
                                       "LOWER(COALESCE(Body_Part_View_Position, ''))", "COALESCE(Exposure_Index, 0)",
                                       "LOWER(COALESCE(Operator_ID, ''))"};
    const char* key = keys[query.sortColumn >= 0 && query.sortColumn < 5 ? query.sortColumn : 0];
    const char* direction = query.descending ? " DESC" : " ASC";
    // The tie-breaker follows the chosen direction too, so descending order is the exact reverse
    // of ascending.
    return std::string(" ORDER BY ") + key + direction + ", Scan_Key" + direction;
}

}  // namespace

std::vector<std::string> ListReaders(ado::CADODatabase& database) {
    std::vector<std::string> readers;
    for (const auto& row : Run(database, "SELECT Scanner_ID FROM Scanners ORDER BY Scanner_ID").rows)
        readers.push_back(Text(row[0]));
    return readers;
}

std::vector<std::string> ListViews(ado::CADODatabase& database) {
    std::vector<std::string> views;
    for (const auto& row : Run(database, "SELECT DISTINCT Body_Part_View_Position FROM Scans").rows) {
        std::string view = Text(row[0]);
        // Of spellings that differ only in case, the first one the database returns is kept. The
        // query has no ORDER BY, so which one that is is not fixed.
        if (view.empty() ||
            std::any_of(views.begin(), views.end(), [&](const std::string& v) { return Lower(v) == Lower(view); }))
            continue;
        views.push_back(view);
    }
    std::sort(views.begin(), views.end(), [](const std::string& a, const std::string& b) { return Lower(a) < Lower(b); });
    return views;
}

std::vector<Operator> ListOperators(ado::CADODatabase& database) {
    std::vector<Operator> operators;
    // The space is added even when a name is null: no first name and the last name Smith give "
    // Smith".
    for (const auto& row : Run(database, "SELECT UserName, FirstName, LastName FROM Users ORDER BY UserID").rows)
        operators.push_back({Text(row[0]), Text(row[1]) + " " + Text(row[2])});
    return operators;
}

std::optional<ReaderCounters> LoadReaderCounters(ado::CADODatabase& database, const std::string& reader) {
    auto rows = Run(database, "SELECT Scans, Erases, Errors FROM Scanners WHERE Scanner_ID = ?",
                    {CADOValue::Text(reader)}).rows;
    if (rows.empty())
        return std::nullopt;
    return ReaderCounters{Number(rows[0][0]), Number(rows[0][1]), Number(rows[0][2])};
}

int ScansSinceLastCalibration(ado::CADODatabase& database, const std::string& reader) {
    // Starts at the floor and only moves later. Null cells, cells that are not dates and dates up
    // to 2 January 1970 leave it as it is.
    ado::CADODateTime last = kNoDate;
    for (const auto& row : Run(database,
                               "SELECT Last_Calibration_LO, Last_Calibration_HI FROM Maintenance WHERE Scanner_ID = ?",
                               {CADOValue::Text(reader)}).rows)
        for (const CADOValue& value : row)
            if (value.Type() == ado::FieldType::Date && value.DateTime() > last)
                last = value.DateTime();
    std::string sql = "SELECT COUNT(*) FROM Scans WHERE Date_Time_Scanned > ?";
    std::vector<CADOValue> values{CADOValue::Date(last)};
    // Without a reader the condition is left out altogether; binding an empty text would match
    // only scans whose Scanner_ID is empty.
    if (!reader.empty()) {
        sql += " AND Scanner_ID = ?";
        values.push_back(CADOValue::Text(reader));
    }
    auto rows = Run(database, sql, values).rows;
    return rows.empty() ? 0 : Number(rows[0][0]);
}

int CountScans(ado::CADODatabase& database, const ScanQuery& query) {
    std::vector<CADOValue> values;
    // Run takes the vector by reference and starts only after its arguments are evaluated, so it
    // sees the values Where has filled in, whichever argument is evaluated first.
    auto rows = Run(database, "SELECT COUNT(*) FROM Scans" + Where(query, values), values).rows;
    return rows.empty() ? 0 : Number(rows[0][0]);
}

std::vector<CAScan> LoadScanPage(ado::CADODatabase& database, const ScanQuery& query, int offset, int count) {
    std::vector<CADOValue> values;
    std::string sql = "SELECT Date_Time_Scanned, Cassette_ID, Operator_ID, Body_Part_View_Position, Exposure_Index "
                      "FROM Scans" +
                      Where(query, values) + OrderBy(query) + " LIMIT ? OFFSET ?";
    // Count goes before offset to match "LIMIT ? OFFSET ?". With pages of 50, the third page binds
    // 50 and 100 and returns rows 100 to 149.
    values.push_back(CADOValue::Int32(count));
    values.push_back(CADOValue::Int32(offset));
    std::vector<CAScan> scans;
    for (const auto& row : Run(database, sql, values).rows) {
        CAScan scan;
        if (row[0].Type() == ado::FieldType::Date)
            scan.scanTime = row[0].DateTime();
        // Taken from the query and not selected, because the filter admits only this reader's
        // rows. The indexes below follow the order of the SELECT list.
        scan.readerId = query.reader;
        scan.cassetteId = Text(row[1]);
        scan.operatorId = Text(row[2]);
        scan.bodyRegionView = Text(row[3]);
        scan.exposureIndex = Number(row[4]);
        scans.push_back(std::move(scan));
    }
    return scans;
}

}  // namespace readerusage
