/*
 * Shows the archive destinations by title and keeps the operator's choice as node indices, since
 * sorting the rows loses the order the titles came in. Each row stores its index when it is built,
 * and sending reads the indices back from the selected rows. The Send button follows the
 * selection, so it starts disabled and goes dead again when the last row is deselected.
 */
#include "acq/studylist/CArchiveDestDlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace studylist {

CArchiveDestDlg::CArchiveDestDlg(std::vector<std::string> aeTitles, QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Send Destination"));
    list_ = new QListWidget;
    list_->setSelectionMode(QAbstractItemView::MultiSelection);
    // Each entry carries its node's index, so titles that begin one another
    // never share an entry.
    for (size_t node = 0; node < aeTitles.size(); ++node) {
        // A skipped title still uses up its index: "A", "" and "B" give two rows, carrying 0 and
        // 2.
        if (aeTitles[node].empty())
            continue;
        auto* item = new QListWidgetItem(QString::fromStdString(aeTitles[node]), list_);
        item->setData(Qt::UserRole, int(node));
    }
    list_->sortItems();
    auto* buttons = new QDialogButtonBox;
    send_ = buttons->addButton(tr("Send"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    send_->setDefault(true);
    send_->setEnabled(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Please select the destination(s):")));
    layout->addWidget(list_);
    layout->addWidget(buttons);
    connect(list_, &QListWidget::itemSelectionChanged, this, &CArchiveDestDlg::OnSelectionChanged);
    connect(buttons, &QDialogButtonBox::accepted, this, &CArchiveDestDlg::OnSend);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    resize(300, 260);
}

void CArchiveDestDlg::OnSelectionChanged() {
    send_->setEnabled(!list_->selectedItems().isEmpty());
}

void CArchiveDestDlg::OnSend() {
    // Emptied first, so a second press cannot append to an earlier choice.
    chosen_.clear();
    for (int row = 0; row < list_->count(); ++row)
        if (list_->item(row)->isSelected())
            chosen_.push_back(list_->item(row)->data(Qt::UserRole).toInt());
    if (!chosen_.empty())
        accept();
}

}  // namespace studylist
