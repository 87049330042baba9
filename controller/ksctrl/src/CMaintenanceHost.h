#pragma once
// The controller as the maintenance dialogs see it: a thin adaptor from
// ksdialogs::IMaintenanceHost onto the controller object, made for the life
// of one "Reader Maintenance" dialog. Every call runs on the client's (GUI)
// thread, the one that calls DoMaintenance.

#include "dialogs/IMaintenanceHost.h"

namespace ksctrl {

class CKSCtrl;

class CMaintenanceHost final : public ksdialogs::IMaintenanceHost {
public:
    explicit CMaintenanceHost(CKSCtrl& controller) : controller_(controller) {}

    std::string Text(int id) override;
    void LogForced(const std::string& line) override;
    std::string ReadSeriesSetting(const std::string& key) override;
    bool WriteSeriesSetting(const std::string& key, const std::string& text) override;
    std::int32_t EraseTimeMs() override;
    void SetEraseTimeMs(std::int32_t ms) override;
    bool EraseTimeChangeable() override;
    void ParkOptics() override;
    void DisconnectFromReader() override;
    int ReaderState() override;
    std::string LastCalibrationDate() override;
    void SetLastCalibrationDate(const std::string& text) override;
    bool MaintenancePasswordSet() override;
    bool CheckMaintenancePassword(const std::string& typed) override;
    void EnterCalibrationMode(ksdialogs::ICalibrationProgress& progress) override;
    void LeaveCalibrationMode() override;
    bool SetAverageExposure(double exposureMr) override;
    bool StartCalibrationScan(int imageIndex, int pmtVolts) override;
    int CalibrationResult() override;
    bool WriteSpeedClassTable() override;
    int RestorePmtCalibration(std::string& path, int source) override;

private:
    CKSCtrl& controller_;
};

}  // namespace ksctrl
