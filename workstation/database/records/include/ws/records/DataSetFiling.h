#pragma once
// Data sets filed under a folder the way the study database keeps them: a
// subfolder named by the object's study record (patient, ID, body part,
// date) and a file named by its SOP Instance UID; and the study report that
// the toolkit's logs write for a data set.

#include <cstdio>
#include <filesystem>

namespace ws {

class DICOMObject;
class DICOMRecord;

// Chooses the object's path under folder, creates its subfolder and (unless
// noWrite) saves the object there as a Part-10 file with implicit VR. The
// record, when given, is filled from the object and gets the path as its
// file name (field 40). False for a null folder, a subfolder that cannot be
// made, a path that would leave the folder, or a failed save.
bool SaveToFolder(DICOMObject& dataSet, const char* folder, bool keepSource, DICOMRecord* record, bool noWrite);

// The study report of a data set (its record's report), for
// DICOMObject::AppendDump; UseStudyReports installs it for the process.
bool AppendStudyReport(DICOMObject& dataSet, std::FILE* file);
void UseStudyReports();

}  // namespace ws
