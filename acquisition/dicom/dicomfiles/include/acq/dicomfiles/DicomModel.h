#pragma once
// What the DICOM services read (and, for the archived mark, change) of the
// application's patient, study, series and image objects. The model classes
// implement these, or the shell wraps them; getters hand out copies, and no
// DICOM operation keeps a pointer beyond the operation (a storage job keeps
// its images until it ends, as its caller guarantees).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dicomfiles {

class IDicomStudy;
class IDicomSeries;
class IDicomImage;

class IDicomPatient {
public:
    virtual ~IDicomPatient() = default;
    virtual std::string GetPatientID() const = 0;
    // Last name, "^", first name (person-name form).
    virtual std::string GetDicomPatientName() const = 0;
    // Raw "YYYYMMDD", or empty.
    virtual std::string GetBirthDate() const = 0;
    virtual std::string GetSex() const = 0;
    // The owner's name in person-name form, or empty.
    virtual std::string GetOwnerName() const = 0;
    virtual std::string GetSpecies() const = 0;
    virtual std::string GetBreed() const = 0;
    virtual std::string GetNeutered() const = 0;
    virtual std::vector<IDicomStudy*> GetStudies() const = 0;
};

class IDicomStudy {
public:
    virtual ~IDicomStudy() = default;
    virtual std::string GetStudyID() const = 0;
    virtual std::string GetStudyInstanceUID() const = 0;
    virtual std::string GetStudyDate() const = 0;  // raw "YYYYMMDD"
    virtual std::string GetStudyTime() const = 0;  // raw, begins "HHMMSS"
    virtual std::string GetAccessionNumber() const = 0;
    virtual std::string GetModality() const = 0;
    virtual std::string GetStudyDescription() const = 0;
    virtual std::string GetReferringPhysician() const = 0;
    virtual IDicomPatient* GetPatient() const = 0;
    virtual std::vector<IDicomSeries*> GetSeries() const = 0;
    // The in-memory archived mark: the image of the study with that SOP
    // instance UID is archived on the node `aeTitle`; nothing when none has it.
    virtual void MarkImageArchived(const std::string& sopInstanceUid, const std::string& aeTitle) = 0;
};

class IDicomSeries {
public:
    virtual ~IDicomSeries() = default;
    virtual std::string GetSeriesInstanceUID() const = 0;
    virtual std::string GetSeriesDate() const = 0;
    virtual std::string GetSeriesTime() const = 0;
    virtual std::string GetModality() const = 0;
    virtual std::string GetProtocolName() const = 0;
    // What the protocol name (species_bodypart_view) gives (0018,0015) and
    // (0018,5101); empty when it gives nothing.
    virtual std::string GetBodyPartExamined() const = 0;
    virtual std::string GetViewPosition() const = 0;
    // The equipment model text that goes into (0008,1090).
    virtual std::string GetModelName() const = 0;
    virtual std::int32_t GetSeriesNumber() const = 0;
    virtual IDicomStudy* GetStudy() const = 0;
    virtual std::vector<IDicomImage*> GetImages() const = 0;
};

// Grey samples of one of the image's pixel stages: rows × columns samples of
// bits allocated, row by row; empty when the image has none.
using PixelBuffer = std::span<const std::uint8_t>;

class IDicomImage {
public:
    virtual ~IDicomImage() = default;
    // "<SOP instance UID>.dcm": the name of its file in the storage folder.
    virtual std::string GetFileName() const = 0;
    virtual std::string GetFilePath() const = 0;
    // Where the print file of the displayed image goes.
    virtual std::string GetPrintFilePath() const = 0;
    virtual std::string GetSOPClassUID() const = 0;
    virtual std::string GetSOPInstanceUID() const = 0;
    virtual std::string GetInstanceNumber() const = 0;
    virtual std::string GetContentDate() const = 0;  // raw "YYYYMMDD"
    virtual std::string GetContentTime() const = 0;  // raw, begins "HHMMSS"
    virtual std::string GetPlateID() const = 0;
    virtual std::string GetCassetteSize() const = 0;
    virtual std::int32_t GetRelativeExposure() const = 0;  // -1: none
    // Row and column spacing in millimetres; 0 when unknown.
    virtual std::pair<double, double> GetImagerPixelSpacing() const = 0;
    virtual std::string GetKV() const = 0;
    virtual std::string GetMAs() const = 0;
    virtual double GetSensitivity() const = 0;
    virtual std::uint16_t GetSamplesPerPixel() const = 0;
    virtual std::string GetPhotometricInterpretation() const = 0;
    virtual std::uint16_t GetRows() const = 0;
    virtual std::uint16_t GetColumns() const = 0;
    virtual std::uint16_t GetBitsAllocated() const = 0;
    virtual std::uint16_t GetBitsStored() const = 0;
    virtual std::uint16_t GetHighBit() const = 0;
    virtual std::int32_t GetPixelRepresentation() const = 0;
    // Size of the displayed stage (after rotation).
    virtual std::uint16_t GetDisplayedRows() const = 0;
    virtual std::uint16_t GetDisplayedColumns() const = 0;
    virtual double GetWindowCenter() const = 0;
    virtual double GetWindowWidth() const = 0;
    virtual bool IsDisplayInverted() const = 0;
    // The input stage (as scanned) and the displayed stage (annotations
    // burned in, display size).
    virtual PixelBuffer GetInputPixels() const = 0;
    virtual PixelBuffer GetDisplayedPixels() const = 0;
    virtual IDicomSeries* GetSeries() const = 0;

    // Derived forms, the same for every model.
    IDicomStudy* GetStudy() const;
    IDicomPatient* GetPatient() const;
    // The SOP instance UID without a trailing ".1".
    std::string GetBaseSOPInstanceUID() const;
    // The SOP instance UID with ".1" appended (unchanged when it ends so).
    std::string GetDerivedSOPInstanceUID() const;
    // Plate 289 with "30CMX40CM" or plate 257 with "14INX17IN".
    bool IsFullSizePlate() const;
};

// The base form of a UID: without a trailing ".1".
std::string BaseSopInstanceUid(std::string_view uid);
// The derived form: ".1" appended unless it already ends so.
std::string DerivedSopInstanceUid(std::string_view uid);

}  // namespace dicomfiles
