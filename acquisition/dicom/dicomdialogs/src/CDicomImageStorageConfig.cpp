/*
 * Edits the list of image storage nodes on a settings page. The constructor copies the configured
 * nodes into a table, the entry fields and buttons then change only that table, and OnOK writes
 * the rows back to the configuration and saves them. Until then the configuration keeps its old
 * nodes, so removed_ records the stored titles taken off the list meanwhile, letting the duplicate
 * check allow for them. The filling_ flag keeps changes made by the code itself from counting as
 * the operator's edits.
 */
#include "acq/dicomdialogs/CDicomImageStorageConfig.h"

#include "acq/appcore/CSystemConfiguration.h"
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

const char kYes[] = "Y", kNo[] = "N";

}  // namespace

// Fills the table before connecting any signal and ends with ClearModified, so a page that is
// opened and left alone has nothing to save.
CDicomImageStorageConfig::CDicomImageStorageConfig(appcore::CSystemConfiguration& config, dicomnet::CLTDicomNet* net,
                                                   QWidget* parent)
    : CDicomNodePage(tr("Image Storage"), config, net, parent), resolve_(appcore::ResolveHostAddress) {
    use_ = new QCheckBox(tr("Use Image Storage"));
    aeTitle_ = new QLineEdit;
    aeTitle_->setMaxLength(kMaxAeTitle);
    hostName_ = new QLineEdit;
    port_ = new widgets::CParsedEdit(nullptr, widgets::CParsedEdit::kDigits);
    port_->setMaxLength(10);
    commitment_ = new QCheckBox(tr("Storage Commitment"));
    add_ = new QPushButton(tr("Add"));
    update_ = new QPushButton(tr("Update"));
    remove_ = new QPushButton(tr("Remove"));
    verify_ = new QPushButton(tr("Verify"));
    // Qt makes push buttons in a dialog auto-default, so without this Enter in an entry field
    // could press one of them.
    for (QPushButton* button : {add_, update_, remove_, verify_}) button->setAutoDefault(false);
    list_ = MakeNodeList(this, {{tr("Auto Send"), 70}, {tr("AE Title"), 120}, {tr("Hostname"), 100},
                                {tr("Port Number"), 75}, {tr("Storage Commitment"), 160}});

    auto* form = new QFormLayout;
    form->addRow(tr("AE Title:"), aeTitle_);
    form->addRow(tr("Hostname:"), hostName_);
    form->addRow(tr("Port Number:"), port_);
    form->addRow(QString(), commitment_);
    LayOutNodePage(this, use_, form, {add_, update_, remove_}, list_, verify_, MakeOutputBox());

    filling_ = true;
    use_->setChecked(config_.useImageStorage != 0);
    for (int i = 0; i < config_.storageNodeCount && i < appcore::kStorageNodeCapacity; ++i) {
        const appcore::StorageNode& node = config_.storageNodes[static_cast<std::size_t>(i)];
        // Slots without a title get no row, so a row number can be lower than the slot its node
        // came from; OnOK later packs the rows from slot 0.
        if (node.aeTitle.empty()) continue;
        const int row = list_->rowCount();
        list_->insertRow(row);
        SetRow(row, node.autoSend != 0, QString::fromStdString(node.aeTitle), QString::fromStdString(node.hostName),
               QString::number(node.port), node.storageCommitment != 0);
    }
    ClearEntry();
    filling_ = false;
    EnableControls();
    connect(use_, &QCheckBox::clicked, this, &CDicomImageStorageConfig::OnUseImageStorage);
    connect(add_, &QPushButton::clicked, this, &CDicomImageStorageConfig::OnAdd);
    connect(update_, &QPushButton::clicked, this, &CDicomImageStorageConfig::OnUpdate);
    connect(remove_, &QPushButton::clicked, this, &CDicomImageStorageConfig::OnRemove);
    connect(verify_, &QPushButton::clicked, this, &CDicomImageStorageConfig::OnDicomVerify);
    connect(commitment_, &QCheckBox::clicked, this, [this] { MarkModified(); });
    // textEdited fires for typing only, not for setText, so copying a selected row into the fields
    // does not reach MarkModified through here.
    for (QLineEdit* edit : {aeTitle_, hostName_, static_cast<QLineEdit*>(port_)})
        connect(edit, &QLineEdit::textEdited, this, [this] { MarkModified(); });
    connect(list_, &QTableWidget::itemSelectionChanged, this, &CDicomImageStorageConfig::OnSelectionChanged);
    connect(list_, &QTableWidget::itemChanged, this, [this] {
        if (!filling_) MarkModified();
    });
    ClearModified();
}

QLineEdit* CDicomImageStorageConfig::PortEdit() const { return port_; }

void CDicomImageStorageConfig::SetRow(int row, bool autoSend, const QString& aeTitle, const QString& hostName,
                                      const QString& port, bool commitment) {
    // The former value is put back at the end instead of false, because the constructor calls this
    // in the middle of its own fill.
    const bool filling = filling_;
    filling_ = true;
    // The check box is created only once per row; for an existing row the autoSend argument is
    // ignored and the operator's tick survives.
    if (list_->item(row, kAutoSend) == nullptr) {
        // The first column holds only the auto-send check box.
        auto* check = new QTableWidgetItem(QStringLiteral(" "));
        // Without the editable flag the cell can be ticked but not typed in; a tick arrives as
        // itemChanged and marks the page modified.
        check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        check->setCheckState(autoSend ? Qt::Checked : Qt::Unchecked);
        list_->setItem(row, kAutoSend, check);
    }
    SetCell(list_, row, kAeTitle, aeTitle);
    SetCell(list_, row, kHostName, hostName);
    SetCell(list_, row, kPort, port);
    SetCell(list_, row, kCommitment, QString::fromLatin1(commitment ? kYes : kNo));
    filling_ = filling;
}

int CDicomImageStorageConfig::SelectedRow() const { return SelectedListRow(list_); }

void CDicomImageStorageConfig::ClearEntry() {
    aeTitle_->clear();
    hostName_->clear();
    port_->setText(QStringLiteral("0"));
    commitment_->setChecked(false);
}

void CDicomImageStorageConfig::EnableControls() {
    const bool on = use_->isChecked();
    for (QWidget* control : std::initializer_list<QWidget*>{aeTitle_, hostName_, port_, commitment_, list_, add_, verify_})
        control->setEnabled(on);
    // Update and Remove act on a row, so they need a selection as well as the page being switched
    // on.
    const bool selected = on && SelectedRow() >= 0;
    update_->setEnabled(selected);
    remove_->setEnabled(selected);
}

void CDicomImageStorageConfig::OnUseImageStorage() {
    MarkModified();
    EnableControls();
}

void CDicomImageStorageConfig::OnSelectionChanged() {
    if (!filling_) MarkModified();
    const int row = SelectedRow();
    // When the selection becomes empty the fields keep their text; OnRemove clears them itself.
    if (row >= 0) {
        aeTitle_->setText(list_->item(row, kAeTitle)->text());
        hostName_->setText(list_->item(row, kHostName)->text());
        port_->setText(list_->item(row, kPort)->text());
        commitment_->setChecked(list_->item(row, kCommitment)->text() == QLatin1String(kYes));
        OutputBox()->clear();
    }
    EnableControls();
}

// Checks the entry fields in order and stops at the first bad one, which is handed to Refuse with
// its message. The port must be 1 to 65535, so the "0" that ClearEntry leaves is refused until a
// real one is typed.
bool CDicomImageStorageConfig::CheckEntry() {
    if (aeTitle_->text().isEmpty()) return Refuse(ids::kStorageAeEmpty, aeTitle_);
    if (hostName_->text().isEmpty()) return Refuse(ids::kStorageHostEmpty, hostName_);
    const unsigned long port = PortOf(port_);
    if (port == 0 || port > 65535) return Refuse(ids::kInvalidPort, port_);
    return true;
}

// Compares the title's count in the configuration, not in the table, with its removals on this
// page. With one stored node of that title, 1 > 0 makes it taken; after its row is removed, 1 > 1
// is false and the title may be added again.
bool CDicomImageStorageConfig::IsStoredTitle(const std::string& aeTitle) const {
    int stored = 0;
    for (int i = 0; i < config_.storageNodeCount && i < appcore::kStorageNodeCapacity; ++i)
        if (config_.storageNodes[static_cast<std::size_t>(i)].aeTitle == aeTitle) ++stored;
    return stored > static_cast<int>(removed_.count(aeTitle));
}

void CDicomImageStorageConfig::OnAdd() {
    if (list_->rowCount() >= kMaxNodes) {
        Refuse(ids::kTooManyNodes, nullptr);
        return;
    }
    if (!CheckEntry()) return;
    if (IsStoredTitle(aeTitle_->text().toStdString())) {
        Refuse(ids::kAeExists, aeTitle_);
        return;
    }
    const int row = list_->rowCount();
    list_->insertRow(row);
    SetRow(row, false, aeTitle_->text(), hostName_->text(), QString::number(PortOf(port_)), commitment_->isChecked());
    MarkModified();
}

void CDicomImageStorageConfig::OnUpdate() {
    const int row = SelectedRow();
    if (row < 0 || !CheckEntry()) return;
    // The false for auto-send has no effect here, since the row already has its check box.
    SetRow(row, false, aeTitle_->text(), hostName_->text(), QString::number(PortOf(port_)), commitment_->isChecked());
    MarkModified();
}

void CDicomImageStorageConfig::OnRemove() {
    const int row = SelectedRow();
    if (row < 0) return;
    const std::string title = list_->item(row, kAeTitle)->text().toStdString();
    // Only a title the settings still hold counts as removed: one added on
    // this page and taken away again was never stored.
    if (IsStoredTitle(title)) removed_.insert(title);
    list_->removeRow(row);
    list_->clearSelection();
    // Cleared last, because removing the row can move the selection and so copy a neighbouring row
    // into the fields.
    ClearEntry();
    MarkModified();
    EnableControls();
}

// Writes table row i to slot i, resets the slots past the last row and then saves. Does nothing
// when the page is unmodified.
void CDicomImageStorageConfig::OnOK() {
    if (!Modified()) return;
    config_.useImageStorage = use_->isChecked() ? 1 : 0;
    const int rows = std::min(list_->rowCount(), appcore::kStorageNodeCapacity);
    for (int i = 0; i < appcore::kStorageNodeCapacity; ++i) {
        appcore::StorageNode& node = config_.storageNodes[static_cast<std::size_t>(i)];
        if (i >= rows) {
            // A node taken off the list is gone from memory too: nothing
            // may still send to it before the next start.
            node = appcore::StorageNode{};
            continue;
        }
        // Compared with the slot's old name before that is overwritten. If row 0 was removed, the
        // next node moves into slot 0, and a differing host name there drops the address that
        // belonged to the removed node.
        const std::string hostName = list_->item(i, kHostName)->text().toStdString();
        if (hostName != node.hostName) node.ipAddress.clear();  // resolved again by the save
        node.autoSend = list_->item(i, kAutoSend)->checkState() == Qt::Checked ? 1 : 0;
        node.aeTitle = list_->item(i, kAeTitle)->text().toStdString();
        node.hostName = hostName;
        node.port = list_->item(i, kPort)->text().toInt();
        node.storageCommitment = list_->item(i, kCommitment)->text() == QLatin1String(kYes) ? 1 : 0;
    }
    // Set before the save, which takes no arguments and works from the configuration itself.
    config_.storageNodeCount = rows;
    Saved(config_.SaveStorageNodes());
    // The configuration now matches the table, so old removals must not count any more: a title
    // removed, added again and saved would otherwise give 1 > 1 and pass as not stored.
    removed_.clear();
    ClearModified();
}

// Tests the node in the entry fields, which need not be in the table or saved yet.
void CDicomImageStorageConfig::OnDicomVerify() {
    OutputBox()->clear();
    if (!CheckEntry()) return;
    const std::string host = hostName_->text().toStdString();
    std::optional<std::string> address;
    // A dotted address is used as typed; only a name goes through resolve_, and with no resolver
    // set a name ends as unresolved.
    if (appcore::ParseDottedAddress(host))
        address = host;
    else if (resolve_)
        address = resolve_(host);
    if (!address) {
        Refuse(ids::kHostUnresolved, hostName_);
        return;
    }
    Verify("=== CDicomImageStorageConfig::OnDicomVerify ===", aeTitle_->text().toStdString(), *address,
           static_cast<unsigned>(PortOf(port_)));
}

}  // namespace dicomdialogs
