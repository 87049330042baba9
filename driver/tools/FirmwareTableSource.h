#pragma once
// Turns an Intel HEX firmware file into the C++ source of a loader table
// (one FirmwareRecord per HEX record, the end record last). Used at build
// time by vtload-table; a file the loader could not use fails the build.

#include <string>
#include <string_view>

namespace vtload {

// Lines may end in CR LF or LF; blank lines are ignored. Only data records
// of 1 to 16 bytes and one end record are accepted. On failure `error`
// names the line and the cause and the result is false.
bool MakeFirmwareTableSource(std::string_view hexText, const std::string& functionName, std::string& source,
                             std::string& error);

}  // namespace vtload
