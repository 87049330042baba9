#pragma once
// The main view's studies: the loaded patients (the view owns them, with
// their studies, series and images), the patient loaded for viewing, and
// the patient and study being acquired. Showing, loading, unloading and
// forgetting studies put their images into the cells (CViewCells) and the
// thumbnail list. The acquisition study is opened and closed by the scan
// workflow (CScanWorkflow); the study lists reach the patients through
// CStudyListHost.

#include "acq/dataaccess/CDataAccess.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace imageobject {
class CAImage;
}
namespace records {
class CImageRecord;
class CPatient;
class CStudy;
}

namespace app {

class CViewCells;
struct ViewContext;

class CViewStudies {
public:
    CViewStudies(ViewContext& context, CViewCells& cells);
    ~CViewStudies();

    // The view's connection, with the loaded patients as its target.
    void OpenDatabase();

    // -- patients ----------------------------------------------------------
    dataaccess::PatientList& Patients() { return patients_; }
    records::CPatient* FindPatient(const std::string& patientId) const;
    // The stored patient of that ID that this station has not loaded; null
    // when there is none (kept until the next call).
    const records::CPatient* StoredPatient(const std::string& patientId);
    records::CPatient* FindSamePatient(const records::CPatient& patient) const;
    // The patients again from the database.
    void ReloadPatients();
    // Takes the patient out of the loaded patients (letting go of anything
    // shown of it first).
    void RemovePatient(records::CPatient* patient);
    // The patients go (the view goes).
    void Clear();

    // -- the acquisition ---------------------------------------------------
    records::CPatient* CurrentPatient() const { return currentPatient_; }
    records::CStudy* CurrentStudy() const { return currentStudy_; }
    bool AcquisitionOpen() const { return currentPatient_ != nullptr && currentStudy_ != nullptr; }
    // The same patient of the loaded ones, else `patient` joins them; it
    // becomes the patient being acquired.
    records::CPatient* AdoptAcquisitionPatient(std::unique_ptr<records::CPatient> patient);
    void SetAcquisitionStudy(records::CStudy* study) { currentStudy_ = study; }
    // The acquisition ends: a study that received no image never had rows;
    // it goes from memory too, and so does its patient when nothing else of
    // it is loaded.
    void EndAcquisition();

    // -- viewing -----------------------------------------------------------
    records::CPatient* LoadedPatient() const { return loadedPatient_; }
    const records::CPatient* ViewedPatient() const { return loadedPatient_ ? loadedPatient_ : currentPatient_; }
    bool PatientInUse(const records::CPatient* patient) const;
    // 1 when the image was added to the cells and the thumbnails. A file
    // that is not there says so (its folder's absence apart), and so does
    // an image that did not load, by its load status.
    int ShowImage(imageobject::CAImage* image, bool checkFile);
    // True for a loaded image; else the operator is told the status's text.
    static bool CheckImageStatus(const imageobject::CAImage& image);
    // A plate just scanned: shown as ShowImage does, and brought into a
    // visible cell when the next cell lies beyond the layout.
    int ShowScannedImage(imageobject::CAImage* image);
    // Every image of the study, series by series; 1 when there was a study.
    int LoadStudy(records::CStudy* study);
    int LoadPatientStudies(records::CPatient* patient);
    // The Study List's View: the chosen studies (of one patient), else all
    // of the chosen patient's, with the loading progress.
    void ViewStudies(const std::vector<records::CStudy*>& studies);
    void ViewPatient(records::CPatient* patient);
    void UnloadStudy();
    // The automatic deletion removed a study (and maybe its patient) from the
    // database and the disk: the loaded records follow.
    void ForgetStudy(const std::string& patientId, const std::string& studyInstanceUid);
    void ShowPatientSummary(const records::CPatient* patient);

    // -- reprocessed images ------------------------------------------------
    // The image is a new instance now: its row and thumbnail follow, and the
    // replaced instance's files go once its row is gone.
    void ImageReprocessed(imageobject::CAImage& image, const std::string& previousUid);
    // Deletes the files of instances that reprocessing replaced, unless a
    // storage job still runs (then at the next chance).
    void RemoveReplacedFiles();
    // Whether a storage job runs (the study lists' jobs).
    void SetStorageBusy(std::function<bool()> busy) { storageBusy_ = std::move(busy); }
    // The storage queue (CStudyListHost) lets go of images before their
    // records go: `leaving` for each image of an unloaded, forgotten or
    // removed study, `reloaded` after the patients were read again.
    void SetQueueWatch(std::function<void(const records::CImageRecord&)> leaving, std::function<void()> reloaded) {
        imageLeaving_ = std::move(leaving);
        patientsReloaded_ = std::move(reloaded);
    }

private:
    ViewContext& context_;
    CViewCells& cells_;
    dataaccess::PatientList patients_;
    records::CPatient* currentPatient_ = nullptr;
    records::CStudy* currentStudy_ = nullptr;
    records::CPatient* loadedPatient_ = nullptr;
    std::unique_ptr<records::CPatient> storedPatient_;  // the last StoredPatient read
    std::vector<std::filesystem::path> replacedFiles_;   // of replaced instances, rows gone
    std::function<bool()> storageBusy_;
    std::function<void(const records::CImageRecord&)> imageLeaving_;
    std::function<void()> patientsReloaded_;
    void StudyLeaving(const records::CStudy& study);
};

}  // namespace app
