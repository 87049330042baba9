/*
 * Turns a query record into one parameterised SELECT over the joined level tables, and turns the
 * rows that come back into records. SetLevels fixes which tables are joined and SelectUpTo picks
 * the column list; BuildSelect writes that list and has BuildFilter add the joins and conditions.
 * The condition helpers append their text and their values in step, so the nth "?" belongs to the
 * nth value. ToRecord reads a row by position alone, so it must walk the columns in the order
 * SelectionOf laid them out, with the levels unchanged since the select was built.
 */
#include "ws/odbcdb/ODBCRecord.h"

#include "platform/odbc/Connection.h"
#include "ws/foundation/TextHelpers.h"

#include <algorithm>
#include <cstring>

namespace ws {

namespace odbc = platform::odbc;
namespace {

// Indexed by level number; slot 0 is unused because levels begin at 1.
constexpr const char* kTables[] = {nullptr, "Pat", "St", "Ser", "Img"};

// A LIKE pattern of a DICOM pattern: "*" any run, "?" one character; the
// pattern's own "%", "_" and "\" stand for themselves.
std::string LikePattern(const std::string& value) {
    // "CT_1*" becomes "CT\_1%". The added backslash works as an escape only through the ESCAPE
    // clause that AlternativesCondition writes.
    std::string out;
    for (char c : value) {
        if (c == '*') out += '%';
        else if (c == '?') out += '_';
        else if (c == '%' || c == '_' || c == '\\') out += std::string("\\") + c;
        else out += c;
    }
    return out;
}

// Null and all-blank texts both give an empty string. Only spaces at the ends go, so " A B " gives
// "A B".
std::string Trim(const char* text) {
    std::string v(text ? text : "");
    std::size_t b = v.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return v.substr(b, v.find_last_not_of(' ') + 1 - b);
}

// Empty parts are kept: "CT\\MR" gives "CT", "" and "MR", and a value without a separator gives
// one part. AlternativesCondition skips the empty ones.
std::vector<std::string> Split(const std::string& value) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = value.find('\\', start);
        parts.push_back(Trim(value.substr(start, end == std::string::npos ? std::string::npos : end - start).c_str()));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// The condition is joined as it stands, so one that holds an OR must bring its own parentheses.
void And(std::string& where, const std::string& condition) {
    if (!where.empty()) where += " AND ";
    where += condition;
}

double RangeNumber(const DateTime& value, bool isDate) {
    return isDate ? static_cast<double>(value.GetDateNumber()) : value.GetTimeNumber();
}

}  // namespace

ODBCRecord::ODBCRecord(odbc::Engine engine, int firstLevel, int lastLevel) : engine_(engine) {
    SetLevels(firstLevel, lastLevel);
}

// A last level above the first is raised to it: (3, 2) binds level 3 alone. This also widens the
// select to all bound levels again, so a narrower SelectUpTo has to come after it.
void ODBCRecord::SetLevels(int first, int last) {
    firstLevel_ = std::clamp(first == 0 ? 1 : first, 1, 4);
    lastLevel_ = std::clamp(last == 0 ? firstLevel_ : last, firstLevel_, 4);
    SelectUpTo(lastLevel_);
}

// The columns of the levels first..last, and their select list, made once:
// every query's cursor asks for one of them.
struct ODBCRecord::Selection {
    std::vector<std::string> columns;
    std::string list;
};

const ODBCRecord::Selection& ODBCRecord::SelectionOf(int first, int last) {
    // Built on first use, under the language's guarantee that a static local is initialised once
    // even with several threads, and not changed afterwards. The pointer each ODBCRecord keeps
    // into it therefore stays valid.
    static const auto selections = [] {
        // One slot for each pair of levels: first 2, last 3 lands in (2 - 1) * 4 + 3 - 1 = 6.
        // Pairs with last before first stay empty, and the clamping in SetLevels and SelectUpTo
        // keeps them from being asked for.
        std::vector<Selection> made(16);
        for (int f = 1; f <= 4; ++f)
            for (int t = f; t <= 4; ++t) {
                Selection& selection = made[static_cast<std::size_t>((f - 1) * 4 + t - 1)];
                auto add = [&selection](int l, const char* column) {
                    selection.columns.push_back(std::string(Table(l)) + "." + column);
                    selection.list += (selection.list.empty() ? "" : ", ") + selection.columns.back();
                };
                // Each level gives its parent key, its fields, then date and time. ToRecord
                // depends on this order, so a change here needs the same change there.
                for (int l = f; l <= t; ++l) {
                    if (l > kLevelPatient) add(l, ParentKeyColumn(l));
                    for (int i = DICOMRecord::GetFirstField(l); i <= DICOMRecord::GetLastField(l); ++i)
                        add(l, DICOMRecord::GetColumnName(i));
                    if (l == kLevelPatient) add(l, "PBirthDate"), add(l, "PBirthTime");
                    if (l == kLevelStudy) add(l, "StudyDate"), add(l, "StudyTime");
                }
            }
        return made;
    }();
    return selections[static_cast<std::size_t>((first - 1) * 4 + last - 1)];
}

const std::vector<std::string>& ODBCRecord::Columns() const { return selection_->columns; }

// Deeper bound tables stay in the FROM list, so a study with three matching series gives three
// equal rows unless BuildSelect is asked for distinct ones.
void ODBCRecord::SelectUpTo(int level) {
    selectLast_ = std::clamp(level, firstLevel_, lastLevel_);
    selection_ = &SelectionOf(firstLevel_, selectLast_);
}

const char* ODBCRecord::Table(int level) { return level >= 1 && level <= 4 ? kTables[level] : nullptr; }

const char* ODBCRecord::KeyColumn(int level) { return DICOMRecord::GetColumnName(DICOMRecord::KeyFieldOfLevel(level)); }

// A child table stores its parent's key under the same column name, so the parent's key column
// serves for both; patients have no parent and get null.
const char* ODBCRecord::ParentKeyColumn(int level) { return level > kLevelPatient ? KeyColumn(level - 1) : nullptr; }

// Joined tables share key column names, such as St.StInstUID and Ser.StInstUID; a bare name would
// be ambiguous.
std::string ODBCRecord::Qualified(int level, const char* column) const {
    return std::string(Table(level)) + "." + column;
}

bool ODBCRecord::AlternativesCondition(const std::string& column, const std::vector<std::string>& alternatives,
                                       bool exact, std::string& any, std::vector<odbc::Value>& values) const {
    // LIKE is case-sensitive in PostgreSQL but ignores ASCII case in SQLite, hence ILIKE for the
    // former.
    const char* like = engine_ == odbc::Engine::PostgreSQL ? " ILIKE ? ESCAPE '\\'" : " LIKE ? ESCAPE '\\'";
    // Held back until the loop has ended: the early return must leave the caller's values
    // untouched, or every later parameter would bind to the wrong "?".
    std::vector<odbc::Value> bound;
    any.clear();
    std::size_t conditions = 0;
    for (const std::string& alternative : alternatives) {
        // An empty alternative of a list matches nothing (only a whole value
        // that is empty is universal); an all-star one matches everything:
        // no condition, and none of the other alternatives' parameters.
        if (alternative.empty()) continue;
        if (alternative.find_first_not_of('*') == std::string::npos) return false;
        ++conditions;
        if (!any.empty()) any += " OR ";
        // A key with a wildcard also goes through LIKE; one without is compared with "=". Other
        // texts use LIKE even without a wildcard, to ignore case.
        bool pattern = alternative.find_first_of("*?") != std::string::npos;
        if (exact && !pattern) {
            any += column + " = ?";
            bound.push_back(odbc::Value::Text(alternative));
        } else {
            any += column + like;
            bound.push_back(odbc::Value::Text(LikePattern(alternative)));
        }
    }
    // "1 = 0" keeps a list such as "\" from matching every row. The parentheses keep the ORs
    // together once And joins the result to other conditions.
    if (conditions == 0) any = "1 = 0";
    else if (conditions > 1) any = "(" + any + ")";
    values.insert(values.end(), bound.begin(), bound.end());
    return true;
}

void ODBCRecord::AddFieldCondition(const char* column, const char* text, bool exact, bool path, std::string& where,
                                   std::vector<odbc::Value>& values) const {
    std::string value = Trim(text);
    if (value.empty()) return;
    std::size_t d = value.find('\\');
    // A path keeps its backslashes.
    if (d != std::string::npos && d > 0 && path) {
        // Compared whole, so "C:\img\a.dcm" is not read as three alternatives; a "*" or "?" in
        // such a path stands for itself.
        And(where, std::string(column) + " = ?");
        values.push_back(odbc::Value::Text(value));
        return;
    }
    std::vector<std::string> alternatives = d == std::string::npos ? std::vector<std::string>{value} : Split(value);
    std::string any;
    if (AlternativesCondition(column, alternatives, exact, any, values)) And(where, any);
}

// A study's modalities are those of its series: it matches when one of its
// series does. The stored summary is not searched, so neither the separator
// it was written with nor a wildcard reaching across two of its values
// changes the answer.
void ODBCRecord::AddStudyModalitiesCondition(const char* text, std::string& where,
                                             std::vector<odbc::Value>& values) const {
    std::string value = Trim(text);
    if (value.empty()) return;
    // A "," separates values as "\" does: no modality holds one.
    std::replace(value.begin(), value.end(), ',', '\\');
    std::string any;
    // An all-star value adds no condition, so studies without any series still match.
    if (!AlternativesCondition("M.SerModality", Split(value), false, any, values)) return;
    // The alias M keeps this series apart from a Ser table joined in the outer query, and EXISTS
    // avoids repeating a study that has several matching series.
    And(where, "EXISTS (SELECT 1 FROM Ser M WHERE M.StInstUID = " + Qualified(kLevelStudy, "StInstUID") + " AND " +
                   any + ")");
}

void ODBCRecord::AddRangeCondition(const char* column, double s, double e, bool isDate, std::string& where,
                                   std::vector<odbc::Value>& values) const {
    // Bound in the column's own type: dates are INTEGER columns, times DOUBLE PRECISION.
    auto number = [isDate](double v) {
        return isDate ? odbc::Value::Int32(static_cast<std::int32_t>(v)) : odbc::Value::Double(v);
    };
    // A negative end is an open one; with both open there is no range to test.
    if (s < 0 && e < 0) return;
    if (s != e) {
        // Starting at 0 leaves out rows without a value, which are stored as -1: an open start
        // with end 500 becomes BETWEEN 0 AND 500.
        if (s < 0) s = 0;
        if (e < 0) {
            And(where, std::string(column) + " >= ?");
            values.push_back(number(s));
        } else {
            And(where, std::string(column) + " BETWEEN ? AND ?");
            values.push_back(number(s));
            values.push_back(number(e));
        }
        return;
    }
    And(where, std::string(column) + " = ?");
    values.push_back(number(s));
}

void ODBCRecord::BuildFilter(const DICOMRecord& query, std::string& where, std::vector<odbc::Value>& values) const {
    // Levels 1 to 3 give "St.PatID = Pat.PatID AND Ser.StInstUID = St.StInstUID"; joins take no
    // parameters.
    for (int l = firstLevel_ + 1; l <= lastLevel_; ++l)
        And(where, Qualified(l, ParentKeyColumn(l)) + " = " + Qualified(l - 1, KeyColumn(l - 1)));
    for (int l = firstLevel_; l <= lastLevel_; ++l) {
        for (int i = DICOMRecord::GetFirstField(l); i <= DICOMRecord::GetLastField(l); ++i) {
            if (i == rec::StModalities) {
                AddStudyModalitiesCondition(query.GetField(i), where, values);
                continue;
            }
            bool path = i == rec::Filename;
            AddFieldCondition(Qualified(l, DICOMRecord::GetColumnName(i)).c_str(), query.GetField(i),
                              DICOMRecord::IsKeyField(i) || path, path, where, values);
        }
        // Series and images have no dates of their own. Both pointers are null for the same
        // levels, so testing one is enough.
        const DateTimeSegment* dates = l == kLevelPatient ? &query.birthDate : l == kLevelStudy ? &query.studyDate : nullptr;
        const DateTimeSegment* times = l == kLevelPatient ? &query.birthTime : l == kLevelStudy ? &query.studyTime : nullptr;
        if (dates) {
            AddRangeCondition(Qualified(l, l == kLevelPatient ? "PBirthDate" : "StudyDate").c_str(),
                              RangeNumber(dates->GetStart(), true), RangeNumber(dates->GetEnd(), true), true, where,
                              values);
            AddRangeCondition(Qualified(l, l == kLevelPatient ? "PBirthTime" : "StudyTime").c_str(),
                              RangeNumber(times->GetStart(), false), RangeNumber(times->GetEnd(), false), false,
                              where, values);
        }
        // Only the first level needs this, since its parent's table is not joined: a series query
        // can still be narrowed by study UID. Deeper levels have the parent's key tested in the
        // parent's own table.
        if (l > kLevelPatient && l == firstLevel_)
            AddFieldCondition(Qualified(l, ParentKeyColumn(l)).c_str(),
                              query.GetField(DICOMRecord::KeyFieldOfLevel(l - 1)), true, false, where, values);
    }
}

SQLStatement ODBCRecord::BuildSelect(const DICOMRecord& query, bool distinct) const {
    SQLStatement statement;
    statement.text = distinct ? "SELECT DISTINCT " : "SELECT ";
    statement.text += selection_->list;
    statement.text += " FROM ";
    for (int l = firstLevel_; l <= lastLevel_; ++l) statement.text += std::string(l > firstLevel_ ? ", " : "") + Table(l);
    std::string where;
    BuildFilter(query, where, statement.values);
    if (!where.empty()) statement.text += " WHERE " + where;
    statement.text += " ORDER BY ";
    // Only selected levels are sorted on, because PostgreSQL refuses a SELECT DISTINCT ordered by
    // a column outside its select list.
    for (int l = firstLevel_; l <= selectLast_; ++l)
        statement.text += std::string(l > firstLevel_ ? ", " : "") + Qualified(l, KeyColumn(l));
    return statement;
}

void ODBCRecord::ToRecord(const std::vector<odbc::Value>& row, DICOMRecord& record) const {
    std::size_t c = 0;
    auto text = [&row](std::size_t i) { return i < row.size() ? row[i].String() : std::string(); };
    auto number = [&row](std::size_t i) {
        // -1 marks a missing value; the checks below then leave the date or time unset.
        if (i >= row.size() || row[i].IsNullOrEmpty()) return -1.0;
        const odbc::Value& v = row[i];
        if (v.Type() == odbc::FieldType::Double || v.Type() == odbc::FieldType::Float) return v.Real();
        if (v.Type() == odbc::FieldType::Text) return std::atof(v.String().c_str());
        return static_cast<double>(v.Integer());
    };
    for (int l = firstLevel_; l <= selectLast_; ++l) {
        if (l > kLevelPatient) {
            // The column is consumed even when its value is not used, or all later positions would
            // shift. Below the first level the parent's key has already been set from the parent's
            // own fields.
            std::string parent = text(c++);
            if (l == firstLevel_) record.SetField(DICOMRecord::KeyFieldOfLevel(l - 1), parent);
        }
        for (int i = DICOMRecord::GetFirstField(l); i <= DICOMRecord::GetLastField(l); ++i) record.SetField(i, text(c++));
        if (l == kLevelPatient || l == kLevelStudy) {
            DateTimeSegment& dates = l == kLevelPatient ? record.birthDate : record.studyDate;
            DateTimeSegment& times = l == kLevelPatient ? record.birthTime : record.studyTime;
            // The two declarators are evaluated left to right, matching the date-then-time column
            // order.
            double date = number(c++), time = number(c++);
            // Cleared first so that a reused record keeps nothing from an earlier row.
            dates.Reset();
            times.Reset();
            // A date of 0 counts as unset, while 0 is a valid time.
            if (date > 0) dates.SetDateNumber(static_cast<int>(date));
            if (time >= 0) times.SetTimeNumber(time);
        }
    }
}

}  // namespace ws
