// DoMaintenance and what the maintenance dialogs reach through
// CMaintenanceHost: settings, the reader's erase time and parking, the last
// calibration date and calibration mode.

#include "CKSCtrl.h"

#include "CMaintenanceHost.h"
#include "ControllerLog.h"

#include "dialogs/CScannerOptions.h"

#include <QApplication>
#include <QThread>

namespace ksctrl {

namespace com = platform::com;

namespace {
// The wizard's scans are taken at this resolution (pixels per inch).
constexpr std::int32_t kCalibrationResolution = 150;
// The operator's average exposure must lie in this range (mR) or be confirmed.
constexpr double kLowestExposureMr = 0.5;
constexpr double kHighestExposureMr = 1.5;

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

std::string CKSCtrl::LastCalibrationDate() const {
    std::lock_guard lock(stateMutex_);
    return lastCalibrationDate_;
}

void CKSCtrl::SetLastCalibrationDate(const std::string& text) {
    std::lock_guard lock(stateMutex_);
    lastCalibrationDate_ = text.substr(0, 17);  // the dialog's text holds 17 characters
}

void CKSCtrl::EnterCalibrationMode(ksdialogs::ICalibrationProgress* progress) {
    calibrationProgress_ = progress;
    readerErrors_ = 0;
    resolution_ = kCalibrationResolution;
    imageProcessing_.ResetCalibration();
    calibrating_ = true;
}

void CKSCtrl::LeaveCalibrationMode() {
    calibrating_ = false;
    calibrationProgress_ = nullptr;
}

bool CKSCtrl::SetAverageExposure(double exposureMr) {
    imageProcessing_.SetCalibrationExposure(exposureMr);
    return exposureMr >= kLowestExposureMr && exposureMr <= kHighestExposureMr;
}

bool CKSCtrl::StartCalibrationScan(int imageIndex) {
    calibrationImage_ = imageIndex;
    return ScanForCalibration() == com::S_OK;
}

int CKSCtrl::CalibrationResult() const { return imageProcessing_.CalibrationResult(); }

}  // namespace ksctrl
