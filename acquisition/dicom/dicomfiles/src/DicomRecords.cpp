/*
 * Links patient, study, series and image records into a tree and fills an image and its series
 * from a scanner's attribute block and raw pixels. Links run both ways through raw pointers, so
 * linked records must stay alive and at the same address. ReadScannedImage only fills the two
 * records and leaves linking to its caller; the series should be filled before it is linked,
 * because its study may copy the modality at that moment.
 */
#include "acq/dicomfiles/DicomRecords.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "dicomutil/CScannerDICOMUtil.h"
#include "dicomutil/ScannedImageAttributes.h"

namespace dicomfiles {

std::string PatientRecord::GetDicomPatientName() const {
    // In DICOM names "^" separates family from given name, so a lone first name needs a leading
    // "^" to avoid being read as the family name.
    if (lastName.empty()) return firstName.empty() ? std::string() : "^" + firstName;
    return firstName.empty() ? lastName : lastName + "^" + firstName;
}

std::string PatientRecord::GetOwnerName() const {
    if (ownerFirstName.empty()) return lastName;
    return lastName.empty() ? "^" + ownerFirstName : lastName + "^" + ownerFirstName;
}

void Link(PatientRecord& patient, StudyRecord& study) {
    study.patient = &patient;
    patient.studies.push_back(&study);
}

void Link(StudyRecord& study, SeriesRecord& series) {
    series.study = &study;
    // Only the first series sets the study's modality, so this test has to run before the
    // push_back below.
    if (study.series.empty()) study.modality = series.modality;
    study.series.push_back(&series);
}

void Link(SeriesRecord& series, ImageRecord& image) {
    image.series = &series;
    series.images.push_back(&image);
}

double SensitivityFromIndex(int index) {
    static constexpr double kSensitivities[] = {50, 75, 100, 200, 300, 400, 800};
    // Index 2 gives 100. An index outside the table gives 0, which no valid index yields.
    return index >= 0 && index < 7 ? kSensitivities[index] : 0;
}

namespace {

using Block = std::span<const std::uint8_t>;

std::string TextOf(Block block, std::uint32_t tag) {
    const auto value = dicomutil::FindAttribute(block, tag);
    if (!value) return {};
    std::string text(reinterpret_cast<const char*>(value->data()), value->size());
    while (!text.empty() && (text.back() == '\0' || text.back() == ' ')) text.pop_back();
    return text;
}

std::uint16_t ShortOf(Block block, std::uint32_t tag, std::uint16_t fallback) {
    return dicomutil::FindAttributeUS(block, tag).value_or(fallback);
}

double Number(std::string_view text) {
    double value = 0;
    // Failed parsing leaves value at 0, so empty text reads as 0. Unlike strtod, from_chars
    // ignores the locale, so the decimal separator is always a point.
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

}  // namespace

bool ReadScannedImage(std::span<const std::uint8_t> attributes, std::span<const std::uint8_t> pixels,
                      ImageRecord& image, SeriesRecord& series) {
    namespace tag = dicomutil::tag;
    image.rows = ShortOf(attributes, tag::Rows, 0);
    image.columns = ShortOf(attributes, tag::Columns, 0);
    image.sopInstanceUid = TextOf(attributes, tag::SopInstanceUid);
    // An absent value counts as 16 and passes the check below; any other depth is rejected.
    image.bitsAllocated = ShortOf(attributes, tag::BitsAllocated, 16);
    // At 16 bits a pixel takes two bytes, so 2 rows of 3 columns need at least 12 bytes. The cast
    // widens the product before it can overflow. On false, the image already holds the fields read
    // above, while the series is untouched.
    if (image.rows == 0 || image.columns == 0 || image.sopInstanceUid.empty() || image.bitsAllocated != 16 ||
        pixels.size() < static_cast<std::size_t>(image.rows) * image.columns * 2)
        return false;
    image.sopClassUid = TextOf(attributes, tag::SopClassUid);
    image.contentDate = TextOf(attributes, tag::ContentDate);
    image.contentTime = TextOf(attributes, tag::ContentTime);
    image.plateId = TextOf(attributes, tag::PlateId);
    image.cassetteSize = TextOf(attributes, tag::CassetteSize);
    const std::string exposure = TextOf(attributes, tag::RelativeXRayExposure);
    // An absent exposure becomes -1, which keeps it distinct from a recorded 0.
    image.relativeExposure = exposure.empty() ? -1 : static_cast<std::int32_t>(std::strtol(exposure.c_str(), nullptr, 10));
    const std::string spacing = TextOf(attributes, tag::ImagerPixelSpacing);
    // The two spacing values are separated by a backslash: "0.1\0.2" gives 0.1 and 0.2. With no
    // separator the whole text is the first value and the second is 0.
    const std::size_t split = spacing.find('\\');
    image.pixelSpacing = {Number(spacing.substr(0, split)),
                          split == std::string::npos ? 0.0 : Number(spacing.substr(split + 1))};
    // The block carries the speed-class index in (0018,6000).
    image.sensitivity = SensitivityFromIndex(ShortOf(attributes, tag::Sensitivity, 0xFFFF));
    image.samplesPerPixel = ShortOf(attributes, tag::SamplesPerPixel, 1);
    image.photometric = TextOf(attributes, tag::PhotometricInterpretation);
    image.bitsStored = ShortOf(attributes, tag::BitsStored, 12);
    image.highBit = ShortOf(attributes, tag::HighBit, 11);
    image.pixelRepresentation = ShortOf(attributes, tag::PixelRepresentation, 0);
    image.displayedRows = image.rows;
    image.displayedColumns = image.columns;
    image.fileName = image.sopInstanceUid + ".dcm";
    // Copies exactly the bytes the dimensions call for and drops any surplus, so the image doesn't
    // depend on the caller's buffer afterwards.
    image.inputPixels.assign(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(image.rows) * image.columns * 2);

    series.seriesInstanceUid = TextOf(attributes, tag::SeriesInstanceUid);
    series.seriesDate = TextOf(attributes, tag::SeriesDate);
    series.seriesTime = TextOf(attributes, tag::SeriesTime);
    series.modality = TextOf(attributes, tag::Modality);
    series.protocolName = TextOf(attributes, tag::ProtocolName);
    // Body part and view position are derived from the protocol name, so it must be read first.
    series.bodyPartExamined = dicomutil::CScannerDICOMUtil::BodyPartOfProtocol(series.protocolName);
    series.viewPosition = dicomutil::CScannerDICOMUtil::ViewPositionOfProtocol(series.protocolName);
    series.modelName = TextOf(attributes, tag::ManufacturerModelName);
    return true;
}

}  // namespace dicomfiles
