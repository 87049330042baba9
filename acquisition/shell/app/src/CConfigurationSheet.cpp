/*
 * Shows property pages as tabs and lets the page being left refuse the change, both when the user
 * switches tabs and on OK. pages_ runs parallel to the tabs, so a tab index also finds its page.
 */
#include "acq/app/CConfigurationSheet.h"

#include "acq/widgets/CPropertyPage.h"

#include <QDialogButtonBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace app {

CConfigurationSheet::CConfigurationSheet(const QString& title, QWidget* parent) : QDialog(parent) {
    setWindowTitle(title);
    tabs_ = new QTabWidget(this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CConfigurationSheet::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CConfigurationSheet::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addWidget(buttons);
    connect(tabs_, &QTabWidget::currentChanged, this, &CConfigurationSheet::OnTabChanged);
}

void CConfigurationSheet::AddPage(widgets::CPropertyPage* page) {
    // The page is listed before its tab exists because adding the first tab already fires
    // currentChanged, and OnTabChanged() looks the page up.
    pages_.push_back(page);
    tabs_->addTab(page, page->windowTitle());
}

widgets::CPropertyPage* CConfigurationSheet::Page(int index) const {
    return index >= 0 && index < PageCount() ? pages_[static_cast<std::size_t>(index)] : nullptr;
}

void CConfigurationSheet::OnTabChanged(int index) {
    if (reverting_) return;
    if (widgets::CPropertyPage* leaving = Page(current_); leaving && !leaving->OnKillActive()) {
        // The tab has already changed when the signal arrives, so a refusal switches back; the
        // flag keeps that switch from asking the pages again.
        reverting_ = true;
        tabs_->setCurrentIndex(current_);
        reverting_ = false;
        return;
    }
    current_ = index;
    if (widgets::CPropertyPage* page = Page(index)) page->OnSetActive();
}

void CConfigurationSheet::accept() {
    if (widgets::CPropertyPage* page = Page(tabs_->currentIndex()); page && !page->OnKillActive()) return;
    // Only the page in front is checked, but every page gets OnOK(), including those never opened.
    for (widgets::CPropertyPage* page : pages_) page->OnOK();
    QDialog::accept();
}

}  // namespace app
