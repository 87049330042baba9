#pragma once
// The controller as the dialogs see it, for tests: settings in a real
// "KSController.ini" in a private folder, the controller's texts for the
// numbers the dialogs use, a reader whose state and erase time the test
// sets, and a record of every request.

#include "dialogs/IMaintenanceHost.h"
#include "dialogs/MaintenancePassword.h"
#include "platform/IniFile.h"
#include "testing/TempFolder.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ksdialogs::test {

class FakeMaintenanceHost : public IMaintenanceHost {
public:
    FakeMaintenanceHost() : ini_(folder_ / "KSController.ini") {}

    platform::IniFile& Ini() { return ini_; }

    std::string Text(int id) override {
        static const std::map<int, std::string> texts = {
            {319, "Invalid Password."},
            {320, "Please enter average exposure value."},
            {321, "No value for average exposure was entered."},
            {322, "Reader Gain and Speed Class Calibration (Step 2 of 4)"},
            {323, "Reader Gain and Speed Class Calibration (Step 3 of 4)"},
            {324, "Reader Gain and Speed Class Calibration (Step 4 of 4)"},
            {325, "Scan"},
            {326, "Gain and Speed Class Calibration completed successfully."},
            {327, "Retry in progress..."},
            {328, "Reader Gain and Speed Class Calibration Passed"},
            {329, "Accept"},
            {330, "CALIBRATION PASSED. Click Accept button to accept the new calibration."},
            {331, "Reader Gain and Speed Class Calibration Failed"},
            {332, "Retry"},
            {333, "CALIBRATION FAILED (Error %d: %s)."},
            {334, "Please ensure that all three images are produced using the same x-ray technique, source-image "
                  "distance, and filtration used for x-ray source calibration, and retry this calibration."},
            {335, "Please ensure that the x-ray technique, source-image distance, and filtration used to produce the "
                  "three images are identical to those used for x-ray source calibration, and retry this "
                  "calibration."},
            {336, "For additional information, please note the error number and review the troubleshooting tips in "
                  "Technical Note 1."},
            {341, "No error."},
            {342, "Non-specific failure!"},
            {343, "Unknown error! [%d]"},
            {344, "exposures not equivalent"},
            {345, "exposure too low in one or more images"},
            {346, "exposure too high in one or more images"},
            {347, "internal error in gain and speed class calibration"},
            {349, "Scanning Status: "},
            {350, "Erasing Status: "},
            {351, "Status: "},
            {355, "Unable to read file %s's size, file may be corrupted!"},
            {359, "Invalid Calibration File!"},
            {360, "PMT Calibration File successfully restored! \nPlease restart the application for the new "
                  "settings to take effect."},
            {366, "Reader error(s) occurred while scanning. Please\ncancel and restart the calibration procedure."},
            {368, "The imaging plate must be erased for 300 seconds before starting the gain and\nspeed class "
                  "calibration procedure."},
        };
        const auto it = texts.find(id);
        return it == texts.end() ? std::string() : it->second;
    }
    void LogForced(const std::string& line) override { log.push_back(line); }

    std::string ReadSeriesSetting(const std::string& key) override {
        return ini_.GetString("K-Series", key, "");
    }
    bool WriteSeriesSetting(const std::string& key, const std::string& text) override {
        return ini_.WriteString("K-Series", key, text);
    }

    std::int32_t EraseTimeMs() override { return eraseTimeMs; }
    void SetEraseTimeMs(std::int32_t ms) override {
        eraseTimeMs = ms;
        eraseTimesSet.push_back(ms);
    }
    bool EraseTimeChangeable() override { return eraseTimeChangeable; }
    void ParkOptics() override { ++parks; }
    void DisconnectFromReader() override { ++disconnects; }
    int ReaderState() override { return readerState; }

    std::string LastCalibrationDate() override { return lastCalibrationDate; }
    void SetLastCalibrationDate(const std::string& text) override { lastCalibrationDate = text; }

    // The real check against a hash, as the controller makes it.
    bool CheckMaintenancePassword(const std::string& typed) override {
        ++passwordChecks;
        return VerifyMaintenancePassword(passwordHash, typed);
    }

    void EnterCalibrationMode(ICalibrationProgress& wizard) override {
        progress = &wizard;
        calibrationMode = true;
        eraseTimeMsAtEntry = eraseTimeMs;
    }
    void LeaveCalibrationMode() override {
        progress = nullptr;
        calibrationMode = false;
    }
    bool SetAverageExposure(double exposureMr) override {
        exposures.push_back(exposureMr);
        return exposureMr >= 0.5 && exposureMr <= 1.5;
    }
    bool StartCalibrationScan(int imageIndex, int pmtVolts) override {
        scans.emplace_back(imageIndex, pmtVolts);
        return readerState == kReaderReady;
    }
    int CalibrationResult() override { return calibrationResult; }
    bool WriteSpeedClassTable() override {
        ++tableWrites;
        return tableWriteSucceeds;
    }
    int RestorePmtCalibration(std::string& path, int source) override {
        restores.emplace_back(path, source);
        if (source == 1) path = historyFile;
        if (restoreResult == 0) lastCalibrationDate = restoredDate;
        return restoreResult;
    }

    // State the test sets.
    std::int32_t eraseTimeMs = 120000;
    bool eraseTimeChangeable = true;
    int readerState = kReaderReady;
    std::string lastCalibrationDate = "01/02/24 10:11:12";
    std::string historyFile = "/history/PMT_01234_20261217_090507.txt";
    std::string restoredDate = "12/17/26 09:05:07";
    std::string passwordHash = DefaultMaintenancePasswordHash();
    int calibrationResult = 0;
    bool tableWriteSucceeds = true;
    int restoreResult = 0;

    // What the dialogs asked for.
    std::vector<std::string> log;
    std::vector<std::int32_t> eraseTimesSet;
    std::int32_t eraseTimeMsAtEntry = -1;
    int parks = 0;
    int disconnects = 0;
    int passwordChecks = 0;
    bool calibrationMode = false;
    ICalibrationProgress* progress = nullptr;
    std::vector<double> exposures;
    std::vector<std::pair<int, int>> scans;
    int tableWrites = 0;
    std::vector<std::pair<std::string, int>> restores;

private:
    testing_support::TempFolder folder_{"ksdialogs"};
    platform::IniFile ini_;
};

}  // namespace ksdialogs::test
