#pragma once
// What the maintenance dialog, the password dialog and the calibration
// wizard need of the controller, and what the controller's event routing
// needs of an open wizard. The dialogs know the controller only through
// these two interfaces; the controller implements IMaintenanceHost, the
// wizard implements ICalibrationProgress. Every IMaintenanceHost call is
// made on the GUI thread. The controller calls ICalibrationProgress from any
// thread: what the dialogs hand it queues each call to the wizard's thread.

#include <cstdint>
#include <string>

namespace ksdialogs {

// "KSController.ini", section "K-Series": the keys the dialogs use. The
// controller reads its keys with one trailing blank; the file's rules make
// both spellings name the same key.
inline constexpr char kEraseTimeKey[] = "EraseTime";
inline constexpr char kAutoParkKey[] = "AutoPark";
inline constexpr char kShowPmtCalibMenuKey[] = "ShowPMTCalibMenu ";

// Reader state 3: ready for a scan.
inline constexpr int kReaderReady = 3;

// Handed to the controller while the wizard is open; the controller's event
// routing reports scan and erase progress, reader errors and the reader's
// ready and door-open notices through it.
class ICalibrationProgress {
public:
    virtual ~ICalibrationProgress() = default;
    // Scan progress with scanning = true; erase progress and the reader's
    // "Ready" notice (100 %) with scanning = false.
    virtual void UpdatePMTCalibrationProgress(int percent, bool scanning) = 0;
    // A reader error was counted during the current step.
    virtual void SetReaderError() = 0;
    // Both buttons on ("Ready" notice) or off ("Door open" notice).
    virtual void EnableStepButtons(bool enable) = 0;
};

class IMaintenanceHost {
public:
    virtual ~IMaintenanceHost() = default;

    // The controller's string table (language file, else built-in texts);
    // empty for an unknown number.
    virtual std::string Text(int id) = 0;
    // One line for the acquisition log, written even with logging off.
    // Never carries a secret.
    virtual void LogForced(const std::string& line) = 0;

    // A "K-Series" value of "KSController.ini" as written (empty when
    // missing) and its replacement; writing also updates the value the
    // controller keeps. False when the file cannot be written.
    virtual std::string ReadSeriesSetting(const std::string& key) = 0;
    virtual bool WriteSeriesSetting(const std::string& key, const std::string& text) = 0;

    // The device server's erase time in milliseconds.
    virtual std::int32_t EraseTimeMs() = 0;
    virtual void SetEraseTimeMs(std::int32_t ms) = 0;
    // Whether the operator may change the erase time now.
    virtual bool EraseTimeChangeable() = 0;
    virtual void ParkOptics() = 0;
    virtual void DisconnectFromReader() = 0;
    // Reader state 0 to 10.
    virtual int ReaderState() = 0;

    // Text of the last calibration date (at most 17 characters), kept by the controller.
    virtual std::string LastCalibrationDate() = 0;
    virtual void SetLastCalibrationDate(const std::string& text) = 0;

    // Whether the installation has set a maintenance password; without one
    // the calibration stays locked.
    virtual bool MaintenancePasswordSet() = 0;
    // Whether `typed` is the maintenance password. The controller checks it
    // against the stored hash; the dialogs never see the password or its hash.
    virtual bool CheckMaintenancePassword(const std::string& typed) = 0;

    // Calibration mode lasts exactly as long as the wizard is open: scans go
    // to the calculator, the scan resolution becomes 150 pixels per inch,
    // and `progress` receives the routed events until LeaveCalibrationMode.
    virtual void EnterCalibrationMode(ICalibrationProgress& progress) = 0;
    virtual void LeaveCalibrationMode() = 0;
    // Stores the operator's average exposure; true when it lies from 0.5 to
    // 1.5 mR inclusive.
    virtual bool SetAverageExposure(double exposureMr) = 0;
    // Starts the calibration scan of image `imageIndex` (0, 1, 2) taken at
    // `pmtVolts` (400, 475, 550). False when the reader is not ready (the
    // controller has then notified the reason).
    virtual bool StartCalibrationScan(int imageIndex, int pmtVolts) = 0;
    // Result code of the calculator (CCalibratePMT) after the third scan.
    virtual int CalibrationResult() = 0;
    // Stores the accepted speed-class table in the reader; false on failure.
    virtual bool WriteSpeedClassTable() = 0;

    // Restores a PMT calibration into the reader. `source` is the selected
    // radio button: 0 the file at `path`, 1 the newest file of the connected
    // reader in the controller's "Calibration History" folder; `path` comes
    // back as the file that was read (or looked for). 0 on success (the
    // last calibration date is then the restored one), otherwise the number
    // of the string that explains the failure (355, 356, 357 or 359).
    virtual int RestorePmtCalibration(std::string& path, int source) = 0;
};

}  // namespace ksdialogs
