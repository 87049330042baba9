/*
 * Answers the dialogs from public members and records their requests in others. A method reads its
 * member at the moment of the call, so a test can change the reader's state between two clicks and
 * the next request sees it. Setting the erase time or the calibration date writes the member that
 * the getter reads, which shows a test both the request and its effect. The fake sends no progress
 * of its own: a test plays the reader by calling the wizard's progress methods.
 */
#pragma once
// The controller as the dialogs see it, for tests: settings in a real
// "KSController.ini" in a private folder, the controller's built-in texts,
// a reader whose state and erase time the test sets, and a record of every
// request.

#include "dialogs/IMaintenanceHost.h"
#include "ksstrings/BuiltInStrings.h"
#include "platform/IniFile.h"
#include "platform/PasswordHash.h"
#include "testing/TempFolder.h"

#include <string>
#include <utility>
#include <vector>

namespace ksdialogs::test {

class FakeMaintenanceHost : public IMaintenanceHost {
public:
    // Uses folder_ to build the path, so folder_ must stay declared before ini_: members are
    // initialised in order of declaration, and destroyed in reverse.
    FakeMaintenanceHost() : ini_(folder_ / "KSController.ini") {}

    platform::IniFile& Ini() { return ini_; }

    std::string Text(int id) override {
        const char* text = ksstrings::BuiltInText(id);
        // An id with no built-in text gives an empty string; a std::string must not be built from
        // a null pointer.
        return text ? text : std::string();
    }
    void LogForced(const std::string& line) override { log.push_back(line); }

    std::string ReadSeriesSetting(const std::string& key) override {
        return ini_.GetString("K-Series", key, "");
    }
    bool WriteSeriesSetting(const std::string& key, const std::string& text) override {
        return ini_.WriteString("K-Series", key, text);
    }

    std::int32_t EraseTimeMs() override { return eraseTimeMs; }
    // Keeps the whole sequence besides the latest value, so a test can tell "never set" from "set
    // and put back".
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

    bool MaintenancePasswordSet() override { return !passwordHash.empty(); }
    // The real check against a hash, as the controller makes it.
    bool CheckMaintenancePassword(const std::string& typed) override {
        // Counted before the check, so wrong passwords count as well.
        ++passwordChecks;
        return platform::VerifyPassword(passwordHash, typed);
    }

    void EnterCalibrationMode(ICalibrationProgress& wizard) override {
        // Borrowed, not owned; LeaveCalibrationMode clears it.
        progress = &wizard;
        calibrationMode = true;
        // Remembers the erase time in force at entry, as a later restore overwrites eraseTimeMs.
        eraseTimeMsAtEntry = eraseTimeMs;
    }
    void LeaveCalibrationMode() override {
        progress = nullptr;
        calibrationMode = false;
    }
    // Both limits belong to the accepted range: 0.5 and 1.5 return true, 0.49 and 1.51 false. The
    // value is recorded either way.
    bool SetAverageExposure(double exposureMr) override {
        exposures.push_back(exposureMr);
        return exposureMr >= 0.5 && exposureMr <= 1.5;
    }
    bool StartCalibrationScan(int imageIndex, int pmtVolts) override {
        // Recorded before the answer, so a refused scan shows up in scans too.
        scans.emplace_back(imageIndex, pmtVolts);
        return readerState == kReaderReady;
    }
    int CalibrationResult() override { return calibrationResult; }
    bool WriteSpeedClassTable() override {
        ++tableWrites;
        return tableWriteSucceeds;
    }
    int RestorePmtCalibration(std::string& path, int source) override {
        // The path is recorded as the dialog passed it, before source 1 replaces it with the
        // history file.
        restores.emplace_back(path, source);
        if (source == 1) path = historyFile;
        // A failed restore leaves the date alone, though path has already been replaced for source
        // 1.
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
    std::string passwordHash = TestPasswordHash();  // empty: none set
    int calibrationResult = 0;
    bool tableWriteSucceeds = true;
    int restoreResult = 0;

    // What the dialogs asked for.
    std::vector<std::string> log;
    std::vector<std::int32_t> eraseTimesSet;
    // -1 means that calibration mode was never entered; 0 would be a real erase time.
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
    // The hash of the tests' maintenance password "quenbrim", made once.
    static const std::string& TestPasswordHash() {
        // Shared by all fakes of the test program; each takes its own copy in passwordHash, so
        // clearing one leaves the others unchanged.
        static const std::string hash = platform::HashPassword("quenbrim");
        return hash;
    }
    testing_support::TempFolder folder_{"ksdialogs"};
    platform::IniFile ini_;
};

}  // namespace ksdialogs::test
