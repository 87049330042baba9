/*
 * Copies the acquisition database to a file and back, through SQLite's backup API or the
 * PostgreSQL command-line tools, as location.engine selects. A backup goes to a sibling file named
 * by Partial and reaches the requested name through Publish only after the copy succeeded. A
 * restore checks its source first and then changes the live database inside one transaction, so a
 * failure or cancel before the end rolls back. CopyPages serves SQLite in both directions; the
 * PostgreSQL functions run their tools through RunChild, with a PasswordFile that must live until
 * the last of them has ended.
 */
#include "acq/backup/DatabaseBackup.h"

#include "ChildProcess.h"
#include "platform/FolderSync.h"
#include "platform/Folders.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>
#include <thread>

namespace backup {

namespace {

using detail::ChildResult;
using detail::RunChild;

// Pages copied per step of the SQLite backup, between looks at the cancel
// flag.
constexpr int kPagesPerStep = 256;
// How long a step waits for a lock another connection holds.
constexpr int kBusyTimeoutMs = 10000;
// The tables of the acquisition database, emptied before a restore fills
// them again.
constexpr const char* kTables[] = {"Image", "Series", "Study", "Patient", "Users",
                                   "Facility", "Maintenance", "Scans", "Cassettes", "Scanners"};

StepResult Failed(std::string error, bool cancelled = false) {
    StepResult result;
    result.error = std::move(error);
    result.cancelled = cancelled;
    return result;
}

StepResult Done() {
    StepResult result;
    result.ok = true;
    return result;
}

std::filesystem::path Partial(const std::filesystem::path& file) {
    std::filesystem::path partial = file;
    partial += ".partial~";
    return partial;
}

// Puts a completed temporary file in place of `file`.
bool Publish(const std::filesystem::path& partial, const std::filesystem::path& file) {
    if (std::rename(partial.c_str(), file.c_str()) != 0)
        return false;
    platform::SyncFolderOf(file);
    return true;
}

// Owns one connection. The handle is closed even after a failed open, since SQLite usually still
// hands one out for reading the error; a null handle then means it could not allocate one.
// Statements and backups on it must be finished first, or sqlite3_close refuses and leaves it
// open.
struct Database {
    sqlite3* handle = nullptr;
    ~Database() {
        if (handle)
            sqlite3_close(handle);
    }
    bool Open(const std::filesystem::path& path, int flags) {
        if (sqlite3_open_v2(path.c_str(), &handle, flags, nullptr) != SQLITE_OK)
            return false;
        sqlite3_busy_timeout(handle, kBusyTimeoutMs);
        return true;
    }
    std::string Error() const { return handle ? sqlite3_errmsg(handle) : "out of memory"; }
};

// Copies every page of `from` into `to` in one write transaction of `to`;
// a cancel or a failure before the end rolls `to` back.
StepResult CopyPages(Database& from, Database& to, const Progress& progress, const char* what) {
    sqlite3_backup* copy = sqlite3_backup_init(to.handle, "main", from.handle, "main");
    if (!copy)
        return Failed(to.Error());
    int rc = SQLITE_OK;
    // SQLITE_OK means pages remain; BUSY and LOCKED may pass, so the step is tried again until it
    // gets through or the job is cancelled. SQLITE_DONE or another code ends the loop.
    while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        if (progress.Cancelled()) {
            sqlite3_backup_finish(copy);
            return Failed(std::string(what) + " was cancelled", true);
        }
        rc = sqlite3_backup_step(copy, kPagesPerStep);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // A total of 0 is skipped to avoid dividing by it. With 1000 pages the four steps report
        // 25, 51, 76 and 100 percent, as 100 * 256 / 1000 rounds down to 25.
        int total = sqlite3_backup_pagecount(copy);
        if (total > 0)
            progress.Say(std::string(what) + " " + std::to_string(100 * (total - sqlite3_backup_remaining(copy)) / total) +
                         "%");
    }
    // Ends the copy and, short of SQLITE_DONE, rolls the destination back; rc keeps the step's
    // code for the message.
    sqlite3_backup_finish(copy);
    if (rc != SQLITE_DONE)
        return Failed(std::string(what) + " failed: " + sqlite3_errstr(rc));
    return Done();
}

// The backup opens as a sound database of this program.
bool LooksSound(Database& backup, std::string& error) {
    sqlite3_stmt* statement = nullptr;
    bool ok = false;
    // SQLite opens files lazily, so a file that is no database fails here rather than in Open.
    // quick_check gives the single row "ok" for a sound file and descriptions of the damage
    // otherwise, so the first row decides.
    if (sqlite3_prepare_v2(backup.handle, "PRAGMA quick_check", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(statement, 0);
        ok = text && std::string(reinterpret_cast<const char*>(text)) == "ok";
    }
    sqlite3_finalize(statement);
    if (!ok) {
        error = "the backup file is damaged or not a database";
        return false;
    }
    statement = nullptr;
    ok = sqlite3_prepare_v2(backup.handle, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'Patient'",
                            -1, &statement, nullptr) == SQLITE_OK &&
         sqlite3_step(statement) == SQLITE_ROW;
    sqlite3_finalize(statement);
    if (!ok)
        error = "the backup file is not an acquisition database";
    return ok;
}

StepResult BackupSQLite(const DatabaseLocation& location, const std::filesystem::path& file,
                        const Progress& progress) {
    const std::filesystem::path partial = Partial(file);
    std::error_code error;
    std::filesystem::remove(partial, error);
    // The copy holds patients and users: the account's own, whoever else
    // can read the backup folder.
    platform::MakePrivateFile(partial, error);
    StepResult result;
    {
        // The block closes both connections before the file is renamed or removed.
        Database live, copy;
        if (!live.Open(location.file, SQLITE_OPEN_READONLY))
            return Failed("the database cannot be opened: " + live.Error());
        if (!copy.Open(partial, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE))
            return Failed("the backup file cannot be created: " + copy.Error());
        result = CopyPages(live, copy, progress, "Backing up database...");
    }
    if (!result.ok || !Publish(partial, file)) {
        std::filesystem::remove(partial, error);
        return result.ok ? Failed("the backup file cannot be put in place") : result;
    }
    return result;
}

StepResult RestoreSQLite(const DatabaseLocation& location, const std::filesystem::path& file,
                         const Progress& progress) {
    Database backup, live;
    std::string error;
    if (!backup.Open(file, SQLITE_OPEN_READONLY))
        return Failed("the backup file cannot be opened: " + backup.Error());
    if (!LooksSound(backup, error))
        return Failed(error);
    // Without SQLITE_OPEN_CREATE a missing live file is an error instead of a new, empty database.
    if (!live.Open(location.file, SQLITE_OPEN_READWRITE))
        return Failed("the database cannot be opened: " + live.Error());
    return CopyPages(backup, live, progress, "Restoring database...");
}

StepResult FromChild(const ChildResult& child) {
    return child.Succeeded() ? Done() : Failed(child.error, child.cancelled);
}

StepResult BackupPostgres(const DatabaseLocation& location, const std::filesystem::path& file,
                          const BackupTools& tools, const Progress& progress) {
    detail::PasswordFile passwords(location.host, location.port, location.database, location.login,
                                   location.password);
    if (!passwords.Ok())
        return Failed("the password file for the backup tool cannot be written");
    const std::filesystem::path partial = Partial(file);
    std::error_code made;
    std::filesystem::remove(partial, made);
    platform::MakePrivateFile(partial, made);  // pg_dump writes into it and keeps its mode
    progress.Say("Backing up database...");
    // --no-password makes pg_dump fail rather than wait at a prompt. The empty output path
    // discards its own messages, so after a failed run the error carries just the exit code.
    ChildResult dump = RunChild({tools.pgDump.string(), "--format=custom", "--no-password",
                                 "--file=" + partial.string(), "--dbname=" + detail::ConnectionInfo(location)},
                                {"PGPASSFILE=" + passwords.Path().string()}, {}, tools.limit, progress);
    std::error_code error;
    if (!dump.Succeeded() || !Publish(partial, file)) {
        std::filesystem::remove(partial, error);
        return dump.Succeeded() ? Failed("the backup file cannot be put in place") : FromChild(dump);
    }
    return Done();
}

StepResult RestorePostgres(const DatabaseLocation& location, const std::filesystem::path& file,
                           const BackupTools& tools, const Progress& progress, const std::filesystem::path& log) {
    // Must outlive the tools below: its folder also holds the extracted script, and the destructor
    // removes both on each return.
    detail::PasswordFile passwords(location.host, location.port, location.database, location.login,
                                   location.password);
    if (!passwords.Ok())
        return Failed("the password file for the restore tools cannot be written");
    const std::string passfile = "PGPASSFILE=" + passwords.Path().string();
    progress.Say("Restoring database...");

    // 1. The archive must read whole before anything is touched.
    ChildResult listed = RunChild({tools.pgRestore.string(), "--list", file.string()}, {}, log, tools.limit, progress);
    if (!listed.Succeeded())
        return FromChild(listed);
    // 2. Its rows as a script, beside the archive's password file.
    const std::filesystem::path script = passwords.Path().parent_path() / "restore.sql";
    // Neither pg_restore call connects to a server, as both just read the archive, so they get no
    // password file. --data-only leaves out the table definitions, so the live database must
    // already have its tables.
    ChildResult extracted = RunChild({tools.pgRestore.string(), "--data-only", "--no-owner", "--no-privileges",
                                      "--file=" + script.string(), file.string()},
                                     {}, log, tools.limit, progress);
    if (!extracted.Succeeded())
        return FromChild(extracted);
    // 3. Empty the tables and load the rows in one transaction: any failure
    // leaves the live database as it was.
    std::string empty;
    for (const char* table : kTables)
        empty += std::string("DELETE FROM ") + table + ";";
    // psql runs --command and --file in the order given, and --single-transaction puts both in one
    // transaction. ON_ERROR_STOP makes an error end psql with a nonzero status; without it psql
    // would go on past a failed statement and could still exit with 0. Stopping psql midway drops
    // its connection, and the server rolls back.
    ChildResult loaded = RunChild({tools.psql.string(), "--no-psqlrc", "--quiet", "--no-password",
                                   "--set=ON_ERROR_STOP=1", "--single-transaction",
                                   "--dbname=" + detail::ConnectionInfo(location), "--command=" + empty,
                                   "--file=" + script.string()},
                                  {passfile}, log, tools.limit, progress);
    return FromChild(loaded);
}

}  // namespace

StepResult BackupDatabase(const DatabaseLocation& location, const std::filesystem::path& folder,
                          const BackupTools& tools, const Progress& progress) {
    return BackupDatabaseTo(location, folder / kBackupFileName, tools, progress);
}

// The SQLite branch starts no tool, so the time limit in `tools` does not apply to it.
StepResult BackupDatabaseTo(const DatabaseLocation& location, const std::filesystem::path& file,
                            const BackupTools& tools, const Progress& progress) {
    if (location.engine == DatabaseLocation::Engine::SQLite)
        return BackupSQLite(location, file, progress);
    return BackupPostgres(location, file, tools, progress);
}

bool PublishBackupFile(const std::filesystem::path& completed, const std::filesystem::path& file) {
    return Publish(completed, file);
}

StepResult RestoreDatabase(const DatabaseLocation& location, const std::filesystem::path& folder,
                           const BackupTools& tools, const Progress& progress, const std::filesystem::path& log) {
    const std::filesystem::path file = folder / kBackupFileName;
    std::error_code error;
    // With an error code the test gives false for a missing or unreadable path instead of
    // throwing, and the live database has not been opened yet.
    if (!std::filesystem::is_regular_file(file, error))
        return Failed("Restoring failed: no TessaroDB.bak file in the folder.");
    if (location.engine == DatabaseLocation::Engine::SQLite)
        return RestoreSQLite(location, file, progress);
    return RestorePostgres(location, file, tools, progress, log);
}

}  // namespace backup
