#pragma once
// The controller's link to the device server: the device control
// ("Vanto.Scanner", created with the controller), its event sink, opening,
// reading and closing the reader, the device event handlers, and the
// session's own phase that sequences spin, scan, erase and stop.
//
// The phase, the flags and the device state are shared between the client's
// thread, the device server's event thread and the image-processing thread:
// each is atomic, and a phase change is one compare-and-swap, so two threads
// never both act on one transition.

#include "ISessionOwner.h"

#include "platform/Event.h"

#include "platform/com/Unknown.h"
#include "vanto/IScanner.h"
#include "vanto/ImageBlock.h"
#include "vanto/ReaderStates.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace ksctrl {

class CVantoEvent;

// Reader states reported by the device server.
namespace reader {
using enum vanto::ReaderState;
}  // namespace reader

// Phases of the session.
namespace phase {
inline constexpr int kIdle = 0;
inline constexpr int kSpinRequested = 1;
inline constexpr int kStarting = 2;
inline constexpr int kCarouselKnown = 3;
inline constexpr int kScanStarted = 4;
inline constexpr int kScanning = 5;
inline constexpr int kImageReceived = 6;
inline constexpr int kEraseStarted = 7;
inline constexpr int kErasing = 8;
inline constexpr int kStopping = 9;
}  // namespace phase

// Carousel types that can take two plates of a stitched scan.
inline constexpr int kTwoPlateCarousels[] = {289, 257};
// Reader errors from this code on are the device server's own (USB link,
// files): logged, never notified.
inline constexpr int kFirstLinkError = 4200;
// The reader's "no carousel" error.
inline constexpr int kNoCarouselError = 4145;
// Device family the controller's readers belong to (low-level command 88).
inline constexpr int kDeviceFamilyCommand = 88;
inline constexpr char kDeviceFamily[] = "2";
// The device server's I/O command that sets the laser power.
inline constexpr int kLaserPowerCommand = 91;
// Image mode 1: images as memory blocks only.
inline constexpr int kImageModeMemory = 1;

struct ReaderSystemInfo {
    std::string software;
    std::string oem;
    std::int32_t eraser = 0;
    std::int32_t firmware = 0;
    std::int32_t serialNumber = 0;  // modulo 100000
    std::int32_t scanCount = 0;
    std::int32_t pmtCalibration = 0;
    std::int32_t usbVendor = 0;
    std::int32_t usbProduct = 0;
};

// What the operator is told when the device server cannot open the reader:
// the status with its name and meaning, and what to do about it.
std::string ConnectFailureText(std::int32_t status);

class CReaderSession {
public:
    // Creates the device control and advises the sink (the controller's construction).
    explicit CReaderSession(ISessionOwner& owner);
    // Closes the reader, detaches and releases the sink and the device.
    ~CReaderSession();
    CReaderSession(const CReaderSession&) = delete;
    CReaderSession& operator=(const CReaderSession&) = delete;

    // The sink passes events to this session from now on.
    void SetOwner();
    // 1 → true: device family set, reader opened, image mode 1.
    bool Open();
    // The reader's system information; the session keeps its eraser.
    ReaderSystemInfo ReadSystemInfo();
    // The device's Close status, or 0 when the reader was not connected.
    std::int32_t Close();
    void SetEraseTime(std::int32_t seconds);
    std::int32_t GetEraseTime();
    void SetPhase(int requested);
    void OnSpinning();
    std::int32_t StopIfMoving(bool force);
    std::int32_t GetReadyCode() const;
    // The scan of the carousel: ScanSC over the area the carousel (and the
    // combination type, or the calibration strip) selects; -1005 without one.
    std::int32_t StartScan(std::int32_t carouselType, std::int32_t combinationType);
    // The scan command: -1004 unless the reader is ready and the session
    // idle; otherwise the device's Spin status.
    std::int32_t Scan();
    // The erase command: no ready check (the device refuses a wrong state).
    std::int32_t Erase();
    // The laser-power command (0 … 1023); a refusal is only logged.
    void SetLaserPower(std::int32_t value);
    // The device server's speed-class store command with the controller's
    // I/O password; its status (-1 without a device control).
    std::int32_t StoreSpeedClasses(int command, const std::string& table);

    // Device event handlers (the device server's event thread).
    void OnError(std::int32_t code);
    void OnStateChange(std::int32_t state);
    void OnCarouselType(std::int32_t type);
    void OnScanProgress(std::int32_t percent);
    void OnEraseProgress(std::int32_t percent);
    void OnImageBuffer(vanto::ImageBlock* block);

    // The device control (none when it could not be created).
    vanto::IScanner* Device() const { return device_.Get(); }
    // Replaces the device control; only while the reader is closed.
    bool UseDevice(vanto::IScanner* device);
    // Ends a plate-done wait at once (the controller is going away).
    void Shutdown();

    int DeviceState() const { return deviceState_; }
    // Sleeps `ms` controller milliseconds, or less once the reader has
    // reported a state for which `reached` holds: the counted sleeps of
    // opening and closing the reader end when it gets there rather than at
    // the next tick.
    template <typename Reached>
    void SleepUntilState(std::int64_t ms, Reached reached) {
        std::unique_lock lock(stateWaitMutex_);
        stateChanged_.wait_for(lock, owner_.RealTime(ms), [&] { return reached(deviceState_.load()); });
    }
    // The carousel the reader reported last (0 before any).
    std::int32_t CarouselType() const { return carouselType_; }
    // The reader's eraser as its system information gave it: 1 present, 0 none.
    std::int32_t ReaderEraser() const { return eraser_; }
    bool EraserPresent() const { return eraser_ == 1; }
    int Phase() const { return phase_; }
    bool ScanPending() const { return scanPending_; }
    bool ErasePending() const { return erasePending_; }
    bool EraseRunning() const { return eraseRunning_; }
    // The image-processing thread signals it after each plate of a two-plate scan.
    platform::Event& StitchEvent() { return stitchEvent_; }

private:
    bool CreateDevice();
    bool Advise();
    void Unadvise();
    void Notify(std::int32_t status, const std::string& text);
    void WaitForPlateDone();
    void EnterStopping();  // phase 9 and stop the reader
    void StartErase(bool automatic);
    void FinishStopping();
    void CallDevice(platform::com::HRESULT (vanto::IScanner::*command)(std::int32_t*));

    ISessionOwner& owner_;
    platform::com::ComPtr<vanto::IScanner> device_;
    CVantoEvent* sink_ = nullptr;
    std::uint32_t cookie_ = 0;
    platform::Event stitchEvent_{platform::Event::Mode::AutoReset};

    std::atomic<int> deviceState_{reader::kDisconnected};
    std::mutex stateWaitMutex_;  // orders a state change with SleepUntilState's check
    std::condition_variable stateChanged_;
    std::atomic<int> phase_{phase::kIdle};
    std::atomic<bool> scanPending_{false};
    std::atomic<bool> erasePending_{false};
    std::atomic<bool> eraseRunning_{false};
    // Spinning and scanning reports since the last starting report.
    std::atomic<int> spinCounter_{0};
    std::atomic<bool> scanFailed_{false};
    // A plate of a two-plate scan went to the image-processing thread and
    // its plate-done signal is still due.
    std::atomic<bool> plateHandedOver_{false};
    std::atomic<bool> shutdown_{false};
    std::atomic<std::int32_t> carouselType_{0};
    std::atomic<std::int32_t> eraser_{0};
};

}  // namespace ksctrl
