// DoMaintenance and what the maintenance dialogs reach through
// CMaintenanceHost: settings, the reader's erase time and parking, and the
// controller as the owner of its calibration mode (CCalibrationMode).

#include "CKSCtrl.h"

#include "CMaintenanceHost.h"
#include "CStringTable.h"
#include "ControllerLog.h"

#include "dialogs/CScannerOptions.h"

#include <QApplication>
#include <QThread>

namespace ksctrl {

namespace com = platform::com;

namespace {
// The device server's command that stores a speed-class table (seven
// voltages and the calibration's date and time) in the reader.
constexpr int kStoreSpeedClassesCommand = 92;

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
    return com::Guarded("DoMaintenance", [&] {
        CMaintenanceHost host(*this);
        ksdialogs::CScannerOptions dialog(host, QApplication::activeWindow());
        dialog.exec();
        return com::S_OK;
    });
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

// ---- the controller as the owner of its calibration mode ----

bool CKSCtrl::ScanForCalibration() {
    const std::int32_t r = session_->GetReadyCode();
    if (r == 0) return Scan() == com::S_OK;
    const int id = r == rtn::kBusy           ? str::kReaderBusy
                   : r == rtn::kDoorOpen     ? str::kReaderDoorOpen
                   : r == rtn::kInitializing ? str::kReaderInitializing
                   : r == rtn::kDisconnected ? str::kReaderNotConnected
                                             : str::kReaderStateUnexpected;
    PostEvent(kEventNotify, STATUS_ERROR, GetResString(id));
    return false;
}

std::int32_t CKSCtrl::StoreSpeedClasses(const std::string& table) {
    return session_->StoreSpeedClasses(kStoreSpeedClassesCommand, table);
}

std::int32_t CKSCtrl::ReaderSerialNumber() const {
    std::lock_guard lock(stateMutex_);
    return systemInfo_.serialNumber;
}

std::filesystem::path CKSCtrl::CalibrationFolder() const { return Paths().calibrationFolder; }

void CKSCtrl::DropClientImage() {
    std::lock_guard lock(eventLock_);
    attributes_.reset();
    attributedImage_.reset();
}

}  // namespace ksctrl
