#pragma once
// The four corner texts of a displayed image (identity and study, image
// and acquisition, and the two lists of the overlay templates) and its four
// side labels, composed from its data set. The series rebuilds them for
// every image it loads; the applet link composes them for each frame it
// sends, as a guest when the viewer may not see who the patient is.
//
// The labels are string numbers of the program's string table, reached
// through the lookup the application installs (so translated tables
// translate the texts). No locks: one thread at a time per data set.

#include <array>
#include <string>

namespace ws {

class DICOMObject;
class DICOMRecord;
class XML;

// What the texts read of the image they are for, and where they leave the
// compression ratio they find.
struct ImageInfoSubject {
    const DICOMRecord* record = nullptr;  // null: a record is read from the data set
    double scanTime = -1.0;               // seconds; negative: none
    double* compressionRatio = nullptr;   // set to 1.0, or the lossy ratio (2.0 when none is stated)
};

// The string numbers of the labels.
namespace infotext_ids {
inline constexpr int kSeries = 131, kBorn = 133, kSex = 135, kStudy = 136, kAccession = 137, kBodyPart = 138,
                     kReferringPhysician = 139, kPerformingPhysician = 140, kReadingPhysician = 141,
                     kRequestingPhysician = 142, kDevice = 143, kStation = 144, kHospital = 145, kHistory = 146,
                     kImageTime = 147, kImageType = 148, kLaterality = 149, kPatientOrientation = 150,
                     kPatientPosition = 151, kViewPosition = 152, kConversionType = 153, kContrast = 154,
                     kScanningSequence = 155, kSequenceVariant = 156, kRadiationDose = 157, kLow = 158,
                     kHigh = 159, kRadiation = 160, kFrameDuration = 161, kMsec = 162, kMagnet = 163,
                     kCounts = 164, kExposure = 165, kExposureTime = 166, kSec = 167, kTilt = 168,
                     kDegrees = 169, kIvusAcquisition = 170, kCm = 171, kUnits = 172, kIn = 173, kLossy = 174,
                     kFlipAngle = 175, kSliceLocation = 176, kSliceThickness = 177, kSliceSpace = 178,
                     kSpacing = 179, kBitDepth = 180, kScanOption = 181;
}  // namespace infotext_ids

// The text of a string number ("" or null for one the table lacks). The
// application installs its string table once at start-up, before any text
// is built; without one every label is empty.
using InfoTextLabelLookup = const char* (*)(int id);
void SetInfoTextLabels(InfoTextLabelLookup lookup);
std::string InfoTextLabel(int id);

// Empties every output, then composes corner texts 1 to 4 and, when
// labels is given, the four side labels. overlayTexts is the series'
// document of the lists "LB" and "RB"; its current node is left at the
// root. A guest sees neither the description line, ID, accession number,
// physicians, hospital and history, nor more of the birth date than its
// year.
void BuildImageInfoText(DICOMObject& dataSet, ImageInfoSubject* image, std::array<std::string, 4>& texts,
                        std::array<std::string, 4>* labels, XML& overlayTexts, bool guest);

}  // namespace ws
