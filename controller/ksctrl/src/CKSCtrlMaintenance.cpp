// DoMaintenance and what the maintenance dialogs reach through
// CMaintenanceHost: settings, the reader's erase time and parking, the last
// calibration date, calibration mode with the routing of reader events to
// the open wizard, and the speed-class table's way into the reader and the
// calibration history.

#include "CKSCtrl.h"

#include "CMaintenanceHost.h"
#include "CStringTable.h"
#include "ControllerLog.h"

#include "dialogs/CScannerOptions.h"
#include "platform/AtomicFile.h"

#include <QApplication>
#include <QMetaObject>
#include <QThread>

#include <cstdio>
#include <ctime>

namespace ksctrl {

namespace com = platform::com;

namespace {
// The wizard's scans are taken at this resolution (pixels per inch).
constexpr std::int32_t kCalibrationResolution = 150;
// The operator's average exposure must lie in this range (mR) or be confirmed.
constexpr double kLowestExposureMr = 0.5;
constexpr double kHighestExposureMr = 1.5;

// The calculation of the third scan takes milliseconds; this bounds the
// wait should its image never arrive. Real time, whatever the controller's
// clock: it bounds work on this machine, not a step of the reader.
constexpr std::chrono::milliseconds kCalibrationResultWait{10000};
// The device server's command that stores a speed-class table (seven
// voltages and the calibration's date and time) in the reader.
constexpr int kStoreSpeedClassesCommand = 92;
// Strings of the restore's outcomes.
constexpr int kUnreadableFileText = 355;
constexpr int kOtherReaderText = 356;
constexpr int kNoSpeedClassSupportText = 357;
constexpr int kInvalidFileText = 359;
// Radio button 226: the newest file of the history folder.
constexpr int kFromHistory = 1;

std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// Widgets need a QApplication; a QGuiApplication or QCoreApplication host
// cannot show a dialog.
QApplication* WidgetApplication() { return qobject_cast<QApplication*>(QCoreApplication::instance()); }
}  // namespace

// Without a widget application in the process (a headless client) there is
// nothing to show, which S_FALSE reports. The dialog is modal on the
// calling thread, which must be the application's GUI thread.
HRESULT CKSCtrl::DoMaintenance() {
    if (!Unlocked()) return com::E_ACCESSDENIED;
    QApplication* app = WidgetApplication();
    if (app == nullptr) return com::S_FALSE;
    if (QThread::currentThread() != app->thread()) return RPC_E_WRONG_THREAD;
    if (!window_) return com::S_OK;  // before any start-up there are no dialogs
    try {
        CMaintenanceHost host(*this);
        ksdialogs::CScannerOptions dialog(host, QApplication::activeWindow());
        dialog.exec();
    } catch (const std::exception& e) {
        Log(std::string("DoMaintenance failed: ") + e.what(), true);
        return com::E_FAIL;
    }
    return com::S_OK;
}

ControllerPaths CKSCtrl::Paths() const {
    std::lock_guard lock(stateMutex_);
    return paths_;
}

void CKSCtrl::ReloadSettings() {
    const ControllerSettings settings = ReadSettings(Paths());
    std::lock_guard lock(stateMutex_);
    settings_ = settings;
}

std::int32_t CKSCtrl::ReaderEraseTimeMs() {
    std::int32_t ms = 0;
    if (vanto::IScanner* device = session_->Device()) device->get_EraseTime(&ms);
    return ms;
}

void CKSCtrl::SetReaderEraseTimeMs(std::int32_t ms) {
    if (vanto::IScanner* device = session_->Device()) device->put_EraseTime(ms);
}

// The device server reports parking through its state events; the dialog
// shows no status.
void CKSCtrl::ParkOptics() {
    std::int32_t status = 0;
    if (vanto::IScanner* device = session_->Device()) device->Park(&status);
}

int CKSCtrl::ReaderState() const { return session_->DeviceState(); }

// Until this controller object has calibrated or restored, the last
// calibration is the newest one kept for the connected reader, so the date
// does not go blank when the program restarts.
std::string CKSCtrl::LastCalibrationDate() const {
    {
        std::lock_guard lock(stateMutex_);
        if (!lastCalibrationDate_.empty()) return lastCalibrationDate_;
    }
    const auto newest = calibration::NewestPmtCalibrationFile(Paths().calibrationFolder, ReaderSerialNumber());
    calibration::PmtCalibrationRecord record;
    if (!newest || calibration::ReadPmtCalibrationFile(*newest, record) != calibration::PmtFileStatus::Read)
        return {};
    return record.dateTime;
}

void CKSCtrl::SetLastCalibrationDate(const std::string& text) {
    std::lock_guard lock(stateMutex_);
    lastCalibrationDate_ = text.substr(0, 17);  // the dialog's text holds 17 characters
}

void CKSCtrl::EnterCalibrationMode(ksdialogs::ICalibrationProgress* progress) {
    {
        std::lock_guard lock(calibrationLock_);
        calibrationProgress_ = progress;
        calibrationReceiver_ = dynamic_cast<QObject*>(progress);
    }
    thirdScanStarted_ = false;
    resolution_ = kCalibrationResolution;
    imageProcessing_.ResetCalibration();
    calibrating_ = true;
}

void CKSCtrl::LeaveCalibrationMode() {
    calibrating_ = false;
    std::lock_guard lock(calibrationLock_);
    calibrationProgress_ = nullptr;
    calibrationReceiver_ = nullptr;
}

ksdialogs::ICalibrationProgress* CKSCtrl::CalibrationProgress() const {
    std::lock_guard lock(calibrationLock_);
    return calibrationProgress_;
}

// Reader events arrive on the device server's event thread, and widgets may
// only be touched on their own thread: a Qt wizard gets the call queued to
// it (Qt drops the call should the wizard be gone by then, and the lock
// keeps it from going while the call is queued). Anything else is called
// here, under the lock.
void CKSCtrl::ToCalibrationWizard(std::function<void(ksdialogs::ICalibrationProgress&)> call) {
    std::lock_guard lock(calibrationLock_);
    ksdialogs::ICalibrationProgress* progress = calibrationProgress_;
    if (progress == nullptr) return;
    if (calibrationReceiver_ == nullptr) {
        call(*progress);
        return;
    }
    QMetaObject::invokeMethod(
        calibrationReceiver_, [progress, call = std::move(call)] { call(*progress); }, Qt::QueuedConnection);
}

bool CKSCtrl::RouteToCalibrationWizard(int kind, std::int32_t state, const std::string& text,
                                       std::int32_t percentage) {
    switch (kind) {
    case kEventScan:
        if (state == SCAN_FINISHED) {
            // The scan went to the calculator: the client's last image is
            // not this scan's and must not be handed out as if it were.
            std::lock_guard lock(eventLock_);
            attributes_.reset();
            attributedImage_.reset();
        }
        ToCalibrationWizard([percentage](auto& wizard) { wizard.UpdatePMTCalibrationProgress(percentage, true); });
        return true;
    case kEventErase:
        ToCalibrationWizard([percentage](auto& wizard) { wizard.UpdatePMTCalibrationProgress(percentage, false); });
        return true;
    case kEventNotify:
        if (text == GetResString(str::kReady)) {
            ToCalibrationWizard([](auto& wizard) {
                wizard.EnableStepButtons(true);
                wizard.UpdatePMTCalibrationProgress(100, false);
            });
        } else if (text == GetResString(str::kDoorOpen)) {
            ToCalibrationWizard([](auto& wizard) { wizard.EnableStepButtons(false); });
        }
        return false;  // the client hears of the reader's state as always
    default: return false;
    }
}

bool CKSCtrl::SetAverageExposure(double exposureMr) {
    imageProcessing_.SetCalibrationExposure(exposureMr);
    return exposureMr >= kLowestExposureMr && exposureMr <= kHighestExposureMr;
}

// A first scan starts a new set of three (a retry after a failed result),
// so an earlier result can never stand for the new scans.
bool CKSCtrl::StartCalibrationScan(int imageIndex) {
    if (imageIndex == calibration::kImage400V) {
        imageProcessing_.ResetCalibration();
        thirdScanStarted_ = false;
    }
    calibrationImage_ = imageIndex;
    const bool started = ScanForCalibration() == com::S_OK;
    if (started && imageIndex == calibration::kImage550V) thirdScanStarted_ = true;
    return started;
}

int CKSCtrl::CalibrationResult() const {
    if (!thirdScanStarted_) return imageProcessing_.CalibrationResult();
    return imageProcessing_.WaitCalibrationResult(kCalibrationResultWait);
}

std::int32_t CKSCtrl::ReaderSerialNumber() const {
    std::lock_guard lock(stateMutex_);
    return systemInfo_.serialNumber;
}

bool CKSCtrl::WriteSpeedClassTable() {
    const auto table = imageProcessing_.AcceptedSpeedClasses();
    if (!table) {
        Log("Gain and speed class calibration: no accepted speed class table to store", true);
        return false;
    }
    const std::tm local = LocalNow();
    calibration::PmtCalibrationRecord record;
    record.readerSerial = ReaderSerialNumber();
    record.dateTime = calibration::CalibrationDateText(local);
    record.exposureMr = imageProcessing_.CalibrationExposure();
    for (std::size_t k = 0; k < table->size(); ++k) record.voltages[k] = (*table)[k].voltage;
    if (!StoreSpeedClasses(record)) return false;
    WriteCalibrationHistory(record, local);
    return true;
}

bool CKSCtrl::StoreSpeedClasses(const calibration::PmtCalibrationRecord& record) {
    std::string text;
    for (std::uint16_t volts : record.voltages) text += std::to_string(volts) + ",";
    text += calibration::RawCalibrationDateTime(record.dateTime);
    const std::int32_t status = session_->StoreSpeedClasses(kStoreSpeedClassesCommand, text);
    if (status != 0) {
        Log(FormatText("Speed class table not stored in the reader (error %d)", status), true);
        return false;
    }
    Log("Speed class table stored in the reader: " + text, true);
    return true;
}

// The history is the restore's source should the reader lose its store; a
// calibration that reached the reader stands even when it cannot be kept.
void CKSCtrl::WriteCalibrationHistory(const calibration::PmtCalibrationRecord& record, const std::tm& local) {
    const std::filesystem::path file =
        Paths().calibrationFolder / calibration::PmtCalibrationFileName(record.readerSerial, local);
    if (platform::WriteFileAtomically(file, calibration::FormatPmtCalibrationFile(record)))
        Log("PMT calibration kept in " + file.string(), true);
    else
        Log("PMT calibration could not be written to " + file.string(), true);
}

int CKSCtrl::RestorePmtCalibration(std::string& path, int source) {
    const std::int32_t serial = ReaderSerialNumber();
    if (source == kFromHistory) {
        const std::filesystem::path folder = Paths().calibrationFolder;
        const auto newest = calibration::NewestPmtCalibrationFile(folder, serial);
        path = newest ? newest->string() : (folder / calibration::PmtCalibrationFileName(serial, {})).string();
    }
    calibration::PmtCalibrationRecord record;
    switch (calibration::ReadPmtCalibrationFile(path, record)) {
    case calibration::PmtFileStatus::Unreadable: return kUnreadableFileText;
    case calibration::PmtFileStatus::Invalid: return kInvalidFileText;
    case calibration::PmtFileStatus::Read: break;
    }
    if (record.readerSerial != serial) {
        Log(FormatText("PMT calibration of reader %d not restored to reader %d", record.readerSerial, serial), true);
        return kOtherReaderText;
    }
    if (!StoreSpeedClasses(record)) return kNoSpeedClassSupportText;
    SetLastCalibrationDate(record.dateTime);
    Log("PMT calibration restored from " + path, true);
    return 0;
}

}  // namespace ksctrl
