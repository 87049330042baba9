// The study import's readers: a DICOMDIR of a medium (its directory records
// and the file IDs they reference) and a DICOM file read into a record tree.

#include <cstdint>

#include "TempInput.h"
#include "acq/records/CPatient.h"
#include "acq/studyfiles/DicomRecordReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::filesystem::path path = fuzzsupport::WriteInput(data, size, "DICOMDIR");
    dataaccess::PatientList patients;
    studyfiles::LoadDicomDir(path.parent_path(), patients);
    studyfiles::MergePatientTree(patients, studyfiles::LoadDicomFile(path));
    return 0;
}
