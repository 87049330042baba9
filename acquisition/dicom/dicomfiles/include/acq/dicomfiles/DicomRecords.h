/*
 * Feeds the DICOM file operations from data held in memory: a caller fills the fields, joins the
 * records from patient down to image with Link, and passes them on through the model's interfaces.
 * The links are raw pointers that own nothing, so the caller keeps every linked record alive, and
 * at the same address, while another one points to it. ReadScannedImage is the other way in, with
 * an image and its series filled from a binary block. The inline getters hand back the fields as
 * they stand, so wrong sizes or malformed dates surface only in the code that reads them.
 */
#pragma once
// Plain records that implement the model interfaces with public fields: the
// form tools and tests use, and a scanned image built from the controller's
// attribute block and pixels.

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "acq/dicomfiles/DicomModel.h"

namespace dicomfiles {

// Copying a patient copies the pointers alone: the studies are shared and still point back at the
// first record.
struct PatientRecord final : IDicomPatient {
    std::string patientId, lastName, firstName, birthDate, sex, ownerFirstName, species, breed, neutered;
    std::vector<IDicomStudy*> studies;

    std::string GetPatientID() const override { return patientId; }
    std::string GetDicomPatientName() const override;
    std::string GetBirthDate() const override { return birthDate; }
    std::string GetSex() const override { return sex; }
    std::string GetOwnerName() const override;
    std::string GetSpecies() const override { return species; }
    std::string GetBreed() const override { return breed; }
    std::string GetNeutered() const override { return neutered; }
    std::vector<IDicomStudy*> GetStudies() const override { return studies; }
};

struct StudyRecord final : IDicomStudy {
    std::string studyId, studyInstanceUid, studyDate, studyTime, accessionNumber, modality, description,
        referringPhysician;
    IDicomPatient* patient = nullptr;
    std::vector<IDicomSeries*> series;
    // What MarkImageArchived was told: SOP instance UID and node.
    std::vector<std::pair<std::string, std::string>> archivedMarks;

    std::string GetStudyID() const override { return studyId; }
    std::string GetStudyInstanceUID() const override { return studyInstanceUid; }
    std::string GetStudyDate() const override { return studyDate; }
    std::string GetStudyTime() const override { return studyTime; }
    std::string GetAccessionNumber() const override { return accessionNumber; }
    std::string GetModality() const override { return modality; }
    std::string GetStudyDescription() const override { return description; }
    std::string GetReferringPhysician() const override { return referringPhysician; }
    IDicomPatient* GetPatient() const override { return patient; }
    std::vector<IDicomSeries*> GetSeries() const override { return series; }
    // Notes the call without looking for the image in the study's series, so an unknown UID or a
    // repeated mark is appended too, in call order.
    void MarkImageArchived(const std::string& sopInstanceUid, const std::string& aeTitle) override {
        archivedMarks.emplace_back(sopInstanceUid, aeTitle);
    }
};

struct SeriesRecord final : IDicomSeries {
    std::string seriesInstanceUid, seriesDate, seriesTime, modality, protocolName, modelName;
    // From the protocol name (species_bodypart_view).
    std::string bodyPartExamined, viewPosition;
    std::int32_t seriesNumber = 1;
    // Null until linked. CLeadToolsUtil then writes the study's values as empty elements instead
    // of failing.
    IDicomStudy* study = nullptr;
    std::vector<IDicomImage*> images;

    std::string GetSeriesInstanceUID() const override { return seriesInstanceUid; }
    std::string GetSeriesDate() const override { return seriesDate; }
    std::string GetSeriesTime() const override { return seriesTime; }
    std::string GetModality() const override { return modality; }
    std::string GetProtocolName() const override { return protocolName; }
    std::string GetBodyPartExamined() const override { return bodyPartExamined; }
    std::string GetViewPosition() const override { return viewPosition; }
    std::string GetModelName() const override { return modelName; }
    std::int32_t GetSeriesNumber() const override { return seriesNumber; }
    IDicomStudy* GetStudy() const override { return study; }
    std::vector<IDicomImage*> GetImages() const override { return images; }
};

struct ImageRecord final : IDicomImage {
    std::string fileName, filePath, printFilePath, sopClassUid, sopInstanceUid, instanceNumber = "1", contentDate,
        contentTime, plateId, cassetteSize, kv, mas, photometric = "MONOCHROME1";
    // With -1 the CR file gets no (0018,1405); 0 counts as a real exposure index and is written.
    std::int32_t relativeExposure = -1;
    // A row spacing of 0 keeps (0018,1164) out of the CR file.
    std::pair<double, double> pixelSpacing{0, 0};
    double sensitivity = 0;
    // These must agree with the pixel bytes: 2 rows of 3 columns at 16 bits need at least 12
    // bytes, or no file is written. The high bit is the bits stored less one, here 12 - 1 = 11.
    std::uint16_t samplesPerPixel = 1, rows = 0, columns = 0, bitsAllocated = 16, bitsStored = 12, highBit = 11;
    std::int32_t pixelRepresentation = 0;
    // Goes with displayedPixels, as rows and columns go with inputPixels. A scan of 3000 x 2400
    // turned by 90 degrees is displayed as 2400 x 3000.
    std::uint16_t displayedRows = 0, displayedColumns = 0;
    // Covers the whole range of 12 stored bits: 2 to the power 12 is 4096 grey values, 0 to 4095,
    // with the centre at half of that.
    double windowCenter = 2048, windowWidth = 4096;
    bool inverted = false;
    // Samples of 16 bits lie low byte first. An empty buffer is valid and gives a file without
    // pixel data.
    std::vector<std::uint8_t> inputPixels, displayedPixels;
    IDicomSeries* series = nullptr;

    std::string GetFileName() const override { return fileName; }
    std::string GetFilePath() const override { return filePath; }
    std::string GetPrintFilePath() const override { return printFilePath; }
    std::string GetSOPClassUID() const override { return sopClassUid; }
    std::string GetSOPInstanceUID() const override { return sopInstanceUid; }
    std::string GetInstanceNumber() const override { return instanceNumber; }
    std::string GetContentDate() const override { return contentDate; }
    std::string GetContentTime() const override { return contentTime; }
    std::string GetPlateID() const override { return plateId; }
    std::string GetCassetteSize() const override { return cassetteSize; }
    std::int32_t GetRelativeExposure() const override { return relativeExposure; }
    std::pair<double, double> GetImagerPixelSpacing() const override { return pixelSpacing; }
    std::string GetKV() const override { return kv; }
    std::string GetMAs() const override { return mas; }
    double GetSensitivity() const override { return sensitivity; }
    std::uint16_t GetSamplesPerPixel() const override { return samplesPerPixel; }
    std::string GetPhotometricInterpretation() const override { return photometric; }
    std::uint16_t GetRows() const override { return rows; }
    std::uint16_t GetColumns() const override { return columns; }
    std::uint16_t GetBitsAllocated() const override { return bitsAllocated; }
    std::uint16_t GetBitsStored() const override { return bitsStored; }
    std::uint16_t GetHighBit() const override { return highBit; }
    std::int32_t GetPixelRepresentation() const override { return pixelRepresentation; }
    std::uint16_t GetDisplayedRows() const override { return displayedRows; }
    std::uint16_t GetDisplayedColumns() const override { return displayedColumns; }
    double GetWindowCenter() const override { return windowCenter; }
    double GetWindowWidth() const override { return windowWidth; }
    bool IsDisplayInverted() const override { return inverted; }
    // The span looks straight into the vector: resizing or reassigning inputPixels, or destroying
    // the record, leaves a span handed out before dangling.
    PixelBuffer GetInputPixels() const override { return inputPixels; }
    PixelBuffer GetDisplayedPixels() const override { return displayedPixels; }
    IDicomSeries* GetSeries() const override { return series; }
};

// Parent and child links both ways.
void Link(PatientRecord& patient, StudyRecord& study);
void Link(StudyRecord& study, SeriesRecord& series);
void Link(SeriesRecord& series, ImageRecord& image);

// The sensitivity of a speed-class index 0 to 6 (50, 75, 100, 200, 300, 400,
// 800); 0 for any other index.
double SensitivityFromIndex(int index);

// Fills an image and its series from the controller's scanned-image
// attribute block and 16-bit pixels (rows × columns × 2 bytes): UIDs, dates
// and times, plate, spacing, exposure, sensitivity, pixel description; the
// file name is the SOP instance UID with ".dcm". False when the block lacks
// rows, columns or the SOP instance UID, or the pixels are too few.
bool ReadScannedImage(std::span<const std::uint8_t> attributes, std::span<const std::uint8_t> pixels,
                      ImageRecord& image, SeriesRecord& series);

}  // namespace dicomfiles
