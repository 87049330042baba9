#pragma once
// The main view: up to six image cells in a rows × columns layout on black,
// the thumbnail list, the current tool, the loaded patients and the
// acquisition. The view composes its parts and is the face the program and
// its frame see; each part does one job and says so in its header:
//
// - CViewCells: the cells, layout, tools, thumbnail list and context menu.
// - CViewStudies: the loaded patients, the one loaded for viewing and the
//   one being acquired; showing, loading, unloading and forgetting studies.
// - CScanWorkflow: the scanner controller client, its event sink and the
//   scan dialog; from Acquire Study to a stored, shown image (CScanStore
//   writes the files).
// - CStudyFlow: the acquisition study's close (procedure step, storage
//   jobs, the next study's list), Modality Worklist and Delete Image.
// - The host roles, each a small class over the parts: CImageBoxHost (what
//   a cell asks), CStudyListHost (what the study lists ask, and the Study
//   List, import and export commands), CAdminHost (what the administration
//   pages ask, and Application Configuration).
// - The frame's commands of the view: src/ViewCommands.cpp, one builder per
//   menu group.
//
// The members below are what the program, the frame and the tests call;
// each hands the call to its part.

#include "acq/app/CAdminHost.h"
#include "acq/app/CImageBoxHost.h"
#include "acq/app/CPrintHost.h"
#include "acq/app/CScanWorkflow.h"
#include "acq/app/CStudyFlow.h"
#include "acq/app/CStudyListHost.h"
#include "acq/app/CViewCells.h"
#include "acq/app/CViewStudies.h"
#include "acq/app/ViewContext.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace appcore {
class CTessaroApp;
}
class QMenu;

namespace app {

class CMainFrame;

class CTessaroView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCells = CViewCells::kCells;
    static constexpr int kScanStarted = CScanWorkflow::kScanStarted;
    static constexpr int kScanCancelled = CScanWorkflow::kScanCancelled;
    static constexpr int kScanNotStarted = CScanWorkflow::kScanNotStarted;
    using Leaving = CScanWorkflow::Leaving;
    using FolderChooser = ViewContext::FolderChooser;

    explicit CTessaroView(appcore::CTessaroApp& app, QWidget* parent = nullptr);
    ~CTessaroView() override;

    // After the frame exists: creates the controller (or takes `controller`,
    // tests and the desk), the cells, the popups, and the frame's commands.
    void InitialUpdate(CMainFrame& frame, platform::com::IUnknown* controller = nullptr);

    // -- the parts -----------------------------------------------------------
    CViewCells& Cells() { return cells_; }
    CViewStudies& Studies() { return studies_; }
    CScanWorkflow& Scan() { return scan_; }
    CStudyListHost& StudyListHost() { return studyListHost_; }
    CAdminHost& AdminHost() { return adminHost_; }
    CPrintHost& PrintHost() { return printHost_; }
    CStudyFlow& Flow() { return flow_; }

    // -- layout and tools (CViewCells) -----------------------------------------
    void SetLayout(int rows, int columns) { cells_.SetLayout(rows, columns); }
    int Rows() const { return cells_.Rows(); }
    int Columns() const { return cells_.Columns(); }
    imagebox::CImageBox* Cell(int k) const { return cells_.Cell(k); }
    int GetSelectedCell() const { return cells_.GetSelectedCell(); }
    void SetTool(int code) { cells_.SetTool(code); }
    int Tool() const { return cells_.Tool(); }
    void OnThumbnailDoubleClicked(int index) { cells_.OnThumbnailDoubleClicked(index); }
    // The image context menu with its item states, for the clicked box.
    void BuildContextMenu(QMenu& menu, const imagebox::CImageBox& box) { cells_.BuildContextMenu(menu, box); }

    // -- patients and studies (CViewStudies) -----------------------------------
    dataaccess::PatientList& Patients() { return studies_.Patients(); }
    records::CPatient* CurrentPatient() const { return studies_.CurrentPatient(); }
    records::CStudy* CurrentStudy() const { return studies_.CurrentStudy(); }
    records::CPatient* LoadedPatient() const { return studies_.LoadedPatient(); }
    bool AcquisitionOpen() const { return studies_.AcquisitionOpen(); }
    // 1 when the image was added to the cells and the thumbnails.
    int ShowImage(imageobject::CAImage* image, bool checkFile) { return studies_.ShowImage(image, checkFile); }
    void UnloadStudy() { studies_.UnloadStudy(); }
    void ForgetStudy(const std::string& patientId, const std::string& studyInstanceUid) {
        studies_.ForgetStudy(patientId, studyInstanceUid);
    }

    // -- study lists and administration (CStudyListHost, CAdminHost) -----------
    void SetFolderChooser(FolderChooser chooser) { context_.chooseFolder = std::move(chooser); }
    void SetSaveFileChooser(ViewContext::SaveFileChooser chooser) { context_.chooseSaveFile = std::move(chooser); }
    // Looks for the CD/DVD writer again with `finder`.
    void SetDiscWriterFinder(ViewContext::DiscWriterFinder finder) {
        context_.findDiscWriters = std::move(finder);
        studyListHost_.FindCdWriter();
    }
    void SetAutoDeleteRunning(std::function<bool()> running) {
        studyListHost_.SetAutoDeleteRunning(std::move(running));
    }
    void SetStorageFolder(const std::string& folder) { adminHost_.SetStorageFolder(folder); }
    dicomnet::CStorageJobs& StorageJobs() { return studyListHost_.StorageJobs(); }
    backup::DatabaseLocation BackupDatabaseLocation() const { return adminHost_.BackupDatabaseLocation(); }

    // -- scanning (CScanWorkflow) ----------------------------------------------
    void ConnectReader() { scan_.ConnectReader(); }
    void OnAcquireStudy() { scan_.OnAcquireStudy(); }
    int NewScan(int origin) { return scan_.NewScan(origin); }
    void SetFreeSpaceSource(std::function<std::optional<std::uint64_t>(const std::string&)> source) {
        scan_.SetFreeSpaceSource(std::move(source));
    }
    void SetSettleAfterConnect(int ms) { scan_.SetSettleAfterConnect(ms); }
    bool IsScanning() const { return scan_.IsScanning(); }
    bool ReaderConnected() const { return scan_.ReaderConnected(); }
    std::optional<bool> LeaveAfterScan(Leaving leaving, bool ask, std::function<void()> leave) {
        return scan_.LeaveAfterScan(leaving, ask, std::move(leave));
    }
    bool LeavingAfterScan() const { return scan_.LeavingAfterScan(); }
    // Ends the acquisition study (CStudyFlow::CloseStudy); no next study's
    // list follows (quit, logout, tests).
    void CloseStudy() { flow_.CloseStudy(false); }
    void OnReprocessImage() { scan_.OnReprocessImage(); }
    CScannerController& Controller() { return scan_.Controller(); }
    CScanVetDlg& ScanDialog() { return scan_.ScanDialog(); }
    // The controller's events, as the event sink delivers them.
    void SetScanning(bool scanning) { scan_.SetScanning(scanning); }
    int ScanFinished(int fromServer) { return scan_.ScanFinished(fromServer); }
    void ResumeAcquire(bool success) { scan_.ResumeAcquire(success); }
    void PostRemovePlate() { scan_.PostRemovePlate(); }
    void PostPlatePathClear() { scan_.PostPlatePathClear(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ViewContext context_;
    CViewCells cells_;
    CViewStudies studies_;
    CScanWorkflow scan_;
    CImageBoxHost boxHost_;
    CStudyListHost studyListHost_;
    CAdminHost adminHost_;
    CPrintHost printHost_;
    CStudyFlow flow_;
    bool initialised_ = false;
};

}  // namespace app
