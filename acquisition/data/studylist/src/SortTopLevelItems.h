#pragma once
// The study lists sort their rows themselves (by record keys the cells do
// not show): the rows are taken out, ordered stably and put back.

#include <QTreeWidget>

#include <algorithm>
#include <vector>

namespace studylist {

template <typename Less>
void SortTopLevelItems(QTreeWidget* list, Less less) {
    std::vector<QTreeWidgetItem*> items;
    while (list->topLevelItemCount() > 0)
        items.push_back(list->takeTopLevelItem(0));
    std::stable_sort(items.begin(), items.end(), less);
    for (QTreeWidgetItem* item : items)
        list->addTopLevelItem(item);
}

}  // namespace studylist
