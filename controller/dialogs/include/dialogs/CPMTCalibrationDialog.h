#pragma once
// Dialog 106, the gain and speed class calibration wizard. Four steps: the
// operator's average exposure, then three calibration scans (images 0, 1, 2
// at 400 V, 475 V, 550 V); after the third the calculator's result code
// decides between Accept (the new speed-class table is stored) and Retry
// (back to the first scan). The controller routes scan and erase progress,
// reader errors and the reader's notices to the open wizard through
// ICalibrationProgress.

#include "dialogs/IMaintenanceHost.h"

#include <QDialog>
#include <QTimer>

#include <array>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace ksdialogs {

class CPMTCalibrationDialog : public QDialog, public ICalibrationProgress {
    Q_OBJECT
public:
    // Control ids of the dialog template, used as object names.
    static constexpr int kStepButton = 1;
    static constexpr int kCancelButton = 2;
    static constexpr std::array<int, 4> kStepBoxes = {209, 210, 212, 213};
    static constexpr std::array<int, 4> kStepTexts = {215, 216, 217, 218};
    static constexpr int kExposureField = 220;
    static constexpr int kProgressBar = 214;
    static constexpr int kPercentText = 222;
    static constexpr int kStatusLabel = 223;
    static constexpr int kStatusText = 219;

    // PMT supply voltage of calibration images 0, 1 and 2.
    static constexpr std::array<int, 3> kScanVolts = {400, 475, 550};
    // Counter of the step button: 0 exposure, 1 to 3 scans, 4 result shown.
    static constexpr int kExposureStep = 0;
    static constexpr int kResultStep = 4;
    // Period of the progress display.
    static constexpr int kTimerMs = 200;

    explicit CPMTCalibrationDialog(IMaintenanceHost& host, QWidget* parent = nullptr);

    int Step() const { return step_; }
    bool TimerRunning() const { return timer_.isActive(); }

    void UpdatePMTCalibrationProgress(int percent, bool scanning) override;
    void SetReaderError() override;
    void EnableStepButtons(bool enable) override;

public slots:
    void OnStepButton();
    void OnTimer();
    void done(int result) override;

private:
    void BuildControls();
    void EnterExposure();
    bool ConfirmExposure(double exposureMr);
    void StartScan();
    void EndScanNormally();
    void EndScanWithReaderError();
    void ShowResult();
    void AcceptCalibration();
    void RetryCalibration();
    void EnableStepControls(int step, bool enable);
    void CheckStepBox(int step, bool checked);
    void SetButtons(bool enable);
    void ResetProgress(int percent);
    void SetTitle(int textId);
    void SetStatus(const QString& text);
    QString FailureText(int code);

    IMaintenanceHost& host_;
    QTimer timer_;
    int step_ = kExposureStep;
    bool passed_ = false;
    bool scanRunning_ = false;   // a scan was started and its end not yet seen
    bool scanStarted_ = false;   // at least one scan started since the wizard opened
    bool readerError_ = false;   // a reader error was counted during this scan
    bool stoppedByReaderError_ = false;
    int percent_ = 0;            // latest reported percentage
    bool scanningReport_ = false;
    int shownPercent_ = -1;
    std::array<bool, 3> scanDone_{};

    QPushButton* stepButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    std::array<QCheckBox*, 4> stepBoxes_{};
    std::array<QLabel*, 4> stepTexts_{};
    QLineEdit* exposure_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* percentText_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QLabel* statusText_ = nullptr;
};

}  // namespace ksdialogs
