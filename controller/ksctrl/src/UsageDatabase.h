#pragma once
// Where the controller writes its usage records. The "Server" value of
// HKLM "Software\ODBC\ODBC.INI\Tessaro Database" switches them on; the same
// key, as an ODBC data source keeps it, says how to reach the database:
// - "Driver" "SQLite3": the SQLite file named by "Database" (which must
//   exist: the application creates it at its first start);
// - otherwise PostgreSQL ("PostgreSQL Unicode") on "Server", "Port" (5432),
//   "Database" ("TessaroDB") as "UID"; the password is the secret
//   "DatabasePassword" (secrets/StationSecrets.h).
// Every value is quoted, so none can add keys to the connection string.

#include <string>

namespace ksctrl {

inline constexpr char kDatabaseDriverValue[] = "Driver";
inline constexpr char kDatabaseFileValue[] = "Database";
inline constexpr char kDatabasePortValue[] = "Port";
inline constexpr char kDatabaseLoginValue[] = "UID";
inline constexpr char kSqliteDriverName[] = "SQLite3";

// The ODBC connection string for `server` (the "Server" value); empty when
// the server is empty or the SQLite file is missing (records off).
std::string UsageConnectionString(const std::string& server);

}  // namespace ksctrl
