// The LIST answer of an FTP server (Unix and MS-DOS lines): every name it
// gives must be a single safe path component.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "ws/sources/DICOMFTP.h"
#include "ws/sources/FtpListing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    for (const auto& entry : ws::ParseFtpListing(text)) {
        if (!ws::IsSafeEntryName(entry.name) || entry.bytes < 0) std::abort();
    }
    return 0;
}
