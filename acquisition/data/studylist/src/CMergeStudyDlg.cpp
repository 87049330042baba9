/*
 * Asks for the patient who is to receive the selected studies, either a loaded one or a new one.
 * It opens on the source patient; Enter in the ID field or OK runs LookUpPatient(), which searches
 * the loaded patients. existingShown_ records the outcome: true locks the other fields on a loaded
 * patient, false leaves them open for a new one. For a new patient accept() builds the record,
 * which newPatient_ owns until the caller takes it, while target_ points to the receiver in both
 * cases.
 */
#include "acq/studylist/CMergeStudyDlg.h"

#include "CBirthDateField.h"
#include "acq/appcore/GetResString.h"
#include "acq/records/CPatient.h"
#include "acq/strings/StringIds.h"
#include "acq/widgets/MessageBox.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace studylist {

using records::CPatient;

namespace {

namespace ids = strings::id;


}  // namespace

// The target starts as the source, so pressing OK without a change returns the source itself,
// which CStudyListDlg::OnMergeStudy() takes as nothing to do.
CMergeStudyDlg::CMergeStudyDlg(CPatient& source, dataaccess::PatientList& loaded, QWidget* parent)
    : QDialog(parent), loaded_(loaded), target_(&source) {
    setWindowTitle(tr("Merge Study"));
    patientId_ = new QLineEdit;
    lastName_ = new QLineEdit;
    firstName_ = new QLineEdit;
    birthDate_ = new CBirthDateField(std::string(), this);
    gender_ = new QButtonGroup(this);
    auto* genders = new QHBoxLayout;
    auto* male = new QRadioButton(tr("Male"));
    auto* female = new QRadioButton(tr("Female"));
    gender_->addButton(male, 0);
    gender_->addButton(female, 1);
    genders->addWidget(male);
    genders->addWidget(female);
    genders->addStretch();

    auto* form = new QFormLayout;
    form->addRow(tr("Patient ID:"), patientId_);
    form->addRow(tr("Last Name:"), lastName_);
    form->addRow(tr("First Name:"), firstName_);
    form->addRow(birthDate_->Label(), birthDate_->Edit());
    form->addRow(tr("Sex:"), genders);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // Without this, Enter in the ID field would also press a dialog button instead of only looking
    // the patient up.
    for (QAbstractButton* button : buttons->buttons())
        static_cast<QPushButton*>(button)->setAutoDefault(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Merge selected study/studies to the following patient:")));
    layout->addLayout(form);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CMergeStudyDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CMergeStudyDlg::reject);
    connect(patientId_, &QLineEdit::returnPressed, this, &CMergeStudyDlg::LookUpPatient);
    connect(gender_, &QButtonGroup::idClicked, this, &CMergeStudyDlg::OnGenderClicked);
    ShowPatient(source);
}

CMergeStudyDlg::~CMergeStudyDlg() = default;

QLineEdit* CMergeStudyDlg::BirthDateEdit() const {
    return birthDate_->Edit();
}

void CMergeStudyDlg::ShowPatient(const CPatient& patient) {
    patientId_->setText(QString::fromStdString(patient.GetPatientID()));
    lastName_->setText(QString::fromStdString(patient.GetLastName()));
    firstName_->setText(QString::fromStdString(patient.GetFirstName()));
    birthDate_->SetRaw(patient.GetBirthDate());
    if (QAbstractButton* button = gender_->button(GenderIndex(patient.GetSex())))
        button->setChecked(true);
    SetExisting(true);
}

// The ID field is left out so that another patient can be looked up. The sex buttons are not
// locked either; OnGenderClicked() reverts them.
void CMergeStudyDlg::SetExisting(bool existing) {
    existingShown_ = existing;
    ShowReadOnly(lastName_, existing);
    ShowReadOnly(firstName_, existing);
    birthDate_->SetReadOnly(existing);
}

// While a loaded patient is shown its sex is not the operator's to change.
void CMergeStudyDlg::OnGenderClicked(int) {
    if (!existingShown_ || !target_)
        return;
    int own = GenderIndex(target_->GetSex());
    if (QAbstractButton* button = gender_->button(own)) {
        button->setChecked(true);
    } else {
        // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted while
        // the buttons are cleared.
        gender_->setExclusive(false);
        for (QAbstractButton* b : gender_->buttons())
            b->setChecked(false);
        gender_->setExclusive(true);
    }
}

// Returns false only for an empty ID. An ID that is not loaded also gives true, and existingShown_
// then tells the caller that a new patient is meant.
bool CMergeStudyDlg::LookUpPatient() {
    const std::string id = patientId_->text().toStdString();
    if (id.empty()) {
        widgets::MessageBox(ids::kPatientIdEmpty, platform::PromptButtons::Ok, platform::PromptIcon::Stop);
        patientId_->setFocus();
        patientId_->selectAll();
        return false;
    }
    auto found = std::find_if(loaded_.begin(), loaded_.end(), [&](const auto& p) { return p->GetPatientID() == id; });
    if (found != loaded_.end()) {
        target_ = found->get();
        ShowPatient(*target_);
        return true;
    }
    // Fields are emptied only on the change from a loaded patient to a new one. Details already
    // typed for a new patient therefore survive another lookup, such as the one accept() makes.
    if (existingShown_) {
        lastName_->clear();
        firstName_->clear();
        birthDate_->SetRaw(std::string());
        gender_->setExclusive(false);
        for (QAbstractButton* button : gender_->buttons())
            button->setChecked(false);
        gender_->setExclusive(true);
        SetExisting(false);
    }
    return true;
}

void CMergeStudyDlg::accept() {
    // The ID may have been typed without Enter, so it is looked up again. With A1 shown, typing an
    // unknown B7 and pressing OK empties the fields, and the last name check below keeps the
    // dialog open.
    if (!LookUpPatient())
        return;
    if (!existingShown_) {
        // Spaces alone count as empty, but the name is stored as typed.
        if (lastName_->text().trimmed().isEmpty()) {
            widgets::MessageBox(ids::kLastNameEmpty, platform::PromptButtons::Ok, platform::PromptIcon::Stop);
            lastName_->setFocus();
            return;
        }
        if (!birthDate_->Validate())
            return;
        // The record is made after the last check, so a refused OK leaves no new patient behind.
        auto patient = std::make_unique<CPatient>();
        patient->SetPatientID(patientId_->text().toStdString());
        patient->SetLastName(lastName_->text().toStdString());
        patient->SetFirstName(firstName_->text().toStdString());
        patient->SetBirthDate(birthDate_->Raw());
        const int gender = gender_->checkedId();
        patient->SetSex(appcore::GetResString(GenderTextId(gender)));
        // The address is taken before the move, which leaves the local pointer null; the object
        // itself stays where it is.
        target_ = patient.get();
        newPatient_ = std::move(patient);
    }
    QDialog::accept();
}

}  // namespace studylist
