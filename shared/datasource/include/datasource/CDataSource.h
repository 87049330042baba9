#pragma once
// Where the acquisition database is and how to log in to it: the system data
// source "Tessaro Database", kept as Windows keeps an ODBC data source, under
// HKLM "Software\ODBC\ODBC.INI\Tessaro Database". The application, the
// schema tool and the controller's usage records all read it from there, so
// an installation configures the database once.
//
// Values: "Driver" ("SQLite3" or "PostgreSQL Unicode"), "Database" (the
// SQLite file, or the catalog on a server), "Server", "Port" and "UID" (the
// login). The login's password is one of the station's secrets
// (secrets/StationSecrets.h, "DatabasePassword"): no built-in value, kept in
// the machine hive (mode 0600), never shown by any text of this module.

#include <filesystem>
#include <string>

namespace platform::registry {
class Registry;
}

namespace datasource {

inline constexpr char kDataSourceKey[] = "Software\\ODBC\\ODBC.INI\\Tessaro Database";
inline constexpr char kDriverValue[] = "Driver";
inline constexpr char kDatabaseValue[] = "Database";
inline constexpr char kServerValue[] = "Server";
inline constexpr char kPortValue[] = "Port";
inline constexpr char kLoginValue[] = "UID";

// ODBC driver names as registered in odbcinst.ini.
inline constexpr char kSqliteDriver[] = "SQLite3";
inline constexpr char kPostgresDriver[] = "PostgreSQL Unicode";
// The database file of the default engine, in the data folder.
inline constexpr char kDatabaseFileName[] = "TessaroDB.sqlite";
// Catalog name on a server.
inline constexpr char kCatalog[] = "TessaroDB";
inline constexpr int kDefaultPort = 5432;

class CDataSource {
public:
    std::string server;            // empty: SQLite
    int port = kDefaultPort;
    std::string database = kCatalog;
    std::string login;
    std::string password;
    std::filesystem::path file;    // SQLite file; empty: data folder + kDatabaseFileName

    bool UsesServer() const { return !server.empty(); }
    // The SQLite file for a data folder.
    std::filesystem::path DatabaseFile(const std::filesystem::path& dataFolder) const;
    // ODBC connection string; every value is quoted so that none can add keys.
    std::string ConnectionString(const std::filesystem::path& dataFolder) const;
    // "SQLite file ..." or "PostgreSQL database ... on host:port as login":
    // for messages and the log; never holds the password.
    std::string Describe(const std::filesystem::path& dataFolder) const;

    // Reads the data source from `machine` and the password from the
    // station's secrets. platform::registry::kNotFound when none is
    // configured (the defaults are kept); kSuccess otherwise.
    long Load(const platform::registry::Registry& machine);
    // Writes every value (SQLite: the absolute file for `dataFolder`, and no
    // password).
    long Save(platform::registry::Registry& machine, const std::filesystem::path& dataFolder) const;
};

// Registers the two ODBC drivers in an odbcinst.ini of the data folder (the
// PostgreSQL driver would otherwise log every connection to a file) and
// points ODBCSYSINI at it, unless the environment already names one.
bool UsePrivateOdbcInst(const std::filesystem::path& dataFolder);

// The same for a tool that keeps no data folder: the odbcinst.ini lies in a
// private temporary folder (mkdtemp, mode 0700) for the object's lifetime,
// never beside the program. Nothing is done when ODBCSYSINI is set already.
class CPrivateOdbcInst {
public:
    CPrivateOdbcInst();
    ~CPrivateOdbcInst();
    CPrivateOdbcInst(const CPrivateOdbcInst&) = delete;
    CPrivateOdbcInst& operator=(const CPrivateOdbcInst&) = delete;
    // The folder made; empty when ODBCSYSINI was set or no folder could be made.
    const std::filesystem::path& Folder() const { return folder_; }

private:
    std::filesystem::path folder_;
};

}  // namespace datasource
