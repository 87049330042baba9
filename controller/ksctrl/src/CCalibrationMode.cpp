#include "CCalibrationMode.h"

#include "CMesgWindow.h"
#include "CStringTable.h"
#include "ControllerLog.h"

#include "ksctrl/IKSCtrl.h"
#include "platform/AtomicFile.h"

#include <chrono>

namespace ksctrl {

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
// Radio button 226: the newest file of the history folder.
constexpr int kFromHistory = 1;

std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}
}  // namespace

void CCalibrationMode::Enter(ksdialogs::ICalibrationProgress* progress) {
    {
        std::lock_guard lock(wizardLock_);
        wizard_ = progress;
    }
    thirdScanStarted_ = false;
    owner_.SetResolution(kCalibrationResolution);
    pipeline_.ResetCalibration();
    calibrating_ = true;
}

void CCalibrationMode::Leave() {
    calibrating_ = false;
    std::lock_guard lock(wizardLock_);
    wizard_ = nullptr;
}

// Under the lock: the wizard cannot go away while it takes the call.
void CCalibrationMode::ToWizard(const std::function<void(ksdialogs::ICalibrationProgress&)>& call) {
    std::lock_guard lock(wizardLock_);
    if (wizard_ != nullptr) call(*wizard_);
}

bool CCalibrationMode::Route(int kind, std::int32_t state, const std::string& text, std::int32_t percentage) {
    switch (kind) {
    case kEventScan:
        if (state == SCAN_FINISHED) owner_.DropClientImage();
        ToWizard([percentage](auto& wizard) { wizard.UpdatePMTCalibrationProgress(percentage, true); });
        return true;
    case kEventErase:
        ToWizard([percentage](auto& wizard) { wizard.UpdatePMTCalibrationProgress(percentage, false); });
        return true;
    case kEventNotify:
        if (text == GetResString(str::kReady)) {
            ToWizard([](auto& wizard) {
                wizard.EnableStepButtons(true);
                wizard.UpdatePMTCalibrationProgress(100, false);
            });
        } else if (text == GetResString(str::kDoorOpen)) {
            ToWizard([](auto& wizard) { wizard.EnableStepButtons(false); });
        }
        return false;  // the client hears of the reader's state as always
    default: return false;
    }
}

void CCalibrationMode::ReaderErrorReported() {
    ToWizard([](ksdialogs::ICalibrationProgress& wizard) { wizard.SetReaderError(); });
}

bool CCalibrationMode::SetAverageExposure(double exposureMr) {
    pipeline_.SetCalibrationExposure(exposureMr);
    return exposureMr >= kLowestExposureMr && exposureMr <= kHighestExposureMr;
}

// A first scan starts a new set of three (a retry after a failed result),
// so an earlier result can never stand for the new scans.
bool CCalibrationMode::StartScan(int imageIndex) {
    if (imageIndex == calibration::kImage400V) {
        pipeline_.ResetCalibration();
        thirdScanStarted_ = false;
    }
    expectedImage_ = imageIndex;
    const bool started = owner_.ScanForCalibration();
    if (started && imageIndex == calibration::kImage550V) thirdScanStarted_ = true;
    return started;
}

int CCalibrationMode::Result() const {
    if (!thirdScanStarted_) return pipeline_.CalibrationResult();
    return pipeline_.WaitCalibrationResult(kCalibrationResultWait);
}

// Until this controller object has calibrated or restored, the last
// calibration is the newest one kept for the connected reader, so the date
// does not go blank when the program restarts.
std::string CCalibrationMode::LastCalibrationDate() const {
    {
        std::lock_guard lock(dateLock_);
        if (!lastCalibrationDate_.empty()) return lastCalibrationDate_;
    }
    const auto newest = calibration::NewestPmtCalibrationFile(owner_.CalibrationFolder(), owner_.ReaderSerialNumber());
    calibration::PmtCalibrationRecord record;
    if (!newest || calibration::ReadPmtCalibrationFile(*newest, record) != calibration::PmtFileStatus::Read)
        return {};
    return record.dateTime;
}

void CCalibrationMode::SetLastCalibrationDate(const std::string& text) {
    std::lock_guard lock(dateLock_);
    lastCalibrationDate_ = text.substr(0, 17);  // the dialog's text holds 17 characters
}

bool CCalibrationMode::WriteSpeedClassTable() {
    const auto table = pipeline_.AcceptedSpeedClasses();
    if (!table) {
        Log("Gain and speed class calibration: no accepted speed class table to store", true);
        return false;
    }
    const std::tm local = LocalNow();
    calibration::PmtCalibrationRecord record;
    record.readerSerial = owner_.ReaderSerialNumber();
    record.dateTime = calibration::CalibrationDateText(local);
    record.exposureMr = pipeline_.CalibrationExposure();
    for (std::size_t k = 0; k < table->size(); ++k) record.voltages[k] = (*table)[k].voltage;
    if (!StoreInReader(record)) return false;
    WriteHistory(record, local);
    return true;
}

// The seven voltages and the date into the reader's speed-class store.
bool CCalibrationMode::StoreInReader(const calibration::PmtCalibrationRecord& record) {
    std::string text;
    for (std::uint16_t volts : record.voltages) text += std::to_string(volts) + ",";
    text += calibration::RawCalibrationDateTime(record.dateTime);
    const std::int32_t status = owner_.StoreSpeedClasses(text);
    if (status != 0) {
        Log(FormatText("Speed class table not stored in the reader (error %d)", status), true);
        return false;
    }
    Log("Speed class table stored in the reader: " + text, true);
    return true;
}

// The history is the restore's source should the reader lose its store; a
// calibration that reached the reader stands even when it cannot be kept.
void CCalibrationMode::WriteHistory(const calibration::PmtCalibrationRecord& record, const std::tm& local) {
    const std::filesystem::path file =
        owner_.CalibrationFolder() / calibration::PmtCalibrationFileName(record.readerSerial, local);
    if (platform::WriteFileAtomically(file, calibration::FormatPmtCalibrationFile(record)))
        Log("PMT calibration kept in " + file.string(), true);
    else
        Log("PMT calibration could not be written to " + file.string(), true);
}

int CCalibrationMode::Restore(std::string& path, int source) {
    const std::int32_t serial = owner_.ReaderSerialNumber();
    if (source == kFromHistory) {
        const std::filesystem::path folder = owner_.CalibrationFolder();
        const auto newest = calibration::NewestPmtCalibrationFile(folder, serial);
        path = newest ? newest->string() : (folder / calibration::PmtCalibrationFileName(serial, {})).string();
    }
    calibration::PmtCalibrationRecord record;
    switch (calibration::ReadPmtCalibrationFile(path, record)) {
    case calibration::PmtFileStatus::Unreadable: return str::kUnreadableFile;
    case calibration::PmtFileStatus::Invalid: return str::kInvalidCalibrationFile;
    case calibration::PmtFileStatus::Read: break;
    }
    if (record.readerSerial != serial) {
        Log(FormatText("PMT calibration of reader %d not restored to reader %d", record.readerSerial, serial), true);
        return str::kOtherReader;
    }
    if (!StoreInReader(record)) return str::kNoSpeedClassSupport;
    SetLastCalibrationDate(record.dateTime);
    Log("PMT calibration restored from " + path, true);
    return 0;
}

}  // namespace ksctrl
