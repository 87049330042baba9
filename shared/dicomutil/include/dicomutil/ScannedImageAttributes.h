#pragma once
// The attributes the controller hands over with every scanned image: the
// record layout of the attribute block, the tags it carries and the values
// that are the same for every image. The controller writes the block; the
// acquisition application reads it.
//
// Record layout (all little-endian): tag (4 bytes, group × 65536 + element),
// VR code (2 bytes, first letter × 256 + second letter), value length L
// (2 bytes), L value bytes, zero bytes up to the next multiple of 8. No
// header, count or terminator: the length of the block marks its end.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace dicomutil {

constexpr std::uint32_t Tag(std::uint16_t group, std::uint16_t element) {
    return (static_cast<std::uint32_t>(group) << 16) | element;
}

constexpr std::uint16_t VrCode(std::string_view vr) {
    return static_cast<std::uint16_t>((static_cast<unsigned char>(vr[0]) << 8) | static_cast<unsigned char>(vr[1]));
}

// Header bytes in front of every value.
inline constexpr std::size_t kRecordHeaderSize = 8;

// Bytes a record with a value of `length` bytes occupies, padding included.
constexpr std::size_t RecordSize(std::size_t length) { return kRecordHeaderSize + ((length + 7) & ~std::size_t{7}); }

namespace vr {
inline constexpr std::uint16_t CS = VrCode("CS");
inline constexpr std::uint16_t UI = VrCode("UI");
inline constexpr std::uint16_t DA = VrCode("DA");
inline constexpr std::uint16_t TM = VrCode("TM");
inline constexpr std::uint16_t LO = VrCode("LO");
inline constexpr std::uint16_t DS = VrCode("DS");
inline constexpr std::uint16_t IS = VrCode("IS");
inline constexpr std::uint16_t US = VrCode("US");
inline constexpr std::uint16_t SL = VrCode("SL");
}  // namespace vr

namespace tag {
inline constexpr std::uint32_t ImageType = Tag(0x0008, 0x0008);
inline constexpr std::uint32_t SopClassUid = Tag(0x0008, 0x0016);
inline constexpr std::uint32_t SopInstanceUid = Tag(0x0008, 0x0018);
inline constexpr std::uint32_t SeriesDate = Tag(0x0008, 0x0021);
inline constexpr std::uint32_t ContentDate = Tag(0x0008, 0x0023);
inline constexpr std::uint32_t SeriesTime = Tag(0x0008, 0x0031);
inline constexpr std::uint32_t ContentTime = Tag(0x0008, 0x0033);
inline constexpr std::uint32_t Modality = Tag(0x0008, 0x0060);
inline constexpr std::uint32_t PresentationIntentType = Tag(0x0008, 0x0068);
inline constexpr std::uint32_t Manufacturer = Tag(0x0008, 0x0070);
inline constexpr std::uint32_t ManufacturerModelName = Tag(0x0008, 0x1090);
inline constexpr std::uint32_t PlateId = Tag(0x0018, 0x1004);
inline constexpr std::uint32_t ProtocolName = Tag(0x0018, 0x1030);
inline constexpr std::uint32_t ImagerPixelSpacing = Tag(0x0018, 0x1164);
inline constexpr std::uint32_t ExposuresOnPlate = Tag(0x0018, 0x1404);
inline constexpr std::uint32_t RelativeXRayExposure = Tag(0x0018, 0x1405);
inline constexpr std::uint32_t CassetteSize = Tag(0x0018, 0x1403);
inline constexpr std::uint32_t Sensitivity = Tag(0x0018, 0x6000);
// Private, without a creator record: scan resolution in dots per inch.
inline constexpr std::uint32_t PrivateResolution = Tag(0x0019, 0x0001);
inline constexpr std::uint32_t SeriesInstanceUid = Tag(0x0020, 0x000E);
inline constexpr std::uint32_t InstanceNumber = Tag(0x0020, 0x0013);
inline constexpr std::uint32_t SamplesPerPixel = Tag(0x0028, 0x0002);
inline constexpr std::uint32_t PhotometricInterpretation = Tag(0x0028, 0x0004);
inline constexpr std::uint32_t Rows = Tag(0x0028, 0x0010);
inline constexpr std::uint32_t Columns = Tag(0x0028, 0x0011);
inline constexpr std::uint32_t PixelSpacing = Tag(0x0028, 0x0030);
inline constexpr std::uint32_t BitsAllocated = Tag(0x0028, 0x0100);
inline constexpr std::uint32_t BitsStored = Tag(0x0028, 0x0101);
inline constexpr std::uint32_t HighBit = Tag(0x0028, 0x0102);
inline constexpr std::uint32_t PixelRepresentation = Tag(0x0028, 0x0103);
inline constexpr std::uint32_t SmallestImagePixelValue = Tag(0x0028, 0x0106);
inline constexpr std::uint32_t LargestImagePixelValue = Tag(0x0028, 0x0107);
// Private, without a creator record: transfer syntax of the pixels.
inline constexpr std::uint32_t PrivateTransferSyntaxUid = Tag(0x0065, 0x1313);
}  // namespace tag

// Values that are the same for every scanned image.
namespace fixed {
inline constexpr std::string_view ImageType = "ORIGINAL\\PRIMARY";
// Computed Radiography Image Storage.
inline constexpr std::string_view SopClassUid = "1.2.840.10008.5.1.4.1.1.1";
inline constexpr std::string_view Modality = "CR";
inline constexpr std::string_view PresentationIntentType = "FOR PROCESSING";
inline constexpr std::string_view Manufacturer = "NORVIK";
inline constexpr std::string_view ManufacturerModelName = "K-Series";
inline constexpr std::uint16_t ExposuresOnPlate = 1;
inline constexpr std::string_view InstanceNumber = "1";
inline constexpr std::uint16_t SamplesPerPixel = 1;
inline constexpr std::string_view PhotometricInterpretation = "MONOCHROME1";
inline constexpr std::uint16_t BitsAllocated = 16;
inline constexpr std::uint16_t BitsStored = 12;
inline constexpr std::uint16_t HighBit = 11;
inline constexpr std::uint16_t PixelRepresentation = 0;
inline constexpr std::uint16_t SmallestImagePixelValue = 0;
inline constexpr std::uint16_t LargestImagePixelValue = 4095;
// Explicit VR Little Endian.
inline constexpr std::string_view TransferSyntaxUid = "1.2.840.10008.1.2.1";
}  // namespace fixed

// One record of an attribute block.
struct AttributeRecord {
    std::uint32_t tag = 0;
    std::uint16_t vr = 0;  // first letter × 256 + second letter
    std::span<const std::uint8_t> value;
};

// Walks the records from the start of the block and calls `visit` for each
// until it returns false. Zero bytes after the last record read as empty
// records (tag, VR and length 0) and are visited as such. A record whose
// value would run past the end of the block ends the walk.
void ForEachAttribute(std::span<const std::uint8_t> block, const std::function<bool(const AttributeRecord&)>& visit);

// The value of the first record with `tag`, walking the records from the
// start of the block; nothing when the tag is not met. Zero bytes after the
// last record read as empty records and are passed over. A record whose value
// would run past the end of the block ends the walk.
std::optional<std::span<const std::uint8_t>> FindAttribute(std::span<const std::uint8_t> block, std::uint32_t tag);
// The value of a US record (two bytes, little-endian) found as above.
std::optional<std::uint16_t> FindAttributeUS(std::span<const std::uint8_t> block, std::uint32_t tag);

}  // namespace dicomutil
