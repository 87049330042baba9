#pragma once
// Keyed, parameterised statements on the four record tables, run inside one
// transaction, with the log lines of the changes held back until the
// transaction has committed (a rolled-back delete must not be logged as
// done). Every failure throws ado::CADOException.

#include "ado/CADOConnection.h"
#include "ado/CADOTransaction.h"

#include <string>
#include <vector>

namespace dataaccess {

// A column and the value written to it.
struct ColumnValue {
    const char* column;
    ado::CADOValue value;
};

// NULL for the empty text, as the tables keep it.
ado::CADOValue TextOrNull(const std::string& text);

class RowWriter {
public:
    explicit RowWriter(ado::CADOConnection& connection) : connection_(connection), transaction_(connection) {}

    bool Exists(const char* table, const char* keyColumn, const std::string& key);
    void Insert(const char* table, const std::vector<ColumnValue>& values);
    // False when no row has the key.
    bool Update(const char* table, const char* keyColumn, const std::string& key,
                const std::vector<ColumnValue>& values);
    // False when no row had the key.
    bool Delete(const char* table, const char* keyColumn, const std::string& key);
    // The first column of every row of a query with one bound text value.
    std::vector<std::string> Texts(const char* sql, const std::string& value);
    ado::CADOResult Query(const char* sql, const std::string& value);

    // Queues a line for the acquisition log (always written).
    void Log(std::string line) { log_.push_back(std::move(line)); }
    // Commits, then writes the queued lines.
    void Commit();

private:
    ado::CADOConnection& connection_;
    ado::CADOTransaction transaction_;
    std::vector<std::string> log_;
};

} // namespace dataaccess
