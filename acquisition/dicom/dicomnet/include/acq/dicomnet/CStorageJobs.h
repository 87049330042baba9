#pragma once
// The one owner of the storage jobs: starts a job per storage node for the
// images of a study, and deletes each job once it has finished — after its
// last callback, never from inside one.

#include <memory>
#include <vector>

#include "acq/dicomfiles/DicomModel.h"
#include "acq/dicomnet/CLTDicomNet.h"
#include "acq/dicomnet/DicomNetServices.h"

class QObject;

namespace dicomnet {

class CStorageJobs {
public:
    explicit CStorageJobs(DicomNetContext context);
    ~CStorageJobs();
    CStorageJobs(const CStorageJobs&) = delete;
    CStorageJobs& operator=(const CStorageJobs&) = delete;

    // A job that sends the images to one node (commitment as the node is
    // configured), reporting to `owner`; null when the node has no address.
    CLTDicomNet* StartJob(const StorageNode& node, const std::vector<dicomfiles::IDicomImage*>& images,
                          QObject* owner);
    // One job per configured node with automatic sending and an address.
    std::vector<CLTDicomNet*> SendToAutomaticNodes(const std::vector<dicomfiles::IDicomImage*>& images,
                                                   QObject* owner);
    std::size_t RunningJobs() const { return jobs_.size(); }
    // Shortens the jobs' timer tick (tests).
    void SetTickInterval(std::chrono::milliseconds tick) { tick_ = tick; }

private:
    void Finished(CLTDicomNet& job);

    DicomNetContext context_;
    std::unique_ptr<QObject> deleter_;  // the deletions run as its queued calls
    std::vector<std::unique_ptr<CLTDicomNet>> jobs_;
    std::chrono::milliseconds tick_{1000};
};

}  // namespace dicomnet
