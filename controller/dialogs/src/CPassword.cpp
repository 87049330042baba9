/*
 * Collects the typed password with hidden characters and leaves the decision to the host, so no
 * password or hash is held here for comparison.
 */
#include "dialogs/CPassword.h"
#include "ksstrings/StringIds.h"

#include "DialogText.h"
#include "dialogs/IMaintenanceHost.h"
#include "dialogs/MessageBox.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace ksdialogs {

namespace sid = ksstrings::id;

namespace {
}

CPassword::CPassword(IMaintenanceHost& host, QWidget* parent) : QDialog(parent), host_(host) {
    setWindowTitle(tr("Enter Password"));
    password_ = new QLineEdit(this);
    password_->setObjectName(ControlName(kPasswordField));
    password_->setEchoMode(QLineEdit::Password);
    // The limit counts QString characters, not the UTF-8 bytes passed to the host: "é" counts as
    // one here but becomes two bytes.
    password_->setMaxLength(kMaxPasswordLength);

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("Password:"), this));
    row->addWidget(password_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CPassword::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CPassword::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);
    password_->setFocus();
}

// Replaces QDialog's slot, so OK does not close the dialog by itself. After a refusal the typed
// text stays in the field for correction.
void CPassword::accept() {
    if (host_.CheckMaintenancePassword(password_->text().toStdString())) {
        QDialog::accept();
        return;
    }
    ShowMessage(this, HostText(host_, sid::kInvalidPassword), MessageIcon::Information);
}

}  // namespace ksdialogs
