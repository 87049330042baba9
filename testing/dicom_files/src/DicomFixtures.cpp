#include "dicom_files/DicomFixtures.h"

#include "dicom_peers/PeerProcess.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace fixtures {

namespace {

bool Convert(const std::string& dump, const std::filesystem::path& path, std::string* error) {
    std::filesystem::path text = path;
    text += ".dump";
    std::ofstream(text) << dump;
    // Lines as long as the longest one (dump2dcm's own limit is 4096).
    std::size_t longest = 0;
    for (std::size_t start = 0, end; start < dump.size(); start = end + 1) {
        end = dump.find('\n', start);
        if (end == std::string::npos) end = dump.size();
        longest = std::max(longest, end - start);
    }
    dicom_peers::ToolResult result = dicom_peers::RunTool(
        {"dump2dcm", "+l", std::to_string(std::max<std::size_t>(longest + 2, 4096)), text.string(), path.string()});
    std::filesystem::remove(text);
    if (result.status != 0 && error)
        *error = result.output;
    return result.status == 0;
}

}  // namespace

bool WriteImage(const std::filesystem::path& path, const ImageFields& f, std::string* error) {
    std::ostringstream dump;
    dump << "(0002,0001) OB 00\\01\n"
         << "(0002,0002) UI =ComputedRadiographyImageStorage\n"
         << "(0002,0003) UI [" << f.sopUid << "]\n"
         << "(0002,0010) UI =LittleEndianExplicit\n"
         << "(0008,0016) UI =ComputedRadiographyImageStorage\n"
         << "(0008,0018) UI [" << f.sopUid << "]\n"
         << "(0008,0020) DA [" << f.studyDate << "]\n"
         << "(0008,0030) TM [093005]\n"
         << "(0008,0050) SH [" << f.accession << "]\n"
         << "(0008,0060) CS [CR]\n"
         << "(0008,1030) LO [Thorax]\n"
         << "(0010,0010) PN [" << f.patientName << "]\n"
         << "(0010,0020) LO [" << f.patientId << "]\n"
         << "(0010,0030) DA [" << f.birthDate << "]\n"
         << "(0010,0040) CS [" << f.sex << "]\n"
         << "(0018,1030) LO [" << f.protocol << "]\n"
         << "(0020,000d) UI [" << f.studyUid << "]\n"
         << "(0020,000e) UI [" << f.seriesUid << "]\n"
         << "(0020,0010) SH [S1]\n"
         << "(0020,0011) IS [1]\n"
         << "(0028,0002) US 1\n"
         << "(0028,0004) CS [MONOCHROME2]\n"
         << "(0028,0010) US 2\n"
         << "(0028,0011) US 2\n"
         << "(0028,0100) US 16\n"
         << "(0028,0101) US 12\n"
         << "(0028,0102) US 11\n"
         << "(0028,0103) US 0\n"
         << "(7fe0,0010) OW 0001\\0002\\0003\\0004\n";
    return Convert(dump.str(), path, error);
}

bool WriteDicomDir(const std::filesystem::path& path, const std::vector<std::vector<std::string>>& records) {
    std::ostringstream dump;
    dump << "(0002,0001) OB 00\\01\n"
         << "(0002,0002) UI =MediaStorageDirectoryStorage\n"
         << "(0002,0003) UI [1.2.826.0.1.3680043.1.999]\n"
         << "(0002,0010) UI =LittleEndianExplicit\n"
         << "(0004,1130) CS [TEST]\n"
         << "(0004,1220) SQ (Sequence with undefined length)\n";
    for (const auto& record : records) {
        dump << "(fffe,e000) na (Item with undefined length)\n";
        for (const std::string& line : record)
            dump << line << "\n";
        dump << "(fffe,e00d) na (ItemDelimitationItem)\n";
    }
    dump << "(fffe,e0dd) na (SequenceDelimitationItem)\n";
    return Convert(dump.str(), path, nullptr);
}

bool WriteFromDump(const std::filesystem::path& path, const std::string& dump, std::string* error) {
    return Convert(dump, path, error);
}

std::string Dump(const std::filesystem::path& path) {
    dicom_peers::ToolResult result = dicom_peers::RunTool({"dcmdump", path.string()});
    return result.status == 0 ? result.output : std::string();
}

std::string DataSetDump(const std::filesystem::path& path) {
    std::string all = Dump(path);
    size_t start = all.find("# Dicom-Data-Set");
    return start == std::string::npos ? std::string() : all.substr(start);
}

}  // namespace fixtures
