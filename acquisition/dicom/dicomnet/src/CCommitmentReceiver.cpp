/*
 * Receives storage commitment reports that a node delivers on an association of its own, and hands
 * each one to the job waiting for its transaction. A job registers its transaction UID before it
 * sends the request; a registration starts the listener if it is not running, and removing the
 * last one stops it. The table of waiting jobs is used from the jobs' side and from the server's
 * thread, so each access to it holds the mutex.
 */
#include "acq/dicomnet/CCommitmentReceiver.h"

#include "acq/dicomnet/CLTDicomNet.h"

namespace dicomnet {

namespace {
constexpr int kRejectNoReason = 1;
constexpr int kRejectCallingAE = 3;
constexpr int kRejectCalledAE = 7;
constexpr std::uint16_t kNoSuchObjectInstance = 0x0112;
constexpr std::uint16_t kNoSuchEventType = 0x0113;
constexpr std::uint16_t kMissingAttribute = 0x0120;
constexpr std::uint32_t kTransactionUid = dicomkit::Tag(0x0008, 0x1195);
}  // namespace

CCommitmentReceiver::CCommitmentReceiver(const IDicomNetSettings& settings) : settings_(settings) {}

CCommitmentReceiver::~CCommitmentReceiver() { server_.Stop(); }

bool CCommitmentReceiver::Register(const std::string& transactionUid, CLTDicomNet& job, const std::string& aeTitle,
                                   const std::string& address) {
    std::lock_guard lock(mutex_);
    // The entry stays even when listening fails: the report can still come on the job's own
    // association, and the next registration tries to listen again.
    waiting_[transactionUid] = Waiting{&job, aeTitle, address};
    if (server_.IsListening()) return true;
    const int timeout = static_cast<int>(settings_.ConnectionTimeout());
    return server_.Listen(settings_.ListenAddress(), settings_.LocalPort(), {sop::CommitmentPush, sop::Verification},
                          *this, timeout) == dicomkit::kSuccess;
}

void CCommitmentReceiver::Unregister(const std::string& transactionUid) {
    bool idle;
    {
        std::lock_guard lock(mutex_);
        waiting_.erase(transactionUid);
        idle = waiting_.empty();
    }
    // Stopping joins the server's thread, which takes the lock in its
    // handler: so outside it.
    if (idle) server_.Stop();
}

bool CCommitmentReceiver::IsListening() const { return server_.IsListening(); }
unsigned CCommitmentReceiver::Port() const { return server_.Port(); }

int CCommitmentReceiver::OnAssociationRequest(const dicomkit::PeerAssociation& peer) {
    if (peer.calledAE != settings_.LocalAE()) return kRejectCalledAE;
    std::lock_guard lock(mutex_);
    // A caller is let in only while some job waits for a node of that AE title. An empty
    // registered address skips the address check.
    for (const auto& [transaction, waiting] : waiting_) {
        if (waiting.aeTitle != peer.callingAE) continue;
        if (!waiting.address.empty() && waiting.address != peer.peerAddress) return kRejectNoReason;
        return 0;
    }
    return kRejectCallingAE;
}

std::uint16_t CCommitmentReceiver::OnNEventReport(const dicomkit::PeerAssociation& peer, const std::string& classUid,
                                                  const std::string&, std::uint16_t eventType,
                                                  const dicomkit::LDicomDS* eventInfo) {
    // Type 1 reports full success and type 2 a report with failures; the job reads both lists
    // either way.
    if (classUid != sop::CommitmentPush || (eventType != 1 && eventType != 2)) return kNoSuchEventType;
    if (eventInfo == nullptr) return kMissingAttribute;
    const std::string transaction =
        eventInfo->GetStringValue(eventInfo->FindFirstElement(nullptr, kTransactionUid, false)).value_or("");
    std::lock_guard lock(mutex_);
    const auto found = waiting_.find(transaction);
    // The AE title must match as well, so that one node cannot answer for a transaction requested
    // from another.
    if (found == waiting_.end() || found->second.aeTitle != peer.callingAE) return kNoSuchObjectInstance;
    // The job leaves the list under this lock before it dies, so while the
    // lock is held it lives; a call still queued when it goes is dropped.
    CLTDicomNet* job = found->second.job;
    auto report = std::make_shared<dicomkit::LDicomDS>(eventInfo->Clone());
    // Applying the report unregisters the transaction, which takes this mutex and may join this
    // thread, so it must not run here. The queued call holds its own copy of the data set, as it
    // may run after this handler has returned.
    job->RunOnOwnerThread([job, report, from = peer.callingAE] { job->OnCommitmentReport(*report, from); });
    return 0x0000;
}

}  // namespace dicomnet
