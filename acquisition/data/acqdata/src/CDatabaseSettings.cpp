/*
 * Turns the database settings into an ini file and back, and into the ODBC connection string of
 * the chosen engine. An empty server selects SQLite, where the string needs just a file; otherwise
 * it carries host, port, catalog and login. Save writes the same keys that Load reads. The driver
 * names in the connection strings must match the sections that UsePrivateOdbcInst writes, and that
 * call belongs before the first connection.
 */
#include "acqdata/CDatabaseSettings.h"

#include "ado/CADOSecrets.h"
#include "platform/AtomicFile.h"

#include <cstdlib>
#include <fstream>

namespace acqdata {

namespace {

// Also takes off the '\r' that getline leaves on files with Windows line ends; a blank text comes
// back empty.
std::string Trim(const std::string& text) {
    size_t start = text.find_first_not_of(" \t\r");
    if (start == std::string::npos)
        return {};
    size_t end = text.find_last_not_of(" \t\r");
    return text.substr(start, end - start + 1);
}

bool SameKey(const std::string& a, const char* b) {
    std::string x = a, y = b;
    // tolower is undefined for negative values other than EOF, so each byte goes through unsigned
    // char first.
    for (auto* s : {&x, &y})
        for (char& c : *s)
            c = char(std::tolower(static_cast<unsigned char>(c)));
    return x == y;
}

} // namespace

std::filesystem::path CDatabaseSettings::DatabaseFile(const std::filesystem::path& dataFolder) const {
    return file.empty() ? dataFolder / kDatabaseFileName : file;
}

std::string CDatabaseSettings::ConnectionString(const std::filesystem::path& dataFolder) const {
    using ado::QuoteConnectionValue;
    if (!UsesServer())
        // WAL lets the controller's writers and the application's readers
        // work side by side; Timeout waits for a busy database (ms);
        // SyncPragma FULL makes a committed row survive a power cut.
        return "Driver={SQLite3};Database=" + QuoteConnectionValue(DatabaseFile(dataFolder).string()) +
               ";Timeout=30000;JournalMode=WAL;SyncPragma=FULL;";
    // BoolsAsChar=0: Boolean columns arrive as Booleans, not as texts.
    return "Driver={PostgreSQL Unicode};Server=" + QuoteConnectionValue(server) +
           ";Port=" + std::to_string(port) + ";Database=" + QuoteConnectionValue(database) +
           ";UID=" + QuoteConnectionValue(login) + ";PWD=" + QuoteConnectionValue(password) +
           ";BoolsAsChar=0;";
}

// Starts from defaults, so a key the file leaves out keeps its default, such as port 5432, and
// nothing of an earlier load stays.
bool CDatabaseSettings::Load(const std::filesystem::path& path) {
    *this = CDatabaseSettings{};
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return true;
    std::ifstream in(path);
    if (!in)
        return false;
    bool inSection = false;
    for (std::string line; std::getline(in, line);) {
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line.front() == '[') {
            // For "[Tessaro Database]" the ']' is at index 17, so 16 characters from index 1 give
            // the name.
            inSection = SameKey(Trim(line.substr(1, line.find(']') - 1)), kSettingsSection);
            continue;
        }
        // The first '=' divides, so "Password=a=b" gives the value a=b.
        size_t eq = line.find('=');
        if (!inSection || eq == std::string::npos)
            continue;
        std::string key = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
        if (SameKey(key, "Server")) server = value;
        else if (SameKey(key, "Port")) port = std::atoi(value.c_str());
        else if (SameKey(key, "Database")) database = value;
        else if (SameKey(key, "Login")) login = value;
        else if (SameKey(key, "Password")) password = value;
        else if (SameKey(key, "File")) file = value;
    }
    return true;
}

bool CDatabaseSettings::Save(const std::filesystem::path& path) const {
    std::string text = std::string("[") + kSettingsSection + "]\nServer=" + server + "\nPort=" +
                       std::to_string(port) + "\nDatabase=" + database + "\nLogin=" + login +
                       "\nPassword=" + password + "\nFile=" + file.string() + "\n";
    // 0600 also over an older file of that name that had wider rights: the
    // file holds the database password.
    return platform::WriteFileAtomically(path, text, {.mode = 0600, .keepMode = false}).ok;
}

bool UsePrivateOdbcInst(const std::filesystem::path& dataFolder) {
    if (std::getenv("ODBCSYSINI"))
        return true;
    std::error_code ec;
    std::filesystem::create_directories(dataFolder, ec);
    // Opening truncates, so the file is written anew on each call that gets this far. A folder
    // that could not be made shows up as a failed flush below.
    std::ofstream ini(dataFolder / "odbcinst.ini");
    ini << "[SQLite3]\nDescription=SQLite3 ODBC Driver\nDriver=libsqlite3odbc.so\n\n"
        << "[PostgreSQL Unicode]\nDescription=PostgreSQL ODBC driver (Unicode)\n"
        << "Driver=psqlodbcw.so\nDebug=0\nCommLog=0\n";
    // The variable may point at the folder only once the file is complete.
    if (!ini.flush())
        return false;
    return setenv("ODBCSYSINI", dataFolder.c_str(), 1) == 0;
}

} // namespace acqdata
