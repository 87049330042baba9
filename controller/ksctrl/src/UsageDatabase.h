#pragma once
// Where the controller writes its usage records: the acquisition database of
// the data source "Tessaro Database" (shared/datasource), which the
// application and the schema tool configure. No data source, or a SQLite
// file that does not exist yet (the application creates it at its first
// start), switches the records off.

#include <string>

namespace ksctrl {

// The ODBC connection string of the data source; empty when the records are off.
std::string UsageConnectionString();

}  // namespace ksctrl
