#pragma once
// One ODBC connection (unixODBC: SQLite through the "SQLite3" driver,
// PostgreSQL through "PostgreSQL Unicode"), the engine behind it, and
// statement execution with bound parameters: values are never pasted into
// statement text.

#include "platform/odbc/Value.h"

#include <string>
#include <vector>

namespace platform::odbc {

enum class Engine { Unknown, SQLite, PostgreSQL };

struct Column {
    std::string name;
    FieldType type = FieldType::Other;
};

struct Result {
    std::vector<Column> columns;
    std::vector<std::vector<Value>> rows;
    long affected = 0; // rows changed by INSERT/UPDATE/DELETE, -1 when unknown
};

class Connection {
public:
    // `errorSource` names the object in the errors it throws.
    explicit Connection(std::string errorSource = "ODBC connection");
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // All of these throw Error on a failure. Connections are opened one at
    // a time in the process (PostgreSQL's driver sets the process locale
    // while it connects); the connection string is wiped from memory after.
    void Open(const std::string& connectionString, int timeoutSeconds);
    void Close();
    bool IsOpen() const { return open_; }
    Engine GetEngine() const { return engine_; }

    // Runs one statement; `?` marks take the values in order. Rows are read
    // completely before it returns.
    Result Execute(const std::string& sql, const std::vector<Value>& values);
    // Like Execute, each value bound with the type of the column it goes to
    // (PostgreSQL will not put a text NULL into an integer column).
    Result Execute(const std::string& sql, const std::vector<Value>& values,
                   const std::vector<FieldType>& targetTypes);
    // Key columns of a table, in key order; empty when it has no primary key.
    std::vector<std::string> PrimaryKey(const std::string& table);

    // The statements between BeginTrans and CommitTrans take effect together
    // or not at all; RollbackTrans undoes them. Closing the connection with a
    // transaction open rolls it back. Throw Error.
    void BeginTrans();
    void CommitTrans();
    void RollbackTrans();
    bool InTransaction() const { return inTransaction_; }

private:
    void EndTransaction(bool commit);

    std::string source_;
    void* dbc_ = nullptr; // SQLHDBC
    bool open_ = false;
    bool inTransaction_ = false;
    Engine engine_ = Engine::Unknown;
};

// A name is a plain SQL identifier (letters, digits, underscore, not starting
// with a digit). Table and column names from callers are checked with it
// before they become part of statement text.
bool IsPlainIdentifier(const std::string& name);

} // namespace platform::odbc
