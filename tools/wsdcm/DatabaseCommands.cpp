/*
 * Works on a study database folder from the command line: stores, imports, lists, counts and
 * rebuilds. RunDatabaseCommand parses the options into one Options value, opens the database
 * through OpenStudyDatabase and then branches on the action, so the action code can rely on an
 * open database of the kind asked for. Exit code 2 stands for wrong usage and 1 for a failure
 * already reported. The unique_ptr owns the database until the command returns.
 */
#include "DatabaseCommands.h"

#include "QueryKeys.h"
#include "platform/odbc/Secrets.h"
#include "ws/odbcdb/ODBCDatabase.h"
#include "ws/studydb/FileList.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace ws;
namespace odbc = platform::odbc;

namespace wsdcm {
namespace {

constexpr const char* kConnectionVariable = "WSDCM_DB_CONNECTION";

struct Options {
    std::string folder;
    std::string kind = "sqlite";
    // 0 means no level was given: find then ends as a usage error, while count queries in the mode
    // kQueryAll.
    int level = 0;
    bool whereTheyLie = false;
    DICOMRecord query;
    std::vector<std::string> paths;
};

// 2: usage; 1: a bad key (already reported).
int Parse(int argc, char** argv, Options& o) {
    // An option that lacks its value fails the i + 1 test, falls through to the last branch and
    // ends as a usage error. An argument with an equals sign that does not start with a dash is a
    // query key and never a path.
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--folder" && i + 1 < argc) o.folder = argv[++i];
        else if (a == "--kind" && i + 1 < argc) o.kind = argv[++i];
        else if (a == "--level" && i + 1 < argc) {
            o.level = ParseLevel(argv[++i]);
            if (!o.level) return 2;
        } else if (a == "--where-they-lie") o.whereTheyLie = true;
        else if (a.find('=') != std::string::npos && a[0] != '-') {
            if (!SetQueryKey(o.query, a)) return 1;
        } else if (a[0] != '-') o.paths.push_back(a);
        else return 2;
    }
    return o.folder.empty() ? 2 : 0;
}

// Joins the fields of the level and of the levels above it with tabs. Level 2 gives the two
// patient fields, the four study fields and then the study date, which is formatted separately and
// so is not in the table. The level must not exceed 4, the number of rows in kShown.
std::string Line(const DICOMRecord& r, int level) {
    static const std::vector<int> kShown[] = {
        {rec::PatID, rec::PatName},
        {rec::StInstUID, rec::StAccessionNum, rec::StModalities, rec::StNumImages},
        {rec::SerInstUID, rec::SerModality, rec::SerNumber, rec::SerNumImages},
        {rec::ImgSOPInstUID, rec::ImgNumber},
    };
    std::string line;
    for (int l = 1; l <= level; ++l) {
        for (int field : kShown[l - 1]) line += std::string(line.empty() ? "" : "\t") + r.GetField(field);
        if (l == 2) {
            std::string date;
            r.FormatStudyDate(date, true);
            line += "\t" + date;
        }
    }
    return line;
}

int Find(Options& o, DICOMDatabase& db, bool countOnly) {
    int level = o.level;
    int mode = level ? kQueryDistinct : kQueryAll;
    o.query.SetLevelValue(level);
    QueryCursor* cursor = db.BeginQuery(o.query, mode);
    std::vector<std::string> lines;
    DICOMRecord row;
    while (cursor && db.Next(cursor, row) == kNextMatch) lines.push_back(Line(row, level ? level : kLevelImage));
    // A null cursor counts as no match, and only a cursor that was begun is ended.
    if (cursor) db.EndQuery(cursor);
    if (countOnly) {
        std::printf("%zu\n", lines.size());
        return 0;
    }
    // Sorting makes the output independent of the order in which a database kind delivers its
    // rows.
    std::sort(lines.begin(), lines.end());
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    return 0;
}

}  // namespace

// Creates nothing itself. The calls given an error_code report trouble through it instead of
// throwing, so a path that cannot be examined counts as missing.
bool CheckDatabaseFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path path = fs::absolute(folder, ec).lexically_normal();
    // Run in /data, "db/" becomes "/data/db/", whose file name is empty; one step up gives
    // "/data/db". Without this the parent test below would look at the database folder itself and
    // refuse a new one.
    if (!path.has_filename()) path = path.parent_path();  // "db/"
    if (fs::exists(path, ec)) {
        if (fs::is_directory(path, ec)) return true;
        std::fprintf(stderr, "wsdcm: %s: not a folder\n", folder.c_str());
        return false;
    }
    if (fs::is_directory(path.parent_path(), ec)) return true;
    std::fprintf(stderr, "wsdcm: %s: the folder %s does not exist (the database folder is made, not the folders "
                         "above it)\n", folder.c_str(), path.parent_path().c_str());
    return false;
}

std::unique_ptr<DICOMDatabase> OpenStudyDatabase(const std::string& folder, const std::string& kind) {
    if (!CheckDatabaseFolder(folder)) return nullptr;
    std::unique_ptr<DICOMDatabase> db;
    if (kind == "file") {
        db = std::make_unique<DICOMDatabase>();
    } else if (kind == "sqlite" || kind == "pg") {
        auto odbc = std::make_unique<ODBCDatabase>();
        if (kind == "pg") {
            const char* connection = std::getenv(kConnectionVariable);
            // An empty variable is treated like an unset one.
            if (!connection || !*connection) {
                std::fprintf(stderr, "wsdcm: --kind pg reads its connection string from %s\n", kConnectionVariable);
                return nullptr;
            }
            odbc->SetConnectionString(connection);
        }
        db = std::move(odbc);
    } else {
        std::fprintf(stderr, "wsdcm: unknown database kind %s (file, sqlite, pg)\n", kind.c_str());
        return nullptr;
    }
    if (!db->Open(folder.c_str(), nullptr, nullptr)) {
        std::fprintf(stderr, "wsdcm: cannot open the database folder %s\n", folder.c_str());
        return nullptr;
    }
    // Open can succeed without an ODBC connection, so the kind is checked afterwards; otherwise
    // the caller would go on with a store it did not ask for.
    if (kind != "file" && db->Kind() != kKindODBC) {
        std::fprintf(stderr, "wsdcm: no connection to the %s database (see the server log); --kind file uses the flat record file\n",
                     kind.c_str());
        return nullptr;
    }
    return db;
}

int RunDatabaseCommand(const std::string& command, int argc, char** argv) {
    if (command != "db") return -1;
    if (argc < 1) return 2;
    std::string action = argv[0];
    Options o;
    if (int bad = Parse(argc - 1, argv + 1, o)) return bad;
    std::unique_ptr<DICOMDatabase> db = OpenStudyDatabase(o.folder, o.kind);
    if (!db) return 1;
    if (action == "find") return o.level ? Find(o, *db, false) : 2;
    if (action == "count") return Find(o, *db, true);
    if (action == "add") {
        int added = 0;
        // A file that fails does not stop the others. The exit code is 0 only when the number
        // stored equals the number of paths given.
        for (const std::string& path : o.paths) {
            if (db->AddFile(path.c_str(), true)) ++added;
            else std::fprintf(stderr, "wsdcm: %s was not stored\n", path.c_str());
        }
        std::printf("%d stored\n", added);
        return added == static_cast<int>(o.paths.size()) ? 0 : 1;
    }
    // Takes exactly one path; with none or several the action falls through to the usage code at
    // the end.
    if (action == "import" && o.paths.size() == 1) {
        int n = db->ImportFolder(o.paths[0].c_str(), o.whereTheyLie ? 0 : 1, true);
        std::printf("%d imported\n", n);
        return 0;
    }
    if (action == "rebuild") {
        std::printf("%d records\n", db->Rebuild());
        return 0;
    }
    return 2;
}

}  // namespace wsdcm
