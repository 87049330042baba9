/*
 * Asks for a user name and a password and can hold the OK button back for a while. The caller
 * fills in the initial name and the hold time, runs the dialog and reads both texts once it was
 * accepted; whether they are right is not checked here. During a hold the timer calls Tick, which
 * counts the remaining time down and enables OK at the end, and accept refuses to close the dialog
 * until then.
 */
#include "acq/app/CLoginDialog.h"

#include "acq/acqdata/CUserAccounts.h"
#include "acq/appcore/GetResString.h"
#include "acq/strings/StringIds.h"
#include "acq/widgets/CParsedEdit.h"
#include "acq/widgets/MessageBox.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace app {

namespace {
namespace ids = strings::id;
constexpr int kHoldTickMs = 250;
}  // namespace

CLoginDialog::CLoginDialog(QWidget* parent)
    : QDialog(parent), userName_(new widgets::CParsedEdit(this, widgets::CParsedEdit::kLettersAndDigits)),
      password_(new QLineEdit(this)), ok_(new QPushButton(QStringLiteral("OK"), this)), wait_(new QLabel(this)) {
    setWindowTitle(QStringLiteral("Login"));
    auto* greeting = new QLabel(QStringLiteral("Welcome to Tessaro"), this);
    QFont bold = greeting->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 3);
    greeting->setFont(bold);
    userName_->setMaxLength(acqdata::kUserNameLength);
    password_->setMaxLength(acqdata::kPasswordLength);
    password_->setEchoMode(QLineEdit::Password);
    ok_->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    connect(ok_, &QPushButton::clicked, this, &CLoginDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    hold_.setInterval(kHoldTickMs);
    connect(&hold_, &QTimer::timeout, this, &CLoginDialog::Tick);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Username:"), userName_);
    form->addRow(QStringLiteral("Password:"), password_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(wait_, 1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(greeting);
    layout->addWidget(new QLabel(QStringLiteral("Please enter your username and password."), this));
    layout->addLayout(form);
    layout->addLayout(buttons);
    userName_->setFocus();
}

// With a name already known the focus goes to the password, the only thing left to type. This
// overrides the focus set by the constructor.
void CLoginDialog::SetInitialUserName(const QString& name) {
    userName_->setText(name);
    (name.isEmpty() ? static_cast<QWidget*>(userName_) : password_)->setFocus();
}

QString CLoginDialog::UserName() const { return userName_->text(); }
QString CLoginDialog::Password() const { return password_->text(); }

void CLoginDialog::accept() {
    if (!ok_->isEnabled()) return;  // Enter while OK is held back
    if (userName_->text().isEmpty()) {
        widgets::MessageBox(ids::kLoginUserNameEmpty);
        userName_->setFocus();
        return;
    }
    QDialog::accept();
}

// Zero or less enables OK at once. Otherwise the direct call of Tick shows the waiting time
// immediately instead of after the first interval.
void CLoginDialog::HoldOkFor(int ms) {
    holdLeftMs_ = ms;
    ok_->setEnabled(ms <= 0);
    if (ms > 0) {
        Tick();
        hold_.start();
    }
}

// With 2000 ms the calls see 2000, 1750, 1500 and 1250 and show 2 s, then 1000 down to 250 and
// show 1 s. The ninth call, 2000 ms after the start, finds 0 and enables OK.
void CLoginDialog::Tick() {
    if (holdLeftMs_ <= 0) {
        hold_.stop();
        wait_->clear();
        ok_->setEnabled(true);
        return;
    }
    // Rounded up, so the text does not reach 0 s while OK is still held: 250 ms left gives 1249 /
    // 1000 = 1.
    wait_->setText(QStringLiteral("Please wait %1 s").arg((holdLeftMs_ + 999) / 1000));
    holdLeftMs_ -= kHoldTickMs;
}

}  // namespace app
