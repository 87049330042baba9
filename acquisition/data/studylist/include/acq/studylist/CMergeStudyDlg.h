#pragma once
// "Merge Study": the patient the selected studies move to — a loaded
// patient found by its ID (shown read-only), or a new one typed in. OK
// looks the ID up again; a new patient needs a last name and a valid birth
// date and is made then (TakeNewPatient hands it to the caller).

#include "acq/dataaccess/CDataAccess.h"
#include "acq/records/CPatient.h"

#include <QDialog>

#include <memory>

class QButtonGroup;
class QLineEdit;

namespace studylist {

class CBirthDateField;

class CMergeStudyDlg : public QDialog {
    Q_OBJECT
public:
    CMergeStudyDlg(records::CPatient& source, dataaccess::PatientList& loaded, QWidget* parent = nullptr);
    ~CMergeStudyDlg() override;

    // The source at first, then the patient looked up or made.
    records::CPatient* TargetPatient() const { return target_; }
    // The patient OK made (null when the target is a loaded one).
    std::unique_ptr<records::CPatient> TakeNewPatient() { return std::move(newPatient_); }

    QLineEdit* PatientIdEdit() const { return patientId_; }
    QLineEdit* LastNameEdit() const { return lastName_; }
    QLineEdit* BirthDateEdit() const;

public slots:
    // Shows the loaded patient of the typed ID, or empties the fields for a
    // new one; false when the ID is empty.
    bool LookUpPatient();
    void accept() override;

private:
    void ShowPatient(const records::CPatient& patient);
    void SetExisting(bool existing);
    void OnGenderClicked(int id);

    dataaccess::PatientList& loaded_;
    records::CPatient* target_;
    std::unique_ptr<records::CPatient> newPatient_;
    QLineEdit* patientId_;
    QLineEdit* lastName_;
    QLineEdit* firstName_;
    QButtonGroup* gender_;
    CBirthDateField* birthDate_;
    bool existingShown_ = false;
};

}  // namespace studylist
