/*
 * Builds a scanned image in memory from a spec: first the attribute block, record by record
 * through BlockWriter, then the samples of a phantom plate scaled to 12 bits. The records come out
 * in the order of the calls, and the block has its true length only after Finish. The plate takes
 * its size from the same rows and columns that the records state, so the two halves of the result
 * agree.
 */
#include "scanned_image/ScannedImage.h"

#include <cstdio>

#include "dicomutil/CScannerDICOMUtil.h"
#include "dicomutil/ScannedImageAttributes.h"
#include "phantom/Phantom.h"

namespace scanned_image {

namespace {

using dicomutil::CScannerDICOMUtil;

class BlockWriter {
public:
    // Keeps a reference, so the vector must outlive the writer; growing it in place does not
    // disturb that.
    explicit BlockWriter(std::vector<std::uint8_t>& block) : block_(block) {}
    void Text(std::uint32_t tag, std::uint16_t vrCode, const std::string& text) {
        Grow(text.size());
        CScannerDICOMUtil::WriteText(tag, vrCode, text, block_, cursor_);
    }
    void US(std::uint32_t tag, std::uint16_t value) {
        Grow(2);
        CScannerDICOMUtil::WriteUS(tag, value, block_, cursor_);
    }
    void SL(std::uint32_t tag, std::int32_t value) {
        Grow(4);
        CScannerDICOMUtil::WriteSL(tag, value, block_, cursor_);
    }
    // Cuts off the spare bytes that the last Grow left behind the cursor.
    void Finish() { block_.resize(cursor_); }

private:
    // Sizes the block from the cursor, not from its present end, so the 8 spare bytes do not add
    // up from record to record. It must run before each write. This class never moves cursor_
    // itself; it relies on the Write calls to do so.
    void Grow(std::size_t length) { block_.resize(cursor_ + dicomutil::RecordSize(length) + 8, 0); }
    std::vector<std::uint8_t>& block_;
    std::size_t cursor_ = 0;
};

}  // namespace

ScannedImage MakeScannedImage(const ScanSpec& spec) {
    namespace tag = dicomutil::tag;
    namespace vr = dicomutil::vr;
    namespace fixed = dicomutil::fixed;
    ScannedImage image;
    BlockWriter w(image.attributes);
    // Goes through float on purpose of precision: 150 dpi gives about 5.905512 pixels per mm, and
    // the text below becomes 0.169333 twice, parted by a backslash.
    const double pixelsPerMm = static_cast<float>(spec.resolutionDpi / 25.4);
    char spacing[64];
    std::snprintf(spacing, sizeof spacing, "%f\\%f", 1.0 / pixelsPerMm, 1.0 / pixelsPerMm);
    w.Text(tag::ImageType, vr::CS, std::string(fixed::ImageType));
    w.Text(tag::SopClassUid, vr::UI, std::string(fixed::SopClassUid));
    w.Text(tag::SopInstanceUid, vr::UI, spec.sopInstanceUid);
    w.Text(tag::SeriesDate, vr::DA, "20240309");
    w.Text(tag::ContentDate, vr::DA, "20240309");
    w.Text(tag::SeriesTime, vr::TM, "101500");
    w.Text(tag::ContentTime, vr::TM, "101501");
    w.Text(tag::Modality, vr::CS, std::string(fixed::Modality));
    w.Text(tag::PresentationIntentType, vr::CS, std::string(fixed::PresentationIntentType));
    w.Text(tag::Manufacturer, vr::LO, std::string(fixed::Manufacturer));
    w.Text(tag::ManufacturerModelName, vr::LO, std::string(fixed::ManufacturerModelName));
    w.Text(tag::PlateId, vr::LO, spec.plateId);
    w.Text(tag::ProtocolName, vr::LO, spec.protocolName);
    w.Text(tag::ImagerPixelSpacing, vr::DS, spacing);
    w.US(tag::ExposuresOnPlate, fixed::ExposuresOnPlate);
    w.Text(tag::RelativeXRayExposure, vr::IS, spec.exposureIndex);
    if (!spec.cassetteSize.empty()) w.Text(tag::CassetteSize, vr::CS, spec.cassetteSize);
    w.US(tag::Sensitivity, spec.speedClassIndex);  // US, as the controller writes it
    w.SL(tag::PrivateResolution, spec.resolutionDpi);
    w.Text(tag::SeriesInstanceUid, vr::UI, spec.seriesInstanceUid);
    w.Text(tag::InstanceNumber, vr::IS, std::string(fixed::InstanceNumber));
    w.US(tag::SamplesPerPixel, fixed::SamplesPerPixel);
    w.Text(tag::PhotometricInterpretation, vr::CS, std::string(fixed::PhotometricInterpretation));
    // Rows and columns must fit in 16 bits, since the cast keeps only the low 16.
    w.US(tag::Rows, static_cast<std::uint16_t>(spec.rows));
    w.US(tag::Columns, static_cast<std::uint16_t>(spec.columns));
    w.Text(tag::PixelSpacing, vr::DS, spacing);
    w.US(tag::BitsAllocated, fixed::BitsAllocated);
    w.US(tag::BitsStored, fixed::BitsStored);
    w.US(tag::HighBit, fixed::HighBit);
    w.US(tag::PixelRepresentation, fixed::PixelRepresentation);
    w.US(tag::SmallestImagePixelValue, fixed::SmallestImagePixelValue);
    w.US(tag::LargestImagePixelValue, fixed::LargestImagePixelValue);
    w.Text(tag::PrivateTransferSyntaxUid, vr::UI, std::string(fixed::TransferSyntaxUid));
    w.Finish();

    // Processed display values: the plate's raw codes brought to 12 bits.
    phantom::PlateSpec plate;
    plate.width = spec.columns;
    plate.height = spec.rows;
    plate.seed = spec.seed;
    plate.collimationMm = 2.0;
    const std::vector<std::uint16_t> raw = phantom::MakePlate(plate);
    image.pixels.resize(raw.size() * 2);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // The product stays below 2^32 even for 65535, and the division rounds down: 65535 becomes
        // 4095, 32768 becomes 2047.
        const std::uint16_t value = static_cast<std::uint16_t>(raw[i] * 4095u / 65535u);
        // Low byte first whatever the machine's own byte order: 4095 is stored as FF 0F.
        image.pixels[2 * i] = static_cast<std::uint8_t>(value & 0xFF);
        image.pixels[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    return image;
}

}  // namespace scanned_image
