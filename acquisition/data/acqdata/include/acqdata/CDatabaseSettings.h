#pragma once
// Where the acquisition database lives and how to log in. No server named:
// the SQLite file in the application's data folder, nothing to log in to.
// A server named: PostgreSQL, with login and password that have no built-in
// value. The settings file is written with mode 0600 because it may hold
// the password.

#include <filesystem>
#include <string>

namespace acqdata {

// Section and keys of the settings file.
inline constexpr const char* kSettingsSection = "Tessaro Database";
inline constexpr const char* kSettingsFileName = "TessaroDatabase.ini";
// The database file of the default engine, in the data folder.
inline constexpr const char* kDatabaseFileName = "TessaroDB.sqlite";
// Catalog name on a server.
inline constexpr const char* kCatalog = "TessaroDB";

class CDatabaseSettings {
public:
    std::string server;            // empty: SQLite
    int port = 5432;
    std::string database = kCatalog;
    std::string login;
    std::string password;
    std::filesystem::path file;    // SQLite file; empty: data folder + kDatabaseFileName

    bool UsesServer() const { return !server.empty(); }
    // The SQLite file for a data folder.
    std::filesystem::path DatabaseFile(const std::filesystem::path& dataFolder) const;
    // ODBC connection string; every value is quoted so that none can add keys.
    std::string ConnectionString(const std::filesystem::path& dataFolder) const;

    // Missing file: defaults, true. Unreadable file: false.
    bool Load(const std::filesystem::path& path);
    // Written to a temporary name with mode 0600, flushed, then renamed.
    bool Save(const std::filesystem::path& path) const;
};

// Registers the two ODBC drivers in an odbcinst.ini of the data folder (the
// PostgreSQL driver would otherwise log every connection to a file) and
// points ODBCSYSINI at it, unless the environment already names one.
bool UsePrivateOdbcInst(const std::filesystem::path& dataFolder);

} // namespace acqdata
