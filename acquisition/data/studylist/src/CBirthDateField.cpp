/*
 * Ties a birth-date edit to a raw date that changes only through SetRaw or an accepted entry.
 * Leaving the edit queues a check, and the owning dialog can run the same check directly. A
 * refusal shows its message, returns the focus and selects the faulty part. The gender and
 * read-only helpers here serve the dialogs around the field.
 */
#include "CBirthDateField.h"

#include "acq/appcore/GetResString.h"
#include "acq/records/DateStyle.h"
#include "acq/strings/StringIds.h"
#include "acq/studylist/StudyListRules.h"
#include "acq/widgets/MessageBox.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

namespace studylist {

CBirthDateField::CBirthDateField(const std::string& raw, QObject* parent)
    : QObject(parent), label_(new QLabel), edit_(new QLineEdit) {
    const int order = records::GetDateStyle().order;
    label_->setText(QString::fromUtf8(appcore::GetResString(BirthDateLabelId(order))));
    edit_->setMaxLength(10);
    edit_->installEventFilter(this);
    SetRaw(raw);
}

void CBirthDateField::SetRaw(const std::string& raw) {
    // The raw date is kept even when it cannot be displayed: "1980" leaves the edit empty while
    // Raw() still returns "1980".
    raw_ = raw;
    edit_->setText(QString::fromStdString(BirthDateEntryText(raw, records::GetDateStyle().order)));
}

void CBirthDateField::SetReadOnly(bool readOnly) {
    ShowReadOnly(edit_, readOnly);
}

int GenderTextId(int index) {
    constexpr int kGenderIds[] = {strings::id::kSexMale, strings::id::kSexFemale, strings::id::kSexOther};
    // An index outside 0 to 2 falls back to the third text, so the table is never read out of
    // bounds.
    return kGenderIds[index >= 0 && index < 3 ? index : 2];
}

int GenderIndex(const std::string& sex) {
    for (int i = 0; i < 3; ++i)
        if (QString::fromStdString(sex).compare(QString::fromUtf8(appcore::GetResString(GenderTextId(i))),
                                                 Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void ShowReadOnly(QLineEdit* edit, bool readOnly) {
    edit->setReadOnly(readOnly);
    QPalette palette = edit->palette();
    // Going back to editable takes the colour from the application's palette, because the edit's
    // own Base was overwritten.
    palette.setColor(QPalette::Base, readOnly ? edit->palette().color(QPalette::Window)
                                              : QApplication::palette(edit).color(QPalette::Base));
    edit->setPalette(palette);
}

bool CBirthDateField::Validate() {
    if (edit_->isReadOnly() || validating_)
        return true;
    BirthDateCheck check = ValidateBirthDate(edit_->text().toStdString(), records::GetDateStyle().order);
    // An empty entry passes but leaves raw_ at the last accepted date.
    if (check.outcome == BirthDateCheck::Outcome::Empty)
        return true;
    if (check.outcome == BirthDateCheck::Outcome::Accepted) {
        raw_ = check.raw;
        edit_->setText(QString::fromStdString(check.corrected));
        return true;
    }
    validating_ = true; // the message box takes the focus from the edit
    edit_->setText(QString::fromStdString(check.corrected));
    widgets::MessageBox(check.messageId, platform::PromptButtons::Ok, platform::PromptIcon::Stop);
    edit_->setFocus();
    edit_->setSelection(check.selectionStart, check.selectionLength);
    validating_ = false;
    return false;
}

bool CBirthDateField::eventFilter(QObject* watched, QEvent* event) {
    // Deferred to the event loop so that the focus change finishes before a message box or
    // setFocus() interferes; the timer is dropped if the field is destroyed first.
    if (watched == edit_ && event->type() == QEvent::FocusOut && !validating_)
        QTimer::singleShot(0, this, [this] { Validate(); });
    return QObject::eventFilter(watched, event);
}

}  // namespace studylist
