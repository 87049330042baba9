/*
 * Remembers open windows so that they can be closed together, the last added first. The entries
 * are guarded pointers that turn null when a window is destroyed, so owners need not deregister;
 * Add clears out the dead ones.
 */
#include "acq/widgets/COpenDialogList.h"

#include <QDialog>

#include <algorithm>

namespace widgets {

void COpenDialogList::Add(QWidget* window) {
    std::erase_if(windows_, [](const QPointer<QWidget>& w) { return w.isNull(); });
    if (window && !Contains(window)) windows_.emplace_back(window);
}

bool COpenDialogList::Contains(const QWidget* window) const {
    return std::any_of(windows_.begin(), windows_.end(), [window](const QPointer<QWidget>& w) { return w == window; });
}

void COpenDialogList::CloseAll() {
    // The list is emptied before closing starts, so code run by a closing window can call Add
    // without upsetting the loop.
    std::vector<QPointer<QWidget>> windows;
    windows.swap(windows_);
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if (it->isNull()) continue;
        if (auto* dialog = qobject_cast<QDialog*>(it->data())) dialog->reject();
        else (*it)->close();
    }
}

std::size_t COpenDialogList::Count() const {
    return static_cast<std::size_t>(
        std::count_if(windows_.begin(), windows_.end(), [](const QPointer<QWidget>& w) { return !w.isNull(); }));
}

COpenDialogList& OpenDialogs() {
    static COpenDialogList list;
    return list;
}

}  // namespace widgets
