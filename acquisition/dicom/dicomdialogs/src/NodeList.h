#pragma once
// The node lists of the storage and print pages: a report list with grid
// lines, one selected row at a time, the whole row selected, the selection
// shown while the list has no focus.

#include <QString>

#include <initializer_list>

class QAbstractItemView;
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

}  // namespace dicomdialogs
