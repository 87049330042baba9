#pragma once
// The modal dialogs and property sheets that are open. A dialog that must
// close when the operator is logged out (automatically or by command)
// registers itself before it runs; the logout closes the registered windows
// from the last to the first. GUI thread only.

#include <QPointer>
#include <QWidget>

#include <vector>

namespace widgets {

class COpenDialogList {
public:
    void Add(QWidget* window);
    bool Contains(const QWidget* window) const;
    // Closes every registered window still open, newest first (a dialog is
    // rejected, so its exec() returns), and empties the list.
    void CloseAll();
    std::size_t Count() const;

private:
    std::vector<QPointer<QWidget>> windows_;
};

// The application's list.
COpenDialogList& OpenDialogs();

}  // namespace widgets
