#pragma once
// The device server's model of one plate reader: the reader state 0 to 10,
// Open and Close, the device thread that polls the reader every 100 ms and
// drives every state change, the reader's system information and speed
// classes, the low-level I/O calls, the motions (Spin, Carousel, Park,
// Stop, Erase), the scans with their image lines and delivery, and the
// simulated reader that stands in when simulation is on. Results are device
// status codes (DeviceStatus.h); nothing throws. Events go through the
// engine's event queue to the control given to Open or to a low-level call.

#include "platform/usb/UsbKit.h"
#include "CEventQueue.h"
#include "CLineAssembler.h"
#include "CSpeedClass.h"
#include "CSystemInfo.h"
#include "CTiffWriter.h"
#include "CUsbLink.h"
#include "vanto/Clock.h"
#include "vanto/ReaderStates.h"
#include "platform/Event.h"
#include "ScanGeometry.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace vanto {

class CReaderEngine {
public:
    // `simulation`: play the reader instead of talking to one (read by the
    // caller from the "boolSTUB" switch when the control is created).
    CReaderEngine(platform::usb::IUsbKit& kit, IClock& clock, bool simulation = false);
    ~CReaderEngine();
    CReaderEngine(const CReaderEngine&) = delete;
    CReaderEngine& operator=(const CReaderEngine&) = delete;

    int Open(IScannerEventSink* control);
    int Close();
    int Spin();
    int Stop();
    int Carousel(std::int32_t& type);
    int Park();
    int Erase();
    int Scan(int x, int y, int width, int height, int dpi);
    int ScanEx(int x, int y, int width, int height, int xdpi, int ydpi, int pmtOffset);
    int ScanSC(int x, int y, int width, int height, int dpi, int speedClass);
    int ScanExSC(int x, int y, int width, int height, int xdpi, int ydpi, int speedClass);

    int ImageMode() const { return imageMode_; }
    int SetImageMode(int mode);
    int EraseTime() const { return eraseTime_; }
    int SetEraseTime(int ms);
    CTiffWriter& Tiff() { return tiff_; }
    bool Simulation() const { return simulation_; }

    int State() const { return state_; }
    int DeviceFamily() const { return deviceFamily_; }
    int CarouselType() const { return carouselType_; }
    bool Homed() const { return homed_; }

    std::string SysInfoSoftware() const;
    std::string SysInfoOem() const { return sysInfo_.OemText(); }
    SystemInfo SysInfo() const { return sysInfo_.Get(); }
    int SysInfoSCTable() const { return sysInfo_.SpeedTableLoaded() ? 1 : 0; }
    std::array<std::int32_t, 7> SpeedClassValues() const { return sysInfo_.SpeedTable(); }

    int SetSysInfoOem(const std::string& text);
    int SetSysInfoUsb(std::int32_t vendor, std::int32_t product);
    int IORead(IScannerEventSink* control, std::int32_t address, std::int32_t& value);
    int IOWrite(IScannerEventSink* control, std::int32_t address, std::int32_t value);
    int IOCommand(IScannerEventSink* control, std::int32_t type, const std::string& input, std::string& output);

    CEventQueue& Events() { return events_; }

private:
    // Open and the device thread (CReaderEngine.cpp)
    void SetState(int state);
    int SettleReader();
    int SettleCycle(bool& done, std::int64_t& waitMs);
    int SettleByStatus(std::int64_t& waitMs);
    int StartDeviceThread();
    void JoinEndedDeviceThread();
    bool StopDeviceThread(std::int64_t graceMs);
    void DeviceThreadMain();
    void RunCycles(std::unique_lock<std::recursive_mutex>& lock);
    void ExitDeviceThread(std::unique_lock<std::recursive_mutex>& lock);

    // Polls (ReaderPolls.cpp); the caller holds the command lock.
    int PollStatusByte();
    int PollCarouselDrive();
    int PollYAxis();
    bool PollStatus();
    void DrainErrors();
    int StopCarouselDrive();
    int StopYAxis();
    int PollUntilAnswered(int (CReaderEngine::*poll)());
    void CountStatusFailure();
    void CountFailure(int& counter);

    // States (ReaderStates.cpp)
    void HandleState();
    void HandleInitializing();
    void HandleDoorOpen();
    void HandleReady();
    void HandleStarting();
    void HandleSpinning();
    void HandleScanning();
    void ScanBeforeStart();
    bool StartScanAtPosition();
    void ScanRunning();
    void StoreLine(std::span<const std::uint16_t> pixels);
    void ReportScanProgress();
    void FinishCompleteScan();
    void EndScanWithoutData();
    void EndScanReaderLost();
    void Deliver(bool complete);
    void DropImage();
    void ReleaseImage();
    int PrepareImage(int xdpi, int ydpi);
    void EraseBeforeStart();
    void EraseRunning();
    bool AxisPositionIs(int target, bool dropImageOnLoss);
    int AskAxisAtPark();
    int WaitAxisAfterInit();
    int CommandToReadyAfter(int rc);
    int CheckCarouselCode(std::uint16_t code, std::int32_t& type);
    void HandleStoppingLike(int timeoutMs, int timeoutCode, int lostCode);
    void HandleErasing();
    void HandleCarousel();
    bool LearnCarouselType();
    void ReportDriveStoppedWhileStarting();
    void AcknowledgeMotionMode();
    void Fail(int code);
    void FailAndReset(int code);
    void ToReady();
    void FailToReady(int code);
    bool TimedOut(std::int64_t ms) const;

    // Commands (ReaderCommands.cpp)
    int ReadSystemInformation();
    void LoadSpeedClasses();
    bool LoadSpeedClassesFromStore();
    void LoadSpeedClassesFromOem();
    int OpenLinkForCall(IScannerEventSink* control, bool& opened);
    int ExchangeForCall(IScannerEventSink* control, const std::function<int()>& exchange);
    int StoreSpeedClasses(IScannerEventSink* control, const std::string& input);
    int StoreSpeedClasses(const SpeedClassEntry& entry);
    int LowLevelExchange(std::int32_t type, const std::string& input, std::string& output);
    int RawTransaction(const std::string& input, std::string& output);
    int PostOnFailure(int rc);
    void PostKitStatus();

    // Simulation (ReaderSimulation.cpp)
    int SimulatedOpen();
    void SimulationThreadMain();
    void SimulateCycle();
    void SimulateScanLines();
    void SimulateErase();
    void SetSimulatedCarousel();
    int SimulatedCarousel(std::int32_t& type);
    int SimulatedLowLevel(std::int32_t type, const std::string& input, std::string& output);

    IClock& clock_;
    CEventQueue events_;
    CUsbLink link_;
    CSystemInfo sysInfo_;
    std::recursive_mutex commandLock_;
    std::atomic<int> state_{kDisconnected};
    std::atomic<int> deviceFamily_{1};
    std::atomic<int> carouselType_{kCarouselUnknown};
    std::atomic<bool> homed_{false};
    // Touched by the device thread and command methods under the command lock.
    int readerStatus_ = 0;
    int driveStatus_ = 0;
    int axisStatus_ = 0;
    int statusFailures_ = 0;
    int driveFailures_ = 0;
    int axisFailures_ = 0;
    int tuningStep_ = 0;
    int idleScanCycles_ = 0;
    std::atomic<std::int64_t> stateEntryMs_{0};
    Event stop_{Event::Mode::ManualReset};
    Event deviceThreadEnded_{Event::Mode::ManualReset};
    std::thread deviceThread_;

    // Scans and erases; touched under the command lock (the image pointer
    // also by the event queue, which takes it over under its own lock).
    std::atomic<int> imageMode_{1};
    std::atomic<int> eraseTime_{120000};
    CTiffWriter tiff_;
    ScanGeometry scan_{};
    std::uint16_t scanPmt_ = 0;
    int scanImageMode_ = 0;
    std::uint16_t* image_ = nullptr;
    bool deliveryPending_ = false;
    std::uint32_t stored_ = 0;
    int progress_ = -1;
    std::int64_t commandTimeMs_ = 0;
    std::int64_t eraseStartMs_ = 0;
    std::int64_t lastDataMs_ = 0;
    CLineAssembler assembler_;

    // Simulation
    const bool simulation_;
    std::atomic<int> simulatedCarousel_{-1};
    std::atomic<int> countdown_{0};
    std::uint32_t simulatedLines_ = 0;
    Event carouselEvent_{Event::Mode::AutoReset};
};

}  // namespace vanto
