/*
 * Edits the Modality Worklist node and tests the connection to it. The check box decides whether
 * the fields are enabled and whether OnKillActive checks them at all. OnOK copies the fields into
 * the shared configuration and saves it, while OnDicomVerify hands the current text to the base
 * page's Verify and shows the log in the output box.
 */
#include "acq/dicomdialogs/CDicomMWLConfig.h"

#include "acq/appcore/CSystemConfiguration.h"
#include "acq/dicomdialogs/CIPAddressCtrl.h"
#include "acq/strings/StringIds.h"
#include "acq/widgets/CParsedEdit.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ids = strings::id;

namespace dicomdialogs {

CDicomMWLConfig::CDicomMWLConfig(appcore::CSystemConfiguration& config, dicomnet::CLTDicomNet* net, QWidget* parent)
    : CDicomNodePage(tr("Modality Worklist"), config, net, parent) {
    use_ = new QCheckBox(tr("Use Modality Worklist"));
    aeTitle_ = new QLineEdit;
    address_ = new CIPAddressCtrl;
    port_ = new widgets::CParsedEdit(nullptr, widgets::CParsedEdit::kDigits);
    port_->setMaxLength(10);
    verify_ = new QPushButton(tr("Verify"));
    verify_->setAutoDefault(false);
    auto* form = new QFormLayout;
    form->addRow(tr("AE Title:"), aeTitle_);
    form->addRow(tr("IP Address:"), address_);
    form->addRow(tr("Port Number:"), port_);
    auto* verifyRow = new QHBoxLayout;
    verifyRow->addStretch();
    verifyRow->addWidget(verify_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(use_);
    layout->addLayout(form);
    layout->addLayout(verifyRow);
    layout->addWidget(MakeOutputBox(), 1);

    use_->setChecked(config_.useMWL != 0);
    aeTitle_->setText(QString::fromStdString(config_.mwlAE));
    port_->setText(QString::number(config_.mwlPort));
    // A stored address of 0 stands for no address, so the control is left blank instead of showing
    // four zeros. OnOK writes the same 0 back for a blank control.
    if (config_.mwlAddress != 0) address_->SetAddress(config_.mwlAddress);
    EnableFields();
    connect(use_, &QCheckBox::clicked, this, &CDicomMWLConfig::OnUseModalityWorklist);
    connect(verify_, &QPushButton::clicked, this, &CDicomMWLConfig::OnDicomVerify);
    for (QLineEdit* edit : {aeTitle_, static_cast<QLineEdit*>(address_), static_cast<QLineEdit*>(port_)})
        connect(edit, &QLineEdit::textEdited, this, [this] { MarkModified(); });
    ClearModified();
}

QLineEdit* CDicomMWLConfig::PortEdit() const { return port_; }

void CDicomMWLConfig::EnableFields() {
    const bool on = use_->isChecked();
    for (QWidget* field : {static_cast<QWidget*>(aeTitle_), static_cast<QWidget*>(address_),
                           static_cast<QWidget*>(port_), static_cast<QWidget*>(verify_)})
        field->setEnabled(on);
}

void CDicomMWLConfig::OnUseModalityWorklist() {
    MarkModified();
    EnableFields();
}

bool CDicomMWLConfig::OnKillActive() {
    // With the worklist switched off, incomplete fields do not hold the user on the page.
    if (!Modified() || !use_->isChecked()) return true;
    if (aeTitle_->text().isEmpty()) return Refuse(ids::kWorklistAeEmpty, aeTitle_);
    std::uint32_t address = 0;
    // GetAddress reports how many of the four parts are filled in. Fewer than four is refused, and
    // the focus goes to the first blank part, which is why Refuse gets no field to focus.
    if (address_->GetAddress(address) < 4) {
        const int blank = address_->FirstBlankField();
        Refuse(ids::kWorklistAddressIncomplete, nullptr);
        address_->SetFieldFocus(blank);
        return false;
    }
    const unsigned long port = PortOf(port_);
    if (port == 0 || port > 65535) return Refuse(ids::kInvalidPort, port_);
    return true;
}

void CDicomMWLConfig::OnOK() {
    if (!Modified()) return;
    config_.useMWL = use_->isChecked() ? 1 : 0;
    config_.mwlAE = aeTitle_->text().toStdString();
    // The checks are skipped while the worklist is off, so the port may be blank here; NumberOr
    // then keeps the port already stored.
    config_.mwlPort = NumberOr(port_, config_.mwlPort);
    std::uint32_t address = 0;
    address_->GetAddress(address);
    config_.mwlAddress = address_->IsBlank() ? 0 : address;
    Saved(config_.SaveMWL());
    ClearModified();
}

void CDicomMWLConfig::OnDicomVerify() {
    // The output of an earlier test is cleared first. The test uses the fields as they stand,
    // whether or not they have been saved.
    OutputBox()->clear();
    const unsigned long port = PortOf(port_);
    Verify("=== CDicomMWLConfig::OnDicomVerify ===", aeTitle_->text().toStdString(), address_->DottedText(),
           static_cast<unsigned>(port));
}

}  // namespace dicomdialogs
