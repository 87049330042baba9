#pragma once
// The program's only client of the scanner controller "KSController.KSCtrl",
// created through the COM stand-in at run time (the program links no
// controller code). It unlocks the controller with the station's full-access
// code (shared/secrets), reads the exam types, connects the reader, forwards
// the view's scan commands and turns a finished scan into an image with its
// series. The controller's events are pumped on the GUI thread (a socket
// notifier on the controller's wake descriptor) and reach the event sink.
//
// Every call runs on the GUI thread and returns at once.

#include "ksctrl/IKSCtrl.h"
#include "ksctrl/IKSCtrlHost.h"
#include "platform/Prompt.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <string>
#include <span>
#include <vector>

class QSocketNotifier;

namespace appcore {
class CTessaroApp;
}
namespace imageobject {
class CAImage;
}
namespace records {
class CSeries;
}

namespace app {

class CKSEvent;

// The controller's exam type names, in its order (the exam lists and the
// exam combo read them).
std::vector<std::string>& ExamTypes();

// What GetScannedImage hands the view: the image inside its new series
// (not yet in a study).
struct ScannedImage {
    std::unique_ptr<records::CSeries> series;
    imageobject::CAImage* image = nullptr;  // owned by the series
};

// The 306-byte record of a scan handed to the image-receiving server.
inline constexpr std::size_t kServerRecordSize = 306;

class CScannerController : public QObject {
    Q_OBJECT
public:
    explicit CScannerController(appcore::CTessaroApp& app, QObject* parent = nullptr);
    ~CScannerController() override;

    // The sink the controller's events go to (owned by the caller; set before Initialize).
    void SetEventSink(CKSEvent* sink) { sink_ = sink; }
    // Tests and the desk: hand the controller a faster clock, another module
    // folder, or let them choose the device before it connects.
    ksctrl::IKSCtrlHost* Host() const { return host_.Get(); }
    ksctrl::IKSCtrl* Controller() const { return controller_.Get(); }

    // Creates "KSController.KSCtrl" through the class registry, or takes
    // `existing` (an object made elsewhere: the desk, tests).
    bool Initialize(platform::com::IUnknown* existing = nullptr);
    bool Connect();
    bool IsConnected() const { return connected_; }
    void ClearConnected() { connected_ = false; }
    // False after telling the operator why the reader is not ready; while
    // the last plate is being erased, how far the erase is and how long is
    // left rather than only that the reader is busy.
    bool ReaderReady();
    // The controller's erase events (the event sink passes them on).
    void OnEraseEvent(std::int32_t state, std::int32_t percentage);
    // What ReaderReady says while an erase runs.
    std::string EraseBusyText() const;
    // Tests set the clock the time left is reckoned by.
    void SetClock(std::function<std::chrono::steady_clock::time_point()> now) { now_ = std::move(now); }
    void SetLaser(int percent);
    bool SetScanParam(const std::string& protocol, int resolutionDpi, int combination, int stitch);
    bool Scan();
    // Null when the controller holds no image, its data are unusable, or the
    // scan is a combined scan (then combinedScan is emitted).
    ScannedImage GetScannedImage(int fromServer);
    void EndScanSession();
    bool ReprocessImage(const std::string& protocol, const std::string& sopInstanceUid, int imageWidth,
                        int imageHeight, int left, int top, int regionWidth, int regionHeight,
                        platform::com::Variant* pixels);
    bool ClientResponse(int status);
    void DoMaintenance();
    bool Erase();
    // The application's image storage path, or `folder`.
    void SetStorageFolder(const std::string& folder = {});

    // The text of a controller return code; "" for 0.
    static std::string GetErrorText(std::int32_t code);
    // The system text of a COM result ("" for S_OK, S_FALSE, E_PENDING);
    // shown with the stop icon when `show`.
    static std::string GetComErrorText(platform::com::HRESULT result, bool show);

    // The record of the last combined scan and its raw data file name.
    const std::vector<std::uint8_t>& ServerRecord() const { return serverRecord_; }
    const std::string& ServerScanText() const { return serverScanText_; }
    // The attribute block and pixels of an image the server returned, for
    // GetScannedImage(1).
    void SetServerImage(std::vector<std::uint8_t> attributes, std::vector<std::uint8_t> pixels) {
        serverAttributes_ = std::move(attributes);
        serverPixels_ = std::move(pixels);
    }

signals:
    // A combined scan goes to the image-receiving server (message 0x509):
    // server mode 0 for a carousel type 273, else 1.
    void combinedScan(int serverMode);

private:
    void WatchEvents();
    void PumpEvents();
    bool ShowCode(std::int32_t code, platform::PromptIcon icon) const;
    ScannedImage BuildImage(const std::vector<std::uint8_t>& attributes, std::span<const std::uint8_t> pixels);
    bool IsCombinedScan(const std::string& plateId, std::int32_t resolution) const;
    void HandOverCombinedScan(const std::vector<std::uint8_t>& attributes);

    appcore::CTessaroApp& app_;
    platform::com::ComPtr<ksctrl::IKSCtrl> controller_;
    platform::com::ComPtr<ksctrl::IKSCtrlHost> host_;
    platform::com::ComPtr<platform::com::IConnectionPoint> point_;
    std::uint32_t cookie_ = 0;
    CKSEvent* sink_ = nullptr;
    QSocketNotifier* events_ = nullptr;
    bool connected_ = false;
    std::vector<std::uint8_t> serverRecord_;
    std::string serverScanText_;
    std::vector<std::uint8_t> serverAttributes_, serverPixels_;
    // The erase that runs, as its events tell it.
    bool erasing_ = false;
    std::int32_t erasePercent_ = 0;
    std::chrono::steady_clock::time_point eraseStarted_{};
    std::function<std::chrono::steady_clock::time_point()> now_ = [] { return std::chrono::steady_clock::now(); };
};

}  // namespace app
