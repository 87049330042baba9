#pragma once
// What the study lists need of the main view (studylist::IStudyListHost),
// and the view's commands that open them: Study List (View loads the chosen
// studies or the patient's, Acquire opens the scan dialog for the chosen
// patient), Import > DICOM Image / DICOMDIR (the import dialog; what went
// in joins the loaded patients) and Export to Hard Drive (the
// archive/export study list in export mode), Archive Study (that list in
// archive mode) and Study Transfer Status (the storage queue). The storage
// jobs, the storage queue they report to, the image objects they send, the
// view's own association client (verification) and the folder browser live
// here; the patients are the view's (CViewStudies).
//
// Save As JPEG writes the selected image's export copy as a JPEG file.
//
// Export to CD/DVD (when the station has a writer): the archive/export
// study list exports into the staging folder with the viewer, and what it
// placed there is written to the disc behind a progress box (CDiscWriteDlg).

#include "acq/app/ViewContext.h"
#include "acq/studylist/IStudyListHost.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace dicomdialogs {
class CImageStorageStatusDlg;
}
namespace dicomnet {
class CLTDicomNet;
class IDicomNetSettings;
}
namespace imageobject {
class DicomModelViews;
}
namespace studylist {
class CArchiveMark;
class CStudyListDlg;
}

namespace app {

class CScanWorkflow;
class CViewCells;
class CViewStudies;

class CStudyListHost final : public studylist::IStudyListHost {
public:
    CStudyListHost(ViewContext& context, CViewCells& cells, CViewStudies& studies, CScanWorkflow& scan);
    ~CStudyListHost() override;

    // At the initial update: the Study List dialog over this host.
    void CreateStudyList();
    studylist::CStudyListDlg& StudyListDialog() { return *studyList_; }
    // Whether the automatic deletion is working (the study list waits for it).
    void SetAutoDeleteRunning(std::function<bool()> running) { autoDeleteRunning_ = std::move(running); }
    // How an open acquisition is closed before View or Acquire (the view's close).
    void SetStudyCloser(std::function<void()> close) { closeStudy_ = std::move(close); }

    // -- commands ------------------------------------------------------------
    void OnStudyList();
    void OnImportDicomImage();
    void OnImportDicomdir();
    void OnExportToHardDrive();
    void OnExportToCd();
    // At the initial update: the first CD/DVD writer, and the staging
    // folder emptied of an export that never reached a disc.
    void FindCdWriter();
    bool CdWriterAvailable() const { return !cdWriter_.empty(); }
    void OnArchiveStudy();
    void OnStudyTransferStatus();
    // Save As JPEG (32880): the selected cell's image as the operator sees it.
    void OnSaveAsJpeg();

    // The storage queue, as long-lived as the view, and the view's own
    // association client; both read the program's DICOM settings.
    dicomdialogs::CImageStorageStatusDlg& StorageStatus();
    dicomnet::CLTDicomNet& DicomNet();
    const dicomnet::IDicomNetSettings& NetSettings();
    // The storage queue lets go of an image before its record goes, and of
    // every image no loaded patient holds any more.
    void ForgetQueuedImage(const records::CImageRecord& image);
    void PruneStorageQueue();

    // The view goes: the jobs that still send hold image views and end
    // before the images go, then the views.
    void StopStorageJobs();
    void DropImageViews();
    bool StorageJobsRunning() const;

    // -- IStudyListHost ------------------------------------------------------
    dataaccess::PatientList& LoadedPatients() override;
    dataaccess::CDataAccess& DataAccess() override { return context_.dataAccess; }
    const records::CPatient* ViewedPatient() const override;
    bool PatientInUse(const records::CPatient* patient) const override;
    void RemovePatient(records::CPatient* patient) override;
    void RemoveFromStorageStatus(const records::CStudy& study) override;
    bool RecordChangePermitted() const override;
    bool DicomStorageInUse() const override;
    appcore::CSystemConfiguration& Config() override;
    dicomnet::CStorageJobs& StorageJobs() override;
    dicomfiles::IDicomImage* DicomImage(records::CImageRecord& image) override;
    QObject* StorageStatusWindow() override;
    void AddStorageStatusItem(records::CImageRecord& image, const std::string& aeTitle) override;
    void ShowStorageStatus() override { OnStudyTransferStatus(); }
    void PrepareForArchive(records::CImageRecord& image) override;
    std::filesystem::path RenderForExport(records::CImageRecord& image) override;
    std::optional<std::filesystem::path> CdStagingFolder() const override;
    void WriteCdStaging() override;
    std::filesystem::path ViewerFolder() const override;
    std::optional<std::filesystem::path> ChooseExportFolder() override;

private:
    // Closes the acquisition or unloads what is shown, before another study.
    void LeaveCurrentStudy();
    // The Study List's answers: View (the chosen studies, else the patient's)
    // and Acquire (the scan dialog for the patient, or a new one).
    void ViewChosen(records::CPatient* patient, const std::vector<records::CStudy*>& studies);
    void AcquireFor(records::CPatient* patient);
    std::optional<std::filesystem::path> BrowseFolder(bool forExport);
    // The candidates read from a folder into the import dialog; what went in
    // joins the loaded patients.
    void RunImport(const std::filesystem::path& folder, dataaccess::PatientList& candidates);
    // Runs `work` on the user-interface thread, waiting when called from a worker.
    void OnGuiThread(const std::function<void()>& work);

    ViewContext& context_;
    CViewCells& cells_;
    CViewStudies& studies_;
    CScanWorkflow& scan_;
    std::unique_ptr<studylist::CStudyListDlg> studyList_;
    std::unique_ptr<dicomnet::IDicomNetSettings> netSettings_;
    std::unique_ptr<studylist::CArchiveMark> archiveMark_;
    std::unique_ptr<imageobject::DicomModelViews> dicomViews_;
    std::unique_ptr<dicomnet::CStorageJobs> storageJobs_;
    std::unique_ptr<dicomnet::CLTDicomNet> dicomNet_;                // after the settings it reads
    dicomdialogs::CImageStorageStatusDlg* storageStatus_ = nullptr;  // a child of the view
    std::filesystem::path lastImportFolder_, lastExportFolder_;
    std::string cdWriter_;  // the writer's address; empty: none
    std::function<bool()> autoDeleteRunning_;
    std::function<void()> closeStudy_;
};

}  // namespace app
