#pragma once
// One ODBC connection (unixODBC: SQLite through the "SQLite3" driver,
// PostgreSQL through "PostgreSQL Unicode"), the engine behind it, and
// statement execution with bound parameters: values are never pasted into
// statement text.

#include "platform/odbc/Value.h"

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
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
    // completely before it returns, and the statement's cursor is closed.
    //
    // A SELECT, INSERT, UPDATE or DELETE stays prepared for the next run of
    // the same text (the most recently used kCachedStatements of them; a
    // statement whose run failed is prepared afresh next time). Any other
    // statement (a table made or changed, a PRAGMA) first lets every kept
    // one go, since it can change what they mean (not one that only says
    // how commits reach the disk: "PRAGMA synchronous", "SET LOCAL
    // synchronous_commit", nor SQLite's "PRAGMA wal_checkpoint"); so does
    // Close, and so do
    // commit and rollback on a driver that loses prepared statements there.
    // A kept read that fails is prepared afresh and run once more: it may
    // predate a change of its table by another connection.
    //
    // SQLite's driver keeps the compiled form only of a statement it takes
    // for a query, and compiles every other one again at each run: a kept
    // INSERT, UPDATE or DELETE with `?` marks goes to it behind an unused
    // common table expression (SQLite runs the write all the same), and its
    // `affected` is SQLite's own count of the rows it changed.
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

    static constexpr std::size_t kCachedStatements = 64;
    // How many statements are kept prepared now.
    std::size_t CachedStatements() const { return cached_.size(); }

private:
    struct CachedStatement {
        std::string text;
        void* handle = nullptr; // SQLHSTMT
        // A write prepared as a query: the driver counts no changed rows.
        bool countsChanges = false;
        // As described once (see Run), and whether by a run that read a row.
        std::vector<Column> columns;
        bool columnsFromRow = false;
    };
    using CachedList = std::list<CachedStatement>;
    class StatementUse;

    void EndTransaction(bool commit);
    Result Run(StatementUse& use, const std::vector<Value>& values, const std::vector<FieldType>& targetTypes);
    // Runs a kept statement (prepared now when it is not kept yet).
    Result RunKept(const std::string& sql, const std::vector<Value>& values, const std::vector<FieldType>& targetTypes);
    // The kept statement of this text, moved to the front, or a new one
    // prepared and kept; throws Error when it cannot be prepared.
    // `withMarks`: the text has `?` marks (a write is then kept compiled
    // on SQLite, see Execute).
    CachedList::iterator Prepared(const std::string& sql, bool withMarks);
    void Forget(CachedList::iterator statement);
    void ForgetStatements();
    // SQLite: the rows the last write changed (SELECT changes()).
    long ChangedRows();

    std::string source_;
    void* dbc_ = nullptr; // SQLHDBC
    bool open_ = false;
    bool inTransaction_ = false;
    Engine engine_ = Engine::Unknown;
    // Whether prepared statements outlive a commit and a rollback.
    bool keptOverCommit_ = false;
    bool keptOverRollback_ = false;
    CachedList cached_; // the most recently used first
    void* changesHandle_ = nullptr; // SQLHSTMT of ChangedRows, kept until Close
    std::unordered_map<std::string_view, CachedList::iterator> cachedByText_;
};

// A name is a plain SQL identifier (letters, digits, underscore, not starting
// with a digit). Table and column names from callers are checked with it
// before they become part of statement text.
bool IsPlainIdentifier(const std::string& name);

} // namespace platform::odbc
