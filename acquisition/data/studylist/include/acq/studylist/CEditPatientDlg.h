#pragma once
// "Edit Patient": the demographics of one patient (the ID stays). OK takes
// the entries when anything was changed; the caller then writes the record,
// the row and the image files together (ApplyPatientEdit).

#include "acq/studylist/PatientChanges.h"

#include <QDialog>

class QButtonGroup;
class QLineEdit;

namespace records {
class CPatient;
}

namespace studylist {

class CBirthDateField;

class CEditPatientDlg : public QDialog {
    Q_OBJECT
public:
    CEditPatientDlg(const records::CPatient& patient, QWidget* parent = nullptr);

    // Whether a text was edited or a gender button clicked.
    bool Changed() const { return changed_; }
    // The entries as OK took them; the sex is unchanged when no gender
    // button is checked.
    PatientEdit Edit() const { return edit_; }

    QLineEdit* LastNameEdit() const { return lastName_; }
    QLineEdit* BirthDateEdit() const;

public slots:
    void accept() override;

private:
    const records::CPatient& patient_;
    QLineEdit* patientId_;
    QLineEdit* lastName_;
    QLineEdit* firstName_;
    QLineEdit* clientFirstName_;
    QLineEdit* breed_;
    QButtonGroup* gender_;
    CBirthDateField* birthDate_;
    bool changed_ = false;
    PatientEdit edit_;
};

}  // namespace studylist
