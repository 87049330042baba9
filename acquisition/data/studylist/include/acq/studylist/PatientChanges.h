#pragma once
// What the study list's Edit Patient, Merge Study and Delete do to records,
// files and rows together, kept in step: image files are rewritten to
// temporaries first, the rows are committed, and only then are the files
// replaced and the records changed. A failure anywhere before the commit
// leaves records, files and rows as they were and says why.

#include "acq/dataaccess/CDataAccess.h"

#include <string>
#include <vector>

namespace records {
class CPatient;
class CStudy;
}

namespace studylist {

struct ChangeResult {
    bool ok = false;
    // "file: reason" per image file, or the database's failure.
    std::vector<std::string> failures;
};

// The demographics the patient editor changes.
struct PatientEdit {
    std::string lastName;
    std::string firstName;
    std::string birthDate;  // raw YYYYMMDD
    std::string sex;
    std::string breed;
    std::string clientFirstName;
};

// The patient's record, row and every one of its image files.
ChangeResult ApplyPatientEdit(dataaccess::CDataAccess& access, records::CPatient& patient, const PatientEdit& edit);

// Moves each study to `target`: its files take the target's name, ID,
// birth date and sex, its row the target's ID, and the study record leaves
// `source` for `target` ("Changing Study (%s) from Patient %s to Patient %s"
// logged). A new target's row is added first. Each study moves whole or not
// at all; ok only when all moved.
ChangeResult MoveStudies(dataaccess::CDataAccess& access, records::CPatient& source, records::CPatient& target,
                         bool newTarget, const std::vector<records::CStudy*>& studies);

// The message for the operator: the headline and the failures, at most ten
// of them named.
std::string ChangeFailureText(const std::string& headline, const std::vector<std::string>& failures);

}  // namespace studylist
