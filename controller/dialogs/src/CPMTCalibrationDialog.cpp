/*
 * Leads the operator through one exposure entry and three scans, then through accepting or
 * repeating the result. step_ is the shared state: the step button acts on its value, and the end
 * of each scan without a reader error moves it on. Progress reports store percent_ and
 * scanningReport_, which a timer copies to the controls while a scan runs. A reader error only
 * sets a flag, which is judged when the scan ends; from then on Cancel is the only button that
 * leads on.
 */
#include "dialogs/CPMTCalibrationDialog.h"
#include "ksstrings/StringIds.h"

#include "calibration/CCalibratePMT.h"
#include "DialogText.h"
#include "dialogs/CConfirmExposureMR.h"
#include "dialogs/MessageBox.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <atomic>
#include <cstdio>

namespace ksdialogs {

namespace sid = ksstrings::id;

namespace {

constexpr char kStep1Title[] = "Reader Gain and Speed Class Calibration (Step 1 of 4)";

// The reader-error advice is shown once per process: a second wizard after
// the operator restarted the procedure only logs.
std::atomic<bool> readerErrorShown{false};

// The format must hold exactly one int conversion. Text beyond 95 characters is cut off by
// snprintf rather than written past the buffer.
std::string Printf(const char* format, int value) {
    char line[96];
    std::snprintf(line, sizeof line, format, value);
    return line;
}

}  // namespace

CPMTCalibrationDialog::CPMTCalibrationDialog(IMaintenanceHost& host, QWidget* parent)
    : QDialog(parent), host_(host) {
    setWindowTitle(QString::fromLatin1(kStep1Title));
    BuildControls();
    timer_.setInterval(kTimerMs);
    connect(&timer_, &QTimer::timeout, this, &CPMTCalibrationDialog::OnTimer);
    // BuildControls has to run first, because EnableStepControls uses the boxes and labels it
    // creates. Steps 2 to 4 stay disabled until the step before them is finished.
    for (int step = 2; step <= 4; ++step) EnableStepControls(step, false);
    exposure_->setFocus();
}

void CPMTCalibrationDialog::BuildControls() {
    static const char* const kBoxCaptions[] = {"Step 1:", "Step 2:", "Step 3:", "Step 4:"};
    static const char* const kStepCaptions[] = {
        "Enter the average exposure (mR) measured at the imaging plates:",
        "Scan the first exposed imaging plate.",
        "Scan the second exposed imaging plate.",
        "Scan the third exposed imaging plate.",
    };
    auto* steps = new QGridLayout;
    for (int i = 0; i < 4; ++i) {
        stepBoxes_[i] = new QCheckBox(tr(kBoxCaptions[i]), this);
        stepBoxes_[i]->setObjectName(ControlName(kStepBoxes[i]));
        // The marks show progress; the operator does not set them.
        stepBoxes_[i]->setAttribute(Qt::WA_TransparentForMouseEvents);
        stepBoxes_[i]->setFocusPolicy(Qt::NoFocus);
        stepTexts_[i] = new QLabel(tr(kStepCaptions[i]), this);
        stepTexts_[i]->setObjectName(ControlName(kStepTexts[i]));
        steps->addWidget(stepBoxes_[i], i, 0);
        steps->addWidget(stepTexts_[i], i, 1);
    }
    exposure_ = new QLineEdit(this);
    exposure_->setObjectName(ControlName(kExposureField));
    exposure_->setMinimumWidth(exposure_->fontMetrics().horizontalAdvance(QStringLiteral("0000.000")) + 12);
    steps->addWidget(exposure_, 0, 2);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(ControlName(kProgressBar));
    progress_->setRange(0, 100);
    // The percentage is shown in percentText_ instead; OnTimer and ResetProgress change the bar
    // and that label together.
    progress_->setTextVisible(false);
    percentText_ = new QLabel(QStringLiteral("0%"), this);
    percentText_->setObjectName(ControlName(kPercentText));
    statusLabel_ = new QLabel(HostText(host_, sid::kStatusLabel), this);
    statusLabel_->setObjectName(ControlName(kStatusLabel));
    statusText_ = new QLabel(this);
    statusText_->setObjectName(ControlName(kStatusText));
    statusText_->setWordWrap(true);

    stepButton_ = new QPushButton(tr("Next"), this);
    stepButton_->setObjectName(ControlName(kStepButton));
    stepButton_->setDefault(true);
    cancelButton_ = new QPushButton(tr("Cancel"), this);
    cancelButton_->setObjectName(ControlName(kCancelButton));
    connect(stepButton_, &QPushButton::clicked, this, &CPMTCalibrationDialog::OnStepButton);
    connect(cancelButton_, &QPushButton::clicked, this, &CPMTCalibrationDialog::reject);

    auto* progressRow = new QHBoxLayout;
    progressRow->addWidget(progress_);
    progressRow->addWidget(percentText_);
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(statusLabel_, 0, Qt::AlignTop);
    statusRow->addWidget(statusText_, 1);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(stepButton_);
    buttonRow->addWidget(cancelButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(steps);
    layout->addLayout(progressRow);
    layout->addLayout(statusRow);
    layout->addLayout(buttonRow);
}

// One button serves the whole procedure. While step_ is 1 to 3 it starts a scan; after the third
// scan step_ is 4, and passed_ decides between storing the table and starting over.
void CPMTCalibrationDialog::OnStepButton() {
    if (step_ == kExposureStep)
        EnterExposure();
    else if (step_ < kResultStep)
        StartScan();
    else if (passed_)
        AcceptCalibration();
    else
        RetryCalibration();
}

// Step 1: the operator's average exposure, confirmed when unusual.
void CPMTCalibrationDialog::EnterExposure() {
    bool isNumber = false;
    const double exposureMr = exposure_->text().trimmed().toDouble(&isNumber);
    // A zero or negative exposure would give meaningless voltages for every
    // speed class, so it counts as no value.
    if (!isNumber || !(exposureMr > 0)) {
        SetStatus(HostText(host_, sid::kEnterExposure));
        ShowMessage(this, HostText(host_, sid::kNoExposure), MessageIcon::Error);
        return;
    }
    // The host stores the value in either case; false only means that it is outside the usual
    // range. An entry of 2.0 therefore leads to the question, and Confirm continues without a
    // second call. Cancel empties the field and leaves step_ unchanged, so the next entry goes
    // through the same checks.
    if (!host_.SetAverageExposure(exposureMr)) {
        if (!ConfirmExposure(exposureMr)) {
            exposure_->clear();
            SetStatus(HostText(host_, sid::kEnterExposure));
            return;
        }
        char line[128];
        // A confirmed entry can be very large, and %.2f then prints all its digits; snprintf cuts
        // such a line to the buffer size.
        std::snprintf(line, sizeof line,
                      "Gain and speed class calibration: average exposure of %.2f mR confirmed by user", exposureMr);
        host_.LogForced(line);
    }
    SetTitle(sid::kStep2Title);
    stepButton_->setText(HostText(host_, sid::kScanButton));
    exposure_->setEnabled(false);
    EnableStepControls(2, true);
    CheckStepBox(1, true);
    SetStatus({});
    step_ = 1;
    // Without a ready reader a scan could not start. The buttons come back through
    // EnableStepButtons when the reader's ready notice arrives.
    if (host_.ReaderState() != kReaderReady) SetButtons(false);
}

// The question does not show the entered value, so the parameter has no name. Closing the dialog
// without Confirm counts as a refusal.
bool CPMTCalibrationDialog::ConfirmExposure(double) {
    CConfirmExposureMR confirm(this);
    return confirm.exec() == QDialog::Accepted;
}

// Steps 2 to 4: one calibration scan each.
void CPMTCalibrationDialog::StartScan() {
    // step_ 1, 2 and 3 stand for images 0, 1 and 2, and the same index selects the voltage.
    const int image = step_ - 1;
    // Cleared before the start call, so that an error left from an earlier scan does not spoil
    // this one.
    readerError_ = false;
    SetButtons(false);
    if (!host_.StartCalibrationScan(image, kScanVolts[static_cast<std::size_t>(image)])) {
        // The reader was not ready and the controller said why; leave the
        // operator a way to try again or to cancel.
        SetButtons(true);
        return;
    }
    // Set only after a successful start. After a refused start the flag stays false, and a later
    // ready notice cannot be taken for the end of a scan.
    scanRunning_ = true;
    scanStarted_ = true;
    percent_ = 0;
    ResetProgress(0);
    timer_.start();
}

// Receives scan and erase progress as well as the ready notice. Values are only stored here for
// OnTimer to show; the one report handled at once is the 100 % that ends a running scan. Reports
// that arrive while the wizard is not visible are dropped.
void CPMTCalibrationDialog::UpdatePMTCalibrationProgress(int percent, bool scanning) {
    if (!isVisible()) return;
    // A ready notice before the first scan also carries 100 %, which would look like a finished
    // scan, so it is kept as 0.
    if (percent == 100 && !scanStarted_) percent = 0;
    percent_ = percent;
    scanningReport_ = scanning;
    // Only the end of a scan this wizard started ends a step: the reader's
    // ready notice also arrives between scans and after the erase.
    if (scanning || percent != 100 || !scanRunning_ || host_.ReaderState() != kReaderReady) return;
    // Cleared first, so a second ready notice for the same scan does not end another step.
    scanRunning_ = false;
    if (readerError_)
        EndScanWithReaderError();
    else
        EndScanNormally();
}

// step_ is not moved on and the step button goes off, so the failed scan cannot be repeated in
// this wizard. stoppedByReaderError_ makes EnableStepButtons keep it that way when later notices
// arrive.
void CPMTCalibrationDialog::EndScanWithReaderError() {
    host_.LogForced(Printf("UpdatePMTCalibrationProgress(): Exceptional case %d", step_));
    EnableStepControls(step_ + 1, false);
    // percent_ is 100 at this point. A timer left running would find it different from the 0 shown
    // after the reset and bring the 100 % back.
    timer_.stop();
    ResetProgress(0);
    stoppedByReaderError_ = true;
    stepButton_->setEnabled(false);
    cancelButton_->setEnabled(true);
    cancelButton_->setFocus();
    // exchange returns the previous value, so only the first caller in the process gets false and
    // shows the message. The log line above is written each time.
    if (!readerErrorShown.exchange(true)) ShowMessage(this, HostText(host_, sid::kReaderErrorsWhileCalibrating), MessageIcon::Error);
}

void CPMTCalibrationDialog::EndScanNormally() {
    statusLabel_->setText(HostText(host_, sid::kStatusLabel));
    SetButtons(true);
    scanDone_[static_cast<std::size_t>(step_ - 1)] = true;
    timer_.stop();
    ResetProgress(100);
    host_.LogForced(Printf("UpdatePMTCalibrationProgress(): Normal case %d", step_));
    // The boxes count the exposure entry as step 1, so the scan of step_ belongs to box step_ + 1:
    // the first scan ticks box 2 and then opens step 3.
    CheckStepBox(step_ + 1, true);
    if (step_ == 1) {
        EnableStepControls(3, true);
        SetTitle(sid::kStep3Title);
    } else if (step_ == 2) {
        EnableStepControls(4, true);
        SetTitle(sid::kStep4Title);
    } else {
        ShowResult();
    }
    // Moves on last, because the lines above still need the number of the finished scan. After the
    // third scan step_ goes from 3 to 4, and the next click acts on the result.
    ++step_;
}

// Runs once per round, after the third scan. passed_ controls the title, the button text and the
// status here, and later what OnStepButton does with the click.
void CPMTCalibrationDialog::ShowResult() {
    const int code = host_.CalibrationResult();
    passed_ = code == calibration::kNoError;
    SetTitle(passed_ ? sid::kPassedTitle : sid::kFailedTitle);
    stepButton_->setText(HostText(host_, passed_ ? sid::kAcceptButton : sid::kRetryButton));
    SetStatus(passed_ ? HostText(host_, sid::kPassedStatus) : FailureText(code));
}

QString CPMTCalibrationDialog::FailureText(int code) {
    // This calculator object is used only to look up the error text for the code; its texts come
    // from the host's string table through the lambda.
    const calibration::CCalibratePMT texts({}, [this](int id) { return host_.Text(id); });
    const int advice = code == calibration::kNotEquivalentError ? sid::kNotEquivalentAdvice : sid::kTechniqueAdvice;
    const std::string text = FormatHostText(host_, sid::kFailedStatus, code, texts.GetCalibrationErrorText(code).c_str()) +
                             " " + host_.Text(advice) + " " + host_.Text(sid::kTroubleshooting);
    return QString::fromStdString(text);
}

// The table is written before accept(), because the caller stamps the calibration date as soon as
// the dialog returns Accepted. If writing fails, passed_ and step_ stay as they are, so the next
// click tries to write again.
void CPMTCalibrationDialog::AcceptCalibration() {
    SetButtons(false);
    if (!host_.WriteSpeedClassTable()) {
        // The reader kept its old table: say so and let the operator try
        // again or cancel, rather than report a calibration that is not there.
        SetStatus(FailureText(calibration::kNonSpecificError));
        SetButtons(true);
        return;
    }
    SetStatus(HostText(host_, sid::kCalibrationCompleted));
    accept();
}

// Goes back to the first scan, not to the exposure entry: the exposure already stored by the host
// still applies and its field stays disabled. All three plates are scanned again.
void CPMTCalibrationDialog::RetryCalibration() {
    step_ = 1;
    passed_ = false;
    stepButton_->setText(HostText(host_, sid::kScanButton));
    ResetProgress(0);
    CheckStepBox(1, true);
    for (int step = 2; step <= 4; ++step) CheckStepBox(step, false);
    EnableStepControls(2, true);
    EnableStepControls(3, false);
    EnableStepControls(4, false);
    scanDone_ = {};
    SetStatus(HostText(host_, sid::kRetryInProgress));
    SetTitle(sid::kStep2Title);
}

// Touches the bar and the percentage only when the value has changed, so frequent reports cause at
// most one update per tick. The label follows the kind of the latest report, scanning or erasing.
void CPMTCalibrationDialog::OnTimer() {
    if (percent_ != shownPercent_) {
        shownPercent_ = percent_;
        progress_->setValue(percent_);
        percentText_->setText(QString::asprintf("%d%%", percent_));
    }
    statusLabel_->setText(HostText(host_, scanningReport_ ? sid::kScanningStatus : sid::kErasingStatus));
}

// Does not stop anything by itself: the scan runs on, and UpdatePMTCalibrationProgress reads the
// flag when it ends.
void CPMTCalibrationDialog::SetReaderError() { readerError_ = true; }

void CPMTCalibrationDialog::EnableStepButtons(bool enable) {
    if (!isVisible()) return;
    // After a reader error only Cancel leads on, whatever the reader says.
    if (stoppedByReaderError_)
        cancelButton_->setEnabled(enable);
    else
        SetButtons(enable);
}

// QDialog's accept() and reject() both end here, so this one override covers each way of closing.
// With scanRunning_ cleared, a late ready notice cannot end a step of a closed wizard.
void CPMTCalibrationDialog::done(int result) {
    timer_.stop();
    scanRunning_ = false;
    QDialog::done(result);
}

// step counts from 1 to 4 as in the captions, while the arrays count from 0; other values would
// reach outside them.
void CPMTCalibrationDialog::EnableStepControls(int step, bool enable) {
    stepBoxes_[static_cast<std::size_t>(step - 1)]->setEnabled(enable);
    stepTexts_[static_cast<std::size_t>(step - 1)]->setEnabled(enable);
}

void CPMTCalibrationDialog::CheckStepBox(int step, bool checked) {
    stepBoxes_[static_cast<std::size_t>(step - 1)]->setChecked(checked);
}

void CPMTCalibrationDialog::SetButtons(bool enable) {
    stepButton_->setEnabled(enable);
    cancelButton_->setEnabled(enable);
}

// shownPercent_ is set along with the controls so that OnTimer compares against what is really
// visible. percent_ is left alone, which is why StartScan clears it separately.
void CPMTCalibrationDialog::ResetProgress(int percent) {
    shownPercent_ = percent;
    progress_->setValue(percent);
    percentText_->setText(QString::asprintf("%d%%", percent));
}

void CPMTCalibrationDialog::SetTitle(int textId) { setWindowTitle(HostText(host_, textId)); }

// A long result (a failure with its advice) wraps, and the wizard grows to
// show all of it rather than cutting it off.
void CPMTCalibrationDialog::SetStatus(const QString& text) {
    statusText_->setText(text);
    // Makes the layout take in the new text at once; otherwise the height below could still be
    // that of the old text.
    if (QLayout* l = layout()) l->activate();
    const int needed = heightForWidth(width());
    // The window only grows here. A layout without a height for this width gives -1, which leaves
    // the size as it is.
    if (needed > height()) resize(width(), needed);
}

}  // namespace ksdialogs
