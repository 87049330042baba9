/*
 * Builds the acquisition database, either as a private SQLite file or on a PostgreSQL server. Both
 * ways meet in CreateSchema, which takes the script for the connection's engine, cuts it into
 * statements and runs them one by one. The server path uses two administrator connections: the
 * first makes the database and the login role, the second, opened once that database exists, makes
 * the tables and gives out rights inside it. ADO errors end in a false return and an error text
 * with secrets scrubbed.
 */
#include "acq/acqdata/CAcquisitionSchema.h"

#include "ado/CADOSecrets.h"
#include "platform/Folders.h"

#include <sstream>

namespace acqdata {

namespace scripts {
extern const std::string kSQLite;
extern const std::string kPostgreSQL;
} // namespace scripts

namespace {

// The script's statements: comments dropped, split at the ';' that ends a line.
std::vector<std::string> Statements(const std::string& script) {
    std::vector<std::string> statements;
    std::istringstream in(script);
    std::string current;
    for (std::string line; std::getline(in, line);) {
        // The cut ignores quotes, so a script must not carry "--" inside a text literal.
        if (size_t dash = line.find("--"); dash != std::string::npos)
            line.erase(dash);
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        current += line + "\n";
        // Blank lines were skipped above, so end is a valid index. With the comment already cut,
        // "x INTEGER); -- note" still ends its statement, while "a; b;" on one line stays one
        // entry.
        size_t end = line.find_last_not_of(" \t\r");
        if (line[end] == ';') {
            statements.push_back(current);
            current.clear();
        }
    }
    // Text after the last closing ';' is not returned, so a script's final statement needs one
    // too.
    return statements;
}

void Run(ado::CADOConnection& connection, const std::string& sql, const std::vector<ado::CADOValue>& values = {}) {
    connection.Execute(sql, values);
}

// DDL takes no bound parameters: the server quotes the name and the
// password itself (format %I and %L) and we run the text it returns.
std::string ServerQuoted(ado::CADOConnection& admin, const std::string& format,
                         const std::vector<ado::CADOValue>& values) {
    // format() accepts arguments of varying type, so each '?' comes with a CAST that gives the
    // server a type for it. For a database named my db the result is CREATE DATABASE "my db". The
    // format text is joined into the SQL and must come from code, not from settings.
    auto result = admin.Execute("SELECT format(" + format + ")", values);
    return result.rows.at(0).at(0).String();
}

// PostgreSQL has no IF NOT EXISTS for CREATE DATABASE, hence the count first; a second run leaves
// the existing database alone. The statement cannot run inside a transaction block.
void CreateDatabaseIfMissing(ado::CADOConnection& admin, const std::string& name) {
    auto found = admin.Execute("SELECT CAST(COUNT(*) AS INTEGER) FROM pg_database WHERE datname = ?",
                               {ado::CADOValue::Text(name)});
    if (found.rows.at(0).at(0).Integer() == 0)
        Run(admin, ServerQuoted(admin, "'CREATE DATABASE %I', CAST(? AS TEXT)", {ado::CADOValue::Text(name)}));
}

void CreateApplicationRole(ado::CADOConnection& admin, const datasource::CDataSource& settings) {
    auto found = admin.Execute("SELECT CAST(COUNT(*) AS INTEGER) FROM pg_roles WHERE rolname = ?",
                               {ado::CADOValue::Text(settings.login)});
    // On a repeated run ALTER brings the existing role to the same attributes and to the password
    // now in the settings.
    const char* verb = found.rows.at(0).at(0).Integer() == 0 ? "CREATE" : "ALTER";
    // NOSUPERUSER NOCREATEDB NOCREATEROLE: the role can only log in.
    Run(admin, ServerQuoted(admin,
                            std::string("'") + verb +
                                " ROLE %I LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE PASSWORD %L', "
                                "CAST(? AS TEXT), CAST(? AS TEXT)",
                            {ado::CADOValue::Text(settings.login), ado::CADOValue::Text(settings.password)}));
}

// Database rights go through admin, but schema, table and sequence rights are local to a database
// and need the connection to target. ON ALL TABLES covers just the tables that exist at that
// moment, so CreateSchema has to run first.
void GrantApplicationRights(ado::CADOConnection& admin, ado::CADOConnection& target,
                            const datasource::CDataSource& settings) {
    ado::CADOValue role = ado::CADOValue::Text(settings.login);
    ado::CADOValue db = ado::CADOValue::Text(settings.database);
    // PUBLIC holds CONNECT on a new database by default; this takes it away, so the role needs its
    // own grant next.
    Run(admin, ServerQuoted(admin, "'REVOKE ALL ON DATABASE %I FROM PUBLIC', CAST(? AS TEXT)", {db}));
    Run(admin, ServerQuoted(admin, "'GRANT CONNECT ON DATABASE %I TO %I', CAST(? AS TEXT), CAST(? AS TEXT)",
                            {db, role}));
    Run(target, "REVOKE CREATE ON SCHEMA public FROM PUBLIC");
    Run(target, ServerQuoted(target, "'GRANT USAGE ON SCHEMA public TO %I', CAST(? AS TEXT)", {role}));
    Run(target, ServerQuoted(target,
                             "'GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO %I', "
                             "CAST(? AS TEXT)",
                             {role}));
    // UPDATE: a restore sets each sequence back to where the backup left it
    // (setval); without it every restore failed under this role.
    Run(target, ServerQuoted(target,
                             "'GRANT USAGE, SELECT, UPDATE ON ALL SEQUENCES IN SCHEMA public TO %I', CAST(? AS TEXT)",
                             {role}));
}

// The administrator's connection string with another database.
std::string WithDatabase(const std::string& adminConnectionString, const std::string& database) {
    return adminConnectionString + (adminConnectionString.empty() || adminConnectionString.back() == ';' ? "" : ";") +
           "Database=" + ado::QuoteConnectionValue(database) + ";";
}

} // namespace

const std::string& SchemaScript(ado::Engine engine) {
    static const std::string none;
    switch (engine) {
    case ado::Engine::SQLite: return scripts::kSQLite;
    case ado::Engine::PostgreSQL: return scripts::kPostgreSQL;
    case ado::Engine::Unknown: break;
    }
    return none;
}

void CreateSchema(ado::CADOConnection& connection) {
    const std::string& script = SchemaScript(connection.GetEngine());
    if (script.empty())
        throw ado::CADOException(ado::kE_FAIL, "CreateSchema", "No schema script for this database engine.");
    for (const std::string& statement : Statements(script))
        Run(connection, statement);
}

bool CreateOnFirstStart(const datasource::CDataSource& settings, const std::filesystem::path& dataFolder,
                        std::string& error) {
    if (settings.UsesServer())
        return true; // a server's database is made by the schema tool
    // The file holds patients and users: made for this account alone before
    // the driver makes it world-readable.
    const std::filesystem::path file = settings.DatabaseFile(dataFolder);
    std::error_code ec;
    // The || stops at the first failure, so ec still describes the step that failed.
    if (!platform::MakePrivateFolder(file.parent_path(), ec) || !platform::MakePrivateFile(file, ec)) {
        error = file.string() + ": " + ec.message();
        return false;
    }
    try {
        ado::CADOConnection connection;
        connection.Open(settings.ConnectionString(dataFolder), 0);
        CreateSchema(connection);
        return true;
    } catch (const ado::CADOException& e) {
        error = ado::ScrubSecrets(e.Description());
        return false;
    }
}

bool CreateOnServer(const std::string& adminConnectionString, const datasource::CDataSource& settings,
                    std::string& error) {
    // Collected before the first statement, since the role's password is part of the SQL text and
    // could come back in an error.
    std::vector<std::string> secrets = ado::ConnectionSecrets(adminConnectionString);
    secrets.push_back(settings.password);
    if (settings.login.empty() || settings.password.empty()) {
        error = "The settings name no login and password for the application.";
        return false;
    }
    try {
        ado::CADOConnection admin;
        // The target database may not exist yet, so the first connection goes to the server's
        // standard postgres database.
        admin.Open(WithDatabase(adminConnectionString, "postgres"), 30);
        CreateDatabaseIfMissing(admin, settings.database);
        CreateApplicationRole(admin, settings);
        ado::CADOConnection target;
        target.Open(WithDatabase(adminConnectionString, settings.database), 30);
        CreateSchema(target);
        GrantApplicationRights(admin, target, settings);
        return true;
    } catch (const ado::CADOException& e) {
        error = ado::ScrubSecrets(e.Description(), secrets);
        return false;
    }
}

} // namespace acqdata
