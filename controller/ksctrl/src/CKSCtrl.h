#pragma once
// The controller object "KSController.KSCtrl": IKSCtrl, the connection
// point of _IKSCtrlEvents, and the in-process hosting interface. It composes
// the reader session (CReaderSession, through ISessionOwner), the image
// pipeline and its thread (CImageProcessing, through IImageOwner), the
// calibration mode (CCalibrationMode, through ICalibrationOwner), the event
// queue of the connecting thread (CMesgWindow) and its settings.
//
// Threads: the client's thread calls every member and pumps the queue; the
// device server's event thread runs the session's handlers and posts events;
// the image-processing thread takes image blocks. Cross-thread state is
// atomic or guarded by stateMutex_; the event lock serialises posting with
// the hand-over of the finished image, and is never held while a client's
// sink runs.

#include "CCalibrationMode.h"
#include "CControllerSettings.h"
#include "CImageProcessing.h"
#include "CImageSlot.h"
#include "CMesgWindow.h"
#include "CPlateHandshake.h"
#include "CReaderSession.h"
#include "ControllerImageOwner.h"
#include "ControllerLog.h"
#include "ISessionOwner.h"

#include "ksctrl/IKSCtrl.h"
#include "ksctrl/IKSCtrlHost.h"
#include "platform/Prompt.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Guard.h"

#include "attributes/CAttributeBlockBuilder.h"
#include "dicomutil/CUidSource.h"
#include "exams/CExamList.h"
#include "rawdata/CRawDataFile.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace ksctrl {

// The destructor's wait for the image-processing thread.
inline constexpr std::int64_t kImageThreadGraceMs = 3000;
// The image thread's wait for the client's thread to take a finished image.
inline constexpr std::int64_t kAttributeWaitLimitMs = 30000;

class CKSCtrl final : public IKSCtrl,
                      public platform::com::IConnectionPointContainer,
                      public IKSCtrlHost,
                      public ISessionOwner,
                      public ICalibrationOwner {
public:
    CKSCtrl();
    CKSCtrl(const CKSCtrl&) = delete;
    CKSCtrl& operator=(const CKSCtrl&) = delete;
    using L = std::int32_t;
    static std::size_t LiveObjects();

    // IUnknown
    HRESULT QueryInterface(const platform::com::IID& iid, void** object) override;
    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override;
    // IConnectionPointContainer
    HRESULT FindConnectionPoint(const platform::com::IID& iid, platform::com::IConnectionPoint** point) override;

    // IKSCtrl
    HRESULT get_SBCVersion(Bstr* pVal) override;
    HRESULT get_IPHVersion(Bstr* pVal) override;
    HRESULT get_LaserGalvoVersion(Bstr* pVal) override;
    HRESULT get_DaqFpgaVersion(Bstr* pVal) override;
    HRESULT get_ReaderSN(Bstr* pVal) override;
    HRESULT get_QuillonVersion(Bstr* pVal) override;
    HRESULT get_StorageFolder(Bstr* pVal) override;
    HRESULT put_StorageFolder(const Bstr& newVal) override;
    HRESULT get_ExamsFolder(Bstr* pVal) override;
    HRESULT put_ExamsFolder(const Bstr& newVal) override;
    HRESULT EnableInterface(const Bstr& strPassword, L* pRtnCode) override;
    HRESULT GetExamTypes(Variant* pvExams, L* pRtnCode) override;
    HRESULT ConnectToReader(L* pRtnCode) override;
    HRESULT DisconnectFromReader() override;
    HRESULT ReaderReady(L* pRtnCode) override;
    HRESULT SetScanParam(const Bstr& strUserID, const Bstr& strProtocol, L lResolution, L lCombiType,
                         L lStitch) override;
    HRESULT SetMultiScanParam(const Bstr& strUserID, const Bstr& strProtocol, const Variant& vCassetteIDList) override;
    HRESULT Scan() override;
    HRESULT GetScannedData(Variant* pvAttributes, Variant* pvPixelData) override;
    HRESULT EndScanSession() override;
    HRESULT ReprocessImage(const Bstr& strProtocol, const Bstr& strUID, L nImageWidth, L nImageHeight, L nLeft,
                           L nTop, L nROIWidth, L nROIHeight, Variant* pvPixelData) override;
    HRESULT ClientResponse(L nStatus) override;
    HRESULT DoMaintenance() override;
    HRESULT Erase() override;
    HRESULT RunCommand(const Bstr& strCommand, L* pRtnCode) override;
    HRESULT SetLaser(L lPowerLevelPerc) override;

    // IKSCtrlHost
    HRESULT PumpMessages(L timeoutMs, L* dispatched) override;
    HRESULT get_WakeDescriptor(L* descriptor) override;
    HRESULT UsePrompt(platform::IPrompt* prompt) override;
    HRESULT UseClock(IControllerClock* clock) override;
    HRESULT UseModuleFolder(const Bstr& folder) override;
    HRESULT GetDevice(vanto::IScanner** device) override;
    HRESULT UseDevice(vanto::IScanner* device) override;

    std::int32_t AccessLevel() const { return accessLevel_; }

    // ISessionOwner (the reader session; the device server's event thread)
    // Queues an event for the client's thread; dropped unless the controller
    // is started and not disconnected. Any thread.
    void PostEvent(int kind, std::int32_t state, const std::string& text, std::int32_t percentage = 0) override;
    void PostSecondPlate() override;
    // Dispatches what waits for the calling thread when it is the queue's thread.
    void PumpOwnMessages() override;
    SessionScan ScanSetup() const override;
    void HandOverPlate(vanto::ImageBlock* block) override;
    void ReaderErrorReported() override;
    void ManualEraseDone() override;
    bool AutoPark() const override { return Settings().autoPark == 1; }
    std::string DeviceLimitedPassword() const override { return secrets_.deviceLimitedPassword; }
    platform::IPrompt& Prompt() const override;
    void SleepMs(std::int64_t ms) const override;
    std::chrono::nanoseconds RealTime(std::int64_t ms) const override;

    // ICalibrationOwner (the calibration mode; the client's thread)
    bool ScanForCalibration() override;
    void SetResolution(std::int32_t dpi) override { resolution_ = dpi; }
    std::int32_t StoreSpeedClasses(const std::string& table) override;
    std::int32_t ReaderSerialNumber() const override;
    std::filesystem::path CalibrationFolder() const override;
    void DropClientImage() override;

    // --- for the image pipeline's owner (ControllerImageOwner) ---
    // The scan parameters a plate arriving now is processed with.
    PlateParameters PlateParametersNow() const;
    bool SecondPlatePending() const { return secondPlate_; }
    void SetSecondPlatePending(bool pending) { secondPlate_ = pending; }
    std::optional<QuillonParams> ExamParameters(const std::string& protocol) const;
    // The plate-done event of the reader session.
    void SignalPlateDone();
    // The image thread's pauses: they end early when the controller stops.
    void PauseImageThread(std::int64_t ms);
    // The last reference is gone and the controller is going away.
    bool Destroying() const { return destroying_; }
    ControllerSettings Settings() const;

    // --- for the maintenance dialogs (CMaintenanceHost; the client's thread) ---
    ControllerPaths Paths() const;
    // Re-reads "KSController.ini" after the dialog wrote to it.
    void ReloadSettings();
    std::int32_t ReaderEraseTimeMs();
    void SetReaderEraseTimeMs(std::int32_t ms);
    bool EraserPresent() const { return session_->EraserPresent(); }
    void ParkOptics();
    int ReaderState() const;
    CCalibrationMode& Calibration() { return calibration_; }

private:
    // The exit event: events flow only between a start-up and the next
    // disconnection or the destruction. One per controller object.
    enum class Exit { Missing, Running, Signalled };
    // The image thread's end: Ended when it returned; Orphaned when
    // destruction stopped waiting for it (the thread then deletes the
    // controller as it ends).
    enum class ThreadEnd { Running, Ended, Orphaned };

    ~CKSCtrl();

    bool Initialize();
    void CreateMessageWindow();
    void SetExit(Exit exit);
    void Destroy();
    void StartImageThread();
    bool StopImageThread();
    void ImageProcessingThread();
    void ProcessPlate(const CImageSlot::Plate& plate);
    bool WaitForAttributes();
    void WaitForReaderReady();
    void RecordPlate();
    void CountCalibrationScan();
    void BuildAttributeBlock();
    bool AskToKeepFirstPlate();
    void ApplyScanParameters(const Bstr& userId, const Bstr& protocol, L resolution, L combination);
    void WindowProcedure(const QueuedEvent& event);
    void FireScan(std::int32_t state, std::int32_t percentage, const std::string& text);
    void FireNotify(std::int32_t status, const std::string& text);
    void FireErase(std::int32_t state, std::int32_t percentage, const std::string& text);
    bool Firing() const;

    std::int32_t Connect();
    std::int32_t WaitForUsableState();
    void Disconnect();
    void BuildVersionTexts(const ReaderSystemInfo& info);
    void ClearReaderVersions();
    std::string ReadQuillonVersion() const;
    bool Unlocked() const { return accessLevel_ != kLevelLocked; }
    HRESULT Text(Bstr* pVal, const std::string& text) const;
    void PutFolder(std::string& folder, const Bstr& value);

    std::atomic<std::uint32_t> refs_{1};
    platform::com::ConnectionPoint events_{static_cast<IKSCtrl&>(*this), DIID__IKSCtrlEvents};
    std::atomic<std::int32_t> accessLevel_{kLevelLocked};
    ControllerSecrets secrets_;
    std::atomic<bool> fullCodeMissingLogged_{false};
    std::atomic<bool> limitedCodeMissingLogged_{false};

    mutable std::mutex stateMutex_;  // texts below and the settings
    std::string sbcVersion_, iphVersion_, laserGalvoVersion_, daqFpgaVersion_, readerSN_, quillonVersion_;
    std::string storageFolder_, examsFolder_;
    std::string userId_, examProtocol_;
    ControllerSettings settings_;
    ControllerPaths paths_;
    std::filesystem::path moduleFolder_;
    // Where the working folders go: the data folder, or the module folder a
    // host named with UseModuleFolder.
    std::filesystem::path dataFolder_;
    ReaderSystemInfo systemInfo_;

    std::atomic<std::int32_t> resolution_{150};
    std::atomic<std::int32_t> combinationType_{0};
    std::atomic<std::uint16_t> speedClass_{0};
    std::atomic<bool> stitch_{false};
    std::atomic<bool> secondPlate_{false};

    std::atomic<Exit> exit_{Exit::Missing};
    std::atomic<bool> destroying_{false};
    std::recursive_mutex eventLock_;
    std::unique_ptr<CMesgWindow> window_;

    std::atomic<platform::IPrompt*> prompt_{nullptr};
    std::atomic<IControllerClock*> clock_{nullptr};

    exams::CExamList exams_{[](const std::string& text) { Log(text, true); }};
    rawdata::CRawDataFile rawFile_;
    ControllerImageOwner imageOwner_{*this};
    CImageProcessing imageProcessing_{imageOwner_, rawFile_};
    CPlateHandshake handshake_;
    CCalibrationMode calibration_{*this, imageProcessing_};
    std::string usageConnection_;  // empty: no usage records
    std::string scannerId_, cassetteId_;  // guarded by stateMutex_
    dicomutil::CSystemClock dicomClock_;
    std::unique_ptr<dicomutil::CUidSource> uids_;
    // The attribute block of the last finished image and that image;
    // guarded by eventLock_.
    std::optional<attributes::AttributeBlock> attributes_;
    std::shared_ptr<const FinishedImage> attributedImage_;

    CImageSlot imageSlot_;
    std::thread imageThread_;
    std::atomic<ThreadEnd> imageThreadEnd_{ThreadEnd::Running};
    platform::Event imageThreadEnded_{platform::Event::Mode::ManualReset};

    // Last: its construction creates the device control, whose events reach
    // the members above; its destruction closes the reader first.
    std::unique_ptr<CReaderSession> session_;
};

}  // namespace ksctrl
