/*
 * Collects the data of a new user account in a modal form and lets OK through only when the shared
 * field check accepts every entry. The constructor builds the boxes with their length limits, the
 * getters hand out the current text as UTF-8, and accept() runs the check on those same getters.
 * After an accepted dialog the caller reads the values from the getters; this code itself stores
 * nothing.
 */
#include "acq/admin/CAddUserDlg.h"

#include "UserFields.h"
#include "acq/acqdata/CUserAccounts.h"
#include "acq/widgets/CParsedEdit.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace admin {

CAddUserDlg::CAddUserDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Add user"));
    type_ = new QComboBox;
    // The order matters, because UserType() returns the bare index: 0 for an operator, 1 for an
    // administrator.
    type_->addItems({tr("Operator"), tr("Administrator")});
    type_->setCurrentIndex(0);
    userName_ = new widgets::CParsedEdit(nullptr, widgets::CParsedEdit::kLettersAndDigits);
    userName_->setMaxLength(acqdata::kUserNameLength);
    firstName_ = new QLineEdit;
    firstName_->setMaxLength(acqdata::kPersonNameLength);
    lastName_ = new QLineEdit;
    lastName_->setMaxLength(acqdata::kPersonNameLength);
    password_ = new QLineEdit;
    confirm_ = new QLineEdit;
    for (QLineEdit* edit : {password_, confirm_}) {
        edit->setEchoMode(QLineEdit::Password);
        edit->setMaxLength(acqdata::kPasswordLength);
    }
    auto* form = new QFormLayout;
    form->addRow(tr("User Type:"), type_);
    form->addRow(tr("Username:"), userName_);
    form->addRow(tr("First Name:"), firstName_);
    form->addRow(tr("Last Name:"), lastName_);
    form->addRow(tr("Password:"), password_);
    form->addRow(tr("Confirm Password:"), confirm_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CAddUserDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CAddUserDlg::reject);
    userName_->setFocus();
}

// Covers the given rectangle and a little more: a top of 200 and a height of 300 give a top of 150
// and a height of 360, so the dialog starts 50 pixels higher and ends 10 lower.
void CAddUserDlg::PositionOverRect(const QRect& rect) {
    setGeometry(rect.left(), rect.top() - 50, rect.width(), rect.height() + 60);
}

int CAddUserDlg::UserType() const {
    return type_->currentIndex();
}
std::string CAddUserDlg::UserName() const {
    return userName_->text().toStdString();
}
std::string CAddUserDlg::FirstName() const {
    return firstName_->text().toStdString();
}
std::string CAddUserDlg::LastName() const {
    return lastName_->text().toStdString();
}
std::string CAddUserDlg::Password() const {
    return password_->text().toStdString();
}

// Overrides the dialog's own accept, so the OK button cannot close it past the check. On a failed
// check the dialog stays open with its entries.
void CAddUserDlg::accept() {
    UserFieldsCheck check = CheckUserFields(UserType(), UserName(), FirstName(), LastName(), Password(),
                                            confirm_->text().toStdString(), true);
    if (check.ok) {
        QDialog::accept();
        return;
    }
    ReportCheck(check, {{UserField::UserName, userName_}, {UserField::FirstName, firstName_},
                        {UserField::LastName, lastName_}, {UserField::Password, password_},
                        {UserField::Confirm, confirm_}});
}

}  // namespace admin
