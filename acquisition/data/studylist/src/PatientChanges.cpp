/*
 * Changes patient data in three places that have to agree: the image files, the database and the
 * records in memory. Both operations stage the rewritten files first, then update the database,
 * and commit the files only once the database has accepted the change. A failure before that point
 * leaves the old patient data in force, while a commit failure is reported without undoing the
 * database change. Failures are collected in the ChangeResult, and ChangeFailureText turns such a
 * list into a message.
 */
#include "acq/studylist/PatientChanges.h"

#include "ado/CADOEnvironment.h"
#include "acq/records/CPatient.h"
#include "acq/records/CStudy.h"
#include "acq/studyfiles/CStagedRewrite.h"

namespace studylist {

using records::CPatient;
using records::CStudy;

namespace {

// The values are matched by position, so their order must follow the fields of PatientEdit.
PatientEdit Snapshot(const CPatient& patient) {
    return {patient.GetLastName(), patient.GetFirstName(), patient.GetBirthDate(),
            patient.GetSex(),      patient.GetBreed(),     patient.GetClientFirstName()};
}

void Apply(CPatient& patient, const PatientEdit& edit) {
    patient.SetLastName(edit.lastName);
    patient.SetFirstName(edit.firstName);
    patient.SetBirthDate(edit.birthDate);
    patient.SetSex(edit.sex);
    patient.SetBreed(edit.breed);
    patient.SetClientFirstName(edit.clientFirstName);
}

void Append(std::vector<std::string>& to, const std::vector<std::string>& from) {
    to.insert(to.end(), from.begin(), from.end());
}

void LogFailures(const char* what, const std::vector<std::string>& failures) {
    for (const std::string& failure : failures)
        ado::WriteLog(std::string(what) + ": " + failure, true);
}

}  // namespace

ChangeResult ApplyPatientEdit(dataaccess::CDataAccess& access, CPatient& patient, const PatientEdit& edit) {
    ChangeResult result;
    const PatientEdit before = Snapshot(patient);
    // The new values go into the record before staging, because the rewrite and the database
    // update both take them from patient.
    Apply(patient, edit);
    studyfiles::CStagedRewrite rewrite;
    if (!rewrite.StagePatientFiles(patient)) {
        Append(result.failures, rewrite.Failures());
    } else if (!access.UpdatePatient(&patient)) {
        result.failures.push_back("The patient's database record could not be changed.");
    } else {
        result.ok = rewrite.Commit();
        // The row holds the new values now; a file that could not take them
        // is named, never passed over.
        Append(result.failures, rewrite.Failures());
        LogFailures("Edit Patient", result.failures);
        return result;
    }
    // Reached only when staging or the database update failed: the staged files are dropped and
    // the record gets its former values back.
    rewrite.Discard();
    Apply(patient, before);
    LogFailures("Edit Patient", result.failures);
    return result;
}

ChangeResult MoveStudies(dataaccess::CDataAccess& access, CPatient& source, CPatient& target, bool newTarget,
                         const std::vector<CStudy*>& studies) {
    ChangeResult result;
    if (&source == &target)
        return result;
    // A new patient needs a row before any study can be assigned to it, so a failure here stops
    // the move with no study touched.
    if (newTarget && !access.AddPatient(&target)) {
        result.failures.push_back("The new patient could not be added to the database.");
        return result;
    }
    // From here ok means that no study failed. If the second of three cannot be staged, the first
    // and third still move and ok is false.
    result.ok = true;
    for (CStudy* study : studies) {
        if (!study || study->GetPatient() != &source)
            continue;
        // Each study has its own rewrite, so one that fails does not hold back the others.
        studyfiles::CStagedRewrite rewrite;
        if (!rewrite.StageStudyPatientFiles(target, *study)) {
            Append(result.failures, rewrite.Failures());
            result.ok = false;
            continue;
        }
        if (!access.UpdateStudyPatientID(&target, study)) {
            result.failures.push_back("Study " + study->GetStudyInstanceUID() + ": the database could not be changed.");
            result.ok = false;
            continue;
        }
        // No continue here: the database already assigns the study to the target, so the records
        // in memory must follow even if files could not be replaced.
        if (!rewrite.Commit()) {
            Append(result.failures, rewrite.Failures());
            result.ok = false;
        }
        ado::WriteLog("Changing Study (" + study->GetStudyInstanceUID() + ") from Patient " +
                          dataaccess::PatientForLog(source) + " to Patient " + dataaccess::PatientForLog(target),
                      true);
        // Comes last, so the study stays with source on every earlier failure; what RemoveStudy
        // returns is handed straight to the target.
        target.AddStudy(source.RemoveStudy(study));
    }
    LogFailures("Merge Study", result.failures);
    return result;
}

std::string ChangeFailureText(const std::string& headline, const std::vector<std::string>& failures) {
    // Keeps the message box to a readable height: 13 failures give ten lines and then "... (3
    // more)".
    constexpr size_t kNamed = 10;
    std::string text = headline;
    for (size_t i = 0; i < failures.size() && i < kNamed; ++i)
        text += (i == 0 ? "\n\n" : "\n") + failures[i];
    if (failures.size() > kNamed)
        text += "\n... (" + std::to_string(failures.size() - kNamed) + " more)";
    return text;
}

}  // namespace studylist
