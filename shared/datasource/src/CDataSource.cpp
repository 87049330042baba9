/*
 * Turns one set of connection settings into an ODBC connection string, a printable description and
 * stored values, and reads those values back. An empty server name selects SQLite throughout, by
 * way of UsesServer. Save and Load carry the settings between programs: the password goes through
 * the station's secrets, the rest through the data source key. The functions at the end write the
 * driver list in which ODBC looks up the driver named by the connection string, so they belong
 * before the first connection.
 */
#include "datasource/CDataSource.h"

#include "ado/CADOSecrets.h"
#include "platform/Registry.h"
#include "secrets/StationSecrets.h"

#include <cstdlib>
#include <fstream>

namespace datasource {

namespace reg = platform::registry;

namespace {

// Leaves `out` untouched when the value is missing or is not a string, so a default already in it
// survives a failed read.
bool ReadText(const reg::Registry& machine, const char* name, std::string& out) {
    reg::Value value;
    if (machine.GetValue(kDataSourceKey, name, value) != reg::kSuccess || value.type != reg::ValueType::String)
        return false;
    out = value.AsString();
    return true;
}

}  // namespace

std::filesystem::path CDataSource::DatabaseFile(const std::filesystem::path& dataFolder) const {
    return file.empty() ? dataFolder / kDatabaseFileName : file;
}

// `dataFolder` matters only for SQLite with no `file` set. The port is a number and needs no
// quoting.
std::string CDataSource::ConnectionString(const std::filesystem::path& dataFolder) const {
    using ado::QuoteConnectionValue;
    if (!UsesServer())
        // WAL lets the controller's writers and the application's readers
        // work side by side; Timeout waits for a busy database (ms);
        // SyncPragma FULL makes a committed row survive a power cut.
        return "Driver={SQLite3};Database=" + QuoteConnectionValue(DatabaseFile(dataFolder).string()) +
               ";Timeout=30000;JournalMode=WAL;SyncPragma=FULL;";
    // BoolsAsChar=0: Boolean columns arrive as Booleans, not as texts.
    return "Driver={PostgreSQL Unicode};Server=" + QuoteConnectionValue(server) + ";Port=" + std::to_string(port) +
           ";Database=" + QuoteConnectionValue(database) + ";UID=" + QuoteConnectionValue(login) +
           ";PWD=" + QuoteConnectionValue(password) + ";BoolsAsChar=0;";
}

std::string CDataSource::Describe(const std::filesystem::path& dataFolder) const {
    if (!UsesServer()) return "SQLite file " + DatabaseFile(dataFolder).string();
    return "PostgreSQL database " + database + " on " + server + ":" + std::to_string(port) + " as " + login;
}

long CDataSource::Load(const reg::Registry& machine) {
    *this = CDataSource{};
    std::string driver;
    // The driver value alone decides whether a source is configured. The fields are already reset
    // here, so nothing of an earlier source survives kNotFound.
    if (!ReadText(machine, kDriverValue, driver)) return reg::kNotFound;
    std::string text;
    // Any driver name other than this one is read as a server source.
    if (driver == kSqliteDriver) {
        if (ReadText(machine, kDatabaseValue, text)) file = text;
        return reg::kSuccess;
    }
    ReadText(machine, kServerValue, server);
    if (ReadText(machine, kDatabaseValue, text) && !text.empty()) database = text;
    if (ReadText(machine, kPortValue, text)) port = std::atoi(text.c_str());
    ReadText(machine, kLoginValue, login);
    password = secrets::ReadSecret(secrets::kControllerKey, secrets::kDatabasePasswordValue).value_or("");
    return reg::kSuccess;
}

long CDataSource::Save(reg::Registry& machine, const std::filesystem::path& dataFolder) const {
    // Values of the other engine go, so that a reader never mixes the two.
    for (const char* name : {kServerValue, kPortValue, kLoginValue}) machine.DeleteValue(kDataSourceKey, name);
    // For SQLite an empty string replaces an earlier password; ReadSecret then finds none.
    if (long rc = secrets::WriteSecret(secrets::kControllerKey, secrets::kDatabasePasswordValue,
                                       UsesServer() ? password : std::string());
        rc != reg::kSuccess)
        return rc;
    if (!UsesServer()) {
        // A relative path would mean another file to a program started in another folder.
        const std::filesystem::path absolute = std::filesystem::absolute(DatabaseFile(dataFolder));
        if (long rc = machine.SetString(kDataSourceKey, kDatabaseValue, absolute.string()); rc != reg::kSuccess)
            return rc;
        // The driver goes last: Load needs it, so a first save cut short is not taken for a
        // configured source. The server list below keeps the same order.
        return machine.SetString(kDataSourceKey, kDriverValue, kSqliteDriver);
    }
    const std::pair<const char*, std::string> values[] = {
        {kServerValue, server}, {kPortValue, std::to_string(port)}, {kDatabaseValue, database},
        {kLoginValue, login},   {kDriverValue, kPostgresDriver}};
    for (const auto& [name, text] : values)
        if (long rc = machine.SetString(kDataSourceKey, name, text); rc != reg::kSuccess) return rc;
    return reg::kSuccess;
}

namespace {

// The section names must stay equal to the names in the Driver={...} part of ConnectionString.
bool WriteOdbcInst(const std::filesystem::path& folder) {
    std::ofstream ini(folder / "odbcinst.ini");
    ini << "[SQLite3]\nDescription=SQLite3 ODBC Driver\nDriver=libsqlite3odbc.so\n\n"
        << "[PostgreSQL Unicode]\nDescription=PostgreSQL ODBC driver (Unicode)\n"
        << "Driver=psqlodbcw.so\nDebug=0\nCommLog=0\n";
    // A failed open or write leaves the stream failed, so this one test covers them all.
    return static_cast<bool>(ini.flush());
}

}  // namespace

bool UsePrivateOdbcInst(const std::filesystem::path& dataFolder) {
    if (std::getenv("ODBCSYSINI")) return true;
    std::error_code ec;
    // The error is not looked at: without the folder, opening the file in it fails next.
    std::filesystem::create_directories(dataFolder, ec);
    if (!WriteOdbcInst(dataFolder)) return false;
    return setenv("ODBCSYSINI", dataFolder.c_str(), 1) == 0;
}

CPrivateOdbcInst::CPrivateOdbcInst() {
    if (std::getenv("ODBCSYSINI")) return;
    const char* tmp = std::getenv("TMPDIR");
    // A relative TMPDIR is passed over, so the folder's path does not depend on the working
    // directory.
    std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/norvik-odbc-XXXXXX";
    if (!mkdtemp(pattern.data())) return;
    // mkdtemp has replaced the X characters in place, so `pattern` now holds the real name.
    folder_ = pattern;
    // On failure `folder_` is emptied again, which tells the destructor that there is nothing to
    // undo.
    if (!WriteOdbcInst(folder_) || setenv("ODBCSYSINI", folder_.c_str(), 1) != 0) {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
        folder_.clear();
    }
}

CPrivateOdbcInst::~CPrivateOdbcInst() {
    if (folder_.empty()) return;
    // `folder_` is set only if the variable was absent at construction, so removing it restores
    // the earlier state.
    unsetenv("ODBCSYSINI");
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
}

}  // namespace datasource
