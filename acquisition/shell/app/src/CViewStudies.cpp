/*
 * Keeps the patients read from the database in memory and puts the images of their studies into
 * the cells. The list patients_ owns the patient records, while loadedPatient_ (being viewed),
 * currentPatient_ and currentStudy_ (being acquired) are plain pointers that own nothing. Viewing
 * runs from ViewPatient or ViewStudies through LoadStudy to ShowImage, which loads an image,
 * checks its status and hands it to the cells. Removal runs the other way: cells and the storage
 * queue let go of the images first, and the records that own them are destroyed last.
 */
#include "acq/app/CViewStudies.h"

#include "WaitCursor.h"

#include "acq/app/CMainFrame.h"
#include "acq/app/CViewCells.h"
#include "acq/app/ViewContext.h"

#include "acq/appcore/AppLog.h"
#include "acq/appcore/GetResString.h"
#include "acq/imageobject/CAImage.h"
#include "acq/records/CImageRecord.h"
#include "acq/records/CPatient.h"
#include "acq/records/CSeries.h"
#include "acq/records/CStudy.h"
#include "acq/records/StoredFiles.h"
#include "acq/strings/StringIds.h"
#include "acq/widgets/MessageBox.h"

#include <algorithm>
#include <cstdio>

namespace app {

namespace fs = std::filesystem;
using imageobject::CAImage;

namespace {

// The resource text is itself the format string, so it may hold one string placeholder and no
// other. A result longer than 1023 characters is cut, not overrun.
std::string Format(int id, const std::string& a) {
    char text[1024];
    std::snprintf(text, sizeof text, appcore::GetResString(id), a.c_str());
    return text;
}

}  // namespace

CViewStudies::CViewStudies(ViewContext& context, CViewCells& cells) : context_(context), cells_(cells) {}

CViewStudies::~CViewStudies() = default;

void CViewStudies::OpenDatabase() {
    context_.dataAccess.SetPatientList(&patients_);
    context_.dataAccess.Open();
}

// ---- patients ------------------------------------------------------------------

records::CPatient* CViewStudies::FindPatient(const std::string& patientId) const {
    // Without this an empty ID would match the first patient stored without one.
    if (patientId.empty()) return nullptr;
    for (const auto& patient : patients_)
        if (patient->GetPatientID() == patientId) return patient.get();
    return nullptr;
}

// The stored patient of that ID that this station has not loaded (stored by
// another station, or the list was not read since): a scan under the ID
// joins that patient's row, so the ID is checked against it as well.
const records::CPatient* CViewStudies::StoredPatient(const std::string& patientId) {
    if (patientId.empty()) return nullptr;
    // Each lookup replaces the record of the one before, so a pointer returned earlier is dead
    // once this runs.
    storedPatient_ = std::make_unique<records::CPatient>();
    storedPatient_->SetPatientID(patientId);
    const bool gone = context_.dataAccess.LoadPatient(storedPatient_.get());
    // LoadPatient returns true on failure. A record with neither last nor first name counts as not
    // found too, since it holds nothing to check a name against.
    if (gone || (storedPatient_->GetLastName().empty() && storedPatient_->GetFirstName().empty())) return nullptr;
    return storedPatient_.get();
}

// Stricter than FindPatient in that the name must agree as well, so one ID under two names gives
// two patients. Empty IDs are compared like others here: two patients without an ID are the same
// if their names match.
records::CPatient* CViewStudies::FindSamePatient(const records::CPatient& other) const {
    for (const auto& patient : patients_)
        if (patient->GetPatientID() == other.GetPatientID() && patient->GetPatientName() == other.GetPatientName())
            return patient.get();
    return nullptr;
}

// A patient counts as still listed when the very same object is in patients_. The check compares
// addresses and never reads through loadedPatient_, so it works even if that object has been
// destroyed by the reload.
void CViewStudies::ReloadPatients() {
    WaitCursor wait;
    dataaccess::CDataAccess& data = context_.dataAccess;
    if (!data.IsOpen()) data.Open();
    data.SetPatientList(&patients_);
    data.LoadPatients();
    if (patientsReloaded_) patientsReloaded_();
    // A patient gone from the database is gone from the list too.
    if (std::none_of(patients_.begin(), patients_.end(), [this](const auto& p) { return p.get() == loadedPatient_; }))
        loadedPatient_ = nullptr;
}

void CViewStudies::Clear() { patients_.clear(); }

// The order matters: the view is unloaded and the images are reported while the patient still
// exists, and the erase at the end destroys it with its studies. An image on show can be reported
// twice, by UnloadStudy and by StudyLeaving, so the listener has to accept that.
void CViewStudies::RemovePatient(records::CPatient* patient) {
    if (!patient) return;
    if (patient == loadedPatient_ || patient == currentPatient_) {
        UnloadStudy();
        // UnloadStudy leaves the patient info alone while an acquisition is open, so it is cleared
        // here explicitly.
        context_.frame->UpdatePatientInfo(nullptr);
        if (patient == currentPatient_) currentPatient_ = nullptr, currentStudy_ = nullptr;
    }
    for (const auto& study : patient->Studies()) StudyLeaving(*study);
    std::erase_if(patients_, [patient](const auto& p) { return p.get() == patient; });
}

// Reports each image of the study to the listener, if one is set. Call it before the study is
// removed, as the images are passed by reference.
void CViewStudies::StudyLeaving(const records::CStudy& study) {
    if (!imageLeaving_) return;
    for (const auto& series : study.SeriesList())
        for (const auto& image : series->Images()) imageLeaving_(*image);
}

// ---- the acquisition -------------------------------------------------------------

records::CPatient* CViewStudies::AdoptAcquisitionPatient(std::unique_ptr<records::CPatient> patient) {
    // If the patient is already listed, the record passed in is dropped and the listed one is
    // used. Callers must therefore go on with the returned pointer, not with one kept from before
    // the call.
    currentPatient_ = FindSamePatient(*patient);
    if (!currentPatient_) currentPatient_ = patients_.emplace_back(std::move(patient)).get();
    return currentPatient_;
}

// Needs an open acquisition, as both current pointers are used unchecked. A study that ended
// without an image is removed, and its patient too if no other study is left; a study with one
// image or more stays in the list.
void CViewStudies::EndAcquisition() {
    if (currentStudy_->GetImageCount() == 0) {
        currentPatient_->RemoveStudy(currentStudy_);
        if (currentPatient_->Studies().empty())
            std::erase_if(patients_, [this](const auto& p) { return p.get() == currentPatient_; });
    }
    // Cleared last, because the erase above still compares against currentPatient_.
    currentStudy_ = nullptr;
    currentPatient_ = nullptr;
}

// ---- viewing ---------------------------------------------------------------------

bool CViewStudies::PatientInUse(const records::CPatient* patient) const {
    // The null test is needed because both members are null when idle, and a null argument would
    // otherwise equal them.
    return patient != nullptr && (patient == loadedPatient_ || patient == currentPatient_);
}

// Tells the operator and the log why an image can't be shown. The text IDs must be consecutive
// from kLoadStatusNoDictionary on: status 3, for example, picks that ID plus 2.
bool CViewStudies::CheckImageStatus(const CAImage& image) {
    const int status = image.GetStatus();
    if (status == imageobject::kStatusReady) return true;
    // Statuses 1 to 8 have a text each; anything else the general one.
    const int id = status >= 1 && status <= 8 ? strings::id::kLoadStatusNoDictionary + status - 1
                                              : strings::id::kLoadStatusOther;
    const std::string text = appcore::GetResString(id);
    widgets::MessageBox(text, platform::PromptButtons::Ok, platform::PromptIcon::Stop);
    appcore::Log(">>> LoadImage: " + image.GetFileName() + " Image Status: " + std::to_string(status) + " : " + text +
                     " ",
                 true);
    return false;
}

// Returns 1 if the image went into the cells, otherwise 0. Null is accepted quietly, which
// LoadStudy relies on when its cast fails.
int CViewStudies::ShowImage(CAImage* image, bool checkFile) {
    if (!image) return 0;
    // With an error code the file system calls don't throw; a path that can't be queried counts as
    // missing.
    std::error_code ec;
    if (checkFile && !fs::exists(image->GetFilePath(), ec)) {
        const fs::path file = image->GetFilePath();
        const fs::path folder = file.parent_path();
        std::string text;
        // A missing folder gets its own text, as it points to the whole location being out of
        // reach and not to one lost file.
        if (fs::is_directory(folder, ec)) {
            text = Format(strings::id::kImageFileMissing, file.string());
        } else {
            char line[2048];
            std::snprintf(line, sizeof line, appcore::GetResString(strings::id::kImageFolderMissing),
                          folder.string().c_str(), file.filename().string().c_str());
            text = line;
        }
        widgets::MessageBox(text);
        appcore::Log(text);
        return 0;
    }
    // An image that is already loaded is not read again. Load leaves its outcome in the status,
    // which is why the check follows it.
    if (image->GetStatus() != imageobject::kStatusReady) image->Load();
    if (!CheckImageStatus(*image)) return 0;
    cells_.Add(image);
    return 1;
}

// A study loads into hidden cells beyond the layout, but the operator who
// just scanned a plate looks at it.
int CViewStudies::ShowScannedImage(CAImage* image) {
    // The file check is off, so a missing file would show only through the image status, if the
    // image has to be loaded.
    if (!ShowImage(image, false)) return 0;
    cells_.BringIntoView(image);
    return 1;
}

// Images that fail are reported one by one in ShowImage and the others still load. The result says
// that there was a study, not that its images are on show.
int CViewStudies::LoadStudy(records::CStudy* study) {
    if (!study) return 0;
    appcore::Log(">>> Load Study: " + study->GetDisplayStudyDate() + " " + study->GetDisplayStudyTime() +
                     "  Accession: " + study->GetAccessionNumber() + "   Body Part: " + study->GetBodyPartExamined() +
                     "   Instance UID: " + study->GetStudyInstanceUID(),
                 true);
    for (const auto& series : study->SeriesList())
        for (const auto& image : series->Images()) ShowImage(dynamic_cast<CAImage*>(image.get()), true);
    return 1;
}

int CViewStudies::LoadPatientStudies(records::CPatient* patient) {
    if (!patient) return 0;
    appcore::Log(">>> Loading studies for patient " +
                     appcore::PatientForLog(patient->GetPatientName(), patient->GetPatientID()),
                 true);
    CMainFrame& frame = *context_.frame;
    const int count = patient->GetStudyCount();
    // Counts the study being loaded, not those finished, so the display starts at 1 before the
    // first one loads.
    int done = 1;
    frame.ShowLoadingProgress(done, count);
    for (const auto& study : patient->Studies()) {
        LoadStudy(study.get());
        frame.ShowLoadingProgress(++done, count);
    }
    frame.SetMessageText({});
    return 1;
}

// The list must not be empty and its studies should share one patient: the first study's patient
// supplies the summary and becomes loadedPatient_.
void CViewStudies::ViewStudies(const std::vector<records::CStudy*>& studies) {
    CMainFrame& frame = *context_.frame;
    loadedPatient_ = studies.front()->GetPatient();
    ShowPatientSummary(loadedPatient_);
    appcore::Log(">>> Loading studies for patient " +
                     appcore::PatientForLog(loadedPatient_->GetPatientName(), loadedPatient_->GetPatientID()),
                 true);
    int done = 1;
    const int count = static_cast<int>(studies.size());
    frame.ShowLoadingProgress(done, count);
    for (records::CStudy* study : studies) {
        LoadStudy(study);
        frame.ShowLoadingProgress(++done, count);
    }
    frame.SetMessageText({});
}

void CViewStudies::ViewPatient(records::CPatient* patient) {
    loadedPatient_ = patient;
    ShowPatientSummary(patient);
    LoadPatientStudies(patient);
}

// The images are reported before the cells are emptied, because the cells supply the list of them.
// The patient info stays while an acquisition is open.
void CViewStudies::UnloadStudy() {
    // The unloaded study's images leave the storage queue.
    if (imageLeaving_)
        for (const CAImage* image : cells_.ThumbnailImages()) imageLeaving_(*image);
    cells_.Unload();
    CMainFrame* frame = context_.frame;
    if (loadedPatient_ && frame && !AcquisitionOpen()) frame->UpdatePatientInfo(nullptr);
    loadedPatient_ = nullptr;
}

// Drops one study from memory, with its patient if that was the last study and no acquisition uses
// the patient. An unknown patient or study is ignored.
void CViewStudies::ForgetStudy(const std::string& patientId, const std::string& studyInstanceUid) {
    records::CPatient* patient = FindPatient(patientId);
    if (!patient) return;
    records::CStudy* study = patient->FindStudyByUID(studyInstanceUid);
    if (!study || study == currentStudy_) return;  // the acquisition study is never archived yet
    // No cell or thumbnail may keep an image that goes with the study.
    for (const auto& series : study->SeriesList())
        for (const auto& image : series->Images()) cells_.Forget(static_cast<CAImage*>(image.get()));
    StudyLeaving(*study);
    patient->RemoveStudy(study);
    if (patient->Studies().empty() && patient != currentPatient_) {
        if (patient == loadedPatient_) {
            loadedPatient_ = nullptr;
            context_.frame->UpdatePatientInfo(nullptr);
        }
        std::erase_if(patients_, [patient](const auto& p) { return p.get() == patient; });
    }
}

// Null clears the patient info, which lets ViewPatient be called without a patient.
void CViewStudies::ShowPatientSummary(const records::CPatient* patient) {
    CMainFrame& frame = *context_.frame;
    if (!patient) {
        frame.UpdatePatientInfo(nullptr);
        return;
    }
    PatientSummary summary{patient->GetPatientName(), patient->GetSex(), patient->GetDisplayBirthDate(),
                           patient->GetAge(), patient->GetPatientID()};
    frame.UpdatePatientInfo(&summary);
}

// ---- reprocessed images ------------------------------------------------------------

void CViewStudies::ImageReprocessed(CAImage& image, const std::string& previousUid) {
    // The image already carries its new UID, so the old one has to be passed along to find the row
    // to replace.
    const bool replaced = context_.dataAccess.ReplaceImage(previousUid, &image);
    if (!replaced)
        widgets::MessageBox(strings::id::kAddImageFailed, platform::PromptButtons::Ok, platform::PromptIcon::Stop);
    appcore::Log("Image " + previousUid + " reprocessed as " + image.GetSOPInstanceUID(), true);
    context_.frame->UpdateThumbnail(&image);
    // The replaced instance's files (written beside the new ones) stay while
    // its row does; once the row is gone nothing would ever remove them.
    const std::string name = records::StoredFileName(previousUid);
    // The old file is sought in the new image's folder under a name made from the old UID. An
    // empty name would leave the folder itself as the path to delete, hence the test.
    if (replaced && !name.empty()) replacedFiles_.push_back(image.GetFilePath().parent_path() / name);
    RemoveReplacedFiles();
}

// While storage is busy the files stay queued, and a later call removes them. If no storageBusy_
// callback is set, storage counts as idle.
void CViewStudies::RemoveReplacedFiles() {
    // A storage job may still read the instance it was given.
    if (storageBusy_ && storageBusy_()) return;
    for (const fs::path& file : replacedFiles_) records::CImageRecord::DeleteFilesAt(file);
    replacedFiles_.clear();
}

}  // namespace app
