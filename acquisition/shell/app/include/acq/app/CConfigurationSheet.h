#pragma once
// A property sheet: the pages as tabs with OK and Cancel (no Apply). A page
// is told when it becomes active and asked before it is left (a page that
// refuses keeps the sheet on it); OK asks the current page, then every page
// saves (OnOK) in tab order.

#include <QDialog>

#include <vector>

class QTabWidget;

namespace widgets {
class CPropertyPage;
}

namespace app {

class CConfigurationSheet : public QDialog {
    Q_OBJECT
public:
    explicit CConfigurationSheet(const QString& title, QWidget* parent = nullptr);
    // The sheet owns the page.
    void AddPage(widgets::CPropertyPage* page);
    QTabWidget* Tabs() const { return tabs_; }
    widgets::CPropertyPage* Page(int index) const;
    int PageCount() const { return static_cast<int>(pages_.size()); }

public slots:
    void accept() override;

private:
    void OnTabChanged(int index);

    QTabWidget* tabs_;
    std::vector<widgets::CPropertyPage*> pages_;
    int current_ = -1;
    bool reverting_ = false;
};

}  // namespace app
