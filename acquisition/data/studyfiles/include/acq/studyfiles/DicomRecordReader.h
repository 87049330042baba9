#pragma once
// Reading DICOM files and DICOMDIRs into record trees (patient, study,
// series, image) for the study import. The trees are candidates: each image
// is a plain record whose file is the file it was read from (its import
// path), not yet anything in the image storage.

#include "acq/dataaccess/CDataAccess.h"

#include <filesystem>
#include <memory>
#include <string>

namespace records {
class CPatient;
}

namespace studyfiles {

// One file into a new patient with one study, series and image. Null when
// the file cannot be read as DICOM; the failure is logged ("ERROR! LoadDS
// return %d on file %s").
std::unique_ptr<records::CPatient> LoadDicomFile(const std::filesystem::path& path);

// Joins a tree into a list of patient trees: the patient with the same
// patient ID and display name takes its studies (a study with the same UID
// its series, a series with the same UID its images); an image whose SOP
// instance UID the series already holds is dropped and false returned.
// Anything left of the tree is deleted.
bool MergePatientTree(dataaccess::PatientList& patients, std::unique_ptr<records::CPatient> tree);

// Every image file of an export ("*.dcm", or named by a media file ID:
// dicomfiles::IsExportedImageFile), then every "*.dic" file, directly in the
// folder (no subfolders; extensions in any case), read and merged into
// `patients`.
// Returns the number of files that could not be read.
int ReadImportFolder(const std::filesystem::path& folder, dataaccess::PatientList& patients);

enum class DicomDirResult {
    Ok,
    Missing,       // no file "DICOMDIR" in the folder
    Unreadable,    // not a DICOM file, or no directory records
    UnsafeFileId,  // a referenced file lies outside the folder ("..", absolute, links)
};

// The DICOMDIR of `folder` into `patients`, read by
// dicomfiles::CLeadToolsUtil::LoadDicomDir: one tree per PATIENT record with
// its STUDY, SERIES and IMAGE records as their offsets link them (a "PR"
// series left out). An IMAGE record's file is the folder and the components
// of its Referenced File ID; a component that is empty, "." or "..", holds a
// path separator, or a file outside the folder (a link of the medium)
// refuses the whole directory and leaves `patients` unchanged, as does a
// loop of offsets (Unreadable).
DicomDirResult LoadDicomDir(const std::filesystem::path& folder, dataaccess::PatientList& patients);

}  // namespace studyfiles
