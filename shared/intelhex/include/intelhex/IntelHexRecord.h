#pragma once
// One record of an Intel HEX file: ":" count(2) address(4) type(2) data(2 per
// byte) checksum(2), hexadecimal digits of either case. The checksum makes
// the byte sum of the whole record 0 modulo 256. Line ends are the caller's
// business: the device server frames records by fixed widths, the firmware
// loader's table generator by lines.

#include <cstdint>
#include <string_view>
#include <vector>

namespace intelhex {

// Intel HEX record types this suite gives a meaning to.
inline constexpr std::uint8_t kHexTypeData = 0;  // data bytes for the address
inline constexpr std::uint8_t kHexTypeEnd = 1;   // end of file
inline constexpr std::size_t kHexHeadLength = 9;  // ":" + count + address + type

struct HexRecord {
    std::uint8_t type = 0;
    std::uint16_t address = 0;
    std::vector<std::uint8_t> data;
};

// The nine characters of a head; false unless it starts with ":" and all
// three fields are hexadecimal.
bool ParseHexHead(std::string_view head, std::uint8_t& count, std::uint16_t& address, std::uint8_t& type);

enum class HexRecordError { None, Malformed, Checksum };

// A whole record without its line end: exactly 11 + 2 × count characters.
HexRecordError ParseHexRecord(std::string_view text, HexRecord& record);

}  // namespace intelhex
