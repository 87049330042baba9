#pragma once
// Backup and restore of the acquisition database into the backup folder's
// "TessaroDB.bak", on either engine:
// - SQLite: the online backup API (sqlite3_backup) copies the live file's
//   pages into the backup, and a restore copies a checked backup's pages
//   into the live file in one write transaction.
// - PostgreSQL: pg_dump writes a custom-format archive; a restore checks the
//   archive (pg_restore --list), has pg_restore turn its data into a script
//   and runs that with psql in one transaction after emptying the tables.
//   The tools are started with an argument vector (no shell); the password
//   reaches them through a password file of mode 0600 named in their own
//   environment, never on a command line. Their exit status decides.
// A backup is written to a temporary name and renamed when complete; a
// restore that fails leaves the live database as it was.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace backup {

inline constexpr const char* kBackupFileName = "TessaroDB.bak";

struct DatabaseLocation {
    enum class Engine { SQLite, PostgreSQL };
    Engine engine = Engine::SQLite;
    std::filesystem::path file;  // SQLite: the database file
    std::string host;            // PostgreSQL
    int port = 5432;
    std::string database;
    std::string login;
    std::string password;
};

struct BackupTools {
    std::filesystem::path pgDump = "/usr/bin/pg_dump";
    std::filesystem::path pgRestore = "/usr/bin/pg_restore";
    std::filesystem::path psql = "/usr/bin/psql";
    // The longest a tool may run before it is stopped and the step fails.
    std::chrono::seconds limit{3600};
};

// What a long step reports and how it learns it should stop.
struct Progress {
    std::function<void(const std::string& status)> status;
    const std::atomic<bool>* cancel = nullptr;
    bool Cancelled() const { return cancel && cancel->load(); }
    void Say(const std::string& text) const {
        if (status)
            status(text);
    }
};

struct StepResult {
    bool ok = false;
    bool cancelled = false;
    std::string error;  // for the log and the operator; never holds the password
};

// The database into `folder`/TessaroDB.bak (replaced only when complete).
StepResult BackupDatabase(const DatabaseLocation& location, const std::filesystem::path& folder,
                          const BackupTools& tools, const Progress& progress);
// The same into `file` (replaced only when complete).
StepResult BackupDatabaseTo(const DatabaseLocation& location, const std::filesystem::path& file,
                            const BackupTools& tools, const Progress& progress);
// Puts a completed file in place of `file` (the folder synced); false when
// it cannot be renamed.
bool PublishBackupFile(const std::filesystem::path& completed, const std::filesystem::path& file);
// The live database from `folder`/TessaroDB.bak. `log` receives the tools'
// output (PostgreSQL); it may be empty.
StepResult RestoreDatabase(const DatabaseLocation& location, const std::filesystem::path& folder,
                           const BackupTools& tools, const Progress& progress, const std::filesystem::path& log);

}  // namespace backup
