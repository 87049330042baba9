#include "dicom_peers/StoreScp.h"

#include <algorithm>

namespace dicom_peers {

bool StoreScp::Start(const std::filesystem::path& folder, const std::string& aeTitle,
                     const std::vector<std::string>& options) {
    folder_ = folder;
    aeTitle_ = aeTitle;
    std::filesystem::create_directories(folder);
    port_ = FreeLoopbackPort();
    std::vector<std::string> args = {"storescp", "--aetitle", aeTitle, "--output-directory", folder.string()};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(std::to_string(port_));
    return port_ > 0 && process_.Start(args, folder.parent_path() / (folder.filename().string() + ".storescp.log")) &&
           WaitForPort(port_, std::chrono::seconds(10));
}

std::vector<std::filesystem::path> StoreScp::ReceivedFiles() const {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, error))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace dicom_peers
