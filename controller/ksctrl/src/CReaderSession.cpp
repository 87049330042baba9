/*
 * Runs a reader through spin, scan, erase and stop. Scan and Erase only set flags and start the
 * carousel; from there the device's reports, arriving through the sink, move phase_ on, by
 * SetPhase's table or directly in OnSpinning, and the phase reached decides the next device
 * command. Progress and results leave as events posted to the owner, and finished images are
 * handed to it. The phase is set before the matching device command is sent, because the report
 * that answers may come on another thread and must find it.
 */
#include "CReaderSession.h"

#include "CImageSlot.h"
#include "CMesgWindow.h"
#include "CStringTable.h"
#include "CVantoEvent.h"
#include "ControllerLog.h"
#include "ScanArea.h"

#include "ksctrl/IKSCtrl.h"
#include "vanto/DeviceStatus.h"

#include "platform/com/ClassRegistry.h"

#include <algorithm>

namespace ksctrl {

namespace com = platform::com;

namespace {

// Close: parking is awaited in 1000 ms sleeps (at most 61), the reader's
// disconnection in 50 ms sleeps (at most 21).
constexpr std::int64_t kParkSleepMs = 1000;
constexpr int kParkSleeps = 61;
constexpr std::int64_t kCloseSleepMs = 50;
constexpr int kCloseSleeps = 21;
// The longest the device event thread waits for the image-processing thread
// to finish a plate of a two-plate scan.
constexpr std::int64_t kPlateDoneLimitMs = 30000;
// The reader fills 0 to 70 % of the client's progress, image processing the rest.
constexpr int kAcquisitionShare = 70;
constexpr char kScanFailedText[] = "Scan Failed";

}  // namespace

CReaderSession::CReaderSession(ISessionOwner& owner) : owner_(owner) {
    sink_ = new CVantoEvent;
    if (CreateDevice()) Advise();
}

// The order matters. Shutdown ends a plate wait that may be holding the device event thread, and
// Close needs the sink still advised because its sleeps end on state reports. Only after Unadvise
// and Detach can the sink and the device be let go.
CReaderSession::~CReaderSession() {
    Shutdown();
    Close();
    Unadvise();
    sink_->Detach();  // waits for a handler still running on the device event thread
    sink_->Release();
    device_.Reset();
}

bool CReaderSession::CreateDevice() {
    com::ComPtr<com::IUnknown> unknown;
    HRESULT hr = com::CoCreateInstance(vanto::CLSID_Scanner, nullptr, com::CLSCTX_ALL, com::IID_IUnknown,
                                       unknown.PutVoid());
    // Running the control (OleRun) has no counterpart: an in-process object runs once created.
    if (com::SUCCEEDED(hr)) hr = unknown.As(vanto::IID_IScanner, device_);
    if (com::SUCCEEDED(hr) && device_) return true;
    // After a failure device_ stays empty, and the methods test for that before they use it. The
    // HRESULT goes into both the log line and the prompt.
    device_.Reset();
    const std::string text = FormatText(GetResString(str::kCreateInstanceError), static_cast<unsigned>(hr));
    Log(text, true);
    owner_.Prompt().Ask({GetResString(str::kCaption), text, platform::PromptButtons::Ok, platform::PromptIcon::Stop});
    return false;
}

// Registers the sink at the device's event connection point. The cookie received is what Unadvise
// must give back; 0 stands for not advised.
bool CReaderSession::Advise() {
    com::ComPtr<com::IConnectionPointContainer> container;
    com::ComPtr<com::IConnectionPoint> point;
    if (!device_ || com::FAILED(device_.As(com::IID_IConnectionPointContainer, container)) ||
        com::FAILED(container->FindConnectionPoint(vanto::DIID__IScannerEvents, point.Put())))
        return false;
    return com::SUCCEEDED(point->Advise(sink_, &cookie_));
}

void CReaderSession::Unadvise() {
    com::ComPtr<com::IConnectionPointContainer> container;
    com::ComPtr<com::IConnectionPoint> point;
    if (cookie_ != 0 && device_ && com::SUCCEEDED(device_.As(com::IID_IConnectionPointContainer, container)) &&
        com::SUCCEEDED(container->FindConnectionPoint(vanto::DIID__IScannerEvents, point.Put())))
        point->Unadvise(cookie_);
    // Cleared even when the connection point could not be reached, so a second call does nothing.
    cookie_ = 0;
}

// Refused unless the reader is disconnected. The sink leaves the old control before device_ is
// replaced, since the cookie belongs to that control's connection point.
bool CReaderSession::UseDevice(vanto::IScanner* device) {
    if (deviceState_ != reader::kDisconnected) return false;
    Unadvise();
    device_ = com::ComPtr<vanto::IScanner>(device);
    if (device_) Advise();
    return true;
}

void CReaderSession::SetOwner() { sink_->Attach(*this); }

void CReaderSession::Shutdown() {
    // The flag is set before the event, so a waiter woken by the event already sees the shutdown
    // and does not go on to the second plate.
    shutdown_ = true;
    stitchEvent_.Set();
}

void CReaderSession::Notify(std::int32_t status, const std::string& text) {
    owner_.PostEvent(kEventNotify, status, text);
}

// Sends a command that takes nothing but a status pointer and drops the status; callers that need
// the result call the device themselves.
void CReaderSession::CallDevice(com::HRESULT (vanto::IScanner::*command)(std::int32_t*)) {
    std::int32_t status = 0;
    if (device_) (device_.Get()->*command)(&status);
}

std::string ConnectFailureText(std::int32_t status) {
    namespace st = vanto::status;
    // A range test: every status numbered from the first to the last of these counts as a link
    // failure and gets the cable advice.
    const bool link = status >= st::kLinkInitFailed && status <= st::kDeviceInfoFailed;
    const bool password = status == st::kWrongPassword || status == st::kFullPasswordNotSet;
    const char* advice =
        link       ? "Check that the reader is switched on and that its USB cable is plugged in, then connect again."
        : password ? "This station's reader password is not the reader's: have it set again (ks-setup), then "
                     "connect again."
                   : "Switch the reader off and on again and connect again; if it happens again, call service "
                     "with this number.";
    return "The reader could not be connected: " + st::DescribeStatus(status) + ".\n" + advice;
}

// ---- open, read, close ----

bool CReaderSession::Open() {
    if (!device_) return false;
    std::int32_t status = 0;
    Bstr output;
    // The device family has to be accepted first; a non-zero status ends the attempt before the
    // reader is opened.
    device_->IOCommand(Bstr(owner_.DeviceLimitedPassword()), kDeviceFamilyCommand, Bstr(kDeviceFamily),
                       &output, &status);
    if (status != 0) {
        Log(FormatText("ERROR IOCommand () => %ld\n", static_cast<long>(status)), true);
        return false;
    }
    std::int32_t state = 0;
    device_->get_State(&state);
    // A reader that already reports ready is not opened again, but still gets the image mode
    // below.
    if (state != reader::kReady) {
        device_->Open(&status);
        if (status != 0) {
            const std::string text = ConnectFailureText(status);
            Log(text, true);
            owner_.Prompt().Ask({GetResString(str::kCaption), text, platform::PromptButtons::Ok, platform::PromptIcon::Stop});
            return false;
        }
    }
    device_->put_ImageMode(kImageModeMemory);
    return true;
}

// Without a device control the fields keep their zero and empty defaults, which are logged and
// stored all the same.
ReaderSystemInfo CReaderSession::ReadSystemInfo() {
    ReaderSystemInfo info;
    if (device_) {
        Bstr software, oem;
        device_->get_SysInfoSoftware(&software);
        device_->get_SysInfoOem(&oem);
        info.software = software.Str();
        info.oem = oem.Str();
        device_->get_SysInfoEraser(&info.eraser);
        device_->get_SysInfoFirmware(&info.firmware);
        device_->get_SysInfoSerialNumber(&info.serialNumber);
        // Keeps the last five digits: 1234567 becomes 34567.
        info.serialNumber %= 100000;
        device_->get_SysInfoNumberOfScans(&info.scanCount);
        device_->get_SysInfoPmtCalibration(&info.pmtCalibration);
        device_->get_SysInfoUsbVendor(&info.usbVendor);
        device_->get_SysInfoUsbProduct(&info.usbProduct);
    }
    Log(FormatText("SI: %s   SN: %d   FW: %d   PMT: %d  ERS: %d  UV: %d  UP: %d", info.software.c_str(),
                   info.serialNumber, info.firmware, info.pmtCalibration, info.eraser, info.usbVendor,
                   info.usbProduct),
        true);
    // Kept because OnSpinning decides by it whether to erase after a scan, and the ready report
    // whether to offer the erase command.
    eraser_ = info.eraser;
    SetPhase(phase::kIdle);
    return info;
}

std::int32_t CReaderSession::Close() {
    // Closing a reader that is not connected only repeats the lost-connection warning and resets
    // the phase.
    if (deviceState_ == reader::kDisconnected || !device_) {
        Notify(STATUS_WARNING_CONNECTION, GetResString(str::kLostConnection));
        phase_ = phase::kIdle;
        return 0;
    }
    std::int32_t status = 0;
    if (owner_.AutoPark()) {
        device_->Park(&status);
        // Each sleep ends early once the state leaves parking. The count bounds the wait to 61 x
        // 1000 ms of controller time, after which the device is closed regardless.
        for (int i = 0; i < kParkSleeps && deviceState_ == reader::kParking; ++i)
            SleepUntilState(kParkSleepMs, [](int state) { return state != reader::kParking; });
    }
    device_->Close(&status);
    // At most 21 x 50 ms = 1050 ms of controller time; the status returned is that of the device's
    // Close, whether or not the disconnection was seen.
    for (int i = 0; i < kCloseSleeps && deviceState_ != reader::kDisconnected; ++i)
        SleepUntilState(kCloseSleepMs, [](int state) { return state == reader::kDisconnected; });
    owner_.PumpOwnMessages();  // events posted so far reach the client now
    // Stored directly rather than through SetPhase, which could wait here for a plate to be
    // processed.
    phase_ = phase::kIdle;
    return status;
}

void CReaderSession::SetEraseTime(std::int32_t seconds) {
    if (device_) device_->put_EraseTime(seconds * 1000);
}

// The device counts in milliseconds and the division drops the fraction: 1500 ms reads back as 1
// second.
std::int32_t CReaderSession::GetEraseTime() {
    std::int32_t ms = 0;
    if (device_) device_->get_EraseTime(&ms);
    return ms / 1000;
}

std::int32_t CReaderSession::GetReadyCode() const {
    switch (deviceState_) {
    case reader::kDisconnected: return rtn::kDisconnected;
    case reader::kInitializing: return rtn::kInitializing;
    case reader::kDoorOpen: return rtn::kDoorOpen;
    case reader::kReady: return rtn::kSuccess;
    default: return rtn::kBusy;
    }
}

// Without force a stop is sent only while the carousel spins or scans. The result is also 0 when
// nothing was sent.
std::int32_t CReaderSession::StopIfMoving(bool force) {
    const int state = deviceState_;
    if (!force && state != reader::kSpinning && state != reader::kScanning) return 0;
    std::int32_t status = 0;
    if (device_) device_->Stop(&status);
    return status;
}

std::int32_t CReaderSession::StartScan(std::int32_t carouselType, std::int32_t combinationType) {
    const SessionScan scan = owner_.ScanSetup();
    // A calibration scan picks its strip by the image index and leaves combinationType unused.
    const std::optional<ScanArea> area = scan.calibrating ? FindCalibrationStrip(carouselType, scan.calibrationImage)
                                                          : FindScanArea(carouselType, combinationType);
    if (!area) return rtn::kNoScanArea;
    const std::int32_t resolution = scan.resolution;
    const std::int32_t speedClass = scan.speedClass;
    std::int32_t status = 0;
    if (device_) device_->ScanSC(area->x, area->y, area->width, area->height, resolution, speedClass, &status);
    Log(FormatText("Scan with DPI = %d and SpeedClass Index = %d", resolution, speedClass), true);
    return status;
}

std::int32_t CReaderSession::Scan() {
    // OnSpinning looks at this flag first and would erase instead of scanning if it were still
    // set.
    erasePending_ = false;
    if (deviceState_ != reader::kReady || phase_ != phase::kIdle) return rtn::kNotReadyForScan;
    scanPending_ = true;
    owner_.PostEvent(kEventErase, ERASE_CMD_OFF, "");
    // Must precede Spin: the table lets the starting report through only from this phase.
    phase_ = phase::kSpinRequested;
    std::int32_t status = 0;
    if (device_) device_->Spin(&status);
    return status;
}

std::int32_t CReaderSession::Erase() {
    owner_.PostEvent(kEventErase, ERASE_CMD_OFF, "");
    erasePending_ = true;
    eraseRunning_ = true;
    // Only an idle session moves on to the spin request; in any other phase the phase stays as it
    // is and just the flags are set.
    int idle = phase::kIdle;
    phase_.compare_exchange_strong(idle, phase::kSpinRequested);
    std::int32_t status = 0;
    if (device_) device_->Spin(&status);
    return status;
}

void CReaderSession::SetLaserPower(std::int32_t value) {
    if (!device_) return;
    std::int32_t status = 0;
    Bstr output;
    device_->IOCommand(Bstr(owner_.DeviceLimitedPassword()), kLaserPowerCommand,
                       Bstr(std::to_string(value)), &output, &status);
    if (status != 0) Log(FormatText("ERROR IOCommand () => %ld\n", static_cast<long>(status)), true);
}

std::int32_t CReaderSession::StoreSpeedClasses(int command, const std::string& table) {
    if (!device_) return -1;
    std::int32_t status = 0;
    Bstr output;
    device_->IOCommand(Bstr(owner_.DeviceLimitedPassword()), command, Bstr(table), &output, &status);
    if (status != 0) Log(FormatText("ERROR IOCommand () => %ld\n", static_cast<long>(status)), true);
    return status;
}

// ---- phases ----

void CReaderSession::EnterStopping() {
    // With the phase at stopping, the reader's stopping report takes the table's way to idle and
    // so runs FinishStopping.
    phase_ = phase::kStopping;
    StopIfMoving(true);
}

// An automatic erase follows a scan and has to mark itself as running; for a commanded one Erase
// has already set the flag.
void CReaderSession::StartErase(bool automatic) {
    if (automatic) eraseRunning_ = true;
    phase_ = phase::kEraseStarted;
    CallDevice(&vanto::IScanner::Erase);
}

// The plate-done handshake of a two-plate scan: the first plate must be
// processed before the reader is used again. Waited for only when a plate
// really went to the image-processing thread, and never without limit.
void CReaderSession::WaitForPlateDone() {
    if (!owner_.ScanSetup().stitch) return;
    // Counted since the last starting report, a scan run gives spinning 1, scanning 2, spinning 3,
    // and spinning 4 if an erase followed. So 3 or 4 means a plate was scanned, while an erase
    // alone reaches 2.
    const int spins = spinCounter_;
    if (spins != 3 && spins != 4) return;
    // Zeroed so that a further idle request in the same run does not wait again.
    spinCounter_ = 0;
    if (!plateHandedOver_.exchange(false)) return;
    const auto limit = std::chrono::steady_clock::now() + owner_.RealTime(kPlateDoneLimitMs);
    bool done = false;
    // The limit is a fixed point in time, so going round again after an early return does not
    // lengthen the total wait.
    while (!done && !shutdown_ && std::chrono::steady_clock::now() < limit)
        done = stitchEvent_.WaitFor(limit - std::chrono::steady_clock::now());
    if (!done || shutdown_) {
        if (!shutdown_) Log("Image processing did not finish the plate in time", true);
        return;
    }
    if (owner_.ScanSetup().secondPlatePending) owner_.PostSecondPlate();
}

void CReaderSession::FinishStopping() {
    scanPending_ = false;
    // Each flag is read and cleared in one step, so a later stop does not report the same erase
    // again. After an automatic erase only eraseRunning_ is set, and ManualEraseDone is not
    // called.
    if (erasePending_.exchange(false)) {
        owner_.PostEvent(kEventErase, ERASE_FINISHED, GetResString(str::kEraseDone));
        owner_.ManualEraseDone();
    }
    if (eraseRunning_.exchange(false)) owner_.PostEvent(kEventErase, ERASE_FINISHED, GetResString(str::kEraseDone));
}

void CReaderSession::SetPhase(int requested) {
    int current = phase_;
    // Idle is accepted from every phase but stopping, without the table, so a ready report resets
    // a session left in mid-run. From stopping it goes through the table, because FinishStopping
    // has to run.
    if (requested == phase::kIdle && current != phase::kStopping) {
        WaitForPlateDone();
        phase_ = phase::kIdle;
        return;
    }
    // (current, requested) → next phase; 0 entries are "no change".
    struct Step {
        int from, to, next;
    };
    // A pair not listed is ignored, so a late or repeated report does no harm to the sequence. In
    // {2, 8, 9} the next phase differs from the one requested: asking for erasing while still
    // starting leads to stopping, which is how OnCarouselType turns a carousel down.
    static constexpr Step kSteps[] = {
        {0, 1, 1}, {1, 2, 2}, {2, 3, 3}, {2, 8, 9}, {3, 4, 4}, {3, 7, 7}, {4, 5, 5},
        {5, 6, 6}, {6, 9, 9}, {6, 7, 7}, {7, 8, 8}, {8, 9, 9}, {9, 9, 9}, {9, 0, 0},
    };
    const auto* step = std::find_if(std::begin(kSteps), std::end(kSteps),
                                    [&](const Step& s) { return s.from == current && s.to == requested; });
    if (step == std::end(kSteps)) return;
    if (!phase_.compare_exchange_strong(current, step->next)) return;  // another thread moved it first
    if (current == phase::kStarting && requested == phase::kCarouselKnown) {
        // The pending flags tell which command started this run; the carousel type travels as the
        // event's text, for example "289".
        if (scanPending_) owner_.PostEvent(kEventScan, SCAN_STARTING, std::to_string(carouselType_));
        if (erasePending_) owner_.PostEvent(kEventErase, ERASE_STARTING, GetResString(str::kEraseStarting));
    } else if (step->next == phase::kStopping) {
        StopIfMoving(true);
    } else if (requested == phase::kEraseStarted) {
        // Coming from a received image, the erase is an automatic one that no command has marked
        // as running.
        if (current == phase::kImageReceived) eraseRunning_ = true;
        CallDevice(&vanto::IScanner::Erase);
    } else if (current == phase::kStopping && requested == phase::kIdle) {
        FinishStopping();
    }
}

void CReaderSession::OnSpinning() {
    // The reader reports spinning several times in a run, and the phase tells the reports apart:
    // after carousel detection start the erase or scan, after the image erase or stop, after the
    // erase stop.
    const int current = phase_;
    if (current == phase::kCarouselKnown && erasePending_) {
        StartErase(false);
    } else if (current == phase::kCarouselKnown) {
        phase_ = phase::kScanStarted;
        // Read once, so the scan and a possible error message name the same carousel even if a new
        // report changes the field.
        const std::int32_t type = carouselType_;
        const std::int32_t r = StartScan(type, owner_.ScanSetup().combinationType);
        if (r != 0) {
            Notify(STATUS_ERROR, r == rtn::kNoScanArea ? FormatText(GetResString(str::kCarouselNotSupported), type)
                                                       : FormatText(GetResString(str::kReaderError), r));
            CallDevice(&vanto::IScanner::Stop);
        }
    } else if (current == phase::kImageReceived) {
        std::int32_t eraseMs = 0;
        if (device_) device_->get_EraseTime(&eraseMs);
        // An erase time of 0 turns the automatic erase off. eraseMs also stays 0 without a device,
        // which then takes the stopping branch.
        if (EraserPresent() && eraseMs != 0) StartErase(true);
        else EnterStopping();
    } else if (current == phase::kErasing) {
        EnterStopping();
    }
}

// ---- device events (the device server's event thread) ----

void CReaderSession::OnError(std::int32_t code) {
    // Codes are sorted by range: negative ones are shown in hexadecimal, 4145 has its own text,
    // others below 4200 are reader errors, and 4200 and up are only logged. A pending scan fails
    // on any of them.
    const bool scanPending = scanPending_;
    if (code < 0) {
        Notify(STATUS_ERROR, FormatText("COM or USB errors = %X detected", static_cast<unsigned>(code)));
    } else if (code == kNoCarouselError) {
        Notify(STATUS_ERROR, GetResString(str::kNoCarousel));
    } else if (code < kFirstLinkError) {
        // The same code is an error while a scan is pending or an erase runs, and a warning
        // otherwise.
        Notify(scanPending || eraseRunning_ ? STATUS_ERROR : STATUS_WARNING,
               FormatText(GetResString(str::kReaderError), code));
    }
    owner_.ReaderErrorReported();
    if (scanPending) {
        // Makes OnImageBuffer discard the image; the next scanning report clears it.
        scanFailed_ = true;
        owner_.PostEvent(kEventScan, SCAN_FAILED, kScanFailedText, 0);
    }
    Log(FormatText("VANTO Error: %d", code), true);
}

void CReaderSession::OnStateChange(std::int32_t state) {
    {
        // Without the lock the change could fall between SleepUntilState's check and its sleep,
        // and the wake-up would be missed.
        std::lock_guard lock(stateWaitMutex_);
        deviceState_ = state;
    }
    stateChanged_.notify_all();
    switch (state) {
    case reader::kDisconnected: Notify(STATUS_WARNING_CONNECTION, GetResString(str::kLostConnection)); break;
    case reader::kInitializing: Notify(STATUS_INFO, GetResString(str::kInitializing)); break;
    case reader::kDoorOpen: Notify(STATUS_INFO, GetResString(str::kDoorOpen)); break;
    case reader::kReady:
        Notify(STATUS_INFO, GetResString(str::kReady));
        // An eraser value other than 0 or 1 posts neither command.
        if (eraser_ == 1) owner_.PostEvent(kEventErase, ERASE_CMD_ON, "");
        else if (eraser_ == 0) owner_.PostEvent(kEventErase, ERASE_CMD_OFF, "");
        SetPhase(phase::kIdle);
        break;
    case reader::kStarting:
        SetPhase(phase::kStarting);
        Notify(STATUS_INFO, GetResString(str::kStarting));
        // A new run starts here, and WaitForPlateDone relies on the count starting over.
        spinCounter_ = 0;
        break;
    case reader::kSpinning:
        OnSpinning();
        Notify(STATUS_INFO, GetResString(str::kSpinning));
        ++spinCounter_;
        break;
    case reader::kScanning:
        // A failure belongs to the previous scan and must not cost this one its image.
        scanFailed_ = false;
        SetPhase(phase::kScanning);
        Notify(STATUS_INFO, GetResString(str::kScanning));
        Log("OnImgBuffer: Image Acquisition Started", true);
        ++spinCounter_;
        break;
    case reader::kStopping:
        // In the stopping phase this completes the run through FinishStopping; the wait for a
        // plate then falls to the ready report, which asks for idle again.
        SetPhase(phase::kIdle);
        Notify(STATUS_INFO, GetResString(str::kStopping));
        break;
    case reader::kParking: Notify(STATUS_INFO, GetResString(str::kParking)); break;
    case reader::kErasing:
        SetPhase(phase::kErasing);
        Notify(STATUS_INFO, GetResString(str::kErasing));
        break;
    default: break;  // carousel detection and unknown states
    }
}

void CReaderSession::OnCarouselType(std::int32_t type) {
    Log(FormatText("CarouselType Detected: %d\n", type), true);
    const bool twoPlateCarousel = std::find(std::begin(kTwoPlateCarousels), std::end(kTwoPlateCarousels), type) !=
                                  std::end(kTwoPlateCarousels);
    if (owner_.ScanSetup().stitch && !twoPlateCarousel) {
        Notify(STATUS_ERROR, FormatText(GetResString(str::kCarouselNotSupported), type));
        // While the session is still starting, this request leads to stopping, not to an erase.
        SetPhase(phase::kErasing);
        return;
    }
    // Stored before the phase change, since SetPhase puts it into the scan-starting event.
    carouselType_ = type;
    SetPhase(phase::kCarouselKnown);
}

void CReaderSession::OnScanProgress(std::int32_t percent) {
    // Scaled to the reader's share: 50 % becomes 35 and 100 % becomes 70.
    owner_.PostEvent(kEventScan, SCAN_IN_PROGRESS, GetResString(str::kScanning), percent * kAcquisitionShare / 100);
}

void CReaderSession::OnEraseProgress(std::int32_t percent) {
    // scanPending_ holds until the run has stopped, so the erase that follows a scan reports no
    // progress.
    if (!scanPending_) owner_.PostEvent(kEventErase, ERASE_IN_PROGRESS, GetResString(str::kErasing), percent);
}

void CReaderSession::OnImageBuffer(vanto::ImageBlock* block) {
    // Done for a failed scan too, so that the next spinning report still erases or stops.
    SetPhase(phase::kImageReceived);
    if (scanFailed_ || !block) {
        ReleaseImageBlock(block);  // a failed scan's image is never processed
        return;
    }
    // Tells WaitForPlateDone that a done signal is due; without it the wait would be skipped.
    if (owner_.ScanSetup().stitch) plateHandedOver_ = true;
    // From here the block is the owner's concern; this method releases only what it does not hand
    // over.
    owner_.HandOverPlate(block);
    Log("OnImgBuffer: Image Acquisition Completed", true);
}

}  // namespace ksctrl
