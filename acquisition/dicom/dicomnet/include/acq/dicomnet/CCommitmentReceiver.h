#pragma once
// Where storage commitment reports arrive when a node sends them on an
// association of its own: one listener on the program's local port, started
// while at least one storage job waits for a report and stopped when none
// does. Only the storage nodes that jobs wait on may open an association,
// from the node's address and calling us by our AE title; a report is
// handed to the job of its transaction UID, on that job's thread.

#include <map>
#include <mutex>
#include <string>

#include "acq/dicomkit/LDicomServer.h"
#include "acq/dicomnet/DicomNetServices.h"

namespace dicomnet {

class CLTDicomNet;

class CCommitmentReceiver final : private dicomkit::LDicomServer::IHandler {
public:
    explicit CCommitmentReceiver(const IDicomNetSettings& settings);
    ~CCommitmentReceiver() override;
    CCommitmentReceiver(const CCommitmentReceiver&) = delete;
    CCommitmentReceiver& operator=(const CCommitmentReceiver&) = delete;

    // The job waits for the report of `transactionUid` from the node
    // (`aeTitle` at `address`, empty: any address). Starts listening when
    // needed; false when the port cannot be listened on (the report can
    // then only come on the job's own association).
    bool Register(const std::string& transactionUid, CLTDicomNet& job, const std::string& aeTitle,
                  const std::string& address);
    void Unregister(const std::string& transactionUid);
    bool IsListening() const;
    unsigned Port() const;

private:
    struct Waiting {
        CLTDicomNet* job;
        std::string aeTitle;
        std::string address;
    };
    int OnAssociationRequest(const dicomkit::PeerAssociation& peer) override;
    std::uint16_t OnNEventReport(const dicomkit::PeerAssociation& peer, const std::string& classUid,
                                 const std::string& instanceUid, std::uint16_t eventType,
                                 const dicomkit::LDicomDS* eventInfo) override;

    const IDicomNetSettings& settings_;
    mutable std::mutex mutex_;
    std::map<std::string, Waiting> waiting_;  // by transaction UID
    dicomkit::LDicomServer server_;
};

}  // namespace dicomnet
