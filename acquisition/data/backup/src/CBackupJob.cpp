/*
 * Runs one backup or restore on a worker thread and keeps what came of it. Start launches Run,
 * which picks RunBackup or RunRestore, stores the returned Outcome under mutex_, then raises
 * finished_ and calls the callback. The order of steps carries the guarantee: a backup copies the
 * images before its database file takes the final name, and a restore replaces the database before
 * it touches an image. A cancel reaches the steps through the Progress that Run builds around
 * cancel_.
 */
#include "acq/backup/CBackupJob.h"

#include "acq/backup/FolderCopy.h"
#include "acq/strings/StringIds.h"

namespace backup {

CBackupJob::CBackupJob(Kind kind, DatabaseLocation database, BackupTools tools, std::filesystem::path imageFolder,
                       std::filesystem::path backupFolder, std::filesystem::path toolLog)
    : kind_(kind), database_(std::move(database)), tools_(std::move(tools)), imageFolder_(std::move(imageFolder)),
      backupFolder_(std::move(backupFolder)), toolLog_(std::move(toolLog)) {}

// Run uses this object's members, so the worker must end before they go, and destroying a joinable
// std::thread would terminate the program. Cancelling first shortens the wait.
CBackupJob::~CBackupJob() {
    Cancel();
    Join();
}

// Call it once per job: assigning over a thread not yet joined terminates the program, and cancel_
// and finished_ are not reset.
void CBackupJob::Start(std::function<void(const std::string&)> status, std::function<void()> finished) {
    worker_ = std::thread(&CBackupJob::Run, this, std::move(status), std::move(finished));
}

void CBackupJob::Join() {
    if (worker_.joinable())
        worker_.join();
}

CBackupJob::Outcome CBackupJob::Result() const {
    std::lock_guard lock(mutex_);
    return outcome_;
}

void CBackupJob::Run(std::function<void(const std::string&)> status, std::function<void()> finished) {
    Progress progress{std::move(status), &cancel_};
    Outcome outcome = kind_ == Kind::Backup ? RunBackup(progress) : RunRestore(progress);
    {
        std::lock_guard lock(mutex_);
        outcome_ = std::move(outcome);
    }
    // Set after outcome_ is stored, so a caller that sees Finished() true reads the final
    // Result(); until then Result() gives the default, with result 0. The lock is released by now,
    // so the callback may call Result() itself.
    finished_.store(true);
    if (finished)
        finished();
}

CBackupJob::Outcome CBackupJob::RunBackup(const Progress& progress) {
    Outcome outcome;
    progress.Say("Backing up database...");
    // The new database file takes the place of the last good one only once
    // its images are all copied: a backup that fails half-way leaves the
    // previous set whole, and a restore never meets a database whose
    // images are missing.
    const std::filesystem::path published = backupFolder_ / kBackupFileName;
    std::filesystem::path pending = published;
    // Appends without a separator: TessaroDB.bak becomes TessaroDB.bak.new.
    pending += ".new";
    StepResult database = BackupDatabaseTo(database_, pending, tools_, progress);
    if (!database.ok) {
        outcome.result = strings::id::kBackupDatabaseFailed;
        outcome.cancelled = database.cancelled;
        outcome.detail = database.error;
        return outcome;
    }
    CopyResult images = CopyFolderFiles(imageFolder_, backupFolder_, progress);
    outcome.skipped = images.skipped;
    outcome.result = images.ok ? kDone : strings::id::kBackupCopyFailed;
    outcome.cancelled = images.cancelled;
    outcome.detail = images.error;
    if (images.ok && !PublishBackupFile(pending, published)) {
        outcome.result = strings::id::kBackupDatabaseFailed;
        outcome.detail = "the backup file cannot be put in place";
    }
    std::error_code error;
    std::filesystem::remove(pending, error);  // left only by a failed set
    return outcome;
}

CBackupJob::Outcome CBackupJob::RunRestore(const Progress& progress) {
    Outcome outcome;
    progress.Say("Restoring database...");
    StepResult database = RestoreDatabase(database_, backupFolder_, tools_, progress, toolLog_);
    if (!database.ok) {
        // No image file is touched after a failed database restore.
        outcome.result = strings::id::kRestoreDatabaseFailed;
        outcome.cancelled = database.cancelled;
        outcome.detail = database.error;
        return outcome;
    }
    // Set before the images are copied, so a failed or cancelled copy still reports that the live
    // database was replaced.
    outcome.databaseChanged = true;
    CopyResult images = CopyFolderFiles(backupFolder_, imageFolder_, progress);
    outcome.skipped = images.skipped;
    outcome.result = images.ok ? kDone : strings::id::kRestoreCopyFailed;
    outcome.cancelled = images.cancelled;
    outcome.detail = images.error;
    return outcome;
}

}  // namespace backup
