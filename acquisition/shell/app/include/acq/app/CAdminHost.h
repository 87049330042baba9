#pragma once
// What the administration pages need of the program around them
// (admin::IAdminHost), over the application object, the view's studies and
// the scan workflow; and the view's Application Configuration (the property
// sheet of those pages), DICOM Configuration (the sheet of the four node
// pages) and the image storage folder they may change.

#include "acq/admin/IAdminHost.h"

#include <string>

namespace appcore {
class CSystemConfiguration;
}
namespace dicomnet {
class CLTDicomNet;
}

namespace app {

class CScanWorkflow;
class CViewStudies;
struct ViewContext;

class CAdminHost final : public admin::IAdminHost {
public:
    CAdminHost(ViewContext& context, CViewStudies& studies, CScanWorkflow& scan);

    // Application Configuration: General, Users, Scanner Usage, Scanner
    // Information, Facility Information, Favourites.
    void OnApplicationConfiguration();
    // DICOM Configuration: Local, Modality Worklist, Image Storage, DICOM
    // Print; their Verify runs on `net`, the view's own association client.
    void OnDicomConfiguration(dicomnet::CLTDicomNet& net);
    // The image storage folder for the program and the scanner controller.
    void SetStorageFolder(const std::string& folder);

    ado::CADODatabase* OpenDatabase() override;
    void ReleaseDatabase() override;
    appcore::CSystemConfiguration& Config() override;
    void SetImageStoragePath(const std::string& path) override { SetStorageFolder(path); }
    void RestartAutoDelete() override;
    void UnloadStudy() override;
    int CassetteIdFlag() const override { return 0; }
    std::vector<std::string> ExamTypes() const override;
    backup::DatabaseLocation BackupDatabaseLocation() const override;
    std::filesystem::path LogFolder() const override;
    void FacilityChanged() override;

private:
    ViewContext& context_;
    CViewStudies& studies_;
    CScanWorkflow& scan_;
};

// Gives the image objects the configuration's storage and spooler folders,
// print margins and texts: at start-up, and again whenever the storage
// folder changes, so that an image names the folder its file is written to.
void PublishImageEnvironment(const appcore::CSystemConfiguration& config);

}  // namespace app
