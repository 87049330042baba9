/*
 * Shows the progress text of a paper print with a Cancel button that ends the dialog as rejected;
 * the printing itself is done by other code.
 */
#include "acq/widgets/CPaperPrintDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace widgets {

CPaperPrintDlg::CPaperPrintDlg(QWidget* parent)
    : QDialog(parent), progress_(new QLabel(QStringLiteral("Paper Printing Page 1 ..."), this)) {
    setWindowTitle(QStringLiteral("Paper Print"));
    // Leaves room for texts longer than the first one.
    progress_->setMinimumWidth(240);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(progress_);
    layout->addLayout(buttons);
}

// Changes only the label; the new text appears once events are processed.
void CPaperPrintDlg::SetProgressText(const QString& text) { progress_->setText(text); }

QString CPaperPrintDlg::ProgressText() const { return progress_->text(); }

}  // namespace widgets
