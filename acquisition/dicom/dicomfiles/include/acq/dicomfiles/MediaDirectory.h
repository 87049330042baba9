#pragma once
// What a medium's DICOMDIR lists, as CLeadToolsUtil::LoadDicomDir reads it:
// patients with their studies, series and images, each with the values its
// directory record holds. Plain values: the caller makes its own records of
// them (the study import makes candidate patients).

#include <cstdint>
#include <string>
#include <vector>

namespace dicomfiles {

struct MediaImage {
    // The media base folder and the Referenced File ID's components (empty
    // when the record names no file).
    std::string mediaPath;
    std::vector<std::string> fileId;
    std::string sopClassUid;
    std::string sopInstanceUid;
};

struct MediaSeries {
    std::string seriesDate;  // "%04d%02d%02d"
    std::string seriesTime;  // "%02d%02d%02d.%d"
    std::string modality;
    std::string seriesInstanceUid;
    // The first value's low 16 bits (70000 reads as 4464).
    int seriesNumber = 0;
    std::vector<MediaImage> images;
};

struct MediaStudy {
    std::string studyDate;
    std::string studyTime;
    std::string accessionNumber;
    std::string studyDescription;
    std::string studyInstanceUid;
    std::string studyId;
    std::vector<MediaSeries> series;
};

struct MediaPatient {
    std::string patientName;  // person-name form, "Last^First"
    std::string patientId;
    std::string birthDate;
    std::string sex;
    std::vector<MediaStudy> studies;
};

// Why a DICOMDIR was not read.
enum class MediaReadStatus {
    kRead,
    kUnreadable,    // not a DICOM file, or records that cannot be placed by their offsets
    kOffsetLoop,    // the records' offsets lead back to a record already read
    kUnsafeFileId,  // a Referenced File ID component could name a file outside the medium
};

}  // namespace dicomfiles
