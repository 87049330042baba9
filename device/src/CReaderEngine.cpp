// The reader engine's life: construction, Open with its settle sequence,
// Close, the device thread's loop and exit, and destruction.

#include "CReaderEngine.h"

#include "vanto/DeviceStatus.h"
#include "ReaderProtocol.h"

#ifndef VANTO_SOFTWARE_PART_NUMBER
#define VANTO_SOFTWARE_PART_NUMBER "Vanto"
#endif

namespace vanto {

namespace st = status;
namespace pr = protocol;

namespace {
constexpr std::int64_t kSettleLimitMs = 30000;   // Open gives the reader this long to come to rest
constexpr std::int64_t kSettleShortWaitMs = 250;
constexpr std::int64_t kSettleLongWaitMs = 500;
constexpr std::int64_t kCycleMs = 100;           // device thread poll period
constexpr std::int64_t kStopGraceMs = 2000;      // destruction waits this long for the device thread
constexpr int kMaxIdleScanCycles = 20;
}  // namespace

CReaderEngine::CReaderEngine(platform::usb::IUsbKit& kit, IClock& clock, bool simulation)
    : clock_(clock), link_(kit, clock), tiff_(clock), simulation_(simulation) {
    stateEntryMs_ = clock_.NowMs();
}

CReaderEngine::~CReaderEngine() {
    // The device thread is asked to stop and joined, never killed; it checks
    // the stop event every cycle, so it ends within the grace time unless a
    // transfer is blocked in the kit, in which case joining waits for it.
    StopDeviceThread(kStopGraceMs);
    ReleaseImage();
    // The event queue member stops and joins the event thread after this body.
}

std::string CReaderEngine::SysInfoSoftware() const { return VANTO_SOFTWARE_PART_NUMBER; }

void CReaderEngine::SetState(int state) {
    std::lock_guard lock(commandLock_);
    if (state == state_) return;
    state_ = state;
    events_.PostStateChange(state);
    tuningStep_ = 0;
    stateEntryMs_ = clock_.NowMs();
}

int CReaderEngine::Open(IScannerEventSink* control) {
    if (state_ != kDisconnected) return st::kWrongState;
    JoinEndedDeviceThread();
    events_.SetControl(control);
    stop_.Reset();
    if (simulation_) return SimulatedOpen();
    statusFailures_ = driveFailures_ = axisFailures_ = 0;
    if (const int rc = link_.Open(deviceFamily_)) {
        PostKitStatus();
        return rc;
    }
    homed_ = false;
    if (const int rc = SettleReader()) {
        link_.Close();
        return rc;
    }
    return StartDeviceThread();
}

int CReaderEngine::Close() {
    if (state_ == kDisconnected) return st::kWrongState;
    stop_.Set();  // the device thread ends at its next cycle
    return st::kSuccess;
}

// Brings the reader to rest (no scan or erase running, drive stopped, axis at
// rest) and chooses the first state from its status.
int CReaderEngine::SettleReader() {
    const std::int64_t start = clock_.NowMs();
    while (clock_.NowMs() - start < kSettleLimitMs) {
        bool done = false;
        std::int64_t waitMs = 0;
        if (const int rc = SettleCycle(done, waitMs)) return rc;
        if (done) return st::kSuccess;
        clock_.SleepMs(waitMs);
    }
    return st::kNotSettled;
}

int CReaderEngine::SettleCycle(bool& done, std::int64_t& waitMs) {
    std::lock_guard lock(commandLock_);
    std::uint8_t status = 0;
    if (const int rc = link_.QueryU8(pr::kOpReaderStatus, status)) return PostOnFailure(rc);
    readerStatus_ = status;
    if (status == 0 || status == 1) {
        for (;;) {
            std::uint8_t number = 0;
            if (const int rc = link_.ReadNextError(number)) return PostOnFailure(rc);
            if (number == 0) break;
            events_.PostError(number);
        }
        if (link_.ResetController()) PostKitStatus();
        waitMs = kSettleLongWaitMs;
        return st::kSuccess;
    }
    waitMs = kSettleShortWaitMs;
    if (status == 6 || status == 7) {
        return PostOnFailure(link_.Command(status == 6 ? pr::kOpEndScan : pr::kOpEndErase));
    }
    std::uint16_t axis = static_cast<std::uint16_t>(axisStatus_), error = 0;
    if (const int rc = link_.TextQueryEx(pr::kAxisStatus, axis, error)) return PostOnFailure(rc);
    axisStatus_ = axis;
    if (error != 0) {
        events_.PostError(error);
        return st::kSuccess;
    }
    std::uint16_t value = 0;
    if (axisStatus_ > 4) return PostOnFailure(link_.TextQuery(pr::kAxisStop, value));
    std::uint16_t drive = static_cast<std::uint16_t>(driveStatus_);
    if (const int rc = link_.TextQueryEx(pr::kDriveStatus, drive, error)) return PostOnFailure(rc);
    driveStatus_ = drive;
    if (error != 0 && error != pr::kDriveBusyError) {
        events_.PostError(error);
        return st::kSuccess;
    }
    if (driveStatus_ != 0) return PostOnFailure(link_.TextQuery(pr::kDriveStop, value));
    done = true;
    return SettleByStatus(waitMs);
}

int CReaderEngine::SettleByStatus(std::int64_t&) {
    std::uint16_t value = 0;
    if (readerStatus_ == 2 && axisStatus_ != 0) {
        SetState(kInitializing);
    } else if (readerStatus_ == 2 || readerStatus_ == 4 || readerStatus_ == 5) {
        if (const int rc = link_.Command(pr::kOpPrepareMotion)) return PostOnFailure(rc);
        if (const int rc = link_.TextQuery(pr::kAxisInit, value)) return PostOnFailure(rc);
        clock_.SleepMs(kSettleLongWaitMs);
        SetState(kInitializing);
    } else if (readerStatus_ == 3) {
        SetState(kDoorOpen);
    }
    return st::kSuccess;  // any other status leaves the engine disconnected
}

int CReaderEngine::StartDeviceThread() {
    deviceThreadEnded_.Reset();
    try {
        deviceThread_ = std::thread(&CReaderEngine::DeviceThreadMain, this);
    } catch (...) {
        SetState(kDisconnected);
        link_.Close();
        return st::kThreadNotCreated;
    }
    return st::kSuccess;
}

// A device thread that set state 0 may still be closing the link; it must
// be finished before the link opens again.
void CReaderEngine::JoinEndedDeviceThread() {
    if (deviceThread_.joinable()) deviceThread_.join();
}

bool CReaderEngine::StopDeviceThread(std::int64_t graceMs) {
    if (!deviceThread_.joinable()) return true;
    stop_.Set();
    const bool inTime = clock_.WaitMs(deviceThreadEnded_, graceMs);
    deviceThread_.join();
    return inTime;
}

void CReaderEngine::DeviceThreadMain() {
    statusFailures_ = driveFailures_ = axisFailures_ = 0;
    std::unique_lock lock(commandLock_);
    if (link_.ResetAllPipes()) PostKitStatus();
    sysInfo_.SetUsb(link_.GetVendorId(), link_.GetProductId());
    if (ReadSystemInformation() == st::kSuccess) RunCycles(lock);
    ExitDeviceThread(lock);
    deviceThreadEnded_.Set();
}

void CReaderEngine::RunCycles(std::unique_lock<std::recursive_mutex>& lock) {
    while (!stop_.IsSet()) {
        lock.unlock();
        const bool stopping = state_ != kScanning && clock_.WaitMs(stop_, kCycleMs);
        lock.lock();
        if (stopping) break;
        HandleState();
        if (state_ != kScanning || idleScanCycles_ > kMaxIdleScanCycles) {
            DrainErrors();
            idleScanCycles_ = 0;
        }
    }
}

void CReaderEngine::ExitDeviceThread(std::unique_lock<std::recursive_mutex>& lock) {
    std::uint16_t value = 0;
    link_.TextQuery(pr::kAxisStop, value);  // results ignored: the reader may be gone
    link_.TextQuery(pr::kDriveStop, value);
    link_.Command(pr::kOpToReady);
    lock.unlock();
    if (state_ != kDisconnected) SetState(kDisconnected);
    link_.Close();
    sysInfo_.Clear();
}

int CReaderEngine::PostOnFailure(int rc) {
    if (rc != st::kSuccess) PostKitStatus();
    return rc;
}

void CReaderEngine::PostKitStatus() {
    if (const std::uint32_t kit = link_.GetLastKitStatus()) events_.PostError(static_cast<std::int32_t>(kit));
}

}  // namespace vanto
