/*
 * Builds single-table SQL by joining table and column names into the text as given, while values
 * are bound as parameters in the order of their question marks. The statements run on the
 * connection that also carries the transaction, so their effect is final only after Commit, which
 * then writes the queued log lines. Exists judges by the rows returned, Update and Delete by the
 * affected row count.
 */
#include "RowWriter.h"

#include "ado/CADOEnvironment.h"

namespace dataaccess {

using ado::CADOValue;
using ado::FieldType;

CADOValue TextOrNull(const std::string& text) {
    return text.empty() ? CADOValue::Null() : CADOValue::Text(text);
}

namespace {

// The column types the values go to: PostgreSQL will not take a NULL bound
// as text into a number column.
FieldType TargetType(const CADOValue& value) {
    return value.IsNullOrEmpty() ? FieldType::Text : value.Type();
}

} // namespace

bool RowWriter::Exists(const char* table, const char* keyColumn, const std::string& key) {
    return !connection_
                .Execute(std::string("SELECT ") + keyColumn + " FROM " + table + " WHERE " + keyColumn + " = ?",
                         {CADOValue::Text(key)})
                .rows.empty();
}

void RowWriter::Insert(const char* table, const std::vector<ColumnValue>& values) {
    std::string names, marks;
    std::vector<CADOValue> bound;
    std::vector<FieldType> types;
    for (const ColumnValue& v : values) {
        // The separator depends on what has been collected so far, so the first column gets none:
        // columns A and B give "A, B" and "?, ?".
        names += (names.empty() ? "" : ", ") + std::string(v.column);
        marks += marks.empty() ? "?" : ", ?";
        bound.push_back(v.value);
        types.push_back(TargetType(v.value));
    }
    connection_.Execute(std::string("INSERT INTO ") + table + " (" + names + ") VALUES (" + marks + ")", bound,
                        types);
}

bool RowWriter::Update(const char* table, const char* keyColumn, const std::string& key,
                       const std::vector<ColumnValue>& values) {
    std::string assignments;
    std::vector<CADOValue> bound;
    std::vector<FieldType> types;
    for (const ColumnValue& v : values) {
        assignments += (assignments.empty() ? "" : ", ") + std::string(v.column) + " = ?";
        bound.push_back(v.value);
        types.push_back(TargetType(v.value));
    }
    // The key is bound last because its mark follows those of the SET list: two values give v1,
    // v2, key.
    bound.push_back(CADOValue::Text(key));
    types.push_back(FieldType::Text);
    return connection_
               .Execute(std::string("UPDATE ") + table + " SET " + assignments + " WHERE " + keyColumn + " = ?",
                        bound, types)
               .affected > 0;
}

bool RowWriter::Delete(const char* table, const char* keyColumn, const std::string& key) {
    return connection_
               .Execute(std::string("DELETE FROM ") + table + " WHERE " + keyColumn + " = ?", {CADOValue::Text(key)})
               .affected > 0;
}

ado::CADOResult RowWriter::Query(const char* sql, const std::string& value) {
    return connection_.Execute(sql, {CADOValue::Text(value)});
}

std::vector<std::string> RowWriter::Texts(const char* sql, const std::string& value) {
    std::vector<std::string> texts;
    for (const auto& row : Query(sql, value).rows)
        texts.push_back(row.empty() || row[0].IsNullOrEmpty() ? std::string() : row[0].String());
    return texts;
}

void RowWriter::Commit() {
    transaction_.Commit();
    for (const std::string& line : log_)
        ado::WriteLog(line, true);
    // Cleared so that a later Commit does not write these lines again.
    log_.clear();
}

} // namespace dataaccess
