#include "dicom_peers/QrScp.h"

#include <fstream>
#include <sstream>

namespace dicom_peers {

bool QrScp::Start(const std::filesystem::path& folder, const std::string& aeTitle,
                  const std::vector<QrDestination>& destinations, bool debug) {
    aeTitle_ = aeTitle;
    port_ = FreeLoopbackPort();
    std::filesystem::create_directories(folder / "db");
    std::ofstream config(folder / "dcmqrscp.cfg");
    config << "NetworkTCPPort = " << port_ << "\nMaxPDUSize = 16384\nMaxAssociations = 16\n"
           << "HostTable BEGIN\n";
    for (const QrDestination& d : destinations)
        config << "h" << d.aeTitle << " = (" << d.aeTitle << ", 127.0.0.1, " << d.port << ")\n";
    config << "HostTable END\nVendorTable BEGIN\nVendorTable END\n"
           << "AETable BEGIN\n" << aeTitle << " " << (folder / "db").string() << " RW (1000, 1024mb) ANY\n"
           << "AETable END\n";
    config.close();
    return port_ > 0 &&
           process_.Start({"dcmqrscp", debug ? "-d" : "-v", "-c", (folder / "dcmqrscp.cfg").string()},
                          folder / "dcmqrscp.log") &&
           WaitForPort(port_, std::chrono::seconds(10));
}

bool QrScp::Store(const std::vector<std::string>& files) const {
    std::vector<std::string> args = {"storescu", "-aet", "STORESCU", "-aec", aeTitle_, "127.0.0.1",
                                     std::to_string(port_)};
    args.insert(args.end(), files.begin(), files.end());
    return RunTool(args).status == 0;
}

std::vector<std::string> QrScp::FindLevels() const {
    std::vector<std::string> levels;
    std::istringstream log(Log());
    for (std::string line; std::getline(log, line);) {
        const std::size_t at = line.find("(0008,0052) CS [");
        if (at == std::string::npos) continue;
        const std::size_t start = at + 16, end = line.find(']', start);
        std::string level = line.substr(start, end - start);
        while (!level.empty() && level.back() == ' ') level.pop_back();
        levels.push_back(level);
    }
    return levels;
}

}  // namespace dicom_peers
