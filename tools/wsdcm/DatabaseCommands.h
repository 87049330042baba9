#pragma once
// The study-database commands of wsdcm, on one database folder and kind:
//   wsdcm db add     --folder F [--kind K] FILE ...     stores copies of files
//   wsdcm db import  --folder F [--kind K] [--where-they-lie] PATH
//                                                       imports a folder tree
//   wsdcm db find    --folder F [--kind K] --level L [Key=Value ...]
//                                                       lists the matches, sorted
//   wsdcm db count   --folder F [--kind K] [--level L] [Key=Value ...]
//   wsdcm db rebuild --folder F [--kind K]              rebuilds the rows from
//                                                       the files
// Kinds: file (the flat record file), sqlite (default: DCMDBase.db in the
// folder), pg (PostgreSQL: the ODBC connection string comes from the
// environment variable WSDCM_DB_CONNECTION, so that no password shows in the
// process list). Keys as for `wsdcm query`.

#include "ws/studydb/DICOMDatabase.h"

#include <memory>
#include <string>

namespace wsdcm {

// The study database in `folder`, of kind file, sqlite or pg as above
// (wsdcm serve opens its database so too). Null, with the reason on
// standard error, when that kind cannot be had: a command asked for a kind
// gets that kind or an error, never the flat file in its place.
std::unique_ptr<ws::DICOMDatabase> OpenStudyDatabase(const std::string& folder, const std::string& kind);

// The command's exit code, or -1 when it is not a database command.
int RunDatabaseCommand(const std::string& command, int argc, char** argv);

// A database folder that does not exist is made, but never the folders
// above it: a mistyped path must not leave a tree of folders behind. False,
// with a message, when the parent is missing or the path is not a folder.
bool CheckDatabaseFolder(const std::string& folder);

}  // namespace wsdcm
