#pragma once
// The acquisition application's DICOM network client: one job at a time —
// verification, a worklist query, a performed procedure step report, or a
// storage job (C-STORE of images and their presentation
// states, then the storage commitment request and its report). Everything
// runs on the thread that made the object (its Qt event loop): the kit's
// callbacks, the inactivity timer, and the calls of its callers.
//
// A storage job runs in rounds: connect, store every queued image, release;
// for a node with storage commitment, connect again, request commitment of
// the stored images and wait for the report (on that association, or on one
// the node opens back to us through the commitment receiver). Images of a
// commitment node are marked archived only per the report; others on their
// C-STORE success. Every round ends with the "job ended" report to the
// storage status list, which may queue retries on the same job; when none
// follows, the job is finished and its owner deletes it after this last
// callback (the job never deletes itself).

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "acq/dicomfiles/DicomModel.h"
#include "acq/dicomkit/LDicomDS.h"
#include "acq/dicomkit/LDicomNet.h"
#include "acq/dicomnet/DicomNetServices.h"
#include "acq/dicomnet/MwlItemData.h"

#include <QPointer>

class QObject;
class QTimer;

namespace dicomnet {

// Job kinds.
enum JobKind : int {
    kJobNone = 0,
    kJobVerification = 1,
    kJobWorklistQuery = 2,
    kJobStepStart = 3,
    kJobStepInProgress = 4,
    kJobStepCompleted = 5,
    kJobStepDiscontinued = 6,
    kJobStorage = 7,
    kJobStorageCommitment = 8,
};

namespace sop {
inline constexpr char Verification[] = "1.2.840.10008.1.1";
inline constexpr char ModalityWorklistFind[] = "1.2.840.10008.5.1.4.31";
inline constexpr char PerformedProcedureStep[] = "1.2.840.10008.3.1.2.3.3";
inline constexpr char CrImage[] = "1.2.840.10008.5.1.4.1.1.1";
inline constexpr char PresentationState[] = "1.2.840.10008.5.1.4.1.1.11.1";
inline constexpr char CommitmentPush[] = "1.2.840.10008.1.20.1";
inline constexpr char CommitmentPushInstance[] = "1.2.840.10008.1.20.1.1";
}  // namespace sop

// "Success", "Cancel", ... for a DIMSE status; "Unknown" for others.
std::string GetDimseStatusText(std::uint16_t status);

class CLTDicomNet : public dicomkit::LDicomNet {
public:
    explicit CLTDicomNet(DicomNetContext context);
    ~CLTDicomNet() override;

    // Set by the caller before SendConnect.
    void SetKind(int kind) { kind_ = kind; }
    int GetKind() const { return kind_; }
    // The window that is told (DicomNetMessage) and, when it is an
    // IStorageStatus, receives the storage reports. May be null.
    void SetOwner(QObject* owner);
    void SetLogView(IDicomLogView* view) { logView_ = view; }
    IDicomLogView* GetLogView() const { return logView_; }
    void SetCalledAE(std::string aeTitle) { calledAE_ = std::move(aeTitle); }
    void SetCallingAE(std::string aeTitle) { callingAE_ = std::move(aeTitle); }
    const std::string& GetCalledAE() const { return calledAE_; }

    // Starts the job: connects to the peer (a dotted address or a host
    // name, whole). 0 when connecting; otherwise (also for a job made without
    // settings) the owner is told code 1.
    int SendConnect(const std::string& localAddress, unsigned localPort, const std::string& peerAddress,
                    unsigned peerPort);
    // Queues an image for storage and, with `commit`, for the commitment
    // request. The image must live until the job has ended.
    void AddImage(dicomfiles::IDicomImage* image, bool commit);
    // Empties the images still to send (before a retry).
    void ClearImages();
    std::size_t ImagesToSend() const { return toSend_.size(); }
    // Set while a job runs; cleared when its connection has ended.
    bool IsBusy() const { return busy_; }

    // Worklist query (kind 2): the matching keys. An owner that is an
    // IWorklistList is told every answer; an IWorklistResult the one whose
    // accession number matches the key's, ignoring case, when the query ends.
    void SetWorklistKeys(WorklistKeys keys) { keys_ = std::move(keys); }
    const WorklistKeys& GetWorklistKeys() const { return keys_; }
    // Procedure step reports (kinds 3 to 6): the item the exam was taken
    // from (for the start) and, before a completion, the images of the
    // closed study (emptied once the completion was sent).
    void SetWorklistItem(const MWLITEMDATA& item) { item_ = item; }
    const MWLITEMDATA& GetWorklistItem() const { return item_; }
    void SetPerformedSeries(std::vector<PerformedImage> images) { performed_ = std::move(images); }
    // The instance of the step reported as started; empty when no start
    // succeeded, and then no completion or discontinuation is sent.
    const std::string& GetProcedureStepUid() const { return stepUid_; }

    // A caller's marker line, written to the application log only.
    void LogMarker(const std::string& text) const;

    // Called once when the job has finished (after its last callback).
    void SetFinishedHandler(std::function<void(CLTDicomNet&)> handler) { finished_ = std::move(handler); }
    // Seconds of the inactivity limit come from the settings; the timer's
    // tick (1000 ms) may be shortened for tests.
    void SetTickInterval(std::chrono::milliseconds tick);

    // A storage commitment report that reached the commitment receiver on
    // an association the node opened back to us.
    void OnCommitmentReport(const dicomkit::LDicomDS& report, const std::string& fromAE);
    // The transaction this job waits for; empty when it waits for none.
    const std::string& PendingTransaction() const { return transactionUid_; }

protected:
    void OnConnect(int error) override;
    void OnClose(int error) override;
    void OnReceiveAssociateAccept(dicomkit::LDicomAssociate& associate) override;
    void OnReceiveAssociateReject(int result, int source, int reason) override;
    void OnReceiveReleaseResponse() override;
    void OnReceiveReleaseRequest() override;
    void OnReceiveAbort(int source, int reason) override;
    void OnReceiveCEchoResponse(std::uint8_t presentationId, std::uint16_t messageId, const std::string& classUid,
                                std::uint16_t status) override;
    void OnReceiveCStoreResponse(std::uint8_t presentationId, std::uint16_t messageId, const std::string& classUid,
                                 const std::string& instanceUid, std::uint16_t status) override;
    void OnReceiveCFindResponse(std::uint8_t presentationId, std::uint16_t messageId, const std::string& classUid,
                                std::uint16_t status, dicomkit::LDicomDS* identifier) override;
    void OnReceiveNCreateResponse(std::uint8_t presentationId, std::uint16_t messageId, const std::string& classUid,
                                  const std::string& instanceUid, std::uint16_t status,
                                  dicomkit::LDicomDS* attributes) override;
    void OnReceiveNSetResponse(std::uint8_t presentationId, std::uint16_t messageId, const std::string& classUid,
                               const std::string& instanceUid, std::uint16_t status,
                               dicomkit::LDicomDS* attributes) override;
    void OnReceiveNActionResponse(std::uint8_t presentationId, std::uint16_t messageId, const std::string& classUid,
                                  const std::string& instanceUid, std::uint16_t status, std::uint16_t actionType,
                                  dicomkit::LDicomDS* reply) override;
    void OnReceiveNReportRequest(std::uint8_t presentationId, std::uint16_t messageId, const std::string& classUid,
                                 const std::string& instanceUid, std::uint16_t eventType,
                                 dicomkit::LDicomDS* eventInfo) override;

private:
    enum class Prepared { Ready, Empty };
    enum class CommitState { Idle, Requested, AwaitingReport };

    // Common steps.
    void LogText(const std::string& text);
    void CloseConnection();
    void NotifyOwner(int code, std::intptr_t value);
    int AbortIfAssociated();
    std::uint8_t CheckAbstractSyntax(const std::string& uid, const dicomkit::LDicomAssociate& associate);
    bool InactivityGuard();
    void RecordActivity() const;
    void OnConnectionTimer();
    void StopTimer();
    dicomkit::LDicomAssociate BuildAssociateRequest() const;
    std::uint16_t NextMessageId() { return nextMessageId_++; }
    int SendReleaseRequestLogged();

    // Storage.
    IStorageStatus* StatusList() const;
    void Report(int code);
    void ReportFailure(dicomfiles::IDicomImage* image, const std::string& sopClassUid);
    void StartStorage(const dicomkit::LDicomAssociate& associate);
    Prepared PrepareNextImage();
    bool LoadImage(dicomfiles::IDicomImage& image);
    void SendCurrentImage();
    void ContinueAfterStore();
    void MarkArchived(dicomfiles::IDicomImage& image, const std::string& sentUid);
    void AfterRelease();
    void EndRound();
    void ConnectFailed(int error);

    // Worklist and procedure steps.
    void StartWorklistQuery(const dicomkit::LDicomAssociate& associate);
    void StartProcedureStep(const dicomkit::LDicomAssociate& associate);
    void TellWorklistResult(int stringId);
    void ReleaseAfterStep(const char* what, std::uint16_t status);

    // Storage commitment.
    void StartCommitment(const dicomkit::LDicomAssociate& associate);
    bool ApplyCommitmentReport(const dicomkit::LDicomDS& report);
    void FailUncommitted(const std::string& why);
    void UnregisterTransaction();
    std::string NewUid();

    DicomNetContext context_;
    std::unique_ptr<QObject> timerContext_;
    QTimer* timer_ = nullptr;
    QPointer<QObject> owner_;  // null once the owner window is gone
    IDicomLogView* logView_ = nullptr;
    std::function<void(CLTDicomNet&)> finished_;

    int kind_ = kJobNone;
    std::uint16_t nextMessageId_ = 99;
    std::string peerAddress_;
    unsigned peerPort_ = 0;
    std::string callingAE_;
    std::string calledAE_;
    bool busy_ = false;
    unsigned idleSeconds_ = 0;
    unsigned inactivityLimit_ = 120;
    bool timedOut_ = false;

    // The job's worklist and procedure step state.
    WorklistKeys keys_;
    int matchCount_ = 0;
    dicomkit::LDicomDS match_;
    MWLITEMDATA item_;
    std::vector<PerformedImage> performed_;
    std::string stepUid_;
    std::string proposedStepUid_;

    // The job's storage state.
    std::deque<dicomfiles::IDicomImage*> toSend_;
    std::vector<dicomfiles::IDicomImage*> toCommit_;
    // Stored on a commitment node, waiting for the report: the image, the
    // instance that was sent (its derived copy's own UID when that was
    // sent) and the UID the status list knows the image by.
    struct Stored {
        dicomfiles::IDicomImage* image;
        std::string classUid;
        std::string instanceUid;
        std::string reportedUid;
    };
    std::vector<Stored> awaitingCommitment_;
    dicomfiles::IDicomImage* current_ = nullptr;
    dicomfiles::IDicomStudy* currentStudy_ = nullptr;
    dicomkit::LDicomDS sendDataSet_;
    std::uint8_t storeContext_ = 0;
    std::uint8_t stateContext_ = 0;
    std::string currentClass_;
    std::string currentInstance_;  // the instance sent
    std::string currentReported_;  // the image's own UID, for the status list
    std::string statePath_;
    StorageStatusRecord status_;
    CommitState commit_ = CommitState::Idle;
    std::string transactionUid_;
    std::unique_ptr<dicomutil::IUidSource> ownUids_;
};

}  // namespace dicomnet
