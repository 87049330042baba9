#pragma once
// DCMTK's storescp as a storage peer: accepts every storage class in the
// uncompressed syntaxes and writes what it receives into a folder.

#include <filesystem>
#include <string>
#include <vector>

#include "dicom_peers/PeerProcess.h"

namespace dicom_peers {

class StoreScp {
public:
    // Starts storescp on a free loopback port with AE title `aeTitle`,
    // storing into `folder` (created when missing). Extra options are
    // passed before the port (for example "--reject" to refuse unknown
    // calling titles).
    bool Start(const std::filesystem::path& folder, const std::string& aeTitle = "STORESCP",
               const std::vector<std::string>& options = {});
    int Port() const { return port_; }
    const std::string& AeTitle() const { return aeTitle_; }
    // The files received so far, sorted by name.
    std::vector<std::filesystem::path> ReceivedFiles() const;
    std::string Log() const { return process_.Log(); }
    void Stop() { process_.Stop(); }

private:
    PeerProcess process_;
    std::filesystem::path folder_;
    std::string aeTitle_;
    int port_ = 0;
};

}  // namespace dicom_peers
