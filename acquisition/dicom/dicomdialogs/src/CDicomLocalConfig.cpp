/*
 * Edits the local DICOM node: its AE title, port and connection timeout. The constructor loads the
 * values from the shared configuration; after that the controls are read into the page's own
 * members by ReadControls, and the configuration changes only in OnOK. OnKillActive refuses to let
 * the page go while an edited value is not acceptable. Both steps do nothing on a page that was
 * not modified.
 */
#include "acq/dicomdialogs/CDicomLocalConfig.h"

#include "acq/appcore/CSystemConfiguration.h"
#include "acq/strings/StringIds.h"
#include "acq/widgets/CParsedEdit.h"
#include "acq/widgets/MessageBox.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace ids = strings::id;

namespace dicomdialogs {

namespace {

// The framework's range check of old: a number within its range, or a
// message that names the range and the focus on the field.
bool ReadRange(QLineEdit* field, unsigned long low, unsigned long high, unsigned& value) {
    bool number = false;
    const unsigned long long read = field->text().trimmed().toULongLong(&number);
    // Both ends of the range are accepted. Blank text or a number too large for the type leaves
    // the flag false and ends in the same message as a number out of range, and value then keeps
    // what it had.
    if (number && read >= low && read <= high) {
        value = static_cast<unsigned>(read);
        return true;
    }
    widgets::MessageBox("Please enter an integer between " + std::to_string(low) + " and " + std::to_string(high) + ".",
                        platform::PromptButtons::Ok, platform::PromptIcon::Exclamation);
    field->setFocus();
    field->selectAll();
    return false;
}

}  // namespace

CDicomLocalConfig::CDicomLocalConfig(appcore::CSystemConfiguration& config, QWidget* parent)
    : CDicomNodePage(tr("DICOM Local Configuration"), config, nullptr, parent) {
    aeTitle_ = new QLineEdit;
    aeTitle_->setMaxLength(kMaxAeTitle);
    port_ = new widgets::CParsedEdit(nullptr, widgets::CParsedEdit::kDigits);
    port_->setMaxLength(5);
    timeout_ = new widgets::CParsedEdit(nullptr, widgets::CParsedEdit::kDigits);
    timeout_->setMaxLength(4);
    auto* timeoutRow = new QHBoxLayout;
    timeoutRow->addWidget(timeout_);
    timeoutRow->addWidget(new QLabel(tr("seconds")));
    timeoutRow->addStretch();
    auto* form = new QFormLayout;
    form->addRow(tr("Local AE Title:"), aeTitle_);
    form->addRow(tr("Port Number:"), port_);
    form->addRow(tr("Connection Timeout:"), timeoutRow);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addStretch();

    aeTitleValue_ = config_.localAE;
    portValue_ = static_cast<unsigned>(config_.localPort);
    timeoutValue_ = static_cast<unsigned>(config_.connectionTimeout);
    aeTitle_->setText(QString::fromStdString(aeTitleValue_));
    port_->setText(QString::number(portValue_));
    timeout_->setText(QString::number(timeoutValue_));
    // textEdited fires for typing but not for setText, so filling the fields from code does not
    // count as a change by the user.
    for (QLineEdit* edit : {aeTitle_, static_cast<QLineEdit*>(port_), static_cast<QLineEdit*>(timeout_)})
        connect(edit, &QLineEdit::textEdited, this, [this] { MarkModified(); });
    ClearModified();
}

QLineEdit* CDicomLocalConfig::PortEdit() const { return port_; }
QLineEdit* CDicomLocalConfig::TimeoutEdit() const { return timeout_; }

bool CDicomLocalConfig::ReadControls() {
    aeTitleValue_ = aeTitle_->text().toStdString();
    // The port is read first and a bad one ends the check, so the user gets one message at a time
    // and the timeout is left unread. A timeout of 0 is allowed, a port of 0 is not.
    return ReadRange(port_, 1, 65535, portValue_) && ReadRange(timeout_, 0, kMaxTimeout, timeoutValue_);
}

bool CDicomLocalConfig::OnKillActive() {
    if (!Modified()) return true;
    if (!ReadControls()) return false;
    if (aeTitleValue_.empty()) return Refuse(ids::kLocalAeEmpty, aeTitle_);
    return true;
}

void CDicomLocalConfig::OnOK() {
    // The controls are read again before anything is stored, so a refused number leaves the
    // configuration as it was.
    if (!Modified() || !ReadControls()) return;
    config_.localAE = aeTitleValue_;
    config_.localPort = static_cast<int>(portValue_);
    config_.connectionTimeout = static_cast<int>(timeoutValue_);
    Saved(config_.SaveLocalNode());
    ClearModified();
}

}  // namespace dicomdialogs
