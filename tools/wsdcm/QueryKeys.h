#pragma once
// Query keys typed on the command line: Key=Value, where Key is a column of
// the study database (PatName, SerModality, ...), a DICOM keyword of one of
// the record's attributes (PatientName, Modality, ...), or one of the ranges
// StudyDate, StudyTime, PatientBirthDate, PatientBirthTime (DICOM range form,
// "20240101-20241231").

#include "ws/records/DICOMRecord.h"

#include <string>

namespace wsdcm {

// False (with a message on stderr) for an unknown key or a bad range.
bool SetQueryKey(ws::DICOMRecord& record, const std::string& assignment);
// PATIENT, STUDY, SERIES or IMAGE (any case); 0 for anything else.
int ParseLevel(const std::string& text);

}  // namespace wsdcm
