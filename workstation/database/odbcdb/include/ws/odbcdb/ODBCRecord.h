#pragma once
// The study database's row set over the four tables Pat, St, Ser and Img:
// binds the columns of one level or of several joined levels, builds the
// SELECT text and its WHERE condition from a query record (every value a
// statement parameter, never SQL text; table and column names come from the
// fixed schema), and turns rows into records and records into row values.
//
// Matching follows the record's own (DICOMRecord::MatchPattern), so every
// kind of the database gives the same answers: texts match ignoring case,
// "*" and "?" become LIKE patterns, "\" lists alternatives; keys and file
// names compare exactly. A date or time range asks for rows that have the
// value. A study's modalities match through its series' modalities.

#include "platform/odbc/Value.h"
#include "ws/records/DICOMRecord.h"

#include <string>
#include <vector>

namespace platform::odbc {
class Connection;
enum class Engine;
}  // namespace platform::odbc

namespace ws {

struct SQLStatement {
    std::string text;
    std::vector<platform::odbc::Value> values;
};

class ODBCRecord {
public:
    // Levels 1..4; a last level of 0 is the first.
    ODBCRecord(platform::odbc::Engine engine, int firstLevel, int lastLevel);
    void SetLevels(int first, int last);

    int FirstLevel() const { return firstLevel_; }
    int LastLevel() const { return lastLevel_; }
    // Rows of only the levels up to this one (their columns), while the
    // tables of every bound level take part in the condition.
    void SelectUpTo(int level);

    // "SELECT [DISTINCT] columns FROM tables WHERE joins AND conditions
    // ORDER BY keys"; distinct rows of the bound levels only.
    SQLStatement BuildSelect(const DICOMRecord& query, bool distinct) const;
    // The WHERE condition alone (joins and the query's conditions).
    void BuildFilter(const DICOMRecord& query, std::string& where, std::vector<platform::odbc::Value>& values) const;
    // The columns a select gives, in order.
    const std::vector<std::string>& Columns() const;

    // A row of BuildSelect into a record (fields of the bound levels, their
    // parent key, dates and times).
    void ToRecord(const std::vector<platform::odbc::Value>& row, DICOMRecord& record) const;

    // The table, key column and parent key column of a level.
    static const char* Table(int level);
    static const char* KeyColumn(int level);
    static const char* ParentKeyColumn(int level);

private:
    struct Selection;
    static const Selection& SelectionOf(int first, int last);
    // "a = ?" / "a LIKE ?" for each alternative, joined with OR; false (and
    // no parameters) when one alternative matches everything. An empty
    // alternative adds nothing (a list of only empty ones matches no row).
    bool AlternativesCondition(const std::string& column, const std::vector<std::string>& alternatives, bool exact,
                               std::string& any, std::vector<platform::odbc::Value>& values) const;
    void AddFieldCondition(const char* column, const char* value, bool exact, bool path, std::string& where,
                           std::vector<platform::odbc::Value>& values) const;
    void AddStudyModalitiesCondition(const char* value, std::string& where, std::vector<platform::odbc::Value>& values) const;
    void AddRangeCondition(const char* column, double start, double end, bool isDate, std::string& where,
                           std::vector<platform::odbc::Value>& values) const;
    std::string Qualified(int level, const char* column) const;

    platform::odbc::Engine engine_;
    int firstLevel_ = 1;
    int lastLevel_ = 1;
    int selectLast_ = 1;
    const Selection* selection_ = nullptr;
};

}  // namespace ws
