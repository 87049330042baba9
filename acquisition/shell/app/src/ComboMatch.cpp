/*
 * Selects the entry of a combo box or list that best fits a name, ignoring case; without a match
 * the selection is cleared with index -1.
 */
#include "acq/app/ComboMatch.h"

#include <QComboBox>
#include <QListWidget>

namespace app {

int BestMatch(const QStringList& items, const QString& name) {
    if (name.isEmpty()) return -1;
    // Exact matches are sought through the whole list first: "left" picks "Left" even when "Left
    // Lateral" stands before it.
    for (qsizetype i = 0; i < items.size(); ++i)
        if (items[i].compare(name, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
    for (qsizetype i = 0; i < items.size(); ++i)
        if (items[i].startsWith(name, Qt::CaseInsensitive)) return static_cast<int>(i);
    return -1;
}

int SelectBestMatch(QComboBox& combo, const QString& name) {
    QStringList items;
    for (int i = 0; i < combo.count(); ++i) items << combo.itemText(i);
    const int index = BestMatch(items, name);
    combo.setCurrentIndex(index);
    return index;
}

int SelectBestMatch(QListWidget& list, const QString& name) {
    QStringList items;
    for (int i = 0; i < list.count(); ++i) items << list.item(i)->text();
    const int index = BestMatch(items, name);
    list.setCurrentRow(index);
    return index;
}

}  // namespace app
