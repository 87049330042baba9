#pragma once
// The scan workflow the main view drives: the scanner controller client and
// its event sink (for which this is the IScanView), the scan dialog and the
// remove-plate prompt.
//
// One scan: Acquire Study → the scan dialog → the disk check and the
// patient and study records (before anything starts in the reader, so a scan
// always has a study to go to) → reader ready, laser power, scan parameters,
// Scan → events → SCAN_FINISHED: the image with its series joins the study,
// its DICOM file is written (CScanStore), its rows are added, it is shown,
// and the scan dialog opens again for the next plate. The acquisition study
// stays open across plates until CloseStudy.

#include "acq/app/CKSEvent.h"
#include "acq/app/CRemoveIP.h"
#include "acq/app/CScanStore.h"
#include "acq/app/CScanVetDlg.h"
#include "acq/app/CScannerController.h"
#include "acq/app/CTessaroNet.h"

#include "acq/imagebox/CImageBox.h"

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace records {
class CPatient;
}

namespace app {

class CViewCells;
class CViewStudies;
struct ViewContext;

class CScanWorkflow final : public QObject, public IScanView {
public:
    // NewScan results: the dialog's OK (a scan started) and Cancel, and a
    // scan that could not start after OK (reader not ready, parameters or
    // start refused): no procedure step may be reported for it.
    static constexpr int kScanStarted = 1;
    static constexpr int kScanCancelled = 2;
    static constexpr int kScanNotStarted = 3;
    // The reader settles after a fresh connection before it takes a scan or
    // its maintenance (tests: 0).
    static constexpr int kSettleAfterConnectMs = 3000;
    enum class Leaving { Quit, Logout };

    CScanWorkflow(ViewContext& context, CViewCells& cells, CViewStudies& studies);
    ~CScanWorkflow() override;

    // At the initial update: the event sink, the controller (or `controller`,
    // tests and the desk) and its exam types, the scan dialog's lists.
    void Start(platform::com::IUnknown* controller);
    CScannerController& Controller() { return controller_; }
    CScanVetDlg& ScanDialog() { return scanDialog_; }
    CRemoveIP& RemovePlatePrompt() { return removePlate_; }
    CScanStore& Store() { return store_; }

    // -- the reader ----------------------------------------------------------
    // After a login: connects the reader, showing the state in the frame.
    void ConnectReader();
    // Before a reader command: connects when not connected, then lets the
    // reader settle.
    bool ConnectForCommand();
    bool ReaderConnected() const { return readerConnected_; }
    bool EraseEnabled() const { return eraseEnabled_; }
    void SetSettleAfterConnect(int ms) { settleAfterConnectMs_ = ms; }

    // -- scanning ------------------------------------------------------------
    void OnAcquireStudy();
    int NewScan(int origin);
    // 1 refuses the scan (below 300 MB free in `storageFolder`, the image
    // storage folder when empty), 0 lets it go on. Run before every plate.
    int CheckDiskSpace(const std::string& storageFolder = {});
    void SetFreeSpaceSource(std::function<std::optional<std::uint64_t>(const std::string&)> source) {
        freeSpace_ = std::move(source);
    }
    // The scan dialog's patient fields from a stored patient.
    void FillScanDialog(const records::CPatient& patient);
    bool IsScanning() const { return scanning_; }
    // A quit or logout while a plate is being scanned never throws the
    // plate away: nothing when no plate is being scanned (the caller goes
    // on as usual). Otherwise asks (with `ask`) "A plate is being
    // scanned ..."; on Yes `leave` runs once the plate's image and rows are
    // stored or its scan has failed, and false is returned (the caller stops
    // now). Asked again while it waits, the operator may leave at once at
    // the price of the plate (true).
    std::optional<bool> LeaveAfterScan(Leaving leaving, bool ask, std::function<void()> leave);
    bool LeavingAfterScan() const { return static_cast<bool>(afterScan_); }
    // Ends the acquisition study: the controller's scan session ends, the
    // images stay stored; a study without images is dropped.
    void CloseStudy();
    // A cell's context menu is up: no scan dialog opens meanwhile.
    void SetContextMenuShown(bool shown) { contextMenu_ = shown; }

    // -- reprocessing --------------------------------------------------------
    // Reprocess Image: the selected cell's image, when it and its raw data are there.
    void OnReprocessImage();
    // The controller's reprocessing of an area of the stored image.
    bool ReprocessWithController(const std::string& examType, const std::string& sopInstanceUid, int width,
                                 int height, const imagebox::Rect& area, std::vector<std::uint8_t>& pixels);

    // -- the image-receiving server (combined scans) ----------------------------
    // Connects to the server at `socket` and hands it what it needs (program
    // folder, company code, language, storage folder). No server, or one
    // that fails, leaves its features off with the reason.
    void StartImageServer(const std::filesystem::path& socket, const std::string& companyCode,
                          const std::string& modelCode);
    CTessaroNet* ImageServer() { return imageServer_ && imageServer_->IsConnected() ? imageServer_.get() : nullptr; }
    // Why the server's features are off ("" when they are on).
    const std::string& ImageServerReason() const { return imageServerReason_; }
    // Message 0x509: the combined scan's images fetched, stored and shown.
    void ShowServerImages();
    // The server has finished: the scan dialog may open for the next plate.
    void ResumeAcquireAfterServer();
    // Command 32884 for the selected full-size plate image.
    void ViewOriginalImages();
    bool ServerImagesPending() const { return serverImagesPending_; }
    int ServerMode() const { return serverMode_; }
    // How many 0x50A messages (new-image events) reached the view.
    int NewImageMessages() const { return newImageMessages_; }

    // IScanView: the controller's events.
    void SetScanning(bool scanning) override { scanning_ = scanning; }
    void MarkScanInfo(const std::string& plate, int state) override;
    int ScanFinished(int fromServer) override;
    void ResumeAcquire(bool success) override;
    void ClearReaderState() override;
    void SetEraseEnabled(bool enabled) override { eraseEnabled_ = enabled; }
    void PostRemovePlate() override;
    void PostPlatePathClear() override;

private:
    std::string StorageFolderForScan();
    // Accession number of a new exam, when the settings give them.
    void OfferAccessionNumber();
    // The acquisition's patient and study from the scan dialog, when not open yet.
    bool OpenAcquisition();
    bool StartReader();
    void ShowRemovePlatePrompt();
    // The Acquire Study command again, unless a context menu or the scan dialog is up.
    void ReopenScanDialog();

    ViewContext& context_;
    CViewCells& cells_;
    CViewStudies& studies_;
    // The sink outlives the client: the client's destructor disconnects it.
    std::unique_ptr<CKSEvent> sink_;
    CScannerController controller_;
    CScanVetDlg scanDialog_;
    CRemoveIP removePlate_;
    CScanStore store_;
    std::function<void()> afterScan_;  // the quit or logout that waits for the plate
    std::function<std::optional<std::uint64_t>(const std::string&)> freeSpace_;
    int settleAfterConnectMs_ = kSettleAfterConnectMs;
    bool readerConnected_ = false, scanning_ = false, eraseEnabled_ = false;
    bool removePlateShown_ = false, contextMenu_ = false, serverImagesPending_ = false;
    std::unique_ptr<CTessaroNet> imageServer_;
    std::string imageServerReason_ = "The image-receiving server was not started";
    int serverMode_ = 0;
    std::string modelCode_;  // the reader's model code in the server images' attributes
    int newImageMessages_ = 0;
    void ImageServerFailed(const std::string& what, platform::com::HRESULT result);
};

}  // namespace app
