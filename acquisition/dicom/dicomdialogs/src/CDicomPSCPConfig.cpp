/*
 * Edits the list of DICOM printers. The list widget is the working copy: the constructor fills it
 * from the configuration, OnAdd, OnUpdate and OnRemove change its rows, and OnOK writes the rows
 * back to the fixed array of print nodes. The entry fields describe one printer, are filled when a
 * row is selected, and reach the list only through Add or Update. Each row also carries the film
 * size index of its printer as hidden item data, which has to survive until OnOK.
 */
#include "acq/dicomdialogs/CDicomPSCPConfig.h"

#include "acq/appcore/CSystemConfiguration.h"
#include "acq/appcore/GetResString.h"
#include "acq/dicomdialogs/CIPAddressCtrl.h"
#include "acq/strings/StringIds.h"
#include "NodeList.h"
#include "acq/widgets/CParsedEdit.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

namespace ids = strings::id;

namespace dicomdialogs {

namespace {

// The node's film size index rides with its row, never shown.
constexpr int kFilmSizeRole = Qt::UserRole + 1;

QString Text(int id) { return QString::fromUtf8(appcore::GetResString(id)); }

}  // namespace

CDicomPSCPConfig::CDicomPSCPConfig(appcore::CSystemConfiguration& config, dicomnet::CLTDicomNet* net, QWidget* parent)
    : CDicomNodePage(tr("DICOM Print"), config, net, parent) {
    use_ = new QCheckBox(tr("Use DICOM Print"));
    aeTitle_ = new QLineEdit;
    aeTitle_->setMaxLength(kMaxAeTitle);
    address_ = new CIPAddressCtrl;
    port_ = new widgets::CParsedEdit(nullptr, widgets::CParsedEdit::kDigits);
    port_->setMaxLength(10);
    add_ = new QPushButton(tr("Add"));
    update_ = new QPushButton(tr("Update"));
    remove_ = new QPushButton(tr("Remove"));
    verify_ = new QPushButton(tr("Verify"));
    for (QPushButton* button : {add_, update_, remove_, verify_}) button->setAutoDefault(false);
    list_ = MakeNodeList(this, {{Text(ids::kColumnAeTitle), 120}, {Text(ids::kColumnIpAddress), 100},
                                {Text(ids::kColumnPort), 75}});

    auto* form = new QFormLayout;
    form->addRow(tr("AE Title:"), aeTitle_);
    form->addRow(tr("IP Address:"), address_);
    form->addRow(tr("Port Number:"), port_);
    LayOutNodePage(this, use_, form, {add_, update_, remove_}, list_, verify_, MakeOutputBox());

    // While filling_ is set, OnSelectionChanged does not mark the page as modified.
    filling_ = true;
    use_->setChecked(config_.usePrint != 0);
    // The stored count is also held to the capacity of the array, so a count that is too large
    // cannot lead past its end.
    for (int i = 0; i < config_.printNodeCount && i < appcore::kPrintNodeCapacity; ++i) {
        const appcore::PrintNode& node = config_.printNodes[static_cast<std::size_t>(i)];
        const int row = list_->rowCount();
        list_->insertRow(row);
        SetCell(list_, row, kAeTitle, QString::fromStdString(node.aeTitle));
        SetCell(list_, row, kAddress, QString::fromStdString(appcore::DottedAddress(node.ipAddress)));
        SetCell(list_, row, kPort, QString::number(node.port));
        list_->item(row, kAeTitle)->setData(kFilmSizeRole, node.index);
    }
    port_->setText(QStringLiteral("0"));
    filling_ = false;
    EnableControls();
    connect(use_, &QCheckBox::clicked, this, &CDicomPSCPConfig::OnUseDicomPrint);
    connect(add_, &QPushButton::clicked, this, &CDicomPSCPConfig::OnAdd);
    connect(update_, &QPushButton::clicked, this, &CDicomPSCPConfig::OnUpdate);
    connect(remove_, &QPushButton::clicked, this, &CDicomPSCPConfig::OnRemove);
    connect(verify_, &QPushButton::clicked, this, &CDicomPSCPConfig::OnDicomVerify);
    for (QLineEdit* edit : {aeTitle_, static_cast<QLineEdit*>(address_), static_cast<QLineEdit*>(port_)})
        connect(edit, &QLineEdit::textEdited, this, [this] { MarkModified(); });
    // Connected after the rows are in, so filling the list does not load a row into the entry
    // fields.
    connect(list_, &QTableWidget::itemSelectionChanged, this, &CDicomPSCPConfig::OnSelectionChanged);
    ClearModified();
}

QLineEdit* CDicomPSCPConfig::PortEdit() const { return port_; }

int CDicomPSCPConfig::SelectedRow() const { return SelectedListRow(list_); }

// Copies the entry fields into the visible cells of a row that already exists. The port goes
// through PortOf, so "00104" is listed as 104. Callers run CheckEntry first, which keeps blank or
// out-of-range entries out of the list.
void CDicomPSCPConfig::SetRow(int row) {
    SetCell(list_, row, kAeTitle, aeTitle_->text());
    SetCell(list_, row, kAddress, QString::fromStdString(address_->DottedText()));
    SetCell(list_, row, kPort, QString::number(PortOf(port_)));
}

void CDicomPSCPConfig::EnableControls() {
    const bool on = use_->isChecked();
    for (QWidget* control : std::initializer_list<QWidget*>{aeTitle_, address_, port_, list_, add_, verify_})
        control->setEnabled(on);
    // Update and Remove work on a row, so they also need a selection; the other controls follow
    // the check box alone.
    const bool selected = on && SelectedRow() >= 0;
    update_->setEnabled(selected);
    remove_->setEnabled(selected);
}

void CDicomPSCPConfig::OnUseDicomPrint() {
    MarkModified();
    EnableControls();
}

void CDicomPSCPConfig::OnSelectionChanged() {
    const int row = SelectedRow();
    if (row >= 0) {
        if (!filling_) MarkModified();
        aeTitle_->setText(list_->item(row, kAeTitle)->text());
        // Address text that cannot be parsed is loaded as 0, which CheckEntry refuses if the user
        // tries to write the row back.
        address_->SetAddress(appcore::ParseDottedAddress(list_->item(row, kAddress)->text().toStdString()).value_or(0));
        port_->setText(list_->item(row, kPort)->text());
    }
    // Runs for a lost selection as well, so that Update and Remove go off when no row is left
    // selected.
    EnableControls();
}

bool CDicomPSCPConfig::CheckEntry() {
    if (aeTitle_->text().isEmpty()) return Refuse(ids::kPrinterAeEmpty, aeTitle_);
    std::uint32_t address = 0;
    address_->GetAddress(address);
    // A blank control and an address of all zeros are refused alike, since OnOK also stores 0 for
    // text it cannot parse.
    if (address_->IsBlank() || address == 0) return Refuse(ids::kPrinterAddressEmpty, address_);
    const unsigned long port = PortOf(port_);
    if (port == 0 || port > 65535) return Refuse(ids::kInvalidPort, port_);
    return true;
}

void CDicomPSCPConfig::OnAdd() {
    if (list_->rowCount() >= kMaxNodes) {
        Refuse(ids::kTooManyNodes, nullptr);
        return;
    }
    if (!CheckEntry()) return;
    // AE titles are compared exactly, with case and blanks counting. A title already in the list
    // is refused here and has to be changed through Update instead.
    for (int row = 0; row < list_->rowCount(); ++row)
        if (list_->item(row, kAeTitle)->text() == aeTitle_->text()) {
            Refuse(ids::kAeExists, aeTitle_);
            return;
        }
    const int row = list_->rowCount();
    list_->insertRow(row);
    SetRow(row);
    // Must follow SetRow: a freshly inserted row has no items yet, and item() would return null. A
    // new printer starts with film size index 0.
    list_->item(row, kAeTitle)->setData(kFilmSizeRole, 0);
    MarkModified();
}

void CDicomPSCPConfig::OnUpdate() {
    const int row = SelectedRow();
    if (row < 0 || !CheckEntry()) return;
    // Another printer under the row: the film size it remembered is not its.
    if (list_->item(row, kAeTitle)->text() != aeTitle_->text()) list_->item(row, kAeTitle)->setData(kFilmSizeRole, 0);
    SetRow(row);
    MarkModified();
}

void CDicomPSCPConfig::OnRemove() {
    const int row = SelectedRow();
    if (row < 0) return;
    list_->removeRow(row);
    // The selection is dropped before the fields are cleared, because a row that became selected
    // would load its own values into them.
    list_->clearSelection();
    aeTitle_->clear();
    address_->ClearAddress();
    port_->setText(QStringLiteral("0"));
    MarkModified();
    EnableControls();
}

bool CDicomPSCPConfig::OnKillActive() {
    // An empty list is accepted while DICOM print is switched off. The entry fields are not
    // checked here, as OnOK saves the rows and not the fields.
    if (!Modified() || !use_->isChecked()) return true;
    if (list_->rowCount() == 0) return Refuse(ids::kNoPrinter, aeTitle_);
    return true;
}

void CDicomPSCPConfig::OnOK() {
    if (!Modified()) return;
    config_.usePrint = use_->isChecked() ? 1 : 0;
    // Row i goes to slot i of the array, so the order of the list is the order of the stored
    // printers.
    const int rows = std::min(list_->rowCount(), appcore::kPrintNodeCapacity);
    for (int i = 0; i < appcore::kPrintNodeCapacity; ++i) {
        appcore::PrintNode& node = config_.printNodes[static_cast<std::size_t>(i)];
        // Slots beyond the last row are reset, so a removed printer leaves nothing behind. With
        // two rows, slots 0 and 1 are written and the rest go back to their defaults.
        if (i >= rows) {
            node = appcore::PrintNode{};
            continue;
        }
        // The film size a node remembers belongs to its printer: a row that
        // names another one starts over at 0, a row that moved up keeps its
        // own.
        const QTableWidgetItem* title = list_->item(i, kAeTitle);
        node.index = title->data(kFilmSizeRole).toInt();
        node.aeTitle = title->text().toStdString();
        node.ipAddress = appcore::ParseDottedAddress(list_->item(i, kAddress)->text().toStdString()).value_or(0);
        node.port = list_->item(i, kPort)->text().toInt();
    }
    config_.printNodeCount = rows;
    Saved(config_.SavePrintSCPs());
    ClearModified();
}

void CDicomPSCPConfig::OnDicomVerify() {
    OutputBox()->clear();
    // Tests the printer in the entry fields, which need not be the selected row or be in the list
    // at all.
    Verify("=== CDicomPSCPConfig::OnDicomVerify ===", aeTitle_->text().toStdString(), address_->DottedText(),
           static_cast<unsigned>(PortOf(port_)));
}

}  // namespace dicomdialogs
