#pragma once
// Orthanc (the Debian package) as a storage and storage commitment peer,
// started in the foreground from a JSON configuration written into a private
// folder, on free loopback ports. Its REST interface is reached over plain
// HTTP on loopback.

#include <filesystem>
#include <optional>
#include <string>

#include "dicom_peers/PeerProcess.h"

namespace dicom_peers {

struct OrthancModality {
    std::string aeTitle;  // a peer Orthanc may open associations to
    std::string host = "127.0.0.1";
    int port = 0;
};

class OrthancPeer {
public:
    // Writes the configuration into `folder` (storage, index, log inside it)
    // and starts Orthanc; true once its DICOM and HTTP ports answer.
    bool Start(const std::filesystem::path& folder, const std::string& aeTitle,
               const std::optional<OrthancModality>& modality = std::nullopt);
    // Before Start: answers worklist queries from the ".wl" files of the
    // folder, through Orthanc's packaged worklist plugin.
    void SetWorklistFolder(std::filesystem::path folder) { worklists_ = std::move(folder); }
    void Stop() { process_.Stop(); }
    int DicomPort() const { return dicomPort_; }
    const std::string& AeTitle() const { return aeTitle_; }
    std::string Log() const { return process_.Log(); }

    // A REST call; the status line's code (0 when no answer) and the body.
    struct Reply {
        int status = 0;
        std::string body;
    };
    Reply Http(const std::string& method, const std::string& path, const std::string& body = {}) const;
    // Orthanc's identifier of an instance by its SOP instance UID, or "".
    std::string InstanceId(const std::string& sopInstanceUid) const;
    bool DeleteInstance(const std::string& sopInstanceUid) const;
    // How many instances Orthanc holds.
    int InstanceCount() const;

private:
    PeerProcess process_;
    std::string aeTitle_;
    std::filesystem::path worklists_;
    int dicomPort_ = 0;
    int httpPort_ = 0;
};

}  // namespace dicom_peers
