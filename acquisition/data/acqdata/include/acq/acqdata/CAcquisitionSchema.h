#pragma once
// Creating the acquisition database: the schema script of each engine, the
// first-start creation of the SQLite file, and on PostgreSQL the database
// itself with a least-privilege application role.

#include "datasource/CDataSource.h"
#include "ado/CADOConnection.h"

#include <string>

namespace acqdata {

// The schema script of an engine (empty for an unknown engine).
const std::string& SchemaScript(ado::Engine engine);

// Runs the script of the connection's engine; every statement may run again
// on an existing database. Throws ado::CADOException.
void CreateSchema(ado::CADOConnection& connection);

// First start: creates the data folder and the SQLite file with its schema
// when the settings name no server. False with a reason when it cannot.
bool CreateOnFirstStart(const datasource::CDataSource& settings, const std::filesystem::path& dataFolder,
                        std::string& error);

// On a PostgreSQL server, as an administrator (adminConnection opens the
// maintenance database "postgres"): creates the settings' database when
// missing, its schema, and the application role (settings' login and
// password) with only connect, read and write rights on its tables.
bool CreateOnServer(const std::string& adminConnectionString, const datasource::CDataSource& settings,
                    std::string& error);

} // namespace acqdata
