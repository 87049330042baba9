#pragma once
// Worklist and performed procedure step peers:
// - `WlmScp`: DCMTK's wlmscpfs answering from ".wl" files that dump2dcm
//   makes from dump texts at start;
// - `MppsScp`: a small MPPS SCP over DCMTK's dcmnet (no packaged peer here
//   takes N-CREATE and N-SET: wlmscpfs and Orthanc answer worklist queries
//   only). It answers every N-CREATE and N-SET with success and records each
//   request.

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dicom_peers/PeerProcess.h"

struct T_ASC_Network;
struct T_ASC_Association;

namespace dicom_peers {

// Writes each dump text (dump2dcm's input form) as "<n>.wl" into `folder`.
bool WriteWorklistFiles(const std::filesystem::path& folder, const std::vector<std::string>& dumps);

class WlmScp {
public:
    // Starts wlmscpfs with --debug (its log shows each identifier) on a free
    // loopback port; the worklist items are the dumps.
    bool Start(const std::filesystem::path& folder, const std::string& aeTitle, const std::vector<std::string>& dumps);
    int Port() const { return port_; }
    std::string Log() const { return process_.Log(); }
    void Stop() { process_.Stop(); }

private:
    PeerProcess process_;
    int port_ = 0;
};

class MppsScp {
public:
    struct Request {
        std::string command;      // "N-CREATE" or "N-SET"
        std::string instanceUid;  // affected (N-CREATE) or requested (N-SET)
        std::string dump;         // the data set as DCMTK prints it
        std::string status;       // (0040,0252)
        // Items of (0040,0340), each with its number of referenced images.
        std::vector<int> seriesImages;
        std::vector<std::string> referencedImages;
        std::string endDate, endTime;
    };
    // `answeredUid`: when set, N-CREATE answers name this instance instead
    // of the one requested.
    explicit MppsScp(std::string aeTitle, std::string answeredUid = {});
    ~MppsScp();
    bool Start();
    int Port() const { return port_; }
    std::vector<Request> Requests() const;

private:
    void Run();
    void Serve(T_ASC_Association* association);

    std::string aeTitle_;
    std::string answeredUid_;
    int port_ = 0;
    T_ASC_Network* network_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
};

}  // namespace dicom_peers
