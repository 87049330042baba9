// Builds "dcmdict.txt" from DCMTK's public data dictionary (dicom.dic):
//   (gggg,eeee) <tab> VR <tab> Keyword <tab> VM <tab> Version
// becomes
//   (gggg,eeee) VR="XX" Name="Keyword"
// Group ranges gg00-ggFF become "ggxx" (read back as gg00; curves and
// overlays fold to that group). Ranges of odd or of all groups (private
// creators, generic group lengths) cannot be one entry and are left out.
// DCMTK's internal VR classes become the VR an implicit stream implies;
// "US|SS" (US to a reader that takes two letters) marks pixel values whose
// VR follows Pixel Representation (0028,0103).

#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// DCMTK's internal VR classes and the VR this dictionary gives them.
const std::map<std::string, std::string> kFoldedVRs = {
    {"ox", "OW"},  // OB or OW: overlay, curve and waveform data
    {"px", "OW"},  // pixel data, native in an implicit stream
    {"lt", "OW"},  // US, SS or OW: lookup-table data
    {"xs", "US|SS"},  // pixel values: SS where Pixel Representation is 1 (signed), else US
    {"up", "UL"},  // unsigned pointer into a DICOMDIR
    {"na", ""},    // item and delimiter tags: no VR
};

// "6000-60FF" -> "60xx"; empty when the range is not a whole low byte.
std::string FoldRange(const std::string& part) {
    if (part.size() == 4) return part;
    if (part.size() != 9 || part[4] != '-') return {};
    std::string from = part.substr(0, 4), to = part.substr(5, 4);
    if (from.substr(0, 2) != to.substr(0, 2) || from.substr(2) != "00" ||
        (to.substr(2) != "FF" && to.substr(2) != "ff"))
        return {};
    return from.substr(0, 2) + "xx";
}

bool ConvertLine(const std::string& line, std::string& out) {
    if (line.empty() || line[0] != '(') return false;
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string f; std::getline(in, f, '\t');) {
        if (!f.empty()) fields.push_back(f);
    }
    if (fields.size() < 3) return false;
    const std::string& tag = fields[0];
    std::size_t comma = tag.find(',');
    std::size_t close = tag.find(')');
    if (comma == std::string::npos || close == std::string::npos) return false;
    std::string group = FoldRange(tag.substr(1, comma - 1));
    std::string element = FoldRange(tag.substr(comma + 1, close - comma - 1));
    if (group.empty() || element.empty()) return false;
    std::string vr = fields[1];
    if (auto it = kFoldedVRs.find(vr); it != kFoldedVRs.end()) vr = it->second;
    // A lookup-table descriptor counts entries and bits in its first and
    // third values, unsigned whatever the pixels are: read as US.
    const std::string& keyword = fields[2];
    constexpr std::string_view kDescriptor = "Descriptor";
    if (vr == "US|SS" && keyword.size() >= kDescriptor.size() &&
        keyword.compare(keyword.size() - kDescriptor.size(), kDescriptor.size(), kDescriptor) == 0)
        vr = "US";
    out = "(" + group + "," + element + ")";
    if (!vr.empty()) out += "\tVR=\"" + vr + "\"";
    out += "\tName=\"" + fields[2] + "\"\n";
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kUsage =
        "usage: ws_make_dictionary DICOM.DIC DCMDICT.TXT\n"
        "  the build step that turns DCMTK's public dictionary into the toolkit's \"dcmdict.txt\"\n";
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::cout << kUsage;
        return 0;
    }
    if (argc > 1 && argv[1][0] == '-') {
        std::cerr << "ws_make_dictionary: " << argv[1] << ": unknown option\n" << kUsage;
        return 2;
    }
    if (argc != 3) {
        if (argc > 1) std::cerr << "ws_make_dictionary: " << (argc < 3 ? "missing argument" : "one argument too many") << "\n";
        std::cerr << kUsage;
        return 2;
    }
    std::ifstream source(argv[1]);
    if (!source) {
        std::cerr << "ws_make_dictionary: " << argv[1] << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    std::string text;
    int count = 0;
    for (std::string line, converted; std::getline(source, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (ConvertLine(line, converted)) {
            text += converted;
            ++count;
        }
    }
    std::string temporary = std::string(argv[2]) + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            std::cerr << "ws_make_dictionary: cannot write " << temporary << "\n";
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), argv[2]) != 0) {
        std::cerr << "ws_make_dictionary: cannot replace " << argv[2] << "\n";
        return 1;
    }
    std::cout << "ws_make_dictionary: " << count << " entries\n";
    return 0;
}
