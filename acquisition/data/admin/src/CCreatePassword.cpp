/*
 * Asks for the name and password of an administrator account and closes with OK only once
 * CheckNewAccount passes the input. The dialog stores nothing itself: whoever opens it reads
 * UserName and Password after it was accepted.
 */
#include "admin/CCreatePassword.h"

#include "UserFields.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace admin {

namespace {

// One limit serves the user name and both password boxes.
constexpr int kFieldLength = 20;

}  // namespace

CCreatePassword::CCreatePassword(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Create User Account"));
    auto* welcome = new QLabel(tr("Welcome to Tessaro"));
    // This is a copy of the label's font, so the changes show only after setFont hands it back.
    QFont bold = welcome->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    welcome->setFont(bold);
    userName_ = new QLineEdit;
    password_ = new QLineEdit;
    confirm_ = new QLineEdit;
    for (QLineEdit* edit : {userName_, password_, confirm_})
        edit->setMaxLength(kFieldLength);
    password_->setEchoMode(QLineEdit::Password);
    confirm_->setEchoMode(QLineEdit::Password);
    auto* form = new QFormLayout;
    form->addRow(tr("Username:"), userName_);
    form->addRow(tr("Password:"), password_);
    form->addRow(tr("Confirm Password:"), confirm_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(welcome);
    layout->addWidget(new QLabel(tr("Please create an administrator account.")));
    layout->addLayout(form);
    layout->addWidget(buttons);
    // OK leads to the override below and so through the check. Cancel goes to reject and closes
    // without one.
    connect(buttons, &QDialogButtonBox::accepted, this, &CCreatePassword::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CCreatePassword::reject);
    userName_->setFocus();
}

std::string CCreatePassword::UserName() const {
    return userName_->text().toStdString();
}
std::string CCreatePassword::Password() const {
    return password_->text().toStdString();
}

void CCreatePassword::accept() {
    UserFieldsCheck check = CheckNewAccount(UserName(), Password(), confirm_->text().toStdString());
    if (check.ok) {
        // Only the base method closes the dialog with the Accepted result. Not calling it after a
        // failed check keeps the dialog open with the entries in place.
        QDialog::accept();
        return;
    }
    ReportCheck(check, {{UserField::UserName, userName_}, {UserField::Password, password_},
                        {UserField::Confirm, confirm_}});
}

}  // namespace admin
