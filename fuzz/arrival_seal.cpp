// The seal of a file of the arrival pool, as read back from its extended
// attribute at a start after a crash (anyone who can write the database
// folder can write it), in either form (the final name's digest, or the
// earlier form's name). A seal that parses formats back to the same text.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ws/dicomdata/DICOMCoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ws::ArrivalSeal seal;
    if (ws::ParseArrivalSeal(text, seal) && ws::FormatArrivalSeal(seal) != text) std::abort();
    return 0;
}
