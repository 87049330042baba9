/*
 * Asks for the exam type and shutter choice with which an image is processed again. The exam type
 * name and the shutter flag are both input and result: the caller sets them, exec fills the
 * controls from them, and accept writes the operator's choice back. Cancel leaves both as they
 * were.
 */
#include "acq/app/CReprocessImageDlg.h"

#include "acq/app/ComboMatch.h"
#include "acq/app/CScannerController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace app {

CReprocessImageDlg::CReprocessImageDlg(QWidget* parent)
    : QDialog(parent), newExamType_(new QCheckBox(QStringLiteral("New Exam Type:"), this)),
      shuttered_(new QCheckBox(QStringLiteral("Shuttered Area"), this)), list_(new QComboBox(this)) {
    setWindowTitle(QStringLiteral("Reprocess Image"));
    newExamType_->setChecked(true);
    connect(newExamType_, &QCheckBox::toggled, this, &CReprocessImageDlg::OnNewExamType);
    auto* group = new QGroupBox(QStringLiteral(" Reprocess the image with "), this);
    auto* inner = new QVBoxLayout(group);
    inner->addWidget(newExamType_);
    inner->addWidget(list_);
    inner->addWidget(shuttered_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CReprocessImageDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(new QLabel(QStringLiteral("This operation may take a few seconds."), this));
    layout->addWidget(buttons);
}

int CReprocessImageDlg::exec() {
    // The list is sorted, as the drop-down list always was.
    QStringList names;
    for (const std::string& name : ExamTypes()) names << QString::fromStdString(name);
    names.sort(Qt::CaseInsensitive);
    list_->clear();
    list_->addItems(names);
    // Adding items to an empty combo box makes the first one current. Without this reset, an exam
    // type that is not found would look like a choice of the first name.
    list_->setCurrentIndex(-1);
    if (!examTypeName_.isEmpty()) SelectBestMatch(*list_, examTypeName_);
    list_->setEnabled(false);
    shuttered_->setChecked(false);
    // On the way in the flag says whether the shutter box can be used at all; accept overwrites it
    // with the state of the box.
    shuttered_->setEnabled(shutteredArea_);
    OnNewExamType();
    // The check box is hidden but stays checked as the constructor or the last showing left it,
    // and OnNewExamType enables the list from that state.
    newExamType_->setVisible(false);
    return QDialog::exec();
}

void CReprocessImageDlg::OnNewExamType() {
    list_->setEnabled(newExamType_->isChecked());
    if (newExamType_->isChecked()) list_->setFocus();
}

void CReprocessImageDlg::accept() {
    shutteredArea_ = shuttered_->isChecked();
    // Without a selection the image keeps its exam type.
    if (list_->currentIndex() >= 0) examTypeName_ = list_->currentText();
    QDialog::accept();
}

}  // namespace app
