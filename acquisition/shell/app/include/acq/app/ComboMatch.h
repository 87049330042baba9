#pragma once
// Finding a name among the items of a list: an item equal to it (without
// regard to case) first, else the first item that begins with it. Prefix-only
// matching picked "Cattle" for "Cat".

#include <QString>
#include <QStringList>

class QComboBox;
class QListWidget;

namespace app {

// The index of the best match, -1 when no item matches (an empty name matches nothing).
int BestMatch(const QStringList& items, const QString& name);
// Selects the best match in the combo or list; returns its index or -1 (then nothing is selected).
int SelectBestMatch(QComboBox& combo, const QString& name);
int SelectBestMatch(QListWidget& list, const QString& name);

}  // namespace app
