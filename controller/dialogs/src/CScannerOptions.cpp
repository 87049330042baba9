/*
 * Shows the reader's maintenance settings and passes each operator action straight to the host,
 * which holds the values. The controls are built first and then filled from the host; after that
 * each button has its own slot. Calibration is the longest path: a check that a password is set, a
 * reminder, the password dialog, and then the wizard, run between entering and leaving calibration
 * mode with the erase time held at 0. An accepted calibration and a successful restore both
 * refresh the date shown here.
 */
#include "dialogs/CScannerOptions.h"
#include "ksstrings/StringIds.h"

#include "DialogText.h"
#include "dialogs/CPMTCalibrationDialog.h"
#include "dialogs/CPassword.h"
#include "QueuedCalibrationProgress.h"
#include "dialogs/IMaintenanceHost.h"
#include "dialogs/MessageBox.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cstdint>
#include <limits>

namespace ksdialogs {

namespace sid = ksstrings::id;

namespace {

constexpr char kNoMaintenancePasswordText[] =
    "No maintenance password is set on this station, so the gain and speed class calibration stays locked.\n"
    "The installation sets one with: ks-setup maintenance-password";
constexpr char kEraseTimeNotANumberText[] =
    "The erase time is a whole number of seconds, 0 or more (\"%1\" is not). The erase time was not changed.";
// 64 bits wide, so that products with it are calculated without overflow before they are narrowed
// to the reader's 32-bit value.
constexpr std::int64_t kMsPerSecond = 1000;

QPushButton* Button(const QString& caption, int id, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(ControlName(id));
    return button;
}

// Settings follow the same reading rule as the erase-time field. A missing setting arrives as an
// empty string and gives 0, so the options compared with 1 are off unless they are set.
int LeadingInt(const std::string& text) { return EraseSecondsFromText(QString::fromStdString(text)); }

}  // namespace

int EraseSecondsFromText(const QString& text) {
    // The reader's erase time is 32-bit milliseconds: larger numbers are held
    // at the limit rather than overflowing.
    constexpr std::int64_t kLimit = std::numeric_limits<std::int32_t>::max() / kMsPerSecond;
    // Reading stops at the first character that is not a digit: " 12 s" gives 12 and "12.5" gives
    // 12. Only one sign is taken, so "+-5" gives 0.
    const QString s = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
    // The limit is 2147483647 / 1000 = 2147483 and is applied after each digit. The next product
    // is therefore at most 21474839, and even a very long row of digits cannot overflow.
    std::int64_t value = 0;
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i)
        value = std::min(kLimit, value * 10 + (s[i].unicode() - u'0'));
    return static_cast<int>(negative ? -value : value);
}

CScannerOptions::CScannerOptions(IMaintenanceHost& host, QWidget* parent)
    : QDialog(parent), host_(host), clock_([] { return QDateTime::currentDateTime(); }) {
    setWindowTitle(tr("Reader Maintenance"));
    // Has to come before LoadIntoControls, which writes into the controls created here.
    BuildControls();
    LoadIntoControls();
}

void CScannerOptions::BuildControls() {
    eraseTime_ = new QLineEdit(this);
    eraseTime_->setObjectName(ControlName(kEraseTimeField));
    setEraseTime_ = Button(tr("Set Erase Time"), kSetEraseTimeButton, this);
    auto* eraser = new QGroupBox(tr("Eraser"), this);
    auto* eraserRow = new QHBoxLayout(eraser);
    eraserRow->addWidget(new QLabel(tr("Erase Time:"), eraser));
    eraserRow->addWidget(eraseTime_);
    eraserRow->addWidget(new QLabel(tr("seconds"), eraser));
    eraserRow->addWidget(setEraseTime_);

    autoPark_ = new QCheckBox(tr("Auto Park when Reader is disconnected"), this);
    autoPark_->setObjectName(ControlName(kAutoParkBox));
    auto* park = new QGroupBox(tr("Park Optics Module"), this);
    auto* parkRow = new QHBoxLayout(park);
    parkRow->addWidget(autoPark_);
    auto* parkButton = Button(tr("Park"), kParkButton, park);
    parkRow->addWidget(parkButton);

    auto* connection = new QGroupBox(tr("Connection"), this);
    auto* disconnect = Button(tr("Disconnect"), kDisconnectButton, connection);
    (new QHBoxLayout(connection))->addWidget(disconnect);

    auto* calibration = new QGroupBox(tr("Gain and Speed Class Calibration"), this);
    auto* calibrate = Button(tr("Calibrate..."), kCalibrateButton, calibration);
    calibrationDate_ = new QLabel(calibration);
    calibrationDate_->setObjectName(ControlName(kCalibrationDateText));
    auto* calibrationRow = new QHBoxLayout(calibration);
    calibrationRow->addWidget(calibrate);
    calibrationRow->addWidget(new QLabel(tr("Last calibration:"), calibration));
    calibrationRow->addWidget(calibrationDate_);

    fileFrame_ = new QGroupBox(tr("PMT Calibration File"), this);
    fileFrame_->setObjectName(ControlName(kCalibrationFileFrame));
    auto* fromFile = new QRadioButton(tr("Calibration file"), fileFrame_);
    fromFile->setObjectName(ControlName(kFileRadio));
    auto* fromHistory = new QRadioButton(tr("Calibration History"), fileFrame_);
    fromHistory->setObjectName(ControlName(kHistoryRadio));
    fileSource_ = new QButtonGroup(this);
    // The ids 0 and 1 are handed to RestorePmtCalibration as its source, so they must keep the
    // meaning that the host gives them.
    fileSource_->addButton(fromFile, 0);
    fileSource_->addButton(fromHistory, 1);
    filePath_ = new QLineEdit(fileFrame_);
    filePath_->setObjectName(ControlName(kFilePathField));
    auto* browse = Button(tr("Browse..."), kBrowseButton, fileFrame_);
    auto* restore = Button(tr("Restore"), kRestoreButton, fileFrame_);
    auto* fileGrid = new QGridLayout(fileFrame_);
    fileGrid->addWidget(fromFile, 0, 0);
    fileGrid->addWidget(fromHistory, 0, 1);
    fileGrid->addWidget(filePath_, 1, 0, 1, 2);
    fileGrid->addWidget(browse, 1, 2);
    fileGrid->addWidget(restore, 2, 2);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    auto* layout = new QVBoxLayout(this);
    for (QWidget* w : {static_cast<QWidget*>(eraser), static_cast<QWidget*>(park), static_cast<QWidget*>(connection),
                       static_cast<QWidget*>(calibration), static_cast<QWidget*>(fileFrame_),
                       static_cast<QWidget*>(buttons)})
        layout->addWidget(w);

    connect(setEraseTime_, &QPushButton::clicked, this, &CScannerOptions::OnSetEraseTime);
    // clicked reports only the operator's action. With toggled, the setChecked call in
    // LoadIntoControls would write the setting back each time the dialog opens.
    connect(autoPark_, &QCheckBox::clicked, this, &CScannerOptions::OnAutoPark);
    connect(parkButton, &QPushButton::clicked, this, &CScannerOptions::OnPark);
    connect(disconnect, &QPushButton::clicked, this, &CScannerOptions::OnDisconnect);
    connect(calibrate, &QPushButton::clicked, this, &CScannerOptions::OnCalibrate);
    connect(browse, &QPushButton::clicked, this, &CScannerOptions::OnBrowse);
    connect(restore, &QPushButton::clicked, this, &CScannerOptions::OnRestore);
    connect(buttons, &QDialogButtonBox::accepted, this, &CScannerOptions::accept);
}

void CScannerOptions::LoadIntoControls() {
    // Whole seconds, rounded down: 12500 ms is shown as 12. Pressing Set Erase Time without
    // editing would then store 12 seconds.
    eraseTime_->setText(QString::number(host_.EraseTimeMs() / kMsPerSecond));
    calibrationDate_->setText(QString::fromStdString(host_.LastCalibrationDate()));
    autoPark_->setChecked(LeadingInt(host_.ReadSeriesSetting(kAutoParkKey)) == 1);
    const bool showFileControls = LeadingInt(host_.ReadSeriesSetting(kShowPmtCalibMenuKey)) == 1;
    // The controls are created in any case and only hidden, so the code that uses them needs no
    // check for null.
    fileFrame_->setVisible(showFileControls);
    fileSource_->button(0)->setChecked(true);
    const bool changeable = host_.EraseTimeChangeable();
    // Field and button are switched together, from the host's answer at the time the dialog opens;
    // the answer is not asked for again while it is open.
    eraseTime_->setEnabled(changeable);
    setEraseTime_->setEnabled(changeable);
}

// A text without a leading number would be taken as 0, which switches the
// erase off and leaves the next plate with its old image: refused instead.
void CScannerOptions::OnSetEraseTime() {
    const QString typed = eraseTime_->text();
    const QString trimmed = typed.trimmed();
    if (trimmed.isEmpty() || !trimmed[trimmed.startsWith(u'+') ? 1 : 0].isDigit()) {
        ShowMessage(this, tr(kEraseTimeNotANumberText).arg(typed), MessageIcon::Error);
        return;
    }
    // A text with a minus sign has been refused above, so the result is 0 or more. Text after the
    // digits is ignored: "12 s" gives 12.
    const int seconds = EraseSecondsFromText(typed);
    // The largest result, 2147483 seconds, gives 2147483000 ms, which still fits the 32-bit value.
    host_.SetEraseTimeMs(static_cast<std::int32_t>(seconds * kMsPerSecond));
    host_.WriteSeriesSetting(kEraseTimeKey, typed.toStdString());
}

// Takes effect at once, without waiting for OK. LoadIntoControls reads the "1" back as a ticked
// box.
void CScannerOptions::OnAutoPark() { host_.WriteSeriesSetting(kAutoParkKey, autoPark_->isChecked() ? "1" : "0"); }

void CScannerOptions::OnPark() { host_.ParkOptics(); }

void CScannerOptions::OnDisconnect() { host_.DisconnectFromReader(); }

// Each stage must succeed before the next one starts. The check for a set password comes first,
// since without one no typed text could open the calibration; the reminder about erasing comes
// before the operator types anything.
void CScannerOptions::OnCalibrate() {
    if (!host_.MaintenancePasswordSet()) {
        ShowMessage(this, tr(kNoMaintenancePasswordText), MessageIcon::Error);
        return;
    }
    ShowMessage(this, HostText(host_, sid::kEraseBeforeCalibration), MessageIcon::Information);
    if (!AskPassword()) return;
    RunWizard();
}

// Cancel and closing the window both give false; a wrong password does not return at all, because
// the dialog stays open.
bool CScannerOptions::AskPassword() {
    CPassword password(host_, this);
    return password.exec() == QDialog::Accepted;
}

void CScannerOptions::RunWizard() {
    // Calibration scans must not be followed by the automatic erase, so the
    // erase time is 0 for exactly as long as the wizard is open.
    CPMTCalibrationDialog wizard(host_, this);
    // Declared after the wizard and therefore destroyed before it, so the object that passes
    // reports on does not outlive its target. The host holds a reference to it until
    // LeaveCalibrationMode, which is why that call has to come before the end of this function.
    QueuedCalibrationProgress progress(wizard);
    host_.EnterCalibrationMode(progress);
    // Read before the 0 is set, or the operator's value would be lost. With 12000 ms kept, the
    // reader gets 0 during the wizard and 12000 again afterwards.
    const std::int32_t keptEraseTimeMs = host_.EraseTimeMs();
    host_.SetEraseTimeMs(0);
    // exec() blocks until the wizard closes, while its event loop delivers the progress reports.
    // Only an accepted result changes the date; after Cancel the old one stays.
    if (wizard.exec() == QDialog::Accepted) {
        const QString date = FormatCalibrationDate(clock_());
        host_.SetLastCalibrationDate(date.toStdString());
        calibrationDate_->setText(date);
    }
    // Reached after Accept and Cancel alike, so an abandoned calibration does not leave the
    // automatic erase switched off.
    host_.SetEraseTimeMs(keptEraseTimeMs);
    host_.LeaveCalibrationMode();
}

// Each part has two digits, which makes exactly 17 characters, the most the host keeps. The year
// is taken modulo 100, so 2031 becomes 31 and 2005 becomes 05.
QString CScannerOptions::FormatCalibrationDate(const QDateTime& local) {
    const QDate d = local.date();
    const QTime t = local.time();
    return QString::asprintf("%02d/%02d/%02d %02d:%02d:%02d", d.month(), d.day(), d.year() % 100, t.hour(),
                             t.minute(), t.second());
}

// Only fills in the path; nothing is read until Restore is pressed. Cancel keeps the earlier path,
// and the choice between file and history is not changed.
void CScannerOptions::OnBrowse() {
    QFileDialog dialog(this);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("TXT"));
    dialog.setNameFilter(tr("Calibration Files (*.txt)"));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        filePath_->setText(dialog.selectedFiles().first());
}

void CScannerOptions::OnRestore() {
    std::string path = filePath_->text().toStdString();
    // path is passed by reference and comes back as the file the host tried, which for the history
    // source is not the text of the field. The message below can therefore name the right file.
    const int failure = host_.RestorePmtCalibration(path, fileSource_->checkedId());
    if (failure == 0) {
        // Asked from the host again, because the restore has replaced the last calibration date
        // with the restored one.
        calibrationDate_->setText(QString::fromStdString(host_.LastCalibrationDate()));
        ShowMessage(this, HostText(host_, sid::kRestored), MessageIcon::Information);
        return;
    }
    // The unreadable-file text is formatted with the path; the other failure texts are shown as
    // they stand.
    const std::string text =
        failure == sid::kUnreadableFile ? FormatHostText(host_, failure, path.c_str()) : host_.Text(failure);
    ShowMessage(this, QString::fromStdString(text), MessageIcon::Error);
}

}  // namespace ksdialogs
