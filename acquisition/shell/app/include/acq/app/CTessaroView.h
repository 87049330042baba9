#pragma once
// The main view: up to six image cells in a rows × columns layout on black,
// the thumbnail list, the current tool, the loaded patients and the
// acquisition: the scan dialog, the scanner controller client and its event
// sink, and the road from a finished scan to a stored, shown image.
//
// One scan: Acquire Study → the scan dialog → the disk check and the
// patient and study records (before anything starts in the reader, so a scan
// always has a study to go to) → reader ready, laser power, scan parameters,
// Scan → events → SCAN_FINISHED: the image with its series joins the study,
// its DICOM file is written, its rows are added, it is shown, and the scan
// dialog opens again for the next plate.
//
// The view also hosts the study lists (Study List, import, export) and the
// administration pages: it hands them its loaded patients, its database
// access object and the program's settings.

#include "acq/app/CKSEvent.h"
#include "acq/app/CRemoveIP.h"
#include "acq/app/CScanVetDlg.h"
#include "acq/app/CScannerController.h"

#include "acq/admin/IAdminHost.h"
#include "acq/dataaccess/CDataAccess.h"
#include "dicomutil/CUidSource.h"
#include "dicomutil/IClock.h"
#include "acq/imagebox/CImageBox.h"
#include "acq/studylist/IStudyListHost.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace appcore {
class CTessaroApp;
}
class QMenu;

namespace dicomdialogs {
class CImageStorageStatusDlg;
}
namespace dicomnet {
class CLTDicomNet;
class IDicomNetSettings;
}
namespace studylist {
class CArchiveMark;
class CStudyListDlg;
}
namespace imageobject {
class CAImage;
class DicomModelViews;
}
namespace imagetools {
class CMagnifyingGlass;
class CPixelWnd;
}

namespace app {

class CMainFrame;

class CTessaroView : public QWidget,
                     public IScanView,
                     public imagebox::IImageBoxOwner,
                     public studylist::IStudyListHost,
                     public admin::IAdminHost {
    Q_OBJECT
public:
    static constexpr int kCells = 6;
    // NewScan results: the dialog's OK (a scan started) and Cancel, and a
    // scan that could not start after OK (reader not ready, parameters or
    // start refused): no procedure step may be reported for it.
    static constexpr int kScanStarted = 1;
    static constexpr int kScanCancelled = 2;
    static constexpr int kScanNotStarted = 3;

    explicit CTessaroView(appcore::CTessaroApp& app, QWidget* parent = nullptr);
    ~CTessaroView() override;

    // After the frame exists: creates the controller (or takes `controller`,
    // tests and the desk), the cells, the popups, and the frame's commands.
    void InitialUpdate(CMainFrame& frame, platform::com::IUnknown* controller = nullptr);

    // -- layout and tools --------------------------------------------------
    void SetLayout(int rows, int columns);
    int Rows() const { return rows_; }
    int Columns() const { return columns_; }
    imagebox::CImageBox* Cell(int k) const { return cells_[static_cast<std::size_t>(k)]; }
    int GetSelectedCell() const;
    void SetTool(int code);
    int Tool() const { return tool_; }
    // Shutter shapes (1 rectangle, 2 circle, 3 polygon) select the shutter
    // tool; Shutter Off removes the shutters of every cell of the layout.
    void SetShutter(int option);
    void ShutterOff();
    void ToggleEditAnnotation();
    void OnReprocessImage();
    bool HasImage() const;
    void OnThumbnailDoubleClicked(int index);

    // -- patients and studies ----------------------------------------------
    records::CPatient* FindPatient(const std::string& patientId) const;
    const records::CPatient* StoredPatient(const std::string& patientId);
    records::CPatient* FindSamePatient(const records::CPatient& patient) const;
    dataaccess::PatientList& Patients() { return patients_; }
    records::CPatient* CurrentPatient() const { return currentPatient_; }
    records::CStudy* CurrentStudy() const { return currentStudy_; }
    // 1 when the image was added to the cells and the thumbnails.
    int ShowImage(imageobject::CAImage* image, bool checkFile);
    // A plate just scanned: shown as ShowImage does, and brought into a
    // visible cell when the next cell lies beyond the layout.
    int ShowScannedImage(imageobject::CAImage* image);
    // Every image of the study, series by series; 1 when there was a study.
    int LoadStudy(records::CStudy* study);
    int LoadPatientStudies(records::CPatient* patient);
    // The patient whose studies are shown for viewing; null when none.
    records::CPatient* LoadedPatient() const { return loadedPatient_; }
    // The loaded patients again from the database.
    void ReloadPatients();
    void UnloadStudy() override;
    // Ends the acquisition study: the controller's scan session ends, the
    // images stay stored; a study without images is dropped.
    void CloseStudy();
    // The automatic deletion removed a study (and maybe its patient) from the
    // database and the disk: the loaded records follow.
    void ForgetStudy(const std::string& patientId, const std::string& studyInstanceUid);

    // -- study list, import, export, administration ------------------------
    // Study List: View loads the chosen studies, Acquire scans for the
    // chosen patient.
    void OnStudyList();
    void OnImportDicomImage();
    void OnImportDicomdir();
    void OnExportToHardDrive();
    void OnApplicationConfiguration();
    // The DICOM commands (src/ViewDicom.cpp): the node configuration sheet,
    // the storage queue, the archive study list and the tag list of the
    // selected image.
    void OnDicomConfiguration();
    void OnStudyTransferStatus();
    void OnArchiveStudy();
    void OnDicomTags();
    // The storage queue, as long-lived as the view, and the view's own
    // association client (verification).
    dicomdialogs::CImageStorageStatusDlg& StorageStatus();
    dicomnet::CLTDicomNet& DicomNet();
    studylist::CStudyListDlg& StudyListDialog() { return *studyList_; }
    // The folder browser (tests answer it): the chosen folder, or nothing.
    using FolderChooser = std::function<std::optional<std::filesystem::path>(bool forExport, const std::filesystem::path& start)>;
    void SetFolderChooser(FolderChooser chooser) { chooseFolder_ = std::move(chooser); }
    // Whether the automatic deletion is working (the study list waits for it).
    void SetAutoDeleteRunning(std::function<bool()> running) { autoDeleteRunning_ = std::move(running); }
    // The image storage folder for the program and the scanner controller.
    void SetStorageFolder(const std::string& folder);

    // IStudyListHost
    dataaccess::PatientList& LoadedPatients() override { return patients_; }
    dataaccess::CDataAccess& DataAccess() override { return dataAccess_; }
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
    std::optional<std::filesystem::path> CdStagingFolder() const override { return std::nullopt; }
    std::filesystem::path ViewerFolder() const override;
    std::optional<std::filesystem::path> ChooseExportFolder() override;

    // IAdminHost
    ado::CADODatabase* OpenDatabase() override;
    void ReleaseDatabase() override;
    void SetImageStoragePath(const std::string& path) override { SetStorageFolder(path); }
    void RestartAutoDelete() override;
    int CassetteIdFlag() const override { return 0; }
    std::vector<std::string> ExamTypes() const override;
    backup::DatabaseLocation BackupDatabaseLocation() const override;
    std::filesystem::path LogFolder() const override;
    void FacilityChanged() override;

    // -- scanning ------------------------------------------------------------
    void ConnectReader();
    void OnAcquireStudy();
    int NewScan(int origin);
    // 1 refuses the scan (below 300 MB free in `storageFolder`, the image
    // storage folder when empty), 0 lets it go on. Run before every plate.
    int CheckDiskSpace(const std::string& storageFolder = {});
    void SetFreeSpaceSource(std::function<std::optional<std::uint64_t>(const std::string&)> source) {
        freeSpace_ = std::move(source);
    }
    bool IsScanning() const { return scanning_; }
    // A quit or logout while a plate is being scanned never throws the
    // plate away: nothing when no plate is being scanned (the caller goes
    // on as usual). Otherwise asks (with `ask`) "A plate is being
    // scanned ..."; on Yes `leave` runs once the plate's image and rows are
    // stored or its scan has failed, and false is returned (the caller stops
    // now). Asked again while it waits, the operator may leave at once at
    // the price of the plate (true).
    enum class Leaving { Quit, Logout };
    std::optional<bool> LeaveAfterScan(Leaving leaving, bool ask, std::function<void()> leave);
    bool LeavingAfterScan() const { return static_cast<bool>(afterScan_); }
    bool AcquisitionOpen() const { return currentPatient_ != nullptr && currentStudy_ != nullptr; }
    bool ReaderConnected() const { return readerConnected_; }
    // The reader settles after a fresh connection before it takes a scan or
    // its maintenance (tests: 0).
    static constexpr int kSettleAfterConnectMs = 3000;
    void SetSettleAfterConnect(int ms) { settleAfterConnectMs_ = ms; }
    bool EraseEnabled() const { return eraseEnabled_; }
    CScannerController& Controller() { return controller_; }
    CScanVetDlg& ScanDialog() { return scanDialog_; }
    CRemoveIP& RemovePlatePrompt() { return removePlate_; }

    // IScanView: the controller's events.
    void SetScanning(bool scanning) override { scanning_ = scanning; }
    void MarkScanInfo(const std::string& plate, int state) override;
    int ScanFinished(int fromServer) override;
    void ResumeAcquire(bool success) override;
    void ClearReaderState() override;
    void SetEraseEnabled(bool enabled) override { eraseEnabled_ = enabled; }
    void PostRemovePlate() override;
    void PostPlatePathClear() override;

    // IImageBoxOwner: what the cells ask of the view.
    void ImageClosing(imageobject::CAImage& image) override;
    void DeselectAllBut(int index) override;
    void SelectThumbnail(const imageobject::CAImage* image) override;
    std::optional<imagebox::ReprocessChoice> AskReprocess(const std::string& examType, bool shutter) override;
    bool ReprocessWithController(const std::string& examType, const std::string& sopInstanceUid, int width,
                                 int height, const imagebox::Rect& area, std::vector<std::uint8_t>& pixels) override;
    void ImageReprocessed(imageobject::CAImage& image, const std::string& previousUid) override;
    void ShowViewContextMenu(imagebox::CImageBox& box, const QPoint& global) override;
    void SetEditAnnotationIcon(bool on) override;
    // The image context menu with its item states, for the clicked box.
    void BuildContextMenu(QMenu& menu, const imagebox::CImageBox& box);
    void SeriesChanged(records::CSeries& series) override;
    void ShowStatusText(const std::string& text) override;
    void ContextMenuShown(bool shown) override { contextMenu_ = shown; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    // The thumbnail list's tool tips.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LayOutCells();
    void SavePreviousTool();
    bool ConnectForCommand();
    void RegisterCommands();
    void ShowRemovePlatePrompt();
    std::string StorageFolderForScan();
    bool OpenAcquisition();
    void DeleteSpoolerLeftovers();
    // The scanned image's file, before any row of it: in the storage folder,
    // else where the operator says; until then kept in the spool. False
    // when the operator leaves it for later (it stays on the screen).
    bool StoreScan(imageobject::CAImage& image);
    bool WriteScanFile(imageobject::CAImage& image, const std::filesystem::path& folder, bool tellMissingFolder,
                       std::filesystem::path* written, std::string* failure);
    bool SpoolScan(imageobject::CAImage& image, std::string& failure);
    std::filesystem::path UnstoredFolder() const;
    std::optional<std::filesystem::path> ChooseStoreFolder(const std::filesystem::path& start);
    // At start-up: the images an earlier session could not store go into
    // the storage folder with their rows; the operator is told.
    void StoreUnstoredScans();
    // Closes the acquisition or unloads what is shown, before another study.
    void LeaveCurrentStudy();
    void ShowPatientSummary(const records::CPatient* patient);
    // The scan dialog's patient fields from a stored patient.
    void FillScanDialog(const records::CPatient& patient);
    std::optional<std::filesystem::path> BrowseFolder(bool forExport);
    // The candidates read from a folder into the import dialog; what went in
    // joins the loaded patients.
    void RunImport(const std::filesystem::path& folder, dataaccess::PatientList& candidates);
    // The storage queue lets go of images before the records do.
    void ForgetQueuedImage(const records::CImageRecord& image);
    void PruneStorageQueue();
    const dicomnet::IDicomNetSettings& NetSettings();
    // Runs `work` on the user-interface thread, waiting when called from a worker.
    void OnGuiThread(const std::function<void()>& work);
    // Deletes the files of instances that reprocessing replaced, unless a
    // storage job still runs (then at the next chance).
    void RemoveReplacedFiles();

    appcore::CTessaroApp& app_;
    CMainFrame* frame_ = nullptr;
    dataaccess::CDataAccess dataAccess_;
    // The sink outlives the client: the client's destructor disconnects it.
    std::unique_ptr<CKSEvent> sink_;
    CScannerController controller_;
    CScanVetDlg scanDialog_;
    CRemoveIP removePlate_;
    std::array<imagebox::CImageBox*, kCells> cells_{};
    imagetools::CMagnifyingGlass* magnifier_ = nullptr;
    imagetools::CPixelWnd* pixelWindow_ = nullptr;
    dataaccess::PatientList patients_;
    records::CPatient* currentPatient_ = nullptr;
    records::CStudy* currentStudy_ = nullptr;
    records::CPatient* loadedPatient_ = nullptr;
    std::unique_ptr<studylist::CStudyListDlg> studyList_;
    std::unique_ptr<dicomnet::IDicomNetSettings> netSettings_;
    std::unique_ptr<studylist::CArchiveMark> archiveMark_;
    std::unique_ptr<imageobject::DicomModelViews> dicomViews_;
    std::unique_ptr<dicomnet::CStorageJobs> storageJobs_;
    std::unique_ptr<dicomnet::CLTDicomNet> dicomNet_;  // after the settings it reads
    dicomdialogs::CImageStorageStatusDlg* storageStatus_ = nullptr;  // a child of the view
    std::filesystem::path lastImportFolder_, lastExportFolder_;
    FolderChooser chooseFolder_;
    std::function<bool()> autoDeleteRunning_;
    dicomutil::CSystemClock clock_;
    std::unique_ptr<dicomutil::CUidSource> uids_;
    std::unique_ptr<records::CPatient> storedPatient_;  // the last StoredPatient read
    std::vector<std::filesystem::path> replacedFiles_;   // of replaced instances, rows gone
    std::function<void()> afterScan_;                     // the quit or logout that waits for the plate
    int rows_ = 1, columns_ = 1, cellsFilled_ = 0;
    int tool_ = 0, previousTool_ = 0, shutterOption_ = 0;
    int settleAfterConnectMs_ = kSettleAfterConnectMs;
    bool initialised_ = false, readerConnected_ = false, scanning_ = false, eraseEnabled_ = false;
    bool removePlateShown_ = false, contextMenu_ = false, serverImagesPending_ = false;
    std::function<std::optional<std::uint64_t>(const std::string&)> freeSpace_;
};

// Gives the image objects the configuration's storage and spooler folders,
// print margins and texts: at start-up, and again whenever the storage
// folder changes, so that an image names the folder its file is written to.
void PublishImageEnvironment(const appcore::CSystemConfiguration& config);

}  // namespace app
