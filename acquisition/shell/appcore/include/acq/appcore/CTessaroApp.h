#pragma once
// The acquisition application's object as the rest of the program sees it:
// the settings, the database connection, who is logged in, the program's
// folder. The Qt start-up (acquisition/shell/app) fills it; the data layer,
// the DICOM services and the views read it through theApp().
//
// Database connections: OpenDatabase gives the calling thread its own
// CADODatabase, opened with the data source "Tessaro Database"
// (shared/datasource). A worker never shares, or closes, the user-interface
// thread's connection; it may close its own after each operation, and its
// connection is deleted when the thread ends.

#include "acq/appcore/CSystemConfiguration.h"

#include "datasource/CDataSource.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

namespace ado {
class CADODatabase;
}

namespace appcore {

// Rows of Scans a reject may mark: scanned within this span before now.
inline constexpr int kRejectSpanDays = 3;

class CTessaroApp {
public:
    CTessaroApp();
    virtual ~CTessaroApp();
    CTessaroApp(const CTessaroApp&) = delete;
    CTessaroApp& operator=(const CTessaroApp&) = delete;

    // ---- set up by the start-up ----
    // The program's folder (with a trailing '/'): default folders, language files.
    void SetAppFolder(const std::filesystem::path& folder);
    // Where the database is; `dataFolder` holds the default SQLite file.
    void SetDataSource(const datasource::CDataSource& source, const std::filesystem::path& dataFolder);
    const datasource::CDataSource& DataSource() const { return dataSource_; }
    const std::filesystem::path& DataFolder() const { return dataFolder_; }

    // ---- services ----
    // The calling thread's connection, opened when it is not (a failing open
    // first asks Retry or Abort through the prompt form). Null when it
    // cannot be opened; "Failed to open Tessaro Database" is then logged,
    // whatever the log switch says.
    ado::CADODatabase* OpenDatabase();
    // Deletes the calling thread's connection; every other thread's is
    // replaced at its next OpenDatabase. Called before a database restore.
    void ReleaseDatabase();
    // Marks as rejected the newest Scans row of the last three days with
    // this cassette (plate ID), the logged-in operator and this exam
    // protocol; the row is changed by its key. False when there was none or
    // the database failed (the caller ignores it).
    bool RejectScanRecord(const std::string& cassetteId, const std::string& protocol);

    // Stops the automatic-deletion timer and starts it again with the
    // configured period while "Auto Delete" is on (the General settings page
    // calls it after saving). Does nothing before the main window exists.
    void RestartAutoDeleteTimer() const;
    void SetAutoDeleteTimerControl(std::function<void()> restart);

    std::string GetAppFolder() const;
    std::string GetUserName() const;
    CSystemConfiguration& Config() { return config_; }

    // ---- the session ----
    bool IsLoggedIn() const { return loggedIn_.load(); }
    bool IsAdministrator() const { return administrator_.load(); }
    int GetUserID() const { return userId_.load(); }
    // Administrator-only commands: logged in as an administrator.
    bool AdministratorCommandsAllowed() const { return IsLoggedIn() && IsAdministrator(); }
    // Edit Patient, Merge Study and Delete of the study list.
    bool RecordChangePermitted() const { return AdministratorCommandsAllowed(); }
    void SetSession(bool loggedIn, bool administrator, int userId, const std::string& userName);
    void ClearSession();

private:
    std::string ConnectionString() const;

    CSystemConfiguration config_;
    datasource::CDataSource dataSource_;
    std::filesystem::path dataFolder_;
    std::filesystem::path appFolder_;
    // Connections of older generations are replaced at the next OpenDatabase.
    std::atomic<std::uint64_t> databaseGeneration_;

    std::atomic<bool> loggedIn_{false};
    std::atomic<bool> administrator_{false};
    std::atomic<int> userId_{0};
    mutable std::mutex mutex_;  // texts
    std::string userName_;
    std::function<void()> restartAutoDelete_;
};

// The process's application object: the one the start-up made, else a
// default one (tools and tests that use a part of the program).
CTessaroApp& theApp();
// Makes `app` the process's application object (nullptr: back to the default).
void SetTheApp(CTessaroApp* app);

}  // namespace appcore
