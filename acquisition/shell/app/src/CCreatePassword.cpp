/*
 * Asks for the name and password of a first administrator account and closes with OK only when the
 * entries pass its checks. It creates no account itself: the caller reads UserName() and
 * Password() after the dialog was accepted.
 */
#include "acq/app/CCreatePassword.h"

#include "acq/acqdata/CUserAccounts.h"
#include "acq/strings/StringIds.h"
#include "acq/widgets/MessageBox.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace app {

namespace ids = strings::id;

CCreatePassword::CCreatePassword(QWidget* parent)
    : QDialog(parent), userName_(new QLineEdit(this)), password_(new QLineEdit(this)), confirm_(new QLineEdit(this)) {
    setWindowTitle(QStringLiteral("Create User Account"));
    auto* greeting = new QLabel(QStringLiteral("Welcome to Tessaro"), this);
    QFont bold = greeting->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 3);
    greeting->setFont(bold);
    // The fields stop input at the lengths set by the account code, so accept() has no length to
    // check.
    userName_->setMaxLength(acqdata::kUserNameLength);
    for (QLineEdit* edit : {password_, confirm_}) edit->setMaxLength(acqdata::kPasswordLength);
    password_->setEchoMode(QLineEdit::Password);
    confirm_->setEchoMode(QLineEdit::Password);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CCreatePassword::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Username:"), userName_);
    form->addRow(QStringLiteral("Password:"), password_);
    form->addRow(QStringLiteral("Confirm Password:"), confirm_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(greeting);
    layout->addWidget(new QLabel(QStringLiteral("Please create an administrator account."), this));
    layout->addLayout(form);
    layout->addWidget(buttons);
}

QString CCreatePassword::UserName() const { return userName_->text(); }
QString CCreatePassword::Password() const { return password_->text(); }

// The checks run from top to bottom and stop at the first failure, with one message and the focus
// on the field to correct; the dialog stays open.
void CCreatePassword::accept() {
    if (userName_->text().isEmpty()) {
        widgets::MessageBox(ids::kNewUserNameEmpty);
        userName_->setFocus();
        return;
    }
    // Tested before the comparison, since two empty fields would count as equal. When both are
    // empty the focus goes to the first.
    if (password_->text().isEmpty() || confirm_->text().isEmpty()) {
        widgets::MessageBox(ids::kPasswordEmpty);
        (password_->text().isEmpty() ? password_ : confirm_)->setFocus();
        return;
    }
    if (password_->text() != confirm_->text()) {
        widgets::MessageBox(ids::kPasswordsDiffer);
        // Both entries are masked, so the user cannot see which one is mistyped and has to enter
        // both again.
        password_->clear();
        confirm_->clear();
        password_->setFocus();
        return;
    }
    QDialog::accept();
}

}  // namespace app
