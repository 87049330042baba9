#pragma once
// The node lists of the storage and print pages: a report list with grid
// lines, one selected row at a time, the whole row selected, the selection
// shown while the list has no focus.

#include <QString>

#include <initializer_list>

class QAbstractItemView;
class QFormLayout;
class QPushButton;
class QTableWidget;
class QWidget;

namespace dicomdialogs {

struct ListColumn {
    QString title;
    int width;
};

// A column's width: `width`, or what its title needs when that is more.
int FittingWidth(const QAbstractItemView* list, const QString& title, int width);
QTableWidget* MakeNodeList(QWidget* parent, std::initializer_list<ListColumn> columns);
// Sets a cell's text, making its item (read-only) when there is none.
void SetCell(QTableWidget* list, int row, int column, const QString& text);
// The selected row, or -1.
int SelectedListRow(const QTableWidget* list);
// A node page's layout, top to bottom: the use box, the entry fields beside
// their Add, Update and Remove buttons, the node list, Verify at the right,
// the output box.
void LayOutNodePage(QWidget* page, QWidget* use, QFormLayout* fields, std::initializer_list<QPushButton*> entryButtons,
                    QTableWidget* list, QPushButton* verify, QWidget* output);

}  // namespace dicomdialogs
