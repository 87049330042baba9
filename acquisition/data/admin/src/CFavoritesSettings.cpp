/*
 * Edits the favourite buttons kept in the system configuration, one row of controls for each slot.
 * The tick, name and laser power also live in member arrays: ShowMembers copies them to the
 * controls and ReadControls copies them back, while exam type and resolution stay in their combo
 * boxes until OnOK. Names and ticks are checked during editing, laser powers on leaving the page
 * or pressing OK. Only OnOK changes the configuration, and it does nothing unless modified_ is
 * set.
 */
#include "acq/admin/CFavoritesSettings.h"

#include "acq/admin/IAdminHost.h"
#include "acq/appcore/CSystemConfiguration.h"
#include "acq/widgets/CParsedEdit.h"
#include "acq/widgets/MessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace admin {

namespace {

constexpr int kNameLength = 15;
// The highest value allowed. The message in LaserPowersValid spells the number out, so the two
// must change together.
constexpr int kMaxLaserPower = 100;
// The position in this list is the value stored as the resolution, so reordering would change the
// meaning of saved favourites.
const char* const kResolutions[] = {"6 pix/mm", "12 pix/mm", "24 pix/mm"};

void Say(const char* text) {
    widgets::MessageBox(text, platform::PromptButtons::Ok, platform::PromptIcon::Information);
}

// The stored exam type's entry: the one equal to it ignoring case. (Only the
// first entry that begins with it used to count, so a longer name listed
// ahead of the stored one lost the favourite its exam type on the next OK.)
int ExamTypeIndex(const QComboBox* list, const std::string& stored) {
    // An empty name gives -1 without a search, and setCurrentIndex(-1) leaves the combo box
    // showing no choice.
    if (stored.empty())
        return -1;
    const QString wanted = QString::fromStdString(stored);
    for (int i = 0; i < list->count(); ++i)
        if (list->itemText(i).compare(wanted, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

}  // namespace

CFavoritesSettings::CFavoritesSettings(IAdminHost& host, QWidget* parent)
    : CPropertyPage(tr("Favorites Settings"), parent), host_(host) {
    auto* grid = new QGridLayout;
    const char* titles[] = {"Button", "Enable", "Button Name", "Exam Type", "Resolution", "Laser Power"};
    for (int column = 0; column < 6; ++column)
        grid->addWidget(new QLabel(tr(titles[column])), 0, column);
    std::vector<std::string> examTypes = host_.ExamTypes();
    const auto& favorites = host_.Config().favorites;
    for (int i = 0; i < kSlots; ++i) {
        Row& row = rows_[size_t(i)];
        row.enable = new QCheckBox;
        row.name = new QLineEdit;
        row.name->setMaxLength(kNameLength);
        // Leaving a name box is noticed through the event filter, which calls
        // OnKillFocusButtonName for its row.
        row.name->installEventFilter(this);
        row.examType = new QComboBox;
        for (const std::string& type : examTypes)
            row.examType->addItem(QString::fromStdString(type));
        row.examType->setCurrentIndex(ExamTypeIndex(row.examType, favorites[size_t(i)].examType));
        row.resolution = new QComboBox;
        for (const char* resolution : kResolutions)
            row.resolution->addItem(tr(resolution));
        int resolution = favorites[size_t(i)].resolution;
        // A stored resolution outside 0 to 2 is shown as the first entry; 5, for example, becomes
        // "6 pix/mm".
        row.resolution->setCurrentIndex(resolution >= 0 && resolution <= 2 ? resolution : 0);
        row.laserPower = new widgets::CParsedEdit(nullptr, widgets::CParsedEdit::kDigits);
        // Three characters still allow 101 to 999, so the range is checked separately in
        // LaserPowersValid.
        row.laserPower->setMaxLength(3);
        grid->addWidget(new QLabel(QString::number(i + 1)), i + 1, 0);
        grid->addWidget(row.enable, i + 1, 1);
        grid->addWidget(row.name, i + 1, 2);
        grid->addWidget(row.examType, i + 1, 3);
        grid->addWidget(row.resolution, i + 1, 4);
        grid->addWidget(row.laserPower, i + 1, 5);
        enabled_[size_t(i)] = favorites[size_t(i)].check;
        // A negative stored power becomes 0 before the conversion; -1 would otherwise turn into a
        // huge unsigned number.
        laserPowers_[size_t(i)] = unsigned(std::max(favorites[size_t(i)].laserPower, 0));
        names_[size_t(i)] = favorites[size_t(i)].name;
        // clicked is raised by the user but not by setChecked, so ShowMembers and OnEnableFavorite
        // can set the box without starting this handler again.
        connect(row.enable, &QCheckBox::clicked, this, [this, i] { OnEnableFavorite(i); });
        connect(row.examType, &QComboBox::activated, this, [this] { modified_ = true; });
        connect(row.resolution, &QComboBox::activated, this, [this] { modified_ = true; });
        connect(row.laserPower, &QLineEdit::textEdited, this, [this] { modified_ = true; });
    }
    grid->setColumnStretch(3, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch();
    ShowMembers();
    modified_ = false;
}

// The row counts from 0 and must be below kSlots; it is not checked here.
QLineEdit* CFavoritesSettings::LaserPowerBox(int row) const {
    return rows_[size_t(row)].laserPower;
}

// Exam type and resolution are left alone, so choices made in those boxes survive a refresh.
void CFavoritesSettings::ShowMembers() {
    for (int i = 0; i < kSlots; ++i) {
        Row& row = rows_[size_t(i)];
        row.enable->setChecked(enabled_[size_t(i)] != 0);
        row.name->setText(QString::fromStdString(names_[size_t(i)]));
        row.laserPower->setText(QString::number(laserPowers_[size_t(i)]));
    }
}

void CFavoritesSettings::ReadControls() {
    for (int i = 0; i < kSlots; ++i) {
        Row& row = rows_[size_t(i)];
        enabled_[size_t(i)] = row.enable->isChecked() ? 1 : 0;
        names_[size_t(i)] = row.name->text().toStdString();
        // Text that is not a number reads as 0 here. OnOK therefore validates the boxes before it
        // calls this method.
        laserPowers_[size_t(i)] = row.laserPower->text().toUInt();
    }
}

void CFavoritesSettings::OnEnableFavorite(int i) {
    modified_ = true;
    // Brings the arrays up to date first, so that the test below sees the name as it stands in the
    // box.
    ReadControls();
    Row& row = rows_[size_t(i)];
    // Switching a favourite off needs no conditions. Switching it on requires a name and an exam
    // type, and is undone if either is missing.
    if (!row.enable->isChecked())
        return;
    if (names_[size_t(i)].empty()) {
        Say("Must have button text");
        row.enable->setChecked(false);
        enabled_[size_t(i)] = 0;
    } else if (row.examType->currentIndex() < 0) {
        Say("Exam Type must be selected");
        row.enable->setChecked(false);
        enabled_[size_t(i)] = 0;
    }
}

void CFavoritesSettings::OnKillFocusButtonName(int i) {
    Row& row = rows_[size_t(i)];
    const std::string text = row.name->text().toStdString();
    // The array holds the name as last read, so this detects an edit made since then.
    if (text != names_[size_t(i)])
        modified_ = true;
    if (enabled_[size_t(i)] && text.empty()) {
        Say("Empty Button name is not allowed");
        // Puts back the last name that was read: if "Chest" is erased on an enabled button,
        // "Chest" returns and the focus goes back to the box.
        ShowMembers();
        row.name->setFocus();
        return;
    }
    ReadControls();
}

bool CFavoritesSettings::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut)
        for (int i = 0; i < kSlots; ++i)
            if (watched == rows_[size_t(i)].name)
                OnKillFocusButtonName(i);
    return CPropertyPage::eventFilter(watched, event);
}

// Checks every row, disabled ones included, and stops at the first bad value with that box
// selected for retyping. "0" and "100" pass; "101" and an empty box do not.
bool CFavoritesSettings::LaserPowersValid() {
    for (const Row& row : rows_) {
        bool number = false;
        unsigned power = row.laserPower->text().toUInt(&number);
        if (!number || power > kMaxLaserPower) {
            Say("Please enter an integer between 0 and 100.");
            row.laserPower->setFocus();
            row.laserPower->selectAll();
            return false;
        }
    }
    return true;
}

bool CFavoritesSettings::OnKillActive() {
    // An untouched page can be left even if a stored power is out of range, because nothing from
    // it would be written.
    return !modified_ || LaserPowersValid();
}

void CFavoritesSettings::OnOK() {
    if (!modified_ || !LaserPowersValid())
        return;
    ReadControls();
    appcore::CSystemConfiguration& config = host_.Config();
    for (int i = 0; i < kSlots; ++i) {
        appcore::Favorite& favorite = config.favorites[size_t(i)];
        const Row& row = rows_[size_t(i)];
        favorite.check = enabled_[size_t(i)];
        favorite.laserPower = int(laserPowers_[size_t(i)]);
        favorite.name = names_[size_t(i)];
        favorite.resolution = row.resolution->currentIndex();
        // No selection is stored as an empty string, which ExamTypeIndex turns back into no
        // selection the next time.
        favorite.examType = row.examType->currentIndex() >= 0 ? row.examType->currentText().toStdString() : "";
    }
    // The configuration in memory already has the new values at this point. If writing fails,
    // modified_ stays set, so pressing OK again repeats the attempt.
    if (!config.SaveFavorites()) {
        widgets::MessageBox(config.LastWriteError(), platform::PromptButtons::Ok, platform::PromptIcon::Stop);
        return;
    }
    modified_ = false;
}

}  // namespace admin
