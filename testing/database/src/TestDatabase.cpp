/*
 * Creates a fresh database for a test on SQLite or PostgreSQL and builds the ODBC connection
 * string for it. The TestDatabase constructor first registers the private drivers, because the
 * driver manager must find them before the first connection. The SQLite branch then only names a
 * file in the object's own folder, while the PostgreSQL branch starts the shared cluster if needed
 * and creates a database through an administrator connection.
 */
#include "testing/TestDatabase.h"

#include "platform/odbc/Connection.h"
#include "platform/odbc/Secrets.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <unistd.h>

namespace testing_db {

const char* EngineName(Engine engine) {
    return engine == Engine::SQLite ? "SQLite" : "PostgreSQL";
}

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "acqdb-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    // mkdtemp has replaced the X's in place, so the pattern now holds the real folder name.
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void UsePrivateOdbcInst() {
    static TempFolder folder;
    // A static initialiser runs once even with several threads calling, so later calls neither
    // rewrite the file nor touch the environment.
    static bool written = [] {
        std::ofstream ini(folder.Path() / "odbcinst.ini");
        // CommLog=0: the PostgreSQL driver otherwise logs every connection,
        // password included, to a file of its own.
        ini << "[SQLite3]\nDescription=SQLite3 ODBC Driver\nDriver=libsqlite3odbc.so\n\n"
            << "[PostgreSQL Unicode]\nDescription=PostgreSQL ODBC driver (Unicode)\n"
            << "Driver=psqlodbcw.so\nDebug=0\nCommLog=0\n";
        setenv("ODBCSYSINI", folder.Path().c_str(), 1);
        return true;
    }();
    (void)written;
}

std::string PostgresConnectionString(const std::string& database, const std::string& user,
                                     const std::string& password) {
    const PostgresServer& server = Postgres();
    // Only the login values are quoted; the database name goes in as it stands, so it must hold no
    // character special to connection strings.
    return "Driver={PostgreSQL Unicode};Server=" + server.host + ";Port=" + std::to_string(server.port) +
           ";Database=" + database + ";UID=" + platform::odbc::QuoteConnectionValue(user) +
           ";PWD=" + platform::odbc::QuoteConnectionValue(password) + ";SSLMode=disable;BoolsAsChar=0;";
}

TestDatabase::TestDatabase(Engine engine) : engine_(engine) {
    UsePrivateOdbcInst();
    if (engine == Engine::SQLite) {
        name_ = (folder_.Path() / "TessaroDB.sqlite").string();
        connectionString_ = "Driver={SQLite3};Database=" + name_ + ";Timeout=30000;JournalMode=WAL;";
        return;
    }
    static std::atomic<int> counter{0};
    const PostgresServer& server = Postgres();
    // Process id and counter keep names apart, such as t_4711_0 and then t_4711_1. Lower-case
    // letters, digits and underscores need no quoting in the CREATE DATABASE below.
    name_ = "t_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    platform::odbc::Connection admin;
    admin.Open(PostgresConnectionString("postgres", server.superUser, server.superPassword), 10);
    admin.Execute("CREATE DATABASE " + name_, {});
    connectionString_ = PostgresConnectionString(name_, server.superUser, server.superPassword);
}

TestDatabase::~TestDatabase() = default; // the cluster goes with the process

} // namespace testing_db
