#pragma once
// The image object and its record tree as the DICOM file utility reads
// them (dicomfiles::IDicomImage and friends): views made on demand over a
// CAImage and the records::CSeries, CStudy and CPatient above it, owned by
// one DicomModelViews for the length of one operation.

#include <map>
#include <memory>

#include "acq/dicomfiles/DicomModel.h"

namespace records {
class CPatient;
class CStudy;
class CSeries;
}  // namespace records

namespace imageobject {

class CAImage;

class DicomModelViews {
public:
    DicomModelViews();
    ~DicomModelViews();
    DicomModelViews(const DicomModelViews&) = delete;
    DicomModelViews& operator=(const DicomModelViews&) = delete;

    dicomfiles::IDicomImage& ImageView(CAImage& image);
    // Null for a null record.
    dicomfiles::IDicomSeries* SeriesView(records::CSeries* series);
    dicomfiles::IDicomStudy* StudyView(records::CStudy* study);
    dicomfiles::IDicomPatient* PatientView(records::CPatient* patient);

private:
    std::map<const void*, std::unique_ptr<dicomfiles::IDicomImage>> images_;
    std::map<const void*, std::unique_ptr<dicomfiles::IDicomSeries>> series_;
    std::map<const void*, std::unique_ptr<dicomfiles::IDicomStudy>> studies_;
    std::map<const void*, std::unique_ptr<dicomfiles::IDicomPatient>> patients_;
};

}  // namespace imageobject
