#pragma once
// Rewriting the patient attributes in a patient's DICOM files so that the
// files and the database never disagree silently. Each file is loaded
// whole, changed and written to a temporary file beside it (Stage); only
// when every file is staged does the caller commit its database change, and
// then Commit renames the temporaries over the files. Discard (or the
// destructor) removes the temporaries and leaves every file as it was.
//
// A file without write permission (the read-only attribute) is not
// rewritten: staging fails, as saving over it would.

#include <filesystem>
#include <string>
#include <vector>

#include "acq/dicomfiles/PatientAttributes.h"

namespace records {
class CPatient;
class CStudy;
}

namespace studyfiles {

class CStagedRewrite {
public:
    CStagedRewrite() = default;
    ~CStagedRewrite();
    CStagedRewrite(const CStagedRewrite&) = delete;
    CStagedRewrite& operator=(const CStagedRewrite&) = delete;

    // Every patient and owner attribute the patient's row holds (name,
    // birth date, sex, owner, breed, neutered; dicomfiles::PatientAttributes)
    // into the file of every image of every study of the patient.
    bool StagePatientFiles(const records::CPatient& patient);
    // The same plus Patient ID, of `target`, into every file of `study`.
    bool StageStudyPatientFiles(const records::CPatient& target, const records::CStudy& study);

    // Renames the staged files over the originals. False when one could not
    // be renamed (the others are renamed; Failures says which).
    bool Commit();
    void Discard();

    // "file: reason" for each file that could not be staged or committed.
    const std::vector<std::string>& Failures() const { return failures_; }
    // Files staged and not yet committed or discarded.
    std::size_t StagedCount() const { return staged_.size(); }
    // Image files that do not exist: nothing to rewrite, nothing to disagree.
    std::size_t MissingCount() const { return missing_; }

private:
    struct Staged {
        std::filesystem::path file;
        std::filesystem::path temporary;
    };
    struct Values {
        dicomfiles::PatientAttributes attributes;
        bool withId = false;
    };
    bool StageStudy(const records::CStudy& study, const Values& values);
    bool StageFile(const std::filesystem::path& file, const Values& values);

    std::vector<Staged> staged_;
    std::vector<std::string> failures_;
    std::size_t missing_ = 0;
};

}  // namespace studyfiles
