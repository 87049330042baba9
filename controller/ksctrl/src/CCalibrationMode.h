#pragma once
// Calibration mode of the controller: while the gain and speed class wizard
// is open, scans go to the calculator instead of the pipeline (at 150 pixels
// per inch), the reader's progress, errors and ready/door-open notices go to
// the wizard instead of the client's scan and erase events, and an accepted
// table goes into the reader's speed-class store and the calibration
// history. What it needs of the controller is ICalibrationOwner.
//
// Threads: the wizard's calls (Enter, Leave, the exposure, the scans, the
// result, the table, the restore) run on the client's (GUI) thread; Route
// and ReaderErrorReported on the device server's event thread; Calibrating
// and ExpectedImage anywhere. The wizard's progress interface is called
// under a lock, so that Leave cannot let it go while a call is made; it
// takes its calls on any thread (the dialogs hop them onto the GUI thread).

#include "CImageProcessing.h"

#include "calibration/PmtCalibrationFile.h"
#include "dialogs/IMaintenanceHost.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

namespace ksctrl {

class ICalibrationOwner {
public:
    // The wizard's scan: the ready check, then the scan; false when the
    // reader is not ready (the controller has told the client why).
    virtual bool ScanForCalibration() = 0;
    // The scan resolution from now on (pixels per inch).
    virtual void SetResolution(std::int32_t dpi) = 0;
    // The device server's speed-class store command with this text; its status.
    virtual std::int32_t StoreSpeedClasses(const std::string& table) = 0;
    virtual std::int32_t ReaderSerialNumber() const = 0;
    virtual std::filesystem::path CalibrationFolder() const = 0;
    // A calibration scan ended: the client's last image is not this scan's
    // and must not be handed out as if it were.
    virtual void DropClientImage() = 0;

protected:
    ~ICalibrationOwner() = default;
};

class CCalibrationMode {
public:
    CCalibrationMode(ICalibrationOwner& owner, CImageProcessing& pipeline) : owner_(owner), pipeline_(pipeline) {}
    CCalibrationMode(const CCalibrationMode&) = delete;
    CCalibrationMode& operator=(const CCalibrationMode&) = delete;

    // Calibration mode lasts from Enter to Leave; `progress` is the open wizard.
    void Enter(ksdialogs::ICalibrationProgress* progress);
    void Leave();
    bool Calibrating() const { return calibrating_; }
    // The calibration image (0, 1 or 2) the wizard expects next.
    int ExpectedImage() const { return expectedImage_; }
    bool WizardOpen() const {
        std::lock_guard lock(wizardLock_);
        return wizard_ != nullptr;
    }

    // The client event routing while calibrating (kinds of EventKind): true
    // when the event went to the wizard instead of the client.
    bool Route(int kind, std::int32_t state, const std::string& text, std::int32_t percentage);
    // The reader reported an error while the wizard is open.
    void ReaderErrorReported();

    // The operator's average exposure (mR); true when it lies from 0.5 to 1.5.
    bool SetAverageExposure(double exposureMr);
    bool StartScan(int imageIndex);
    // After the third scan was started, waits for its calculation (the
    // reader may report ready before the image-processing thread is done).
    int Result() const;
    // The accepted table into the reader, then into "Calibration History".
    bool WriteSpeedClassTable();
    // 0, or the number of the string that tells why nothing was restored.
    int Restore(std::string& path, int source);
    std::string LastCalibrationDate() const;
    void SetLastCalibrationDate(const std::string& text);

private:
    void ToWizard(const std::function<void(ksdialogs::ICalibrationProgress&)>& call);
    bool StoreInReader(const calibration::PmtCalibrationRecord& record);
    void WriteHistory(const calibration::PmtCalibrationRecord& record, const std::tm& local);

    ICalibrationOwner& owner_;
    CImageProcessing& pipeline_;
    std::atomic<bool> calibrating_{false};
    std::atomic<int> expectedImage_{0};
    std::atomic<bool> thirdScanStarted_{false};
    mutable std::mutex wizardLock_;
    ksdialogs::ICalibrationProgress* wizard_ = nullptr;  // guarded by wizardLock_
    mutable std::mutex dateLock_;
    std::string lastCalibrationDate_;  // guarded by dateLock_
};

}  // namespace ksctrl
