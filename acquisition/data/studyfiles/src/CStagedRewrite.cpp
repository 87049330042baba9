/*
 * Rewrites the patient attributes inside stored image files in two phases. Staging loads each
 * image and its presentation state, sets the attributes and saves the result under a temporary
 * name beside the original, which stays untouched. Commit then renames the staged files over their
 * originals; Discard, which the destructor also runs, deletes those not committed. The staging
 * calls return false on a failure but keep going through the remaining files, so the caller
 * decides between Commit and Discard.
 */
#include "acq/studyfiles/CStagedRewrite.h"

#include "Tags.h"

#include "acq/dicomkit/LDicomDS.h"
#include "acq/records/CImageRecord.h"
#include "acq/records/CPatient.h"
#include "acq/records/CSeries.h"
#include "acq/records/CStudy.h"

#include <cstdio>
#include <system_error>

namespace studyfiles {

using dicomkit::LDicomDS;

namespace {

using namespace tags;

// The suffix of a staged file, beside the file it replaces.
constexpr const char* kStagedSuffix = ".rewrite~";

// The values are matched by position, so their order must follow the fields of PatientAttributes.
dicomfiles::PatientAttributes AttributesOf(const records::CPatient& patient) {
    return {patient.GetDicomPatientName(), patient.GetPatientID(), patient.GetBirthDate(), patient.GetSex(),
            patient.GetResponsiblePerson(),  patient.GetSpecies(),   patient.GetBreed(),     patient.GetNeuter()};
}

// A rename asks for write permission on the folder, not on the file, so without this test Commit
// would replace a write-protected image. A status that cannot be read counts as not read-only.
bool IsReadOnly(const std::filesystem::path& file) {
    std::error_code error;
    auto perms = std::filesystem::status(file, error).permissions();
    return !error && (perms & std::filesystem::perms::owner_write) == std::filesystem::perms::none;
}

}  // namespace

CStagedRewrite::~CStagedRewrite() {
    Discard();
}

bool CStagedRewrite::StagePatientFiles(const records::CPatient& patient) {
    const Values values{AttributesOf(patient), false};
    bool all = true;
    for (const auto& study : patient.Studies())
        all = StageStudy(*study, values) && all;
    return all;
}

// The files take the attributes of the target, not of the patient the study hangs under. Unlike
// StagePatientFiles, this passes true for withId.
bool CStagedRewrite::StageStudyPatientFiles(const records::CPatient& target, const records::CStudy& study) {
    const Values values{AttributesOf(target), true};
    return StageStudy(study, values);
}

bool CStagedRewrite::StageStudy(const records::CStudy& study, const Values& values) {
    bool all = true;
    for (const auto& series : study.SeriesList())
        for (const auto& image : series->Images()) {
            std::filesystem::path file = image->GetFilePath();
            if (image->GetFileName().empty() || file.empty())
                continue;
            // The call stands before the && so that it runs even after an earlier file has failed;
            // the other way round, the first failure would skip the rest.
            all = StageFile(file, values) && all;
            // The presentation state carries its own copy of the patient's
            // identity and goes out with the image.
            std::filesystem::path state = file;
            state.replace_extension(".pre");
            std::error_code error;
            if (std::filesystem::is_regular_file(state, error))
                all = StageFile(state, values) && all;
        }
    return all;
}

bool CStagedRewrite::StageFile(const std::filesystem::path& file, const Values& values) {
    std::error_code error;
    if (!std::filesystem::exists(file, error)) {
        // A file that is gone is counted apart and is not a failure, so it does not keep the
        // caller from committing.
        ++missing_;
        return true;
    }
    if (IsReadOnly(file)) {
        failures_.push_back(file.string() + ": the file is read-only");
        return false;
    }
    LDicomDS ds;
    if (int result = ds.LoadDS(file); result != dicomkit::kSuccess) {
        // Never save a data set that did not load whole over the image.
        failures_.push_back(file.string() + ": cannot be read (" + std::to_string(result) + ")");
        return false;
    }
    ds.ConvertToUtf8(); // the names are UTF-8: the file's texts follow them
    if (!dicomfiles::PutPatientAttributes(ds, values.attributes, values.withId)) {
        failures_.push_back(file.string() + ": the patient attributes cannot be set");
        return false;
    }
    // Runs after the attributes are set, so that it sees the new texts as well.
    ds.DeclareUtf8IfNeeded();
    std::filesystem::path temporary = file;
    // Appends to the full name: 1.2.3.dcm becomes 1.2.3.dcm.rewrite~ and its state
    // 1.2.3.pre.rewrite~, so the two do not collide. Staying in the same folder lets Commit use a
    // plain rename.
    temporary += kStagedSuffix;
    if (int result = ds.SaveDS(temporary); result != dicomkit::kSuccess) {
        std::filesystem::remove(temporary, error);
        failures_.push_back(file.string() + ": cannot be written (" + std::to_string(result) + ")");
        return false;
    }
    staged_.push_back({file, temporary});
    return true;
}

// A failed rename does not stop the others, and files already replaced stay replaced. The list is
// emptied either way, which leaves the destructor nothing to delete.
bool CStagedRewrite::Commit() {
    bool all = true;
    for (const Staged& staged : staged_) {
        if (std::rename(staged.temporary.c_str(), staged.file.c_str()) != 0) {
            std::error_code error;
            std::filesystem::remove(staged.temporary, error);
            failures_.push_back(staged.file.string() + ": the rewritten file could not replace it");
            all = false;
        }
    }
    staged_.clear();
    return all;
}

void CStagedRewrite::Discard() {
    for (const Staged& staged : staged_) {
        std::error_code error;
        std::filesystem::remove(staged.temporary, error);
    }
    staged_.clear();
}

}  // namespace studyfiles
