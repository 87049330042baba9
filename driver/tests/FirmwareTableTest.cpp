// The loader tables: each program's generated table holds exactly the
// records of its HEX input, and HEX files the loader could not use are
// refused at build time.

#include "FirmwareTableSource.h"
#include "intelhex/IntelHexRecord.h"
#include "driver/FirmwareRecord.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace vtload {
namespace {

// Unlike the table generator, this reader skips no blank lines and does not stop at the end
// record, so every line of the input must parse. An unreadable path yields an empty list, which
// the size check of the caller then catches.
std::vector<intelhex::HexRecord> ReadHex(const char* path) {
    std::ifstream in(path);
    std::vector<intelhex::HexRecord> records;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        intelhex::HexRecord record;
        EXPECT_EQ(intelhex::ParseHexRecord(line, record), intelhex::HexRecordError::None) << line;
        records.push_back(record);
    }
    return records;
}

void ExpectTableMatches(std::span<const FirmwareRecord> table, const char* hexPath) {
    const auto hex = ReadHex(hexPath);
    // Fatal, because the loop indexes the table by the HEX record count; the length check below is
    // fatal for the same reason, guarding the byte comparison.
    ASSERT_EQ(table.size(), hex.size()) << hexPath;
    for (std::size_t i = 0; i < hex.size(); ++i) {
        EXPECT_EQ(table[i].type, hex[i].type);
        EXPECT_EQ(table[i].address, hex[i].address);
        ASSERT_EQ(table[i].length, hex[i].data.size());
        EXPECT_TRUE(std::equal(hex[i].data.begin(), hex[i].data.end(), table[i].data));
        EXPECT_EQ(table[i].pad, 0);
    }
    EXPECT_EQ(table.back().type, kRecordEnd);
}

TEST(FirmwareTable, EachProgramsTableIsItsHexInput) {
    ExpectTableMatches(VtLoadCImage(), VTLOADC_FIRMWARE);
    ExpectTableMatches(VtLoadImage(), VTLOAD_FIRMWARE);
    // Different addresses show that each program has a table of its own rather than a shared one.
    EXPECT_NE(VtLoadCImage().data(), VtLoadImage().data());
}

TEST(FirmwareTable, UnusableHexFilesAreRefused) {
    struct Case {
        const char* text;
        const char* error;
    };
    // The first text differs from a good record in its checksum only: 03+00+30+00+02+33+7A is
    // 0xE2, so the last byte must be 0x1E, not 0x1F. The fifth declares 0x11, that is 17 bytes,
    // one above the limit. The last shows that blank lines still count in the reported line
    // number.
    const Case cases[] = {
        {":0300300002337A1F\r\n:00000001FF\r\n", "line 1: checksum does not match"},
        {":0300300002337A1E\n", "no end record"},
        {":020000040000FA\n:00000001FF\n", "line 1: record type 4 has no place in a loader table"},
        {":00003000D0\n:00000001FF\n", "line 1: a data record must carry 1 to 16 bytes"},
        {":110000000102030405060708090A0B0C0D0E0F101156\n:00000001FF\n",
         "line 1: a data record must carry 1 to 16 bytes"},
        {"\n:0300300002337A1E\nnot hex\n", "line 3: not an Intel HEX record"},
    };
    for (const Case& c : cases) {
        std::string source, error;
        EXPECT_FALSE(MakeFirmwareTableSource(c.text, "Image", source, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
    // Accepted despite CR LF endings, a blank line and text after the end record, which is not
    // parsed.
    std::string source, error;
    ASSERT_TRUE(MakeFirmwareTableSource(":0300300002337A1E\r\n\r\n:00000001FF\r\nignored\r\n", "Image", source, error))
        << error;
    EXPECT_NE(source.find("{3, 0x0030, 0, {0x02, 0x33, 0x7A}, 0},"), std::string::npos) << source;
    EXPECT_NE(source.find("{0, 0x0000, 1, {}, 0},"), std::string::npos) << source;
    EXPECT_NE(source.find("std::span<const FirmwareRecord> Image()"), std::string::npos);
}

}  // namespace
}  // namespace vtload
