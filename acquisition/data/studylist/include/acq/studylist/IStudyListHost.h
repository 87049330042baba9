#pragma once
// What the study lists need of the main view that owns them: the loaded
// patients and the view's data access object, the patient loaded for
// viewing (whose studies may not be deleted), the storage status list, the
// two settings that enable commands, and what archive and export use of the
// view (settings, storage jobs, image objects, the CD/DVD writer). The view
// implements it (Tessaro's CStudyListHost).

#include "acq/dataaccess/CDataAccess.h"

#include <filesystem>
#include <optional>
#include <string>

class QObject;

namespace appcore {
class CSystemConfiguration;
}
namespace dicomfiles {
class IDicomImage;
}
namespace dicomnet {
class CStorageJobs;
}
namespace records {
class CImageRecord;
class CPatient;
class CStudy;
}

namespace studylist {

class IStudyListHost {
public:
    virtual ~IStudyListHost() = default;

    // The view's loaded patients (the view owns them).
    virtual dataaccess::PatientList& LoadedPatients() = 0;
    // The view's open data access object.
    virtual dataaccess::CDataAccess& DataAccess() = 0;
    // The patient whose study is loaded for viewing; null when none.
    virtual const records::CPatient* ViewedPatient() const = 0;
    // The view holds objects of the patient's studies (it shows them, or
    // scans into one): they must not be dropped from under it.
    virtual bool PatientInUse(const records::CPatient* patient) const { return patient == ViewedPatient(); }
    // Takes the patient out of the loaded patients and deletes it (the
    // view first lets go of anything it shows of it).
    virtual void RemovePatient(records::CPatient* patient) = 0;
    // Takes the study's images out of the storage status list.
    virtual void RemoveFromStorageStatus(const records::CStudy& study) = 0;
    // Edit Patient, Merge Study and Delete are allowed.
    virtual bool RecordChangePermitted() const = 0;
    // DICOM storage is in use (Archive is offered).
    virtual bool DicomStorageInUse() const = 0;

    // ---- archive and export ------------------------------------------
    // The program's settings: the image storage folder, presentation files,
    // the storage nodes and the application's AE title, the archive and
    // export lists' days (saved with SaveGeneral).
    virtual appcore::CSystemConfiguration& Config() = 0;
    // The view's storage jobs, and the image object of a record as the jobs
    // send it (the view keeps it as long as the record lives); null when the
    // record is no image object.
    virtual dicomnet::CStorageJobs& StorageJobs() = 0;
    virtual dicomfiles::IDicomImage* DicomImage(records::CImageRecord& image) = 0;
    // The storage status list: the window the jobs report to (an
    // IStorageStatus), a "Pending" entry for an image going to a node, and
    // the list shown modally (registered among the open dialogs).
    virtual QObject* StorageStatusWindow() = 0;
    virtual void AddStorageStatusItem(records::CImageRecord& image, const std::string& aeTitle) = 0;
    virtual void ShowStorageStatus() = 0;
    // Called on the archive's preparation worker while presentation files
    // are not in use: the view refreshes the image and writes its derived
    // copy (the "!^a" spooler file the job sends). Anything that touches
    // widgets must be handed to the GUI thread.
    virtual void PrepareForArchive(records::CImageRecord& image) = 0;
    // Called on the export worker while presentation files are not in use:
    // the image loaded with its presentation applied and written to a
    // temporary DICOM file, whose path is returned (empty when it could not
    // be written); the export deletes it after copying it.
    virtual std::filesystem::path RenderForExport(records::CImageRecord& image) = 0;
    // The CD/DVD writer's staging folder; nothing when the station has none.
    virtual std::optional<std::filesystem::path> CdStagingFolder() const = 0;
    // After an export into the staging folder: what it holds is written to
    // the disc (when the export left a DICOMDIR) and the folder emptied.
    virtual void WriteCdStaging() {}
    // The viewer program copied onto a CD/DVD: the application folder's
    // "Tools/Viewer".
    virtual std::filesystem::path ViewerFolder() const = 0;
    // The view's folder dialog for an export (the view remembers the last
    // folder); nothing when cancelled or when the choice is empty.
    virtual std::optional<std::filesystem::path> ChooseExportFolder() = 0;
};

}  // namespace studylist
