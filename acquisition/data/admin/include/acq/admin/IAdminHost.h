#pragma once
// What the administration pages need of the application around them: its
// database connection, its settings, the view and main frame services the
// General page calls, the controller's exam types for the favourites, and
// where the database lives for a backup. The application implements it over
// its application object, view and frame; tests implement it directly.

#include "acq/backup/DatabaseBackup.h"

#include <filesystem>
#include <string>
#include <vector>

namespace ado {
class CADODatabase;
}
namespace appcore {
class CSystemConfiguration;
}

namespace admin {

class IAdminHost {
public:
    virtual ~IAdminHost() = default;

    // The calling thread's connection, opened; null when it cannot be.
    virtual ado::CADODatabase* OpenDatabase() = 0;
    // Lets go of every connection of the program to the database (before a
    // restore replaces it).
    virtual void ReleaseDatabase() = 0;
    virtual appcore::CSystemConfiguration& Config() = 0;
    // The new image storage folder for the view and the scanner controller.
    virtual void SetImageStoragePath(const std::string& path) = 0;
    // Stops the automatic deletion timer and starts it again when automatic
    // deletion is on.
    virtual void RestartAutoDelete() = 0;
    // The view unloads the study it shows (before a restore).
    virtual void UnloadStudy() = 0;
    // The view's cassette-ID flag of this session.
    virtual int CassetteIdFlag() const = 0;
    // The exam type names the scanner controller reported, in its order.
    virtual std::vector<std::string> ExamTypes() const = 0;
    // The database of the data source, for backup and restore.
    virtual backup::DatabaseLocation BackupDatabaseLocation() const = 0;
    // The folder of the restore tools' log "RestoreDBLog.txt".
    virtual std::filesystem::path LogFolder() const = 0;
    // The facility's name or address changed in the settings: everything
    // that copies them into files takes the new ones from now on.
    virtual void FacilityChanged() {}
};

}  // namespace admin
