#pragma once
// What the reader usage page reads of the acquisition database: the
// readers, the exam views and operators to filter by, a reader's lifetime
// counters, its scans since the last calibration, and its scan list — read
// a page at a time in the order the page sorts by, never the whole Scans
// table at once. Every value is a bound parameter. Nothing is written.
// Database failures throw ado::CADOException.

#include "ado/CADODatabase.h"
#include "ado/CADOValue.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace readerusage {

// One Scans row as the page lists it.
struct CAScan {
    ado::CADODateTime scanTime;
    std::string readerId;
    std::string cassetteId;
    std::string operatorId;     // Users.UserName
    std::string bodyRegionView;
    int exposureIndex = 0;
};

// Scanner_ID of every Scanners row, in that order.
std::vector<std::string> ListReaders(ado::CADODatabase& database);
// The distinct non-empty Body_Part_View_Position texts of Scans, each once
// ignoring case, sorted ignoring case.
std::vector<std::string> ListViews(ado::CADODatabase& database);

struct Operator {
    std::string userName;
    std::string displayName;  // FirstName + " " + LastName
};
// Every Users row, active or not.
std::vector<Operator> ListOperators(ado::CADODatabase& database);

struct ReaderCounters {
    int scans = 0, erases = 0, errors = 0;
};
// The reader's Scanners row; nothing when it has none.
std::optional<ReaderCounters> LoadReaderCounters(ado::CADODatabase& database, const std::string& reader);

// The reader's scans strictly later than its latest valid calibration (low
// or high range, over all its Maintenance rows), rejected ones included;
// with no calibration, since 2 January 1970. An empty reader counts the
// scans of all readers.
int ScansSinceLastCalibration(ado::CADODatabase& database, const std::string& reader);

// The scan list's filter and order.
struct ScanQuery {
    std::string reader;
    bool rejected = false;                  // Reject 1, else Reject 0
    std::optional<std::string> operatorId;  // none: all operators
    std::optional<std::string> view;        // none: all views
    // 0 scan time, 1 cassette, 2 body region/view, 3 exposure index,
    // 4 operator user name; texts ignoring case.
    int sortColumn = 0;
    bool descending = false;
};

// How many rows the query lists.
int CountScans(ado::CADODatabase& database, const ScanQuery& query);
// Rows `offset` to `offset + count - 1` in the query's order; ties go by
// the row's key, so pages never overlap or leave a row out.
std::vector<CAScan> LoadScanPage(ado::CADODatabase& database, const ScanQuery& query, int offset, int count);

}  // namespace readerusage
