#pragma once
// A backup or a restore of the database with the image files, on a worker
// thread of its own: the status of each step and file goes to a callback,
// Cancel stops it at the next file or tool poll. A restore copies no image
// file unless the database restore succeeded; a backup is done only when the
// database and every image file are in the backup folder.

#include "acq/backup/DatabaseBackup.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace backup {

// Outcomes, as the string numbers of their messages (strings::id::
// kBackupDatabaseFailed, kBackupCopyFailed, kRestoreDatabaseFailed,
// kRestoreCopyFailed), or this for success.
inline constexpr int kDone = 1;

class CBackupJob {
public:
    enum class Kind { Backup, Restore };

    struct Outcome {
        int result = 0;       // kDone or one of the failure numbers
        bool cancelled = false;
        std::string detail;   // the failing step's own words
        bool databaseChanged = false;  // a restore replaced the database
        std::vector<std::filesystem::path> skipped;  // entries that are no image files
    };

    CBackupJob(Kind kind, DatabaseLocation database, BackupTools tools, std::filesystem::path imageFolder,
               std::filesystem::path backupFolder, std::filesystem::path toolLog = {});
    ~CBackupJob();
    CBackupJob(const CBackupJob&) = delete;
    CBackupJob& operator=(const CBackupJob&) = delete;

    // `status` and `finished` run on the worker.
    void Start(std::function<void(const std::string&)> status, std::function<void()> finished = {});
    void Cancel() { cancel_.store(true); }
    void Join();
    bool Finished() const { return finished_.load(); }
    Outcome Result() const;

private:
    void Run(std::function<void(const std::string&)> status, std::function<void()> finished);
    Outcome RunBackup(const Progress& progress);
    Outcome RunRestore(const Progress& progress);

    Kind kind_;
    DatabaseLocation database_;
    BackupTools tools_;
    std::filesystem::path imageFolder_;
    std::filesystem::path backupFolder_;
    std::filesystem::path toolLog_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> finished_{false};
    std::thread worker_;
    mutable std::mutex mutex_;
    Outcome outcome_;
};

}  // namespace backup
