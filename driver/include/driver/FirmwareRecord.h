#pragma once
// The loader's firmware image: a table of fixed 22-byte records in the order
// of the Intel HEX file it was made from, ending with the end-of-file record.
// Each program is built with its own table, generated from a HEX file that is
// an input of the build (see driver/README.md).

#include <cstdint>
#include <span>

namespace vtload {

inline constexpr std::uint8_t kRecordData = 0;  // any other type ends the table
inline constexpr std::uint8_t kRecordEnd = 1;   // the HEX end-of-file record
inline constexpr std::size_t kRecordDataSize = 16;

struct FirmwareRecord {
    std::uint16_t length;   // data bytes used, 1 to 16
    std::uint16_t address;  // target address in the controller
    std::uint8_t type;
    std::uint8_t data[kRecordDataSize];
    std::uint8_t pad;
};
static_assert(sizeof(FirmwareRecord) == 22, "the record layout of the firmware tables");

// The two builds' tables (each program links only its own).
std::span<const FirmwareRecord> VtLoadCImage();
std::span<const FirmwareRecord> VtLoadImage();

}  // namespace vtload
