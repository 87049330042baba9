#pragma once
// The DICOM attributes the controller hands over with each finished image:
// the attribute block (a flat tag stream, full access) and the fixed 306-byte
// record (limited access). Built on the controller's thread right before the
// application hears that the scan finished.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dicomutil/CUidSource.h"
#include "dicomutil/IClock.h"

namespace rawdata {
class CRawDataFile;
}

namespace attributes {

// Size of the record handed out at the limited access level.
inline constexpr std::size_t kFixedRecordSize = 306;

// Field offsets and sizes of the fixed record; texts are zero-terminated,
// 16-bit fields little-endian.
namespace fixedrecord {
inline constexpr std::size_t kCassetteId = 0, kCassetteIdSize = 33;
inline constexpr std::size_t kExamProtocol = 33, kExamProtocolSize = 192;
inline constexpr std::size_t kPixelSpacing = 225, kPixelSpacingSize = 32;
inline constexpr std::size_t kExposureIndex = 257, kExposureIndexSize = 16;
inline constexpr std::size_t kCassetteSize = 273, kCassetteSizeSize = 16;
inline constexpr std::size_t kReserved = 289;
inline constexpr std::size_t kSpeedClass = 290;
inline constexpr std::size_t kRows = 292;
inline constexpr std::size_t kColumns = 294;
inline constexpr std::size_t kBitsAllocated = 296;
inline constexpr std::size_t kBitsStored = 298;
inline constexpr std::size_t kHighBit = 300;
inline constexpr std::size_t kSmallestPixelValue = 302;
inline constexpr std::size_t kLargestPixelValue = 304;
}  // namespace fixedrecord

// Access levels of the controller's interface that change what is built.
inline constexpr int kFullAccess = 1;
inline constexpr int kLimitedAccess = 2;

// What the controller knows of the finished image.
struct ScanDescription {
    std::string cassetteId;
    std::string examProtocol;
    std::string exposureIndexText;
    std::uint16_t speedClass = 0;  // of the exam, written as the sensitivity
    std::int32_t resolution = 150;  // dots per inch: 150, 300 or 600
    std::int32_t rows = 0;
    std::int32_t columns = 0;
    bool stitched = false;  // two plates joined
    std::int32_t plateType = 0;  // carousel/plate type reported by the reader
    // The smallest and largest value the image's pixels hold (Smallest and
    // Largest Image Pixel Value say what the data holds, not what 12 bits
    // could); the whole 12-bit range when the pixels are not known.
    std::uint16_t smallestPixel = 0;
    std::uint16_t largestPixel = 4095;
};

struct AttributeBlock {
    // Empty when the block could not be allocated.
    std::vector<std::uint8_t> block;
    std::array<std::uint8_t, kFixedRecordSize> fixedRecord{};
    std::string seriesInstanceUid;
    std::string sopInstanceUid;
    std::string cassetteSize;  // empty when unknown
    std::string pixelSpacing;
    int recordCount = 0;
    // The temporary raw file of this image becomes "<UID>.dat" once it is
    // whole on disk (a failure of its write or rename is reported there).
    bool rawFileNamed = false;
};

// "14INX17IN", "30CMX40CM" or empty, from the stitch flag and plate type.
std::string CassetteSizeText(bool stitched, std::int32_t plateType);
// Pixel spacing in mm, twice, joined by a backslash ("0.169333\0.169333").
std::string PixelSpacingText(std::int32_t resolution);

class CAttributeBlockBuilder {
public:
    CAttributeBlockBuilder(const dicomutil::IClock& clock, dicomutil::IUidSource& uids) : clock_(clock), uids_(uids) {}
    virtual ~CAttributeBlockBuilder() = default;

    // Builds block and fixed record for one finished image. At full access a
    // temporary raw file written for this image gets its final name (when
    // `raw` is given; queued after its write); at limited access it keeps its
    // temporary name. Texts longer than their field of the fixed record are
    // cut to fit.
    AttributeBlock Build(const ScanDescription& scan, int accessLevel, rawdata::CRawDataFile* raw) const;

private:
    const dicomutil::IClock& clock_;
    dicomutil::IUidSource& uids_;
};

}  // namespace attributes
