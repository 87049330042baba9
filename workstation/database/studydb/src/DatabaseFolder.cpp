// The database folder as the facade opens it: the index and the storage
// attached, the node list and the settings file; compaction and statistics.

#include "ws/studydb/DICOMDatabase.h"

#include "FileAccess.h"
#include "FlatFileIndex.h"
#include "ws/dicomdata/DICOMCoder.h"
#include "ws/dicomdata/DICOMView.h"
#include "ws/foundation/FileHelpers.h"
#include "ws/foundation/TextHelpers.h"
#include "platform/AtomicFile.h"
#include "ws/studydb/FileList.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>
#include "platform/StdioFile.h"

namespace ws {
namespace {

constexpr const char* kSettingsFileName = "dbaseInf.dat";
constexpr const char* kUserListFileName = "UserList.txt";
constexpr const char* kEntityListFileName = "aelist.dat";

using platform::FileCloser;
using platform::FilePtr;

// The folder as the database keeps it: trailing separators dropped, "*" and
// "?" in its last part turned into blanks.
std::filesystem::path CleanFolder(const char* folder) {
    // folder must not be null, since a std::string is built from it. The size check leaves a lone
    // "/" standing, while "/data/st*dy//" ends up as "/data/st dy".
    std::string p(folder);
    while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
    std::size_t last = p.find_last_of('/');
    for (std::size_t i = last == std::string::npos ? 0 : last + 1; i < p.size(); ++i)
        if (p[i] == '*' || p[i] == '?') p[i] = ' ';
    return p;
}

}  // namespace

// --- opening ---

bool DICOMDatabase::Open(const char* folder, OpenedCallback opened, ProgressCallback progress) {
    // Recovery runs last, once storage, index, callbacks and settings are in place; a failed open
    // skips it.
    if (!OpenFolder(folder, std::move(opened), std::move(progress))) return false;
    RecoverInterruptedArrivals();
    return true;
}

bool DICOMDatabase::OpenFolder(const char* folder, OpenedCallback opened, ProgressCallback progress) {
    // An empty Folder() means no folder is attached yet, and only then is the argument required.
    // On a later open the storage is attached again to the folder it already has.
    if (Folder().empty()) {
        if (!folder || !*folder) return false;
        if (!storage_.Attach(CleanFolder(folder))) return false;
    } else if (!storage_.Attach(Folder())) {
        return false;
    }
    const std::filesystem::path& home = Folder();
    // Both paths must be set before SerializeSettings(true) below, which falls back on
    // settingsPath_ when it is given no path.
    settingsPath_ = home / kSettingsFileName;
    userListPath_ = home / kUserListFileName;
    if (!flat_->Attach(home)) return false;
    archives_.LoadFile((CleanFolder(folder ? folder : home.c_str()) / kEntityListFileName).c_str());
    opened_ = std::move(opened);
    progress_ = std::move(progress);
    GetDiskQuotaLimit(true);
    // The result is not checked: with no readable settings file the open still succeeds, and
    // settings_ keeps what it held, on a first open the constructor's defaults.
    SerializeSettings(true);
    return true;
}

// --- the settings file ---

bool DICOMDatabase::SerializeSettings(bool load, const char* path) {
    std::filesystem::path file = path ? std::filesystem::path(path) : settingsPath_;
    // settingsPath_ is empty until OpenFolder has set it, so a call without a path before that
    // returns false and touches nothing.
    if (file.empty()) return false;
    // The function calls itself near its end with this lock still held, so settingsLock_ has to be
    // a mutex that one thread can take twice.
    std::lock_guard settingsLock(settingsLock_);
    bool ok = false;
    XML xml;
    if (load) {
        // XML is tried first; a file that does not read as XML is opened again and read in the
        // older binary layout.
        ok = xml.SerializeFile(file, true) && settings_.SerializeXML(xml, true);
        if (!ok) {
            FilePtr stream(std::fopen(file.c_str(), "rb"));
            ok = stream && settings_.Serialize(stream.get(), true);
        }
    } else {
        settings_.SerializeXML(xml, false);
        const std::string* text = xml.Serialise();
        // The file holds password hashes and the site's key: owner only.
        ok = text && platform::WriteFileAtomically(file, *text, platform::kOwnerOnlyWrite);
        if (!ok) {
            // When the XML text could not be produced or written, the binary layout goes to the
            // same path, where a load reaches it through its own fallback.
            FilePtr stream(std::fopen(file.c_str(), "wb"));
            ok = stream && settings_.Serialize(stream.get(), false) && SyncFile(stream.get());
            if (stream) ::chmod(file.c_str(), 0600);
        }
    }
    int users = settings_.UserCount();
    // Keeps loggedUser a valid index: with 3 users, 7 becomes 2 and -1 becomes 0. No users gives
    // -1 apart, because std::clamp must not be called with an upper bound below the lower one.
    settings_.loggedUser = users == 0 ? -1 : std::clamp(settings_.loggedUser, 0, users - 1);
    GetDiskQuotaLimit(false);
    if (!load && ok && archives_.SaveFile()) RestrictFileAccess(archives_.Path());
    // Passwords found in the clear are in the file only as hashes from now.
    if (load && ok && settings_.passwordsUpgraded) {
        // The flag is cleared before the nested call, and that call saves rather than loads, so
        // the recursion ends after one level.
        settings_.passwordsUpgraded = false;
        SerializeSettings(false, path);
    }
    return ok;
}

int DICOMDatabase::Compact() {
    // Settings and user list are written out first, so that the backups below copy the current
    // state and not an older file.
    SerializeSettings(false);
    WriteUserList(nullptr);
    std::error_code ec;
    for (const std::filesystem::path& file : {settingsPath_, userListPath_, Folder() / kEntityListFileName}) {
        // A file that does not exist is skipped, and with the error_code overloads a failed copy
        // throws nothing and leaves compaction running. Each backup replaces the previous one, for
        // example "aelist.dat.backup".
        if (!std::filesystem::exists(file, ec)) continue;
        std::filesystem::path backup = file;
        backup += ".backup";
        std::filesystem::copy_file(file, backup, std::filesystem::copy_options::overwrite_existing, ec);
        RestrictFileAccess(backup);
    }
    // The SQL kind's rows no image holds (the flat file has none to run).
    ExecuteSQL("DELETE FROM Ser WHERE SerInstUID NOT IN (SELECT SerInstUID FROM Img)");
    // The order goes from series up to patients, as each statement relies on the rows the one
    // before removed. A patient whose only series has no image disappears in one run; in the
    // reverse order it would take three.
    ExecuteSQL("DELETE FROM St WHERE StInstUID NOT IN (SELECT StInstUID FROM Ser)");
    ExecuteSQL("DELETE FROM Pat WHERE PatID NOT IN (SELECT PatID FROM St)");
    AutoDelete(false);
    PurgeUsers();
    // Written a second time because AutoDelete and PurgeUsers have run since the first list; the
    // result of this call is what Compact returns.
    int users = WriteUserList(nullptr);
    // The engine gives the space of deleted rows back itself.
    ExecuteSQL("VACUUM");
    return users;
}

std::string DICOMDatabase::GetStatisticsText() {
    double megabytes = 0;
    DICOMRecord everything;
    int records = ComputeSize(everything, megabytes);
    UpdateUserSizes(nullptr);
    int users = 0, active = 0;
    // The loop ends at the first index for which GetUser returns no user. With 4 users, 2 of them
    // having files, the last line of the text reads "4 users, 2 active".
    for (int i = 0; std::optional<User> user = GetUser(i); ++i) {
        ++users;
        if (user->Files() > 0) ++active;
    }
    char text[256];
    std::snprintf(text, sizeof text, "%s:\n%d %s %6.2fMB\n%d %s, %d %s", "Database info", records, "records in",
                  megabytes, users, "users", active, "active");
    return text;
}

std::string DICOMDatabase::GetDatabaseKindName(bool shortName) {
    // shortName has no effect for the flat file, which has one name for both forms.
    if (Kind() == kKindFlatFile) return "FileDB";
    return shortName ? "ODBC" : "DCMDBase";
}

}  // namespace ws
