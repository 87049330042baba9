/*
 * Turns one finished scan into two parallel outputs: a tagged attribute block and a fixed 306-byte
 * record. Build draws the date, time and UID stamps first, then settles the name of the raw file,
 * and derives the cassette size and pixel spacing texts once so that both outputs carry the same
 * values. The block is made in two steps, a list of records and then their bytes, so its exact
 * size is known before it is allocated. Both outputs are filled at either access level; the level
 * decides only what happens to the raw file.
 */
#include "attributes/CAttributeBlockBuilder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "dicomutil/CScannerDICOMUtil.h"
#include "dicomutil/ScannedImageAttributes.h"
#include "rawdata/CRawDataFile.h"

namespace attributes {

namespace {

using dicomutil::CScannerDICOMUtil;
namespace tag = dicomutil::tag;
namespace vr = dicomutil::vr;
namespace fixed = dicomutil::fixed;

// Plate types the reader reports for its cassettes.
constexpr std::int32_t kPlate14x17Single = 319;
// Both single-plate types count as 14x17, but only when the scan is not stitched; the two joined
// types below count only when it is.
constexpr std::int32_t kPlate14x17SingleAlt = 320;
constexpr std::int32_t kPlate30x40Joined = 289;
constexpr std::int32_t kPlate14x17Joined = 257;

// A value's length field has 16 bits.
constexpr std::size_t kMaxValueLength = 0xFFFF;

// The value holds raw bytes, not only text, so its length is taken from size() and zero bytes
// inside it are kept.
struct Record {
    std::uint32_t tag;
    std::uint16_t vrCode;
    std::string value;
};

// Low byte first: 3200 (0x0C80) becomes 80 0C. The braces build a string of exactly two chars, so
// a zero byte does not end it.
std::string Us(std::uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

// The value goes through unsigned so that the shifts work on the plain bit pattern, also for
// negative numbers. 150 gives 96 00 00 00.
std::string Sl(std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    return {static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF), static_cast<char>((u >> 16) & 0xFF),
            static_cast<char>(u >> 24)};
}

// Cuts to 65535 bytes, the most the 16-bit length field can state; a longer value would no longer
// match its length.
std::string Text(std::string_view text) { return std::string(text.substr(0, kMaxValueLength)); }

// The stamps of one Build call, drawn once so that the block, the returned UIDs and the raw file's
// name agree.
struct Stamps {
    std::string seriesDate, seriesTime, contentDate, contentTime, seriesUid, sopUid;
};

// Records in block order; the cassette size only when it is known.
std::vector<Record> Records(const ScanDescription& scan, const Stamps& s, const std::string& cassetteSize,
                            const std::string& spacing) {
    std::vector<Record> r{
        {tag::ImageType, vr::CS, Text(fixed::ImageType)},
        {tag::SopClassUid, vr::UI, Text(fixed::SopClassUid)},
        {tag::SopInstanceUid, vr::UI, s.sopUid},
        {tag::SeriesDate, vr::DA, s.seriesDate},
        {tag::ContentDate, vr::DA, s.contentDate},
        {tag::SeriesTime, vr::TM, s.seriesTime},
        {tag::ContentTime, vr::TM, s.contentTime},
        {tag::Modality, vr::CS, Text(fixed::Modality)},
        {tag::PresentationIntentType, vr::CS, Text(fixed::PresentationIntentType)},
        {tag::Manufacturer, vr::LO, Text(fixed::Manufacturer)},
        {tag::ManufacturerModelName, vr::LO, Text(fixed::ManufacturerModelName)},
        {tag::PlateId, vr::LO, Text(scan.cassetteId)},
        {tag::ProtocolName, vr::LO, Text(scan.examProtocol)},
        {tag::ImagerPixelSpacing, vr::DS, spacing},
        {tag::ExposuresOnPlate, vr::US, Us(fixed::ExposuresOnPlate)},
        {tag::RelativeXRayExposure, vr::IS, Text(scan.exposureIndexText)},
    };
    // Stands after tags 0018,1404 and 0018,1405 although its own is 0018,1403. The golden test
    // compares bytes, so this position is part of the format it checks.
    if (!cassetteSize.empty()) r.push_back({tag::CassetteSize, vr::CS, cassetteSize});
    // A second list, because the optional record sits in the middle. Rows and columns are narrowed
    // to 16 bits here, so they have to lie within 0 to 65535.
    const std::vector<Record> rest{
        {tag::Sensitivity, vr::US, Us(scan.speedClass)},
        {tag::PrivateResolution, vr::SL, Sl(scan.resolution)},
        {tag::SeriesInstanceUid, vr::UI, s.seriesUid},
        {tag::InstanceNumber, vr::IS, Text(fixed::InstanceNumber)},
        {tag::SamplesPerPixel, vr::US, Us(fixed::SamplesPerPixel)},
        {tag::PhotometricInterpretation, vr::CS, Text(fixed::PhotometricInterpretation)},
        {tag::Rows, vr::US, Us(static_cast<std::uint16_t>(scan.rows))},
        {tag::Columns, vr::US, Us(static_cast<std::uint16_t>(scan.columns))},
        {tag::PixelSpacing, vr::DS, spacing},
        {tag::BitsAllocated, vr::US, Us(fixed::BitsAllocated)},
        {tag::BitsStored, vr::US, Us(fixed::BitsStored)},
        {tag::HighBit, vr::US, Us(fixed::HighBit)},
        {tag::PixelRepresentation, vr::US, Us(fixed::PixelRepresentation)},
        {tag::SmallestImagePixelValue, vr::US, Us(scan.smallestPixel)},
        {tag::LargestImagePixelValue, vr::US, Us(scan.largestPixel)},
        {tag::PrivateTransferSyntaxUid, vr::UI, Text(fixed::TransferSyntaxUid)},
    };
    r.insert(r.end(), rest.begin(), rest.end());
    return r;
}

// Writes the records into a zero-filled block of exactly their size; an
// empty block when memory runs out.
std::vector<std::uint8_t> WriteBlock(const std::vector<Record>& records) {
    std::size_t size = 0;
    for (const Record& r : records) size += dicomutil::RecordSize(r.value.size());
    std::vector<std::uint8_t> block;
    try {
        // Only this allocation is guarded. On failure Build still returns the fixed record, the
        // UIDs and a non-zero recordCount, so an empty block is the sign to look for.
        block.assign(size, 0);
    } catch (const std::bad_alloc&) {
        return {};
    }
    // One cursor is handed from record to record, which puts them back to back in list order.
    std::size_t cursor = 0;
    for (const Record& r : records)
        CScannerDICOMUtil::WriteAttribute(r.tag, r.vrCode, r.value.size(), r.value.data(), block, cursor);
    return block;
}

// Copies a text into a zero-terminated field, cut to fit.
void PutText(std::array<std::uint8_t, kFixedRecordSize>& record, std::size_t offset, std::size_t size,
             std::string_view text) {
    // One byte is kept for the ending zero, so size must be at least 1. A 40-character cassette ID
    // in the 33-byte field keeps 32 characters, with the zero at offset 32.
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(record.data() + offset, text.data(), n);
    record[offset + n] = 0;
}

void PutUs(std::array<std::uint8_t, kFixedRecordSize>& record, std::size_t offset, std::uint16_t value) {
    record[offset] = static_cast<std::uint8_t>(value & 0xFF);
    record[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

std::array<std::uint8_t, kFixedRecordSize> FixedRecord(const ScanDescription& scan, const std::string& spacing,
                                                       const std::string& cassetteSize) {
    namespace f = fixedrecord;
    // Zero-filled first: the byte at kReserved is written by no later line, and the tail behind
    // each short text stays zero.
    std::array<std::uint8_t, kFixedRecordSize> record{};
    PutText(record, f::kCassetteId, f::kCassetteIdSize, scan.cassetteId);
    PutText(record, f::kExamProtocol, f::kExamProtocolSize, scan.examProtocol);
    PutText(record, f::kPixelSpacing, f::kPixelSpacingSize, spacing);
    PutText(record, f::kExposureIndex, f::kExposureIndexSize, scan.exposureIndexText);
    PutText(record, f::kCassetteSize, f::kCassetteSizeSize, cassetteSize);
    PutUs(record, f::kSpeedClass, scan.speedClass);
    PutUs(record, f::kRows, static_cast<std::uint16_t>(scan.rows));
    PutUs(record, f::kColumns, static_cast<std::uint16_t>(scan.columns));
    PutUs(record, f::kBitsAllocated, fixed::BitsAllocated);
    PutUs(record, f::kBitsStored, fixed::BitsStored);
    PutUs(record, f::kHighBit, fixed::HighBit);
    PutUs(record, f::kSmallestPixelValue, scan.smallestPixel);
    PutUs(record, f::kLargestPixelValue, scan.largestPixel);
    return record;
}

}  // namespace

// Stitch flag and plate type must fit together: type 289 gives 30CMX40CM when stitched and nothing
// when not. An empty result leaves the record out of the block and its fixed field zero.
std::string CassetteSizeText(bool stitched, std::int32_t plateType) {
    if (!stitched && (plateType == kPlate14x17Single || plateType == kPlate14x17SingleAlt)) return "14INX17IN";
    if (stitched && plateType == kPlate30x40Joined) return "30CMX40CM";
    if (stitched && plateType == kPlate14x17Joined) return "14INX17IN";
    return {};
}

std::string PixelSpacingText(std::int32_t resolution) {
    // Pixels per mm in single precision, as the reader's geometry is given;
    // the spacing from it in double precision.
    const float perMm = static_cast<float>(resolution / 25.4);
    // For 150 dots per inch, perMm is about 5.9055 and the spacing 0.169333 mm. The resolution
    // must be positive, as it ends up as the divisor.
    const double spacing = 1.0 / perMm;
    char text[64];
    std::snprintf(text, sizeof text, "%f\\%f", spacing, spacing);
    return text;
}

AttributeBlock CAttributeBlockBuilder::Build(const ScanDescription& scan, int accessLevel,
                                             rawdata::CRawDataFile* raw) const {
    CScannerDICOMUtil util(clock_, uids_);
    AttributeBlock out;
    Stamps s;
    s.seriesDate = util.GetDate();
    s.seriesTime = util.GetTime();
    s.contentDate = util.GetDate();
    s.contentTime = util.GetTime();
    // The series UID is drawn before the SOP instance UID; the tests' counting source relies on
    // this order.
    s.seriesUid = util.MakeUID();
    s.sopUid = util.MakeUID();
    // Has to follow the UID stamps, since the final name is the SOP instance UID. Any level other
    // than full access takes the keep-temporary branch, after which a later build at full access
    // cannot name this file. Without a raw file rawFileNamed stays false.
    if (raw != nullptr) {
        // After the file's own write, on the raw file's writer: the image is
        // announced without waiting for the disk.
        if (accessLevel == kFullAccess)
            out.rawFileNamed = raw->QueueFinalName(s.sopUid);
        else
            raw->QueueKeepTemporary();
    }
    out.cassetteSize = CassetteSizeText(scan.stitched, scan.plateType);
    out.pixelSpacing = PixelSpacingText(scan.resolution);
    const auto records = Records(scan, s, out.cassetteSize, out.pixelSpacing);
    out.recordCount = static_cast<int>(records.size());
    out.block = WriteBlock(records);
    // FixedRecord takes spacing before cassette size, Records the other way round. Both are
    // strings, so a swap would compile without complaint.
    out.fixedRecord = FixedRecord(scan, out.pixelSpacing, out.cassetteSize);
    out.seriesInstanceUid = s.seriesUid;
    out.sopInstanceUid = s.sopUid;
    return out;
}

}  // namespace attributes
