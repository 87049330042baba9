/*
 * Lets the operator change a patient's names, birth date, sex, client first name and breed, with
 * the patient ID shown but locked. The constructor fills the fields from the given patient before
 * it connects the change tracking, so changed_ reports only the operator's own input. The patient
 * itself is not written here: accept() checks the birth date and gathers the fields into edit_.
 * CStudyListDlg::OnEditPatient() asks for Changed() and Edit() after an accepted exec() and
 * applies them.
 */
#include "acq/studylist/CEditPatientDlg.h"

#include "CBirthDateField.h"
#include "acq/appcore/GetResString.h"
#include "acq/records/CPatient.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace studylist {

namespace {

// Input lengths of the dialog's edits.
constexpr int kNameLength = 64;

}  // namespace

CEditPatientDlg::CEditPatientDlg(const records::CPatient& patient, QWidget* parent)
    : QDialog(parent), patient_(patient) {
    setWindowTitle(tr("Edit Patient"));
    patientId_ = new QLineEdit(QString::fromStdString(patient.GetPatientID()));
    ShowReadOnly(patientId_, true);
    lastName_ = new QLineEdit(QString::fromStdString(patient.GetLastName()));
    firstName_ = new QLineEdit(QString::fromStdString(patient.GetFirstName()));
    clientFirstName_ = new QLineEdit(QString::fromStdString(patient.GetClientFirstName()));
    breed_ = new QLineEdit(QString::fromStdString(patient.GetBreed()));
    for (QLineEdit* edit : {lastName_, firstName_, clientFirstName_, breed_})
        edit->setMaxLength(kNameLength);
    birthDate_ = new CBirthDateField(patient.GetBirthDate(), this);

    // The button ids 0 to 2 follow the order of the labels; GenderIndex() and GenderTextId() have
    // to use the same numbering.
    gender_ = new QButtonGroup(this);
    auto* genders = new QHBoxLayout;
    const char* labels[] = {"Male", "Female", "Other"};
    for (int i = 0; i < 3; ++i) {
        auto* button = new QRadioButton(tr(labels[i]));
        gender_->addButton(button, i);
        genders->addWidget(button);
    }
    // An index without a button gives null, and the sex is then left unchosen.
    if (QAbstractButton* button = gender_->button(GenderIndex(patient.GetSex())))
        button->setChecked(true);

    auto* form = new QFormLayout;
    form->addRow(tr("Patient ID:"), patientId_);
    form->addRow(tr("Last Name:"), lastName_);
    form->addRow(tr("First Name:"), firstName_);
    form->addRow(birthDate_->Label(), birthDate_->Edit());
    form->addRow(tr("Sex:"), genders);
    form->addRow(tr("Client First Name:"), clientFirstName_);
    form->addRow(tr("Breed:"), breed_);
    // No default button: Enter in a field does not close the dialog.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    for (QAbstractButton* button : buttons->buttons())
        static_cast<QPushButton*>(button)->setAutoDefault(false);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CEditPatientDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CEditPatientDlg::reject);

    // textEdited and idClicked report operator input, not setText() or setChecked(). Typing a
    // letter and deleting it again still counts as a change.
    auto markChanged = [this] { changed_ = true; };
    for (QLineEdit* edit : {lastName_, firstName_, clientFirstName_, breed_, birthDate_->Edit()})
        connect(edit, &QLineEdit::textEdited, this, markChanged);
    connect(gender_, &QButtonGroup::idClicked, this, markChanged);
}

QLineEdit* CEditPatientDlg::BirthDateEdit() const {
    return birthDate_->Edit();
}

void CEditPatientDlg::accept() {
    // A birth date that does not validate keeps the dialog open and leaves edit_ as it was.
    if (!birthDate_->Validate())
        return;
    edit_.lastName = lastName_->text().toStdString();
    edit_.firstName = firstName_->text().toStdString();
    edit_.birthDate = birthDate_->Raw();
    const int gender = gender_->checkedId();
    // checkedId() is -1 when no button is chosen; the patient's present sex text is then kept.
    edit_.sex = gender >= 0 ? appcore::GetResString(GenderTextId(gender)) : patient_.GetSex();
    edit_.breed = breed_->text().toStdString();
    edit_.clientFirstName = clientFirstName_->text().toStdString();
    QDialog::accept();
}

}  // namespace studylist
