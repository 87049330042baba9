#pragma once
// What the study list needs of the main view that owns it: the loaded
// patients and the view's data access object, the patient loaded for
// viewing (whose studies may not be deleted), the storage status list, and
// the two settings that enable commands. The view implements it.

#include "dataaccess/CDataAccess.h"

namespace records {
class CPatient;
class CStudy;
}

namespace studylist {

class IStudyListHost {
public:
    virtual ~IStudyListHost() = default;

    // The view's loaded patients (the view owns them).
    virtual dataaccess::PatientList& LoadedPatients() = 0;
    // The view's open data access object.
    virtual dataaccess::CDataAccess& DataAccess() = 0;
    // The patient whose study is loaded for viewing; null when none.
    virtual const records::CPatient* ViewedPatient() const = 0;
    // Takes the patient out of the loaded patients and deletes it (the
    // view first lets go of anything it shows of it).
    virtual void RemovePatient(records::CPatient* patient) = 0;
    // Takes the study's images out of the storage status list.
    virtual void RemoveFromStorageStatus(const records::CStudy& study) = 0;
    // Edit Patient, Merge Study and Delete are allowed.
    virtual bool RecordChangePermitted() const = 0;
    // DICOM storage is in use (Archive is offered).
    virtual bool DicomStorageInUse() const = 0;
};

}  // namespace studylist
