/*
 * Builds and reads the table widgets that hold lists of network nodes, and arranges the page
 * around such a table. MakeNodeList creates an empty table with its titles; rows are added by the
 * caller, SetCell fills them and SelectedListRow tells which one is picked. No state is kept
 * between calls.
 */
#include "NodeList.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace dicomdialogs {

// With a width of 50 and a title 70 pixels wide the result is 86; with a width of 120 it stays
// 120.
int FittingWidth(const QAbstractItemView* list, const QString& title, int width) {
    // The widths were those of a smaller font: a title never shows cut.
    constexpr int kHeaderPadding = 16;
    return std::max(width, list->fontMetrics().horizontalAdvance(title) + kHeaderPadding);
}

QTableWidget* MakeNodeList(QWidget* parent, std::initializer_list<ListColumn> columns) {
    auto* list = new QTableWidget(0, static_cast<int>(columns.size()), parent);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setShowGrid(true);
    list->verticalHeader()->hide();
    // Keeps the last column at its given width instead of filling the table.
    list->horizontalHeader()->setStretchLastSection(false);
    list->horizontalHeader()->setHighlightSections(false);
    int column = 0;
    for (const ListColumn& c : columns) {
        list->setHorizontalHeaderItem(column, new QTableWidgetItem(c.title));
        list->setColumnWidth(column, FittingWidth(list, c.title, c.width));
        ++column;
    }
    return list;
}

// The row must exist already. The table owns a new item; an existing one changes only its text and
// keeps its flags and check state.
void SetCell(QTableWidget* list, int row, int column, const QString& text) {
    QTableWidgetItem* item = list->item(row, column);
    if (item == nullptr) {
        item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        list->setItem(row, column, item);
    }
    item->setText(text);
}

int SelectedListRow(const QTableWidget* list) {
    const QList<QTableWidgetItem*> selected = list->selectedItems();
    // Whole rows are selected, so the first item is enough to tell the row.
    return selected.isEmpty() ? -1 : selected.front()->row();
}

void LayOutNodePage(QWidget* page, QWidget* use, QFormLayout* fields, std::initializer_list<QPushButton*> entryButtons,
                    QTableWidget* list, QPushButton* verify, QWidget* output) {
    auto* buttons = new QVBoxLayout;
    for (QPushButton* button : entryButtons) buttons->addWidget(button);
    buttons->addStretch();
    auto* entry = new QHBoxLayout;
    entry->addLayout(fields, 1);
    entry->addLayout(buttons);
    auto* verifyRow = new QHBoxLayout;
    verifyRow->addStretch();
    verifyRow->addWidget(verify);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(use);
    layout->addLayout(entry);
    // Of the spare height the list gets two parts and the output box one.
    layout->addWidget(list, 2);
    layout->addLayout(verifyRow);
    layout->addWidget(output, 1);
}

}  // namespace dicomdialogs
