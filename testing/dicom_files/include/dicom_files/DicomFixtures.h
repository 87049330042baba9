#pragma once
// DICOM files for the tests, made by DCMTK's dump2dcm from a dump text and
// read back with dcmdump: real files from a real tool, not our own writer.

#include <filesystem>
#include <string>
#include <vector>

namespace fixtures {

struct ImageFields {
    std::string patientName = "Doe^Rex";
    std::string patientId = "P1";
    std::string birthDate = "20140315";
    std::string sex = "M";
    std::string studyUid = "1.2.826.0.1.3680043.1.1";
    std::string seriesUid = "1.2.826.0.1.3680043.1.1.1";
    std::string sopUid = "1.2.826.0.1.3680043.1.1.1.1";
    std::string accession = "A100";
    std::string studyDate = "20240105";
    std::string protocol = "DOG_THORAX_LAT";
    std::string seriesNumber = "1";
    std::string viewPosition;  // (0018,5101), written when given
};

// A small CR image file; false (with dump2dcm's words in `error`) when the
// tool fails.
bool WriteImage(const std::filesystem::path& path, const ImageFields& fields, std::string* error = nullptr);
// The dump text of a 4 x 4 CT slice (number n of the series, its SOP
// Instance UID series + "." + n) that dciodvfy passes.
std::string CtSliceDump(const std::string& study, const std::string& series, int number);
// A DICOMDIR file from the lines of its record items (each record a list of
// dump lines inside its item), linked by type as a medium lists them: each
// PATIENT on the root level, each STUDY below the PATIENT before it, each
// SERIES below that STUDY, each IMAGE below that SERIES.
bool WriteDicomDir(const std::filesystem::path& path, const std::vector<std::vector<std::string>>& records);

// One directory record of WriteLinkedDicomDir: its dump lines and the
// records its offsets name (indices into the list; -1 for none).
struct DirRecord {
    std::vector<std::string> lines;
    int next = -1;
    int child = -1;
};
// A DICOMDIR whose record items stand in the order of `records`, linked by
// their offsets as `next` and `child` say, the root level beginning at
// `first` (-1: an empty root). The offsets are where dump2dcm put the items.
bool WriteLinkedDicomDir(const std::filesystem::path& path, const std::vector<DirRecord>& records, int first);
// Any file from dump2dcm's text form (one element per line, "(gggg,eeee) VR
// value"); false (with the tool's words in `error`) when dump2dcm fails.
bool WriteFromDump(const std::filesystem::path& path, const std::string& dump, std::string* error = nullptr);
// dcmdump's text of a file ("" when it fails).
std::string Dump(const std::filesystem::path& path);
// dcmdump's data-set lines only (the meta header differs between writers).
std::string DataSetDump(const std::filesystem::path& path);

}  // namespace fixtures
