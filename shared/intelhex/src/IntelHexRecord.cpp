/*
 * Decodes Intel HEX records from text. ParseHexRecord takes the count from ParseHexHead, requires
 * the text size to match it, and then reads the data while adding up the checksum. The output is
 * filled along the way, so after Malformed it may be partly overwritten.
 */
#include "intelhex/IntelHexRecord.h"

namespace intelhex {
namespace {

int Digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Two digits at `offset` as one byte; false when either is not hexadecimal.
bool Byte(std::string_view text, std::size_t offset, std::uint8_t& value) {
    // No bounds check here: callers must have made sure that both characters exist.
    const int high = Digit(text[offset]);
    const int low = Digit(text[offset + 1]);
    if (high < 0 || low < 0) return false;
    value = static_cast<std::uint8_t>(high * 16 + low);
    return true;
}

}  // namespace

bool ParseHexHead(std::string_view head, std::uint8_t& count, std::uint16_t& address, std::uint8_t& type) {
    std::uint8_t high = 0, low = 0;
    if (head.size() < kHexHeadLength || head[0] != ':') return false;
    if (!Byte(head, 1, count) || !Byte(head, 3, high) || !Byte(head, 5, low) || !Byte(head, 7, type)) return false;
    address = static_cast<std::uint16_t>(high << 8 | low);
    return true;
}

HexRecordError ParseHexRecord(std::string_view text, HexRecord& record) {
    std::uint8_t count = 0;
    if (!ParseHexHead(text, count, record.address, record.type)) return HexRecordError::Malformed;
    // A count of 3 needs 9 + 6 + 2 = 17 characters. This test keeps the reads below inside the
    // text.
    if (text.size() != kHexHeadLength + 2u * count + 2u) return HexRecordError::Malformed;
    // The checksum covers count, both address bytes, type and data.
    unsigned sum = count + (record.address >> 8) + (record.address & 0xFF) + record.type;
    record.data.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (!Byte(text, kHexHeadLength + 2 * i, record.data[i])) return HexRecordError::Malformed;
        sum += record.data[i];
    }
    std::uint8_t checksum = 0;
    if (!Byte(text, kHexHeadLength + 2u * count, checksum)) return HexRecordError::Malformed;
    // For ":0300300002337A1E" the sum is 0xE2, and adding 0x1E gives 0x100, whose low byte is 0.
    return ((sum + checksum) & 0xFF) == 0 ? HexRecordError::None : HexRecordError::Checksum;
}

}  // namespace intelhex
