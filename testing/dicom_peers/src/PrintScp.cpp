#include "dicom_peers/PrintScp.h"

#include <algorithm>
#include <fstream>


namespace dicom_peers {

namespace {

// dcmprscp names what it keeps by kind: "SP_" Stored Print, "HG_"
// Hardcopy Grayscale Image.
constexpr char kStoredPrint[] = "SP_";
constexpr char kHardcopyGrayscale[] = "HG_";

}  // namespace

bool PrintScp::Start(const std::filesystem::path& folder, const std::string& aeTitle) {
    folder_ = folder;
    aeTitle_ = aeTitle;
    for (const char* sub : {"database", "spool", "log"}) std::filesystem::create_directories(folder / sub);
    port_ = FreeLoopbackPort();
    if (port_ <= 0) return false;
    const std::filesystem::path config = folder / "dcmpstat.cfg";
    {
        std::ofstream out(config);
        out << "[[GENERAL]]\n[APPLICATION]\nLogDirectory = " << (folder / "log").string()
            << "\nLogFile = dcmpstat.log\nLogLevel = ERROR\n"
            << "[PRINT]\nSpooler = dcmprscu\nServer = dcmprscp\nDirectory = " << (folder / "spool").string()
            << "\nDetailedLog = true\nBinaryLog = false\nSleep = 1\n"
            << "[DATABASE]\nDirectory = " << (folder / "database").string() << "\n"
            << "[[COMMUNICATION]]\n[PRINTER]\nAetitle = " << aeTitle << "\nDescription = test printer\n"
            << "Hostname = localhost\nPort = " << port_ << "\nType = LOCALPRINTER\n"
            << "DisplayFormat = 1,1\\1,2\\2,1\\2,2\\2,3\\3,2\n"
            << "FilmSizeID = 8INX10IN\\10INX12IN\\10INX14IN\\11INX14IN\\11INX17IN\\14INX14IN\\14INX17IN\\"
               "24CMX24CM\\24CMX30CM\n"
            << "MagnificationType = REPLICATE\\BILINEAR\\CUBIC\\NONE\n"
            << "MediumType = PAPER\\CLEAR FILM\\BLUE FILM\nMaxDensity = 320\nMinDensity = 20\n"
            << "ImplicitOnly = false\nDisableNewVRs = false\nMaxPDU = 16384\n"
            << "Supports12Bit = true\nSupportsDecimateCrop = true\nSupportsImageSize = true\n"
            << "SupportsPresentationLUT = false\nPresentationLUTMatchRequired = false\n";
    }
    const std::vector<std::string> args = {"dcmprscp", "-c", config.string(), "-p", "PRINTER", "+d", "-d"};
    return process_.Start(args, folder / "dcmprscp.log") && WaitForPort(port_, std::chrono::seconds(10));
}

std::vector<std::filesystem::path> PrintScp::FilesOfKind(const std::string& prefix) const {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_ / "database", error))
        if (entry.is_regular_file() && entry.path().filename().string().starts_with(prefix))
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::filesystem::path> PrintScp::StoredPrints() const { return FilesOfKind(kStoredPrint); }
std::vector<std::filesystem::path> PrintScp::HardcopyImages() const { return FilesOfKind(kHardcopyGrayscale); }

int PrintScp::AssociationCount() const {
    const std::string log = Log();
    int count = 0;
    for (std::size_t at = log.find("Association Acknowledged"); at != std::string::npos;
         at = log.find("Association Acknowledged", at + 1))
        ++count;
    return count;
}

}  // namespace dicom_peers
