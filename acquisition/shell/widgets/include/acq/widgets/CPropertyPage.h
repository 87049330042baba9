#pragma once
// A page of a property sheet (the administrator's "Application
// Configuration" and "DICOM Configuration"). The sheet (a dialog with a page
// list and OK/Cancel, no Apply) tells each page when it becomes active, asks
// it before it is left, and calls OnOK on every page when the sheet closes
// with OK.

#include <QWidget>

namespace widgets {

class CPropertyPage : public QWidget {
    Q_OBJECT
public:
    explicit CPropertyPage(const QString& title, QWidget* parent = nullptr) : QWidget(parent) {
        setWindowTitle(title);
    }
    // The page is shown.
    virtual void OnSetActive() {}
    // The page is about to be left; false keeps it.
    virtual bool OnKillActive() { return true; }
    // The sheet closes with OK.
    virtual void OnOK() {}
};

}  // namespace widgets
