#pragma once
// The connection object that a CADODatabase owns and its recordsets and
// commands share (the stand-in of the ADO Connection): one ODBC connection,
// the engine behind it, and statement execution with bound parameters.

#include "ado/CADOValue.h"

#include <memory>
#include <string>
#include <vector>

namespace ado {

enum class Engine { Unknown, SQLite, PostgreSQL };

struct CADOColumn {
    std::string name;
    FieldType type = FieldType::Other;
};

struct CADOResult {
    std::vector<CADOColumn> columns;
    std::vector<std::vector<CADOValue>> rows;
    long affected = 0; // rows changed by INSERT/UPDATE/DELETE, -1 when unknown
};

class CADOConnection {
public:
    CADOConnection();
    ~CADOConnection();
    CADOConnection(const CADOConnection&) = delete;
    CADOConnection& operator=(const CADOConnection&) = delete;

    // All of these throw CADOException on a failure.
    void Open(const std::string& connectionString, int timeoutSeconds);
    void Close();
    bool IsOpen() const { return open_; }
    Engine GetEngine() const { return engine_; }

    // Runs one statement; `?` marks take the values in order. Rows are read
    // completely before it returns.
    CADOResult Execute(const std::string& sql, const std::vector<CADOValue>& values);
    // Like Execute, each value bound with the type of the column it goes to
    // (PostgreSQL will not put a text NULL into an integer column).
    CADOResult Execute(const std::string& sql, const std::vector<CADOValue>& values,
                       const std::vector<FieldType>& targetTypes);
    // Key columns of a table, in key order; empty when it has no primary key.
    std::vector<std::string> PrimaryKey(const std::string& table);

    // ADO's BeginTrans, CommitTrans and RollbackTrans: the statements between
    // them take effect together or not at all. Closing the connection with a
    // transaction open rolls it back. Throw CADOException.
    void BeginTrans();
    void CommitTrans();
    void RollbackTrans();
    bool InTransaction() const { return inTransaction_; }

private:
    void EndTransaction(bool commit);

    void* dbc_ = nullptr; // SQLHDBC
    bool open_ = false;
    bool inTransaction_ = false;
    Engine engine_ = Engine::Unknown;
};

using CADOConnectionPtr = std::shared_ptr<CADOConnection>;

// A name is a plain SQL identifier (letters, digits, underscore, not starting
// with a digit). Table and column names from callers are checked with it
// before they become part of statement text.
bool IsPlainIdentifier(const std::string& name);

} // namespace ado
