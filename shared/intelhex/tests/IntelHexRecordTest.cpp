/*
 * Parses whole records: a valid one, the same one spoiled in a single place for each kind of
 * error, and an end record.
 */
#include "intelhex/IntelHexRecord.h"

#include <gtest/gtest.h>

namespace intelhex {
namespace {

TEST(IntelHexRecord, ParsesEitherCaseAndChecksTheSum) {
    HexRecord record;
    EXPECT_EQ(ParseHexRecord(":0300300002337a1e", record), HexRecordError::None);
    EXPECT_EQ(record.address, 0x0030);
    EXPECT_EQ(record.data, (std::vector<std::uint8_t>{0x02, 0x33, 0x7A}));
    // One above the right checksum 1E, so the total ends in 01.
    EXPECT_EQ(ParseHexRecord(":0300300002337A1F", record), HexRecordError::Checksum);
    EXPECT_EQ(ParseHexRecord(":0300300002337A", record), HexRecordError::Malformed);   // no checksum
    EXPECT_EQ(ParseHexRecord("00300300002337A1E", record), HexRecordError::Malformed);  // no colon
    EXPECT_EQ(ParseHexRecord(":03003000023G7A1E", record), HexRecordError::Malformed);  // not a digit
    // The shortest record, 11 characters without data: type 1 plus FF gives 0x100.
    EXPECT_EQ(ParseHexRecord(":00000001FF", record), HexRecordError::None);
    EXPECT_EQ(record.type, kHexTypeEnd);
}

}  // namespace
}  // namespace intelhex
