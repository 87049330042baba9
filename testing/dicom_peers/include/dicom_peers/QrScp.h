#pragma once
// DCMTK's dcmqrscp as a query/retrieve archive: a configuration written into
// a private folder, one storage area under its AE title, the move
// destinations it may send to, started on a free loopback port with its
// identifiers logged (-v, or -d for every command).

#include <filesystem>
#include <string>
#include <vector>

#include "dicom_peers/PeerProcess.h"

namespace dicom_peers {

struct QrDestination {
    std::string aeTitle;
    int port = 0;
};

class QrScp {
public:
    // False when dcmqrscp could not be started or does not answer.
    bool Start(const std::filesystem::path& folder, const std::string& aeTitle,
               const std::vector<QrDestination>& destinations = {}, bool debug = false);
    // Stores files into it with storescu (calling title STORESCU).
    bool Store(const std::vector<std::string>& files) const;
    void Stop() { process_.Stop(); }
    int Port() const { return port_; }
    const std::string& AeTitle() const { return aeTitle_; }
    std::string Log() const { return process_.Log(); }
    // The Query/Retrieve Level of each C-FIND identifier it received, in
    // order ("STUDY", "SERIES", ...), read from its log.
    std::vector<std::string> FindLevels() const;

private:
    PeerProcess process_;
    std::string aeTitle_;
    int port_ = 0;
};

}  // namespace dicom_peers
