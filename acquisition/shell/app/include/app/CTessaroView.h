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

#include "app/CKSEvent.h"
#include "app/CRemoveIP.h"
#include "app/CScanVetDlg.h"
#include "app/CScannerController.h"

#include "dataaccess/CDataAccess.h"
#include "dicomutil/CUidSource.h"
#include "dicomutil/IClock.h"
#include "imagebox/CImageBox.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace appcore {
class CTessaroApp;
}
class QMenu;

namespace imagetools {
class CMagnifyingGlass;
class CPixelWnd;
}

namespace app {

class CMainFrame;

class CTessaroView : public QWidget, public IScanView, public imagebox::IImageBoxOwner {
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
    records::CPatient* FindSamePatient(const records::CPatient& patient) const;
    dataaccess::PatientList& Patients() { return patients_; }
    records::CPatient* CurrentPatient() const { return currentPatient_; }
    records::CStudy* CurrentStudy() const { return currentStudy_; }
    // 1 when the image was added to the cells and the thumbnails.
    int ShowImage(imageobject::CAImage* image, bool checkFile);
    void UnloadStudy();
    // Ends the acquisition study: the controller's scan session ends, the
    // images stay stored; a study without images is dropped.
    void CloseStudy();
    // The automatic deletion removed a study (and maybe its patient) from the
    // database and the disk: the loaded records follow.
    void ForgetStudy(const std::string& patientId, const std::string& studyInstanceUid);

    // -- scanning ------------------------------------------------------------
    void ConnectReader();
    void OnAcquireStudy();
    int NewScan(int origin);
    // 1 refuses the scan (below 300 MB free), 0 lets it go on.
    int CheckDiskSpace();
    void SetFreeSpaceSource(std::function<std::optional<std::uint64_t>(const std::string&)> source) {
        freeSpace_ = std::move(source);
    }
    bool IsScanning() const { return scanning_; }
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
    dicomutil::CSystemClock clock_;
    std::unique_ptr<dicomutil::CUidSource> uids_;
    int rows_ = 1, columns_ = 1, cellsFilled_ = 0;
    int tool_ = 0, previousTool_ = 0, shutterOption_ = 0;
    int settleAfterConnectMs_ = kSettleAfterConnectMs;
    bool initialised_ = false, readerConnected_ = false, scanning_ = false, eraseEnabled_ = false;
    bool removePlateShown_ = false, contextMenu_ = false, serverImagesPending_ = false;
    std::function<std::optional<std::uint64_t>(const std::string&)> freeSpace_;
};

}  // namespace app
