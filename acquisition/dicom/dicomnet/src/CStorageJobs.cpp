/*
 * Runs outgoing storage associations, one job per node, and owns each job until it has ended.
 * Starting a job configures it, stores it in the list and then connects; its finished handler
 * leads back here, where removal is queued to a later turn of the event loop.
 */
#include "acq/dicomnet/CStorageJobs.h"

#include <algorithm>

#include <QObject>

#include "logger/CLogger.h"

namespace dicomnet {

CStorageJobs::CStorageJobs(DicomNetContext context) : context_(context), deleter_(std::make_unique<QObject>()) {}

CStorageJobs::~CStorageJobs() = default;

CLTDicomNet* CStorageJobs::StartJob(const StorageNode& node, const std::vector<dicomfiles::IDicomImage*>& images,
                                    QObject* owner) {
    // A node without address or port gets no job, and the caller gets null.
    if (node.address.empty() || node.port == 0) return nullptr;
    auto job = std::make_unique<CLTDicomNet>(context_);
    for (dicomfiles::IDicomImage* image : images) job->AddImage(image, node.storageCommitment);
    job->SetKind(kJobStorage);
    job->SetOwner(owner);
    job->SetLogView(nullptr);
    job->SetCalledAE(node.aeTitle);
    job->SetCallingAE(context_.settings->LocalAE());
    job->SetTickInterval(tick_);
    job->SetFinishedHandler([this](CLTDicomNet& finished) { Finished(finished); });
    if (context_.log != nullptr) context_.log->WriteLog("=== CStorageJobs::StartJob ===", false);
    // Stored before connecting, so the finished handler can find it; the pointer stays valid when
    // the list grows, as the list holds unique_ptrs.
    CLTDicomNet* started = jobs_.emplace_back(std::move(job)).get();
    started->SendConnect("", 0, node.address, node.port);
    return started;
}

std::vector<CLTDicomNet*> CStorageJobs::SendToAutomaticNodes(const std::vector<dicomfiles::IDicomImage*>& images,
                                                             QObject* owner) {
    std::vector<CLTDicomNet*> started;
    for (const StorageNode& node : context_.settings->StorageNodes())
        if (node.autoSend && !node.address.empty())
            if (CLTDicomNet* job = StartJob(node, images, owner)) started.push_back(job);
    return started;
}

void CStorageJobs::Finished(CLTDicomNet& job) {
    // Called from the job's last callback: the job goes once that has
    // returned.
    CLTDicomNet* done = &job;
    // Queued on deleter_, so destroying that object drops removals still pending.
    QMetaObject::invokeMethod(
        deleter_.get(),
        [this, done] {
            // The pointer is only compared until found, so a second notice for an erased job does
            // nothing.
            auto found = std::find_if(jobs_.begin(), jobs_.end(), [done](const auto& j) { return j.get() == done; });
            if (found != jobs_.end() && !(*found)->IsBusy()) jobs_.erase(found);
        },
        Qt::QueuedConnection);
}

}  // namespace dicomnet
