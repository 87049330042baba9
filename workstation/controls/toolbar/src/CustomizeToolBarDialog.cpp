/*
 * Lets the user add, remove and reorder the buttons of a tool bar through two lists, the buttons
 * not on the bar and those on it. The bar holds the real state: each edit goes to it at once, and
 * after a successful one Fill rebuilds both lists from it and SelectCurrent picks a row. Rows of
 * the current list equal positions on the bar, separators included, with one extra row at the end.
 * Leaving the dialog saves the layout and undoes nothing.
 */
#include "ws/toolbar/CustomizeToolBarDialog.h"

#include "ws/toolbar/IEToolBar.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace ws {

namespace {

// Each item carries its command here: 0 for a separator, -1 for the end row.
constexpr int kCommandRole = Qt::UserRole;

// What the lists show of a button: its tip, else its label, else its number.
QString Describe(const IEToolBar::ButtonInfo& info) {
    if (!info.tip.isEmpty()) return QString(info.tip).replace(u'\n', u' ');
    if (!info.label.isEmpty()) return info.label;
    return QStringLiteral("Command %1").arg(info.command);
}

// Walks the bar's button table until GetButtonInfo returns false. A command that is not in the
// table gives an item without text, though it still carries the command.
QListWidgetItem* MakeItem(const IEToolBar& bar, int command) {
    auto* item = new QListWidgetItem;
    item->setData(kCommandRole, command);
    if (command == 0) {
        item->setText(CustomizeToolBarDialog::kSeparatorText);
        return item;
    }
    IEToolBar::ButtonInfo info;
    for (int i = 0; bar.GetButtonInfo(i, info); ++i) {
        if (info.command != command) continue;
        item->setText(Describe(info));
        if (const QAction* action = bar.CommandAction(command)) item->setIcon(action->icon());
        break;
    }
    return item;
}

}  // namespace

CustomizeToolBarDialog::CustomizeToolBarDialog(IEToolBar& bar, QWidget* parent)
    : QDialog(parent),
      bar_(bar),
      available_(new QListWidget),
      current_(new QListWidget),
      add_(new QPushButton(QStringLiteral("&Add ->"))),
      remove_(new QPushButton(QStringLiteral("<- &Remove"))),
      up_(new QPushButton(QStringLiteral("Move &Up"))),
      down_(new QPushButton(QStringLiteral("Move &Down"))) {
    setWindowTitle(kTitle);
    for (QListWidget* list : {available_, current_}) {
        list->setIconSize(bar.iconSize() * 3 / 4);
        list->setMinimumWidth(260);
    }

    auto* middle = new QVBoxLayout;
    middle->addStretch();
    middle->addWidget(add_);
    middle->addWidget(remove_);
    middle->addStretch();

    auto* close = new QPushButton(QStringLiteral("&Close"));
    auto* reset = new QPushButton(QStringLiteral("R&eset"));
    auto* side = new QVBoxLayout;
    side->addWidget(close);
    side->addWidget(reset);
    side->addStretch();
    side->addWidget(up_);
    side->addWidget(down_);

    auto* grid = new QGridLayout(this);
    auto* availableLabel = new QLabel(QStringLiteral("A&vailable toolbar buttons:"));
    availableLabel->setBuddy(available_);
    auto* currentLabel = new QLabel(QStringLiteral("C&urrent toolbar buttons:"));
    currentLabel->setBuddy(current_);
    grid->addWidget(availableLabel, 0, 0);
    grid->addWidget(currentLabel, 0, 2);
    grid->addWidget(available_, 1, 0);
    grid->addLayout(middle, 1, 1);
    grid->addWidget(current_, 1, 2);
    grid->addLayout(side, 1, 3);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(2, 1);

    connect(add_, &QPushButton::clicked, this, &CustomizeToolBarDialog::AddButton);
    connect(remove_, &QPushButton::clicked, this, &CustomizeToolBarDialog::RemoveButton);
    connect(up_, &QPushButton::clicked, this, &CustomizeToolBarDialog::MoveUp);
    connect(down_, &QPushButton::clicked, this, &CustomizeToolBarDialog::MoveDown);
    connect(reset, &QPushButton::clicked, this, &CustomizeToolBarDialog::Reset);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(current_, &QListWidget::currentRowChanged, this, &CustomizeToolBarDialog::UpdateButtons);
    connect(available_, &QListWidget::currentRowChanged, this, &CustomizeToolBarDialog::UpdateButtons);
    // Filling comes after the members and connections are set up, because changes of the current
    // row run UpdateButtons.
    Fill();
    SelectCurrent(0);
}

void CustomizeToolBarDialog::Fill() {
    available_->clear();
    current_->clear();
    // The separator is offered at all times, as a bar can hold any number of them.
    available_->addItem(MakeItem(bar_, 0));
    IEToolBar::ButtonInfo info;
    for (int i = 0; bar_.GetButtonInfo(i, info); ++i)
        if (!info.IsSeparator() && bar_.IsHidden(info.command)) available_->addItem(MakeItem(bar_, info.command));
    for (int command : bar_.Layout()) current_->addItem(MakeItem(bar_, command));
    // The place after the last button, where an added button goes by default.
    auto* end = new QListWidgetItem;
    end->setData(kCommandRole, -1);
    current_->addItem(end);
    available_->setCurrentRow(0);
}

void CustomizeToolBarDialog::SelectCurrent(int row) {
    // The end row keeps the count at 1 or more, so the upper bound cannot fall below 0.
    current_->setCurrentRow(std::clamp(row, 0, current_->count() - 1));
    // Called directly as well, because setCurrentRow sends no signal when the row stays the same.
    UpdateButtons();
}

void CustomizeToolBarDialog::UpdateButtons() {
    const int row = current_->currentRow();
    // Leaves out the end row. With three buttons, rows 0 to 2 can be removed, 1 and 2 can move up,
    // 0 and 1 can move down, and row 3 only takes an insertion.
    const int buttons = current_->count() - 1;
    add_->setEnabled(available_->currentItem() != nullptr && bar_.QueryInsert(row));
    remove_->setEnabled(row >= 0 && row < buttons && bar_.QueryDelete(row));
    up_->setEnabled(row > 0 && row < buttons);
    down_->setEnabled(row >= 0 && row < buttons - 1);
}

void CustomizeToolBarDialog::AddButton() {
    const QListWidgetItem* item = available_->currentItem();
    if (item == nullptr) return;
    const int row = std::max(current_->currentRow(), 0);
    if (!bar_.InsertButton(row, item->data(kCommandRole).toInt())) return;
    // Deletes the items, so the command had to be read from item before this.
    Fill();
    // The new button went in before the selected one, so row + 1 keeps the same entry selected and
    // further additions follow in order.
    SelectCurrent(row + 1);
}

void CustomizeToolBarDialog::RemoveButton() {
    const int row = current_->currentRow();
    if (!bar_.DeleteButton(row)) return;
    Fill();
    // This row now holds the entry that followed the removed one, or the end row.
    SelectCurrent(row);
}

void CustomizeToolBarDialog::MoveUp() {
    const int row = current_->currentRow();
    if (!bar_.MoveButton(row, row - 1)) return;
    Fill();
    SelectCurrent(row - 1);
}

void CustomizeToolBarDialog::MoveDown() {
    const int row = current_->currentRow();
    if (!bar_.MoveButton(row, row + 1)) return;
    Fill();
    SelectCurrent(row + 1);
}

void CustomizeToolBarDialog::Reset() {
    bar_.ResetButtons();
    Fill();
    SelectCurrent(0);
}

// QDialog sends both accept and reject through here, so Escape saves the layout just as Close
// does.
void CustomizeToolBarDialog::done(int result) {
    bar_.EndAdjust();
    QDialog::done(result);
}

}  // namespace ws
