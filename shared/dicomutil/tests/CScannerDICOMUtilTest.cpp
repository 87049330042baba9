/*
 * Checks the attribute record format that CScannerDICOMUtil writes into byte blocks, and the ways
 * of reading it back. A record is an eight-byte header (tag, two letters, 16-bit length) and the
 * value, zero-filled to the next multiple of eight; the caller's cursor carries the position from
 * one write to the next. Some tests compare fixed bytes, while the reading tests build their
 * blocks with the writer itself and then search or damage them. The clock and the UID source are
 * replaced by predictable ones, so generated text can be compared exactly.
 */
#include "dicomutil/CScannerDICOMUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dicomutil/ScannedImageAttributes.h"

namespace {

using dicomutil::CScannerDICOMUtil;

class FixedClock final : public dicomutil::IClock {
public:
    explicit FixedClock(dicomutil::LocalDateTime t) : t_(t) {}
    dicomutil::LocalDateTime LocalNow() const override { return t_; }
    std::uint64_t MicrosecondsSinceEpoch() const override { return 1'700'000'000'000'000ull; }

private:
    dicomutil::LocalDateTime t_;
};

class CountingUids final : public dicomutil::IUidSource {
public:
    // Counted up before use, so the first UID of a new instance ends in 1, as the date and time
    // test expects.
    std::string MakeUID() override { return "1.2.3." + std::to_string(++n_); }

private:
    int n_ = 0;
};

// The space taken is 8 plus the value size, rounded up to a multiple of 8: the 17 characters of
// the last case make 25, hence 32.
TEST(WriteAttribute, RecordsStartAtMultiplesOfEight) {
    struct Case {
        std::string value;
        std::size_t occupies;
    };
    // 5 bytes pad to 16; a date of exactly 8 bytes needs no padding; an empty
    // value is a header alone.
    for (const Case& c : {Case{"12345", 16}, Case{"20240229", 16}, Case{"CR", 16}, Case{"", 8},
                          Case{"0.169333\\0.169333", 32}}) {
        std::vector<std::uint8_t> block(64, 0);
        std::size_t cursor = 0;
        ASSERT_TRUE(CScannerDICOMUtil::WriteText(dicomutil::tag::Modality, dicomutil::vr::CS, c.value, block, cursor));
        EXPECT_EQ(cursor, c.occupies) << c.value;
        // The length field holds the unpadded size, which is how a reader tells value from
        // padding. The values here are shorter than 256 bytes, so the low byte is enough.
        EXPECT_EQ(block[6], c.value.size());
        EXPECT_EQ(std::string(block.begin() + 8, block.begin() + 8 + c.value.size()), c.value);
        for (std::size_t i = 8 + c.value.size(); i < c.occupies; ++i) EXPECT_EQ(block[i], 0) << c.value;
    }
}

TEST(WriteAttribute, HeaderIsLittleEndian) {
    // Filled with 0xEE rather than zeros, so the zero bytes expected in the header must really
    // have been written.
    std::vector<std::uint8_t> block(16, 0xEE);
    std::size_t cursor = 0;
    ASSERT_TRUE(CScannerDICOMUtil::WriteText(dicomutil::tag::Modality, dicomutil::vr::CS, "CR", block, cursor));
    // (0008,0060) is 0x00080060; "CS" is 0x4353 and reads "S", "C" in the block.
    const std::vector<std::uint8_t> header{0x60, 0x00, 0x08, 0x00, 'S', 'C', 0x02, 0x00, 'C', 'R'};
    EXPECT_EQ(std::vector<std::uint8_t>(block.begin(), block.begin() + 10), header);
}

// Rows takes 8 + 2 bytes, padded to 16, so the second record starts at 16 with its letters at 20,
// length at 22 and value at 24. 3200 is 0x0C80 and 600 is 0x0258, both stored low byte first.
TEST(WriteAttribute, BinaryValues) {
    std::vector<std::uint8_t> block(32, 0);
    std::size_t cursor = 0;
    ASSERT_TRUE(CScannerDICOMUtil::WriteUS(dicomutil::tag::Rows, 3200, block, cursor));
    ASSERT_TRUE(CScannerDICOMUtil::WriteSL(dicomutil::tag::PrivateResolution, 600, block, cursor));
    EXPECT_EQ(cursor, 32u);
    EXPECT_EQ(block[4], 'S');
    EXPECT_EQ(block[5], 'U');
    EXPECT_EQ(block[8], 0x80);
    EXPECT_EQ(block[9], 0x0C);
    EXPECT_EQ(block[20], 'L');
    EXPECT_EQ(block[22], 4);
    EXPECT_EQ(block[24], 0x58);
    EXPECT_EQ(block[25], 0x02);
}

TEST(WriteAttribute, RefusesWhatDoesNotFit) {
    // The header and "12345" need 13 bytes and would fit in 15, but the padded record needs 16. A
    // refused write must leave the cursor where it was.
    std::vector<std::uint8_t> block(15, 0);
    std::size_t cursor = 0;
    EXPECT_FALSE(CScannerDICOMUtil::WriteText(dicomutil::tag::Modality, dicomutil::vr::CS, "12345", block, cursor));
    EXPECT_EQ(cursor, 0u);
    // There is room for this value in the block, but 70000 is more than a 16-bit length field can
    // express (65535).
    const std::string huge(70000, 'x');
    std::vector<std::uint8_t> big(80000, 0);
    EXPECT_FALSE(CScannerDICOMUtil::WriteText(dicomutil::tag::PlateId, dicomutil::vr::LO, huge, big, cursor));
}

TEST(FindAttribute, WalksRecordsAndTrailingZeros) {
    // The two records take 16 and 24 bytes, which leaves 40 zero bytes for the walk to cross.
    std::vector<std::uint8_t> block(80, 0);
    std::size_t cursor = 0;
    ASSERT_TRUE(CScannerDICOMUtil::WriteText(dicomutil::tag::Modality, dicomutil::vr::CS, "CR", block, cursor));
    ASSERT_TRUE(CScannerDICOMUtil::WriteText(dicomutil::tag::ProtocolName, dicomutil::vr::LO, "Chest_PA_Adult",
                                             block, cursor));
    auto found = dicomutil::FindAttribute(block, dicomutil::tag::ProtocolName);
    ASSERT_TRUE(found);
    EXPECT_EQ(std::string(found->begin(), found->end()), "Chest_PA_Adult");
    EXPECT_FALSE(dicomutil::FindAttribute(block, dicomutil::tag::Rows));
    std::vector<std::uint32_t> tags;
    dicomutil::ForEachAttribute(block, [&](const dicomutil::AttributeRecord& r) {
        tags.push_back(r.tag);
        return true;
    });
    // Two records, then the zero bytes after them as empty records.
    ASSERT_GE(tags.size(), 3u);
    EXPECT_EQ(tags[0], dicomutil::tag::Modality);
    EXPECT_EQ(tags[1], dicomutil::tag::ProtocolName);
    EXPECT_EQ(tags[2], 0u);
    // A record claiming more bytes than the block holds ends the walk.
    block[6] = 0xFF;
    // The first record now claims 255 bytes from offset 8 of an 80-byte block. The second is
    // intact but out of reach, since its start follows from the length before it.
    EXPECT_FALSE(dicomutil::FindAttribute(block, dicomutil::tag::ProtocolName));
}

TEST(DateAndTime, AreTheLocalClockZeroPadded) {
    // Month, day, hour, minute and second are all single digits, so a missing leading zero would
    // show.
    FixedClock clock({2024, 2, 9, 7, 5, 3});
    CountingUids uids;
    CScannerDICOMUtil util(clock, uids);
    EXPECT_EQ(util.GetDate(), "20240209");
    EXPECT_EQ(util.GetTime(), "070503");
    EXPECT_EQ(util.MakeUID(), "1.2.3.1");
}

}  // namespace

namespace {

TEST(WriteTag, GoldenBytesOfAModalityRecord) {
    std::vector<std::uint8_t> block(32, 0);
    std::size_t cursor = 0;
    ASSERT_TRUE(CScannerDICOMUtil::WriteTag(0x00080060, "CS", "CR", block, cursor));
    const std::vector<std::uint8_t> golden = {0x60, 0x00, 0x08, 0x00, 0x53, 0x43, 0x02, 0x00,
                                              0x43, 0x52, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::vector<std::uint8_t>(block.begin(), block.begin() + 16), golden);
    EXPECT_EQ(cursor, 16u);
    // The 16 bytes left would hold this record; it is refused because a one-letter type cannot
    // fill the two header bytes.
    EXPECT_FALSE(CScannerDICOMUtil::WriteTag(0x00080060, "C", "CR", block, cursor));
}

TEST(FindTag, ReadsByLengthNeverPastTheDestinationAndTakesTheFirstOfTwo) {
    // The three records below take 80, 80 and 16 bytes, so all of them fit and zeros follow them.
    std::vector<std::uint8_t> block(256, 0);
    std::size_t cursor = 0;
    const std::string exact(65, 'A'), longer(66, 'B');
    CScannerDICOMUtil::WriteTag(0x00181030, "LO", exact, block, cursor);
    CScannerDICOMUtil::WriteTag(0x00181004, "LO", longer, block, cursor);
    CScannerDICOMUtil::WriteTag(0x00181030, "LO", "second", block, cursor);

    std::vector<std::uint8_t> destination(65, 0xEE);
    std::size_t length = 99;
    ASSERT_TRUE(CScannerDICOMUtil::FindTag(0x00181030, block, destination, length));
    EXPECT_EQ(length, 65u);  // the first of the two records, filling the field without a terminator
    EXPECT_EQ(std::string(destination.begin(), destination.end()), exact);
    // A limit one below the value's length gives no text at all, not a shortened one.
    EXPECT_EQ(CScannerDICOMUtil::FindTagText(0x00181030, block, 64), std::nullopt);
    EXPECT_EQ(CScannerDICOMUtil::FindTagText(0x00181030, block, 65), exact);

    // On failure the length is reset and the whole destination cleared, so the value found before
    // cannot be mistaken for this one.
    EXPECT_FALSE(CScannerDICOMUtil::FindTag(0x00181004, block, destination, length));  // 66 into 65
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(destination, std::vector<std::uint8_t>(65, 0));

    const std::vector<std::uint8_t> zeros(64, 0);
    EXPECT_FALSE(CScannerDICOMUtil::FindTag(0x00080060, zeros, destination, length));
    // Zero bytes after the last record read as records with tag 0, so a search for tag 0 must not
    // count them as a find.
    EXPECT_FALSE(CScannerDICOMUtil::FindTag(0, block, destination, length));
}

TEST(FindTag, ARecordRunningPastTheBlockEndIsNotRead) {
    std::vector<std::uint8_t> block(16, 0);
    std::size_t cursor = 0;
    CScannerDICOMUtil::WriteTag(0x00080060, "CS", "CR", block, cursor);
    block[6] = 200;  // claims 200 value bytes in a 16-byte block
    // Large enough for the 200 claimed bytes, so the refusal can only come from the end of the
    // block.
    std::vector<std::uint8_t> destination(255);
    std::size_t length = 0;
    EXPECT_FALSE(CScannerDICOMUtil::FindTag(0x00080060, block, destination, length));
}

}  // namespace
