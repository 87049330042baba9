#include "ws/sources/FtpListing.h"

#include "ws/sources/DICOMFTP.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace ws {

namespace {

// Splits off `count` blank-separated fields; the rest of the line (with its
// inner blanks, as names may have them) goes to `rest`.
bool SplitFields(const std::string& line, int count, std::vector<std::string>& fields,
                 std::string& rest) {
    fields.clear();
    std::size_t at = 0;
    for (int i = 0; i < count; ++i) {
        at = line.find_first_not_of(' ', at);
        if (at == std::string::npos) return false;
        std::size_t end = line.find(' ', at);
        if (end == std::string::npos) return false;
        fields.push_back(line.substr(at, end - at));
        at = end;
    }
    // Exactly one blank before the name: names may begin with blanks.
    if (at >= line.size()) return false;
    rest = line.substr(at + 1);
    return true;
}

bool ParseSize(const std::string& text, long long& bytes) {
    if (text.empty() || text.size() > 18) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    bytes = std::atoll(text.c_str());
    return true;
}

}  // namespace

std::vector<FtpListEntry> ParseFtpListing(const std::string& text) {
    std::vector<FtpListEntry> entries;
    std::vector<std::string> fields;
    std::string name;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        FtpListEntry entry;
        char kind = line[0];
        if ((kind == '-' || kind == 'd' || kind == 'l') && SplitFields(line, 8, fields, name)) {
            // Unix: mode, links, owner, group, size, month, day, year or time.
            if (!ParseSize(fields[4], entry.bytes)) continue;
            entry.folder = kind == 'd';
            if (kind == 'l') {
                // A link names its target after " -> "; only the link's own
                // name is listed, as a file.
                auto arrow = name.find(" -> ");
                if (arrow != std::string::npos) name.resize(arrow);
            }
        } else if (std::isdigit(static_cast<unsigned char>(kind)) &&
                   SplitFields(line, 3, fields, name)) {
            // MS-DOS: date, time, "<DIR>" or size.
            while (!name.empty() && name[0] == ' ') name.erase(0, 1);
            if (fields[2] == "<DIR>") entry.folder = true;
            else if (!ParseSize(fields[2], entry.bytes)) continue;
        } else {
            continue;
        }
        if (!IsSafeEntryName(name)) continue;
        entry.name = name;
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace ws
