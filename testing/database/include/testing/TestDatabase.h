#pragma once
// Test databases on both engines the acquisition database runs on: a SQLite
// file in a temporary folder, and a fresh database in a throwaway PostgreSQL
// cluster (one cluster per test process, started on first use on a loopback
// port and torn down when the process ends, however it ends).

#include <filesystem>
#include <string>

namespace testing_db {

enum class Engine { SQLite, PostgreSQL };

// "SQLite" or "PostgreSQL", for test names.
const char* EngineName(Engine engine);

// A temporary folder removed with its contents when the object goes.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Registers the two ODBC drivers in a private odbcinst.ini (no connection
// logging) and points ODBCSYSINI at it. Call before the first ODBC call; the
// fixtures below call it themselves.
void UsePrivateOdbcInst();

struct PostgresServer {
    std::string host = "127.0.0.1";
    int port = 0;
    std::string superUser;
    std::string superPassword;
};

// The process's cluster, started on first call. Throws std::runtime_error
// (with the server's log) when it cannot start.
const PostgresServer& Postgres();

// ODBC connection string of a PostgreSQL database with the given login.
std::string PostgresConnectionString(const std::string& database, const std::string& user,
                                     const std::string& password);

// A fresh, empty database on one engine.
class TestDatabase {
public:
    explicit TestDatabase(Engine engine);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    Engine GetEngine() const { return engine_; }
    // Full connection string with the administrator's login.
    const std::string& ConnectionString() const { return connectionString_; }
    // SQLite: the database file. PostgreSQL: the database name.
    const std::string& Name() const { return name_; }
    const std::filesystem::path& Folder() const { return folder_.Path(); }

private:
    Engine engine_;
    TempFolder folder_;
    std::string name_;
    std::string connectionString_;
};

} // namespace testing_db
