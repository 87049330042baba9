/*
 * Passes the requests of the maintenance dialogs on to the controller, its calibration mode, the
 * ini file and the station secrets. DoMaintenance creates the host on its stack around the modal
 * dialog, so it works on the live controller. Series settings are read from the file itself, while
 * the controller works from a copy in memory that has to be reloaded after a write.
 */
#include "CMaintenanceHost.h"

#include "CKSCtrl.h"
#include "CStringTable.h"
#include "ControllerLog.h"

#include "platform/IniFile.h"
#include "secrets/StationSecrets.h"

namespace ksctrl {

std::string CMaintenanceHost::Text(int id) { return GetResString(id); }

void CMaintenanceHost::LogForced(const std::string& line) { Log(line, true); }

std::string CMaintenanceHost::ReadSeriesSetting(const std::string& key) {
    return platform::IniFile(controller_.Paths().iniFile).GetString(kSeriesSection, key, "");
}

bool CMaintenanceHost::WriteSeriesSetting(const std::string& key, const std::string& text) {
    // The reload follows even a failed write; without it, Settings() would keep returning the old
    // values until the next start-up.
    const bool written = platform::IniFile(controller_.Paths().iniFile).WriteString(kSeriesSection, key, text);
    controller_.ReloadSettings();
    return written;
}

// Gives 0 when there is no device.
std::int32_t CMaintenanceHost::EraseTimeMs() { return controller_.ReaderEraseTimeMs(); }

// Does nothing without a device. Connect sends Settings().eraseTime again, so a value set only
// here does not outlast the connection.
void CMaintenanceHost::SetEraseTimeMs(std::int32_t ms) { controller_.SetReaderEraseTimeMs(ms); }

// Changing the erase time only means something on a reader with an eraser.
bool CMaintenanceHost::EraseTimeChangeable() { return controller_.EraserPresent(); }

void CMaintenanceHost::ParkOptics() { controller_.ParkOptics(); }

// The HRESULT is dropped: on a locked controller the call changes nothing and the dialog is not
// told.
void CMaintenanceHost::DisconnectFromReader() { controller_.DisconnectFromReader(); }

int CMaintenanceHost::ReaderState() { return controller_.ReaderState(); }

std::string CMaintenanceHost::LastCalibrationDate() { return controller_.Calibration().LastCalibrationDate(); }

void CMaintenanceHost::SetLastCalibrationDate(const std::string& text) {
    controller_.Calibration().SetLastCalibrationDate(text);
}

bool CMaintenanceHost::MaintenancePasswordSet() { return secrets::MaintenancePasswordSet(); }

bool CMaintenanceHost::CheckMaintenancePassword(const std::string& typed) {
    return secrets::CheckMaintenancePassword(typed);
}

// While Calibrating() holds, PostEvent offers each event to the calibration mode first, and those
// it takes do not reach the client. The address of progress is handed over, so keep the object
// alive until LeaveCalibrationMode.
void CMaintenanceHost::EnterCalibrationMode(ksdialogs::ICalibrationProgress& progress) {
    controller_.Calibration().Enter(&progress);
}

void CMaintenanceHost::LeaveCalibrationMode() { controller_.Calibration().Leave(); }

bool CMaintenanceHost::SetAverageExposure(double exposureMr) {
    return controller_.Calibration().SetAverageExposure(exposureMr);
}

// The wizard names the voltage of each step; the reader takes it from the
// calibration strip of the image index, so only the index travels on.
bool CMaintenanceHost::StartCalibrationScan(int imageIndex, int) {
    return controller_.Calibration().StartScan(imageIndex);
}

int CMaintenanceHost::CalibrationResult() { return controller_.Calibration().Result(); }

bool CMaintenanceHost::WriteSpeedClassTable() { return controller_.Calibration().WriteSpeedClassTable(); }

int CMaintenanceHost::RestorePmtCalibration(std::string& path, int source) {
    return controller_.Calibration().Restore(path, source);
}

}  // namespace ksctrl
