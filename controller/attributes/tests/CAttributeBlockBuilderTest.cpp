/*
 * Checks the builder against a fixed clock and a counting UID source, so that each output byte can
 * be foretold. The block is compared with a list of expected records encoded by separate code
 * here, and the fixed record is read back at literal offsets. The last tests use a real raw file
 * in a temporary folder to see which name it ends up with at each access level.
 */
#include "attributes/CAttributeBlockBuilder.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dicomutil/ScannedImageAttributes.h"
#include "rawdata/CRawDataFile.h"

namespace fs = std::filesystem;
using attributes::AttributeBlock;
using attributes::CAttributeBlockBuilder;
using attributes::ScanDescription;

namespace {

class FixedClock final : public dicomutil::IClock {
public:
    // Month, day, hour, minute and second all have one digit, so the expected texts 20240209 and
    // 070503 also prove the zero padding.
    dicomutil::LocalDateTime LocalNow() const override { return {2024, 2, 9, 7, 5, 3}; }
    // The same moment as LocalNow, read as UTC, in microseconds.
    std::uint64_t MicrosecondsSinceEpoch() const override { return 1'707'462'303'000'000ull; }
};

// The series UID is made first, so it gets "1.2.3.1" and the SOP instance
// UID "1.2.3.2".
class CountingUids final : public dicomutil::IUidSource {
public:
    std::string MakeUID() override { return "1.2.3." + std::to_string(++n_); }

private:
    // Counts per object. BuildWith makes a new source for each build, so every build starts again
    // at 1.2.3.1.
    int n_ = 0;
};

// The base case that the golden records describe; a change here must be matched there. The pixel
// range is left at its defaults, 0 and 4095.
ScanDescription StitchedScan() {
    ScanDescription scan;
    scan.cassetteId = "CAS-0042";
    scan.examProtocol = "Chest_PA_Adult";
    scan.exposureIndexText = "1987";
    scan.speedClass = 3;
    scan.resolution = 150;
    scan.rows = 3200;
    scan.columns = 1674;
    scan.stitched = true;
    // Joined type 289 gives 30CMX40CM while stitched is true, and no size once a test clears the
    // flag.
    scan.plateType = 289;
    return scan;
}

// The block as the format describes it, encoded here independently of the
// builder: tag (group, element), VR letters, value bytes.
struct Expected {
    // The VR is given in reading order; Encode swaps its letters. The value holds the raw bytes
    // without padding.
    std::uint16_t group, element;
    const char* vr;
    std::string value;
};

// 1674 (0x068A) becomes 8A 06, low byte first.
std::string U16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

std::vector<std::uint8_t> Encode(const std::vector<Expected>& records) {
    std::vector<std::uint8_t> out;
    for (const Expected& r : records) {
        // The element comes before the group, each low byte first, which equals the 32-bit tag in
        // little-endian order: 0018,1004 is stored as 04 10 18 00. The length is that of the value
        // before padding.
        const std::uint8_t header[8] = {static_cast<std::uint8_t>(r.element & 0xFF), static_cast<std::uint8_t>(r.element >> 8),
                                        static_cast<std::uint8_t>(r.group & 0xFF),   static_cast<std::uint8_t>(r.group >> 8),
                                        static_cast<std::uint8_t>(r.vr[1]),          static_cast<std::uint8_t>(r.vr[0]),
                                        static_cast<std::uint8_t>(r.value.size()),   static_cast<std::uint8_t>(r.value.size() >> 8)};
        out.insert(out.end(), header, header + 8);
        // Each record starts on a multiple of 8, so padding the whole output pads the record. A
        // 14-byte value gets two zeros and fills 24 bytes with its header, while its length field
        // still says 14.
        out.insert(out.end(), r.value.begin(), r.value.end());
        while (out.size() % 8 != 0) out.push_back(0);
    }
    return out;
}

// Holds only for StitchedScan together with FixedClock and CountingUids. The SOP instance UID ends
// in 2 because it is drawn second.
std::vector<Expected> GoldenRecords(bool withCassetteSize) {
    std::vector<Expected> r{
        {0x0008, 0x0008, "CS", "ORIGINAL\\PRIMARY"},
        {0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.1"},
        {0x0008, 0x0018, "UI", "1.2.3.2"},
        {0x0008, 0x0021, "DA", "20240209"},
        {0x0008, 0x0023, "DA", "20240209"},
        {0x0008, 0x0031, "TM", "070503"},
        {0x0008, 0x0033, "TM", "070503"},
        {0x0008, 0x0060, "CS", "CR"},
        {0x0008, 0x0068, "CS", "FOR PROCESSING"},
        {0x0008, 0x0070, "LO", "NORVIK"},
        {0x0008, 0x1090, "LO", "K-Series"},
        {0x0018, 0x1004, "LO", "CAS-0042"},
        {0x0018, 0x1030, "LO", "Chest_PA_Adult"},
        {0x0018, 0x1164, "DS", "0.169333\\0.169333"},
        {0x0018, 0x1404, "US", U16(1)},
        {0x0018, 0x1405, "IS", "1987"},
    };
    if (withCassetteSize) r.push_back({0x0018, 0x1403, "CS", "30CMX40CM"});
    // The resolution bytes are built with an explicit length of 4, as the string would otherwise
    // end at its first zero byte.
    const std::vector<Expected> rest{
        {0x0018, 0x6000, "US", U16(3)},
        {0x0019, 0x0001, "SL", std::string("\x96\x00\x00\x00", 4)},
        {0x0020, 0x000E, "UI", "1.2.3.1"},
        {0x0020, 0x0013, "IS", "1"},
        {0x0028, 0x0002, "US", U16(1)},
        {0x0028, 0x0004, "CS", "MONOCHROME1"},
        {0x0028, 0x0010, "US", U16(3200)},
        {0x0028, 0x0011, "US", U16(1674)},
        {0x0028, 0x0030, "DS", "0.169333\\0.169333"},
        {0x0028, 0x0100, "US", U16(16)},
        {0x0028, 0x0101, "US", U16(12)},
        {0x0028, 0x0102, "US", U16(11)},
        {0x0028, 0x0103, "US", U16(0)},
        {0x0028, 0x0106, "US", U16(0)},
        {0x0028, 0x0107, "US", U16(4095)},
        {0x0065, 0x1313, "UI", "1.2.840.10008.1.2.1"},
    };
    r.insert(r.end(), rest.begin(), rest.end());
    return r;
}

AttributeBlock BuildWith(const ScanDescription& scan, int level = attributes::kFullAccess,
                         rawdata::CRawDataFile* raw = nullptr) {
    // The builder keeps references to both fakes, so they must live until Build returns; the
    // result owns its own data.
    FixedClock clock;
    CountingUids uids;
    return CAttributeBlockBuilder(clock, uids).Build(scan, level, raw);
}

TEST(AttributeBlock, GoldenBlockOfAStitchedScan) {
    const AttributeBlock built = BuildWith(StitchedScan());
    // 16 records before the cassette size, the size itself and 16 after it.
    EXPECT_EQ(built.recordCount, 33);
    // 33 headers of 8 bytes make 264, and the values padded to multiples of 8 make 376.
    EXPECT_EQ(built.block.size(), 640u);
    EXPECT_EQ(built.block, Encode(GoldenRecords(true)));
    // First record as raw bytes: tag 0x00080008, "CS" stored as "S","C", length 16.
    const std::vector<std::uint8_t> head{0x08, 0x00, 0x08, 0x00, 'S', 'C', 0x10, 0x00, 'O', 'R'};
    // Spelled out by hand, so that a mistake shared by the builder and Encode would still show.
    EXPECT_EQ(std::vector<std::uint8_t>(built.block.begin(), built.block.begin() + 10), head);
    EXPECT_EQ(built.seriesInstanceUid, "1.2.3.1");
    EXPECT_EQ(built.sopInstanceUid, "1.2.3.2");
}

TEST(AttributeBlock, NoCassetteSizeGivesThirtyTwoRecords) {
    ScanDescription scan = StitchedScan();
    // The plate type stays 289, which has a size only when stitched.
    scan.stitched = false;
    const AttributeBlock built = BuildWith(scan);
    EXPECT_EQ(built.recordCount, 32);
    EXPECT_EQ(built.block, Encode(GoldenRecords(false)));
    // The record must be missing altogether, not present with an empty value.
    EXPECT_FALSE(dicomutil::FindAttribute(built.block, dicomutil::tag::CassetteSize));
}

TEST(AttributeBlock, CassetteSizeRules) {
    struct Case {
        bool stitched;
        int plateType;
        const char* size;
    };
    // Besides the four matches, the cases cover a joined type without the flag, a single type with
    // it, and type 273, which no rule names.
    for (const Case& c : {Case{false, 319, "14INX17IN"}, Case{false, 320, "14INX17IN"}, Case{false, 289, ""},
                          Case{true, 289, "30CMX40CM"}, Case{true, 257, "14INX17IN"}, Case{true, 319, ""},
                          Case{false, 273, ""}}) {
        EXPECT_EQ(attributes::CassetteSizeText(c.stitched, c.plateType), c.size) << c.stitched << " " << c.plateType;
    }
}

TEST(AttributeBlock, PixelSpacingPerResolution) {
    struct Case {
        int resolution;
        const char* text;
    };
    // 25.4 / 300 is 0.0846667, so the six decimals round up to 0.084667; the other two round down.
    for (const Case& c : {Case{150, "0.169333\\0.169333"}, Case{300, "0.084667\\0.084667"},
                          Case{600, "0.042333\\0.042333"}}) {
        EXPECT_EQ(attributes::PixelSpacingText(c.resolution), c.text);
        ScanDescription scan = StitchedScan();
        scan.resolution = c.resolution;
        const auto block = BuildWith(scan).block;
        const auto spacing = dicomutil::FindAttribute(block, dicomutil::tag::PixelSpacing);
        // Stops the test here, because the next line dereferences the result.
        ASSERT_TRUE(spacing);
        EXPECT_EQ(std::string(spacing->begin(), spacing->end()), c.text);
    }
}

TEST(AttributeBlock, FixedRecordOfLimitedAccess) {
    namespace f = attributes::fixedrecord;
    const auto record = BuildWith(StitchedScan(), attributes::kLimitedAccess).fixedRecord;
    ASSERT_EQ(record.size(), 306u);
    // Reads up to the first zero byte, so a field without its terminator would run on into the
    // next one and fail the comparison.
    auto text = [&](std::size_t offset) { return std::string(reinterpret_cast<const char*>(record.data() + offset)); };
    auto u16 = [&](std::size_t offset) { return record[offset] | (record[offset + 1] << 8); };
    // The offsets are written as numbers rather than taken from fixedrecord, so a shifted constant
    // fails here.
    EXPECT_EQ(text(0), "CAS-0042");
    EXPECT_EQ(text(33), "Chest_PA_Adult");
    EXPECT_EQ(text(225), "0.169333\\0.169333");
    EXPECT_EQ(text(257), "1987");
    EXPECT_EQ(text(273), "30CMX40CM");
    EXPECT_EQ(record[289], 0);
    EXPECT_EQ(u16(290), 3);
    // 3200 rows; the next line expects 1674 columns.
    EXPECT_EQ(u16(292), 0x0C80);
    EXPECT_EQ(u16(294), 0x068A);
    EXPECT_EQ(u16(296), 16);
    EXPECT_EQ(u16(298), 12);
    EXPECT_EQ(u16(300), 11);
    EXPECT_EQ(u16(302), 0);
    EXPECT_EQ(u16(304), 4095);
    // The last field starts at 304 and takes two bytes, so it ends exactly at 306.
    EXPECT_EQ(f::kLargestPixelValue + 2, record.size());
}

// The pixel range written is the one the image holds, in the block and in
// the fixed record alike.
TEST(AttributeBlock, PixelRangeIsWhatTheImageHolds) {
    namespace f = attributes::fixedrecord;
    ScanDescription scan = StitchedScan();
    scan.smallestPixel = 12;
    // 2738 is 0x0AB2: its two bytes differ, so a swapped byte order would be noticed.
    scan.largestPixel = 2738;
    for (int level : {attributes::kFullAccess, attributes::kLimitedAccess}) {
        const AttributeBlock built = BuildWith(scan, level);
        const auto& record = built.fixedRecord;
        EXPECT_EQ(record[f::kSmallestPixelValue] | (record[f::kSmallestPixelValue + 1] << 8), 12) << level;
        EXPECT_EQ(record[f::kLargestPixelValue] | (record[f::kLargestPixelValue + 1] << 8), 2738) << level;
        // The fixed record is checked at both levels, the block only at the level that hands it
        // over.
        if (level == attributes::kFullAccess) {
            EXPECT_EQ(dicomutil::FindAttributeUS(built.block, dicomutil::tag::SmallestImagePixelValue), 12);
            EXPECT_EQ(dicomutil::FindAttributeUS(built.block, dicomutil::tag::LargestImagePixelValue), 2738);
        }
    }
}

TEST(AttributeBlock, OverlongTextsAreCutToTheirFixedRecordField) {
    ScanDescription scan = StitchedScan();
    // Each text is longer than its field: 40 against 33 bytes, 300 against 192 and 20 against 16.
    scan.cassetteId = std::string(40, 'C');
    scan.examProtocol = std::string(300, 'E');
    scan.exposureIndexText = std::string(20, '7');
    const AttributeBlock built = BuildWith(scan);
    const auto& record = built.fixedRecord;
    auto text = [&](std::size_t offset) { return std::string(reinterpret_cast<const char*>(record.data() + offset)); };
    // One character less than the field size, as the last byte holds the ending zero.
    EXPECT_EQ(text(0), std::string(32, 'C'));
    EXPECT_EQ(text(33), std::string(191, 'E'));
    // This field begins at 225, right behind the protocol's 33 + 192 bytes, so an overrun of the
    // cut text would damage it.
    EXPECT_EQ(text(225), "0.169333\\0.169333");
    EXPECT_EQ(text(257), std::string(15, '7'));
    EXPECT_EQ(text(273), "30CMX40CM");
    // The block itself carries the texts whole.
    const auto protocol = dicomutil::FindAttribute(built.block, dicomutil::tag::ProtocolName);
    ASSERT_TRUE(protocol);
    EXPECT_EQ(protocol->size(), 300u);
}

class AttributeBlockRawFile : public ::testing::Test {
protected:
    // Must be declared before folder_, which is initialised from it.
    testing_support::TempFolder temp_{"attributes"};
    const fs::path folder_ = temp_.Path();
};

TEST_F(AttributeBlockRawFile, FullAccessNamesTheRawFileAfterTheSopInstanceUid) {
    rawdata::CRawDataFile raw(folder_);
    const std::vector<std::uint16_t> plate(16, 7);
    // Build can name a raw file only if one was written for the image, so the test cannot go on
    // without it.
    ASSERT_TRUE(raw.WriteSinglePlate(plate.data(), plate.size()));
    const AttributeBlock built = BuildWith(StitchedScan(), attributes::kFullAccess, &raw);
    // Already true before the flush: it says that the naming was queued, not that the file has
    // been renamed.
    EXPECT_TRUE(built.rawFileNamed);
    raw.Flush();  // the name is given on the raw file's writer
    EXPECT_TRUE(fs::exists(folder_ / "1.2.3.2.dat"));
    EXPECT_FALSE(fs::exists(folder_ / "Image_Data_Corrected.tmp"));
}

TEST_F(AttributeBlockRawFile, LimitedAccessLeavesTheTemporaryFile) {
    rawdata::CRawDataFile raw(folder_);
    const std::vector<std::uint16_t> plate(16, 7);
    ASSERT_TRUE(raw.WriteSinglePlate(plate.data(), plate.size()));
    const AttributeBlock built = BuildWith(StitchedScan(), attributes::kLimitedAccess, &raw);
    // Keeping the temporary name is the expected outcome at this level, and it is reported as not
    // named.
    EXPECT_FALSE(built.rawFileNamed);
    EXPECT_TRUE(fs::exists(folder_ / "Image_Data_Corrected.tmp"));
    // A following build at full access finds nothing of its own to name.
    EXPECT_FALSE(BuildWith(StitchedScan(), attributes::kFullAccess, &raw).rawFileNamed);
    raw.Flush();
    EXPECT_FALSE(fs::exists(folder_ / "1.2.3.2.dat"));
}

}  // namespace
