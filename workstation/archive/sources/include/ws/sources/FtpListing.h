#pragma once
// The lines of an FTP LIST answer, as Unix ("drwxr-xr-x 1 u g 4096 Jan 1
// 12:00 name") and MS-DOS ("01-02-24 10:00AM <DIR> name") servers write
// them. Lines that are neither, and names a listing may not turn into a path
// or a command (IsSafeEntryName), give nothing.

#include <string>
#include <vector>

namespace ws {

struct FtpListEntry {
    std::string name;
    bool folder = false;
    long long bytes = 0;
};

std::vector<FtpListEntry> ParseFtpListing(const std::string& text);

}  // namespace ws
