#pragma once
// DCMTK's dcmprscp as a Basic Grayscale Print Management printer: a private
// configuration (one printer AE, its film sizes and display formats, a
// database folder where it keeps what it is sent as Stored Print and
// Hardcopy Grayscale objects), started on a free loopback port with every
// DIMSE message dumped into its log (+d).

#include <filesystem>
#include <string>
#include <vector>

#include "dicom_peers/PeerProcess.h"

namespace dicom_peers {

class PrintScp {
public:
    // False when dcmprscp could not be started or does not answer.
    bool Start(const std::filesystem::path& folder, const std::string& aeTitle);
    void Stop() { process_.Stop(); }
    int Port() const { return port_; }
    const std::string& AeTitle() const { return aeTitle_; }
    std::string Log() const { return process_.Log(); }
    // The objects it stored, by SOP class: Stored Print and Hardcopy
    // Grayscale Image files of its database folder, in name order.
    std::vector<std::filesystem::path> StoredPrints() const;
    std::vector<std::filesystem::path> HardcopyImages() const;
    // How many associations it accepted, as its log says (complete once
    // it has been stopped: it buffers what it writes).
    int AssociationCount() const;

private:
    std::vector<std::filesystem::path> FilesOfKind(const std::string& prefix) const;

    PeerProcess process_;
    std::filesystem::path folder_;
    std::string aeTitle_;
    int port_ = 0;
};

}  // namespace dicom_peers
