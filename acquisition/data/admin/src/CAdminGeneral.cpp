/*
 * Shows the general settings as a page of boxes and runs the backup and restore of the database
 * with its image files. The constructor builds the controls and fills them from the host's
 * configuration; edits stay in the page until OnOK checks them through OnKillActive, copies them
 * into the configuration and saves it. The disk that holds the image folder decides whether
 * backup, restore and automatic deletion are enabled. Backup and restore act at once on the folder
 * in their box, run in a worker behind a progress box, and leave their outcome in lastResult_.
 */
#include "acq/admin/CAdminGeneral.h"

#include "DiskKind.h"
#include "acq/admin/IAdminHost.h"
#include "acq/appcore/CSystemConfiguration.h"
#include "acq/appcore/GetResString.h"
#include "acq/backup/CBackupJob.h"
#include "acq/widgets/MessageBox.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <fstream>
#include <sstream>

namespace admin {

using platform::PromptAnswer;
using platform::PromptButtons;
using platform::PromptIcon;

namespace {

constexpr int kLogoutSteps = 12;  // 5 ... 60 minutes
// In gigabytes. The box for it takes a single digit, so a limit above 9 would need a longer box as
// well.
constexpr int kMaxFreeUp = 4;
constexpr int kMinMagnifier = 200, kMaxMagnifier = 400;
constexpr int kMaxPrintOffset = 999;
constexpr int kDefaultPrintOffset = 10;
// The upper limit for the free space mark, in gigabytes, when the size of the image folder's file
// system comes back as 0.
constexpr int kDefaultWaterMarkLimit = 500;
constexpr const char* kRestoreLogName = "RestoreDBLog.txt";

// Ends a folder name with exactly the slash it lacks: "/data" becomes "/data/" and "/data/" stays
// as it is. An empty name stays empty, so that an unset folder does not turn into the root folder.
std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

// A box for whole numbers that owns its validator. The validator's range is common to all these
// boxes; the narrower limits of the single settings are applied later by ReadNumber.
QLineEdit* NumberBox(int maxLength) {
    auto* box = new QLineEdit;
    box->setMaxLength(maxLength);
    box->setValidator(new QIntValidator(0, 999999, box));
    return box;
}

// A number read from a box within its range; a message names the range
// otherwise (the framework's range check of old).
bool ReadNumber(QLineEdit* box, int low, int high, int& value) {
    bool number = false;
    // An empty or unreadable text leaves number false and so ends in the message like a value out
    // of range. Both limits are themselves allowed.
    value = box->text().toInt(&number);
    if (number && value >= low && value <= high)
        return true;
    widgets::MessageBox("Please enter an integer between " + std::to_string(low) + " and " + std::to_string(high) + ".",
                        PromptButtons::Ok, PromptIcon::Information);
    // The rejected entry is focused and selected, so that typing replaces it.
    box->setFocus();
    box->selectAll();
    return false;
}

// Returns the whole text of a file. A file that cannot be opened gives a sentence saying so in
// place of its text, because the caller shows the result to the user either way.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in)
        return "Can't open file " + path.string();
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// The controls must exist before LoadSettings fills them.
CAdminGeneral::CAdminGeneral(IAdminHost& host, QWidget* parent) : CPropertyPage(tr("General"), parent), host_(host) {
    BuildControls();
    LoadSettings();
}

QString CAdminGeneral::Text(int id) const {
    return QString::fromUtf8(appcore::GetResString(id));
}

// The Tab key visits the boxes in the order the grid receives them.
void CAdminGeneral::BuildControls() {
    // The builders create the member widgets that the connections further down use, so all of them
    // run before the first connect.
    QGroupBox* worklistBox = BuildWorklistBox();
    QGroupBox* logoutBox = BuildLogoutBox();
    QGroupBox* imageBox = BuildImagePathBox();
    QGroupBox* backupBox = BuildBackupBox();
    QGroupBox* deleteBox = BuildAutoDeleteBox();
    QGroupBox* magnifierBox = BuildMagnifierBox();
    QGroupBox* outputBox = BuildOutputBox();
    QGroupBox* offsetBox = BuildPrintOffsetBox();
    QGroupBox* resolutionBox = BuildResolutionBox();
    QGroupBox* accessionBox = BuildAccessionBox();

    auto* grid = new QGridLayout(this);
    grid->addWidget(worklistBox, 0, 0);
    grid->addWidget(logoutBox, 0, 1);
    grid->addWidget(imageBox, 1, 0, 1, 2);
    grid->addWidget(backupBox, 2, 0, 1, 2);
    grid->addWidget(deleteBox, 3, 0);
    grid->addWidget(magnifierBox, 3, 1);
    grid->addWidget(outputBox, 4, 0);
    grid->addWidget(offsetBox, 4, 1);
    grid->addWidget(resolutionBox, 5, 0);
    grid->addWidget(accessionBox, 5, 1);
    grid->setRowStretch(6, 1);

    // Any edit marks the page modified.
    connect(worklist_, &QButtonGroup::idClicked, this, &CAdminGeneral::SetModified);
    // textEdited reports only what the user types, not setText. Code that fills one of these boxes
    // for the user, such as the Browse and Default buttons, therefore has to set modified_ itself.
    for (QLineEdit* box : {imagePath_, backupFolder_, waterMark_, freeUp_, offsetX_, offsetY_, accessionStart_})
        connect(box, &QLineEdit::textEdited, this, &CAdminGeneral::SetModified);
    connect(logoutMinutes_, &QComboBox::activated, this, &CAdminGeneral::SetModified);
    connect(resolution_, &QComboBox::activated, this, &CAdminGeneral::SetModified);
    connect(magnification_, &QButtonGroup::idClicked, this, &CAdminGeneral::SetModified);
    // Unlike the other signals connected here, valueChanged also fires when the program sets the
    // value, which is why LoadSettings clears modified_ as its last step.
    connect(magnifierSize_, &QSpinBox::valueChanged, this, &CAdminGeneral::SetModified);
    connect(presentationFile_, &QCheckBox::clicked, this, &CAdminGeneral::SetModified);
}

QGroupBox* CAdminGeneral::BuildWorklistBox() {
    worklist_ = new QButtonGroup(this);
    auto* worklistBox = new QGroupBox(tr("Default Worklist: "));
    auto* worklistLayout = new QVBoxLayout(worklistBox);
    const char* worklists[] = {"Study List", "Modality Worklist", "Query By Accession Number"};
    for (int i = 0; i < 3; ++i) {
        auto* button = new QRadioButton(tr(worklists[i]));
        // The button's id is the value stored as the default worklist: OnOK saves checkedId() and
        // LoadSettings looks the button up by it. Reordering the names would change the meaning of
        // stored settings.
        worklist_->addButton(button, i);
        worklistLayout->addWidget(button);
    }
    return worklistBox;
}

// The two radio buttons exclude each other because they share the group box as parent. Their
// clicked handlers run for the user's clicks only; LoadSettings checks the buttons by program and
// enables the minutes list itself.
QGroupBox* CAdminGeneral::BuildLogoutBox() {
    logoutOff_ = new QRadioButton(tr("Off"));
    logoutOn_ = new QRadioButton(tr("After idle for"));
    logoutMinutes_ = new QComboBox;
    // The entry at index i stands for 5 * (i + 1) minutes, from 5 at index 0 to 60 at index 11.
    // LoadSettings and OnOK convert by the same rule.
    for (int i = 1; i <= kLogoutSteps; ++i)
        logoutMinutes_->addItem(QString::number(5 * i));
    auto* logoutBox = new QGroupBox(tr("Auto Logout"));
    auto* logoutLayout = new QHBoxLayout(logoutBox);
    logoutLayout->addWidget(logoutOff_);
    logoutLayout->addWidget(logoutOn_);
    logoutLayout->addWidget(logoutMinutes_);
    logoutLayout->addWidget(new QLabel(tr("minutes")));
    connect(logoutOff_, &QRadioButton::clicked, this, [this] {
        logoutMinutes_->setEnabled(false);
        modified_ = true;
    });
    connect(logoutOn_, &QRadioButton::clicked, this, [this] {
        logoutMinutes_->setEnabled(true);
        modified_ = true;
    });
    return logoutBox;
}

QGroupBox* CAdminGeneral::BuildImagePathBox() {
    imagePath_ = new QLineEdit;
    auto* browseImage = new QPushButton(tr("Browse"));
    auto* imageBox = new QGroupBox(tr(" Image Path "));
    auto* imageLayout = new QHBoxLayout(imageBox);
    imageLayout->addWidget(imagePath_);
    imageLayout->addWidget(browseImage);
    connect(browseImage, &QPushButton::clicked, this, &CAdminGeneral::OnBrowseImagePath);
    return imageBox;
}

QGroupBox* CAdminGeneral::BuildBackupBox() {
    backupRadio_ = new QRadioButton(tr("Backup"));
    restoreRadio_ = new QRadioButton(tr("Restore"));
    backupLabel_ = new QLabel(tr("Backup To:"));
    backupFolder_ = new QLineEdit;
    browseBackup_ = new QPushButton(tr("Browse"));
    start_ = new QPushButton(tr("Start"));
    auto* backupBox = new QGroupBox(tr(" Backup/Restore "));
    auto* backupLayout = new QGridLayout(backupBox);
    backupLayout->addWidget(backupRadio_, 0, 0);
    backupLayout->addWidget(restoreRadio_, 0, 1);
    backupLayout->addWidget(start_, 0, 3);
    backupLayout->addWidget(backupLabel_, 1, 0);
    backupLayout->addWidget(backupFolder_, 1, 1, 1, 2);
    backupLayout->addWidget(browseBackup_, 1, 3);
    // Choosing between backup and restore only sets what Start will do. It is not a setting, so
    // modified_ stays untouched.
    connect(backupRadio_, &QRadioButton::clicked, this, [this] {
        backupMode_ = 0;
        backupLabel_->setText(tr("Backup To:"));
    });
    connect(restoreRadio_, &QRadioButton::clicked, this, [this] {
        backupMode_ = 1;
        backupLabel_->setText(tr("Restore From:"));
    });
    connect(start_, &QPushButton::clicked, this, &CAdminGeneral::OnStart);
    connect(browseBackup_, &QPushButton::clicked, this, &CAdminGeneral::OnBrowseBackupFolder);
    return backupBox;
}

QGroupBox* CAdminGeneral::BuildAutoDeleteBox() {
    autoDeleteOff_ = new QRadioButton(tr("Off"));
    autoDeleteOn_ = new QRadioButton(tr("When free space is less than"));
    // Six digits hold the highest limit LoadSettings can set, 999999.
    waterMark_ = NumberBox(6);
    freeUp_ = NumberBox(1);
    auto* deleteBox = new QGroupBox(tr("Auto Delete"));
    auto* deleteLayout = new QGridLayout(deleteBox);
    deleteLayout->addWidget(autoDeleteOff_, 0, 0);
    deleteLayout->addWidget(autoDeleteOn_, 1, 0);
    deleteLayout->addWidget(waterMark_, 1, 1);
    deleteLayout->addWidget(new QLabel(tr("GB")), 1, 2);
    deleteLayout->addWidget(new QLabel(tr("Free up")), 2, 0, Qt::AlignRight);
    deleteLayout->addWidget(freeUp_, 2, 1);
    deleteLayout->addWidget(new QLabel(tr("GB")), 2, 2);
    // Off locks both numbers but keeps their text, so switching back on brings the same values up
    // again.
    connect(autoDeleteOff_, &QRadioButton::clicked, this, [this] {
        waterMark_->setEnabled(false);
        freeUp_->setEnabled(false);
        modified_ = true;
    });
    connect(autoDeleteOn_, &QRadioButton::clicked, this, [this] {
        waterMark_->setEnabled(true);
        freeUp_->setEnabled(true);
        modified_ = true;
    });
    return deleteBox;
}

QGroupBox* CAdminGeneral::BuildMagnifierBox() {
    magnification_ = new QButtonGroup(this);
    auto* magnifierBox = new QGroupBox(tr("Magnifying Glass"));
    auto* magnifierLayout = new QHBoxLayout(magnifierBox);
    const char* factors[] = {"2 X", "2.5 X", "3 X"};
    for (int i = 0; i < 3; ++i) {
        auto* button = new QRadioButton(tr(factors[i]));
        // The ids 0 to 2 are stored as the magnification index, so the order of the factors is
        // part of the saved setting.
        magnification_->addButton(button, i);
        magnifierLayout->addWidget(button);
    }
    magnifierSize_ = new QSpinBox;
    // The spin box forces a value into this range: a stored size of 150 is shown as 200. The step
    // of 50 applies to the arrows, while any whole number within the range can be typed.
    magnifierSize_->setRange(kMinMagnifier, kMaxMagnifier);
    magnifierSize_->setSingleStep(50);
    magnifierLayout->addWidget(new QLabel(tr("Size: ")));
    magnifierLayout->addWidget(magnifierSize_);
    return magnifierBox;
}

QGroupBox* CAdminGeneral::BuildOutputBox() {
    presentationFile_ = new QCheckBox(tr("Use Presentation File"));
    auto* outputBox = new QGroupBox(tr("Image Output / Export"));
    (new QVBoxLayout(outputBox))->addWidget(presentationFile_);
    return outputBox;
}

QGroupBox* CAdminGeneral::BuildPrintOffsetBox() {
    offsetX_ = NumberBox(4);
    offsetY_ = NumberBox(4);
    auto* defaultOffset = new QPushButton(tr("Default"));
    auto* offsetBox = new QGroupBox(tr("Printed Text Offset (mm)"));
    auto* offsetLayout = new QHBoxLayout(offsetBox);
    offsetLayout->addWidget(new QLabel(tr("X")));
    offsetLayout->addWidget(offsetX_);
    offsetLayout->addWidget(new QLabel(tr("Y")));
    offsetLayout->addWidget(offsetY_);
    offsetLayout->addWidget(defaultOffset);
    connect(defaultOffset, &QPushButton::clicked, this, [this] {
        // Only the boxes change here; the new offsets reach the configuration with OnOK.
        offsetX_->setText(QString::number(kDefaultPrintOffset));
        offsetY_->setText(QString::number(kDefaultPrintOffset));
        modified_ = true;
    });
    return offsetBox;
}

QGroupBox* CAdminGeneral::BuildResolutionBox() {
    resolution_ = new QComboBox;
    // The index of the entry is the stored resolution, 0 for 6 px/mm up to 2 for 24 px/mm.
    resolution_->addItems({tr("6 px/mm"), tr("12 px/mm"), tr("24 px/mm")});
    cassetteId_ = new QCheckBox(tr("Enable Cassette ID"));
    // Though hidden, the box still carries a value: LoadSettings sets it from the host's flag for
    // the session, and OnOK compares it with the configuration and writes it when they differ.
    cassetteId_->setVisible(false); // kept, never offered
    auto* resolutionBox = new QGroupBox(tr("Default Resolution"));
    (new QVBoxLayout(resolutionBox))->addWidget(resolution_);
    return resolutionBox;
}

QGroupBox* CAdminGeneral::BuildAccessionBox() {
    autoAccession_ = new QCheckBox(tr("Automatic"));
    accessionStart_ = NumberBox(9);
    setAccession_ = new QPushButton(tr("Set"));
    auto* accessionBox = new QGroupBox(tr("Accession Number"));
    auto* accessionLayout = new QHBoxLayout(accessionBox);
    accessionLayout->addWidget(autoAccession_);
    accessionLayout->addWidget(new QLabel(tr("Start:")));
    accessionLayout->addWidget(accessionStart_);
    accessionLayout->addWidget(setAccession_);
    // Switching the automatic numbering on opens the start value and the Set button; switching it
    // off locks both again.
    connect(autoAccession_, &QCheckBox::clicked, this, [this](bool on) {
        accessionStart_->setEnabled(on);
        setAccession_->setEnabled(on);
        modified_ = true;
    });
    // The running counter moves only through this button. With a counter of 1520 and a start value
    // of 1000, Set makes the counter 1000, while typing 1000 without Set changes the saved start
    // value alone. Both controls lock afterwards, until Automatic is clicked on again.
    connect(setAccession_, &QPushButton::clicked, this, [this] {
        if (!autoAccession_->isChecked())
            return;
        accessionCounter_ = accessionStart_->text().toInt();
        modified_ = true;
        accessionStart_->setEnabled(false);
        setAccession_->setEnabled(false);
    });
    return accessionBox;
}

void CAdminGeneral::OnBrowseImagePath() {
    QString folder = QFileDialog::getExistingDirectory(this, tr("Choose image storage path:"), imagePath_->text());
    // A cancelled folder dialog returns an empty name, and the page stays as it was.
    if (folder.isEmpty())
        return;
    imagePath_->setText(QString::fromStdString(WithSlash(folder.toStdString())));
    modified_ = true;
    bool fixed = IsOnFixedDisk(folder.toStdString());
    // The new folder may lie on another kind of disk, so the controls that depend on it are
    // enabled or locked again at once.
    UpdateDiskControls(fixed);
    if (fixed) {
        // An empty text also reads as 0 here. Both numbers must be at least 1 to pass
        // ReadControls, so a missing one gets a usable start value, 5 GB for the mark and 1 GB to
        // free up.
        if (waterMark_->text().toInt() == 0)
            waterMark_->setText("5");
        if (freeUp_->text().toInt() == 0)
            freeUp_->setText("1");
    }
}

void CAdminGeneral::OnBrowseBackupFolder() {
    QString folder = QFileDialog::getExistingDirectory(this, tr("Choose a folder:"), backupFolder_->text());
    if (folder.isEmpty())
        return;
    backupFolder_->setText(QString::fromStdString(WithSlash(folder.toStdString())));
    modified_ = true;
}

// Fills every control from the configuration and ends with an unmodified page. Stored values
// outside a control's choices are drawn to a valid one instead of being refused.
void CAdminGeneral::LoadSettings() {
    const appcore::CSystemConfiguration& config = host_.Config();
    // The inverse of the rule for the minutes list: 15 minutes give index 2, 0 minutes give -1,
    // which means off. A time above 60 is later cut to the last entry.
    const int logoutIndex = config.autoLogoutTime / 5 - 1;
    (config.defaultWorklist >= 0 && config.defaultWorklist <= 1 ? worklist_->button(config.defaultWorklist)
                                                                  : worklist_->button(2))
        ->setChecked(true);
    logoutOn_->setChecked(logoutIndex >= 0);
    logoutOff_->setChecked(logoutIndex < 0);
    logoutMinutes_->setCurrentIndex(std::min(logoutIndex, kLogoutSteps - 1));
    logoutMinutes_->setEnabled(logoutIndex >= 0);
    imagePath_->setText(QString::fromStdString(config.imageStoragePath));
    backupFolder_->setText(QString::fromStdString(config.backupFolder));
    autoDeleteOn_->setChecked(config.autoDelete != 0);
    autoDeleteOff_->setChecked(config.autoDelete == 0);
    waterMark_->setText(QString::number(config.autoDeleteWaterMark));
    freeUp_->setText(QString::number(config.autoDeleteSize));
    magnification_->button(std::clamp(config.magnificationFactorIndex, 0, 2))->setChecked(true);
    magnifierSize_->setValue(config.magnifierSize);
    presentationFile_->setChecked(config.usePresentationFile != 0);
    offsetX_->setText(QString::number(config.printOffsetX));
    offsetY_->setText(QString::number(config.printOffsetY));
    resolution_->setCurrentIndex(std::clamp(config.defaultResolution, 0, 2));
    autoAccession_->setChecked(config.autoAccessionNumber != 0);
    accessionStart_->setText(QString::number(config.accessionSeed));
    // The start value and Set begin locked even with automatic numbering on, so the counter cannot
    // be reset without clicking Automatic first.
    accessionStart_->setEnabled(false);
    setAccession_->setEnabled(false);
    accessionCounter_ = config.accessionNumber;
    cassetteId_->setChecked(host_.CassetteIdFlag() != 0);

    const std::uint64_t gigabytes = FileSystemGigabytes(config.imageStoragePath);
    // The mark cannot exceed the size reported for the image folder's file system: with 931 GB,
    // ReadNumber accepts 931 and refuses 932. The cut to 999999 happens in 64 bits, before the
    // value is narrowed to int.
    waterMarkLimit_ = gigabytes > 0 ? int(std::min<std::uint64_t>(gigabytes, 999999)) : kDefaultWaterMarkLimit;
    if (config.imageStoragePath.empty()) {
        imagePath_->setFocus();
        imagePath_->selectAll();
    } else {
        // Needs the automatic deletion buttons already set from the configuration, because it
        // reads them to decide whether the two numbers are enabled.
        UpdateDiskControls(IsOnFixedDisk(config.imageStoragePath));
    }
    if (!config.backupFolder.empty()) {
        backupMode_ = 0;
        backupRadio_->setChecked(true);
        backupLabel_->setText(tr("Backup To:"));
    }
    // Has to come last, since setting the magnifier size above can mark the page modified through
    // valueChanged.
    modified_ = false;
}

// Backup, restore and automatic deletion are offered only on a fixed disk.
void CAdminGeneral::UpdateDiskControls(bool fixedDisk) {
    for (QWidget* control : std::initializer_list<QWidget*>{backupRadio_, restoreRadio_, start_, backupFolder_,
                                                            browseBackup_, backupLabel_, autoDeleteOff_,
                                                            autoDeleteOn_})
        control->setEnabled(fixedDisk);
    // Automatic deletion is switched off in the controls only. The configuration follows when OnOK
    // next stores a modified page.
    if (!fixedDisk) {
        autoDeleteOff_->setChecked(true);
        autoDeleteOn_->setChecked(false);
    }
    // Set here directly because setChecked does not trigger the clicked handlers that otherwise
    // enable and lock these two boxes.
    waterMark_->setEnabled(fixedDisk && autoDeleteOn_->isChecked());
    freeUp_->setEnabled(fixedDisk && autoDeleteOn_->isChecked());
}

// Checks the four numbers in turn and stops at the first bad one, so the user sees one message at
// a time. The values read are dropped; OnOK reads the boxes again once everything has passed.
bool CAdminGeneral::ReadControls() {
    int value = 0;
    if (!ReadNumber(waterMark_, 1, waterMarkLimit_, value) || !ReadNumber(freeUp_, 1, kMaxFreeUp, value) ||
        !ReadNumber(offsetX_, 0, kMaxPrintOffset, value) || !ReadNumber(offsetY_, 0, kMaxPrintOffset, value))
        return false;
    return true;
}

// Decides whether the page may be left, and serves OnOK as its check before storing. An unmodified
// page passes unchecked, even when its stored folder no longer exists. False comes only after a
// message, with the focus on the box concerned.
bool CAdminGeneral::OnKillActive() {
    if (!modified_)
        return true;
    if (!ReadControls())
        return false;
    std::string path = imagePath_->text().trimmed().toStdString();
    if (path.empty()) {
        widgets::MessageBox("Image storage path cannot be empty. Please enter the image storage path or use the "
                            "Browse button to select the path.",
                            PromptButtons::Ok, PromptIcon::Stop);
        imagePath_->setFocus();
        imagePath_->selectAll();
        return false;
    }
    // The box shows the folder in the form in which it will be stored, with the spaces around it
    // removed and a slash at the end.
    path = WithSlash(path);
    imagePath_->setText(QString::fromStdString(path));
    std::error_code error;
    // The overload with an error code does not throw: a missing or unreadable folder simply counts
    // as no directory and leads to the message.
    if (!std::filesystem::is_directory(path, error)) {
        widgets::MessageBox(path + " is not a valid image storage path.\nPlease select a valid path.",
                            PromptButtons::Ok, PromptIcon::Stop);
        imagePath_->setFocus();
        imagePath_->selectAll();
        return false;
    }
    return true;
}

// Stores the page in two parts: first the cassette flag, then the other settings when something
// was modified and the check passes. The configuration in memory takes the new values before they
// are saved, so the running program works with them even when saving fails.
void CAdminGeneral::OnOK() {
    appcore::CSystemConfiguration& config = host_.Config();
    // Stands before the test of modified_ because the hidden box never marks the page modified.
    // The flag is written only when it differs, and a failed write is reported without holding up
    // the other settings.
    if ((cassetteId_->isChecked() ? 1 : 0) != config.ReadEnableCassetteID() &&
        !config.WriteEnableCassetteID(cassetteId_->isChecked() ? 1 : 0))
        widgets::MessageBox(config.LastWriteError(), PromptButtons::Ok, PromptIcon::Stop);
    if (!modified_ || !OnKillActive())
        return;
    config.defaultWorklist = worklist_->checkedId();
    // Index 2 is stored as 15 minutes; 0 stands for no automatic logout.
    config.autoLogoutTime = logoutOn_->isChecked() ? 5 * (logoutMinutes_->currentIndex() + 1) : 0;
    config.imageStoragePath = WithSlash(imagePath_->text().trimmed().toStdString());
    config.backupFolder = WithSlash(backupFolder_->text().trimmed().toStdString());
    config.autoDelete = autoDeleteOn_->isChecked() ? 1 : 0;
    // The conversion to unsigned cannot meet a negative number, as OnKillActive has just required
    // both values to be at least 1.
    config.autoDeleteWaterMark = unsigned(waterMark_->text().toInt());
    config.autoDeleteSize = unsigned(freeUp_->text().toInt());
    config.magnificationFactorIndex = magnification_->checkedId();
    config.magnifierSize = magnifierSize_->value();
    config.usePresentationFile = presentationFile_->isChecked() ? 1 : 0;
    config.printOffsetX = offsetX_->text().toInt();
    config.printOffsetY = offsetY_->text().toInt();
    config.defaultResolution = resolution_->currentIndex();
    config.autoAccessionNumber = autoAccession_->isChecked() ? 1 : 0;
    config.accessionSeed = accessionStart_->text().toInt();
    config.accessionNumber = accessionCounter_;
    host_.SetImageStoragePath(config.imageStoragePath);
    if (!config.SaveGeneral()) {
        // The page stays changed, so that a later OK tries again.
        widgets::MessageBox(config.LastWriteError(), PromptButtons::Ok, PromptIcon::Stop);
        // Needed on the failure path too, because the deletion settings in memory have already
        // changed.
        host_.RestartAutoDelete();
        return;
    }
    host_.RestartAutoDelete();
    modified_ = false;
}

// ---- backup and restore --------------------------------------------------------

void CAdminGeneral::OnStart() {
    // Normalizes the folder and puts it back into the box, because Backup, Restore and RunJob read
    // it from there. The folder shown is used even if it was never stored with OK.
    std::string folder = WithSlash(backupFolder_->text().trimmed().toStdString());
    backupFolder_->setText(QString::fromStdString(folder));
    if (backupMode_ == 0)
        Backup();
    else if (backupMode_ == 1)
        Restore();
}

// The worker runs while this thread keeps the windows alive behind a
// progress box whose Cancel stops it at the next file or tool poll.
int CAdminGeneral::RunJob(bool restore, bool& databaseChanged, std::string& detail) {
    const appcore::CSystemConfiguration& config = host_.Config();
    backup::CBackupJob job(restore ? backup::CBackupJob::Kind::Restore : backup::CBackupJob::Kind::Backup,
                           host_.BackupDatabaseLocation(), backup::BackupTools{}, config.imageStoragePath,
                           backupFolder_->text().toStdString(), host_.LogFolder() / kRestoreLogName);
    QProgressDialog box(this);
    box.setWindowTitle(restore ? tr("Restore") : tr("Backup"));
    box.setLabelText(tr("Please wait. This operation may take several minutes."));
    // An empty range makes the bar show activity without a percentage.
    box.setRange(0, 0);
    box.setMinimumDuration(0);
    box.setAutoClose(false);
    box.setAutoReset(false);
    QEventLoop loop;
    // Cancel is only a request. The loop goes on until the job reports its end, so the result is
    // read from a job that has really stopped.
    connect(&box, &QProgressDialog::canceled, this, [&job] { job.Cancel(); });
    job.Start(
        [&box](const std::string& status) {
            // Widgets may be touched only in the thread that owns them, so the status text is
            // queued to the box. The text is copied into the call because the worker's string may
            // be gone when it runs.
            QMetaObject::invokeMethod(&box, [&box, text = QString::fromStdString(status)] { box.setLabelText(text); },
                                      Qt::QueuedConnection);
        },
        [&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); });
    box.show();
    loop.exec();
    // The callbacks hold references to the box and the loop on this stack, so the worker must have
    // ended before the function returns. Only then is the result read.
    job.Join();
    box.close();
    backup::CBackupJob::Outcome outcome = job.Result();
    databaseChanged = outcome.databaseChanged;
    detail = outcome.detail;
    if (!outcome.skipped.empty()) {
        // The skipped files are added one per line below any earlier detail. With no detail and
        // one skipped file the text is the heading line followed by that path.
        detail += (detail.empty() ? "" : "\n") + std::string("Not image files, left out:");
        for (const auto& skipped : outcome.skipped)
            detail += "\n" + skipped.string();
    }
    // The cancellation goes to the top of the text, before whatever the job had to report.
    if (outcome.cancelled)
        detail = "The operation was cancelled.\n" + detail;
    return outcome.result;
}

// Asks first, makes sure the target folder exists, then runs the job and shows its outcome. Any
// answer but Yes leaves lastResult_ as it was.
void CAdminGeneral::Backup() {
    if (widgets::MessageBox("Are you sure you want to backup the Tessaro database and images files? \n\nWarning: "
                            "The existing backup files in the backup folder will be overwritten.",
                            PromptButtons::YesNo, PromptIcon::Question) != PromptAnswer::Yes)
        return;
    std::error_code error;
    const std::filesystem::path folder = backupFolder_->text().toStdString();
    if (!std::filesystem::is_directory(folder, error) && !std::filesystem::create_directories(folder, error)) {
        lastResult_ = "Backup failed: cannot create backup folder.";
        widgets::MessageBox(lastResult_, PromptButtons::Ok, PromptIcon::Stop);
        return;
    }
    bool databaseChanged = false;
    std::string detail;
    int result = RunJob(false, databaseChanged, detail);
    // A result other than kDone serves as the id of the resource text that explains it. Details
    // follow after a blank line, also on success, for instance the files left out.
    lastResult_ = result == backup::kDone ? "Database backup finished successfully!" : appcore::GetResString(result);
    if (!detail.empty())
        lastResult_ += "\n\n" + detail;
    widgets::MessageBox(lastResult_, PromptButtons::Ok,
                        result == backup::kDone ? PromptIcon::Information : PromptIcon::Stop);
}

// Replaces the database and image files from a backup. Everything that can stop it early is tested
// before the study is unloaded and the connections are dropped, so a refusal or a missing backup
// file leaves the program working as before.
void CAdminGeneral::Restore() {
    if (widgets::MessageBox("Are you sure you want to restore the Tessaro database and image files? \n\nWarning: "
                            "The existing Tessaro database and the image files in image folder will be overwritten.",
                            PromptButtons::YesNo, PromptIcon::Question) != PromptAnswer::Yes)
        return;
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::path(backupFolder_->text().toStdString()) /
                                              backup::kBackupFileName,
                                          error)) {
        lastResult_ = "Restoring failed: no TessaroDB.bak file in the folder.";
        widgets::MessageBox(lastResult_, PromptButtons::Ok, PromptIcon::Stop);
        return;
    }
    // The view gives up its study while the database can still be reached; after that every
    // connection is let go, because the restore replaces the database beneath them.
    host_.UnloadStudy();
    host_.ReleaseDatabase();
    const std::filesystem::path log = host_.LogFolder() / kRestoreLogName;
    // Removes the log of an earlier restore, which would otherwise be shown below as the report of
    // this one. A log that does not exist is no error here.
    std::filesystem::remove(log, error);
    bool databaseChanged = false;
    std::string detail;
    int result = RunJob(true, databaseChanged, detail);
    // Empty on success, so that the text built here begins with the details if there are any.
    lastResult_ = result == backup::kDone ? "" : std::string(appcore::GetResString(result));
    if (!detail.empty())
        lastResult_ += (lastResult_.empty() ? "" : "\n\n") + detail;
    if (result != backup::kDone)
        widgets::MessageBox(lastResult_, PromptButtons::Ok, PromptIcon::Stop);
    // With PostgreSQL the report is the text of the restore log, or the sentence from ReadFile
    // when it cannot be opened. For another engine it depends on whether the job changed the
    // database, which can be so even after a failure.
    std::string report = host_.BackupDatabaseLocation().engine == backup::DatabaseLocation::Engine::PostgreSQL
                             ? ReadFile(log)
                             : std::string(databaseChanged ? "The database was restored." : "The database was not changed.");
    // Shown after a failure too, since the study is unloaded and the connections are released by
    // then in either case.
    widgets::MessageBox(report + "\n\nPlease exit and re-launch this application to complete the Restore process.",
                        PromptButtons::Ok, PromptIcon::Information);
    if (result == backup::kDone)
        lastResult_ = "Restored";
}

}  // namespace admin
