#pragma once
// Automatic deletion of archived studies when the image disk runs low. The
// main frame's timer asks CheckTimer; Start runs one pass on a worker
// thread with its own database connection:
//
// - the studies oldest first (Study_Date, Study_Time); a study is deleted
//   only when every image of it is archived on a storage node; its rows go
//   first, in one transaction, then its files (a failure leaves files
//   without rows, never rows without files); a patient left without a study
//   in the database loses its row;
// - it stops once "Auto Delete Size" gigabytes are freed, as soon as the
//   operator gives any input, or when the program ends.
//
// The worker touches no window and no record of the view: it reports each
// deleted study with studyDeleted (queued to the GUI thread), and its
// messages go through the prompt form.

#include "acq/appcore/CTessaroApp.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

namespace app {

struct AutoDeleteResult {
    int studiesDeleted = 0;
    std::uint64_t bytesFreed = 0;
    bool stoppedByInput = false;
    bool failed = false;
};

class CAutoDelete : public QObject {
    Q_OBJECT
public:
    // Free bytes of the file system that holds a path; nothing when unknown.
    using FreeSpace = std::function<std::optional<std::uint64_t>(const std::filesystem::path&)>;
    enum class Check { Nothing, StopTimer, Start };

    explicit CAutoDelete(appcore::CTessaroApp& app, QObject* parent = nullptr);
    ~CAutoDelete() override;

    void SetFreeSpaceSource(FreeSpace source) { freeSpace_ = std::move(source); }
    // Timer 20: StopTimer when the storage folder is gone; Start when the
    // operator has been idle longer than the threshold and the free whole
    // gigabytes are below the water mark; else Nothing.
    Check CheckTimer() const;

    // Starts a pass on the worker; false while one runs.
    bool Start();
    // Starts a pass unless a modal window is still up once the open dialogs
    // were asked to close: a question, an editor or a transfer's progress
    // may hold records the pass deletes. False when it did not start (the
    // next tick tries again).
    bool StartWhenNothingModal();
    bool Running() const { return running_.load(); }
    // Waits for the pass to end.
    void Wait();
    // Ends a pass after the study it is deleting, and waits for it.
    void Stop();
    // One pass on the calling thread.
    AutoDeleteResult Run();

signals:
    void studyDeleted(const QString& patientId, const QString& studyInstanceUid, bool patientDeleted);
    void finished(int studiesDeleted);

private:
    appcore::CTessaroApp& app_;
    FreeSpace freeSpace_;
    std::thread worker_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stop_{false};
};

// The free bytes of the file system of `path` (statvfs).
std::optional<std::uint64_t> FreeBytesOn(const std::filesystem::path& path);

}  // namespace app
