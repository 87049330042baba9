/*
 * Runs a DICOM client job against one peer: an echo, a worklist query, a procedure step report, or
 * the storage of images with an optional commitment. SendConnect opens the association, the accept
 * callback picks the first request from kind_, and from there each response sends the next request
 * until a release, a failure or the time-out ends the work. A storage job can span two
 * associations, one for the images and one for the commitment, and comes to its end in EndRound.
 * The current image, the list awaiting commitment and commit_ carry its state between callbacks.
 */
#include "acq/dicomnet/CLTDicomNet.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include "acq/dicomfiles/CLeadToolsUtil.h"
#include "acq/dicomnet/CCommitmentReceiver.h"
#include "acq/dicomnet/CommitmentReport.h"
#include "acq/strings/StringIds.h"
#include "dicomutil/CUidSource.h"
#include "logger/CLogger.h"
#include "platform/Uid.h"

namespace dicomnet {

using dicomfiles::IDicomImage;
using dicomkit::LDicomDS;
using dicomkit::pDICOMELEMENT;
using dicomkit::Tag;

namespace {

constexpr char kImplicitLittleEndian[] = "1.2.840.10008.1.2";
constexpr char kExplicitLittleEndian[] = "1.2.840.10008.1.2.1";
// Identifies this implementation when no valid organisation root is set.
constexpr char kFallbackImplementationClass[] = "2.25.9531803031859389075476846761862923522";
constexpr char kImplementationVersion[] = "1";

constexpr std::uint32_t kSopInstanceUid = Tag(0x0008, 0x0018);
constexpr std::uint32_t kTransactionUid = Tag(0x0008, 0x1195);
constexpr std::uint32_t kReferencedSopSequence = Tag(0x0008, 0x1199);
constexpr std::uint32_t kReferencedSopClass = Tag(0x0008, 0x1150);
constexpr std::uint32_t kReferencedSopInstance = Tag(0x0008, 0x1155);

// Storage commitment failure reason of an instance a report leaves out.
constexpr std::uint16_t kNoSuchObjectInstance = 0x0112;

// Sixteen characters are ample: a 32-bit value takes at most eight hex digits and the terminator.
std::string Hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

// Source and reason together form the key, since reason numbers repeat: reason 2 is the
// application context with source 1 but the protocol version with source 2. A pair not in the
// table gives an empty text.
const char* RejectText(int source, int reason) {
    struct Entry {
        int source, reason;
        const char* text;
    };
    static constexpr Entry kTexts[] = {
        {1, 1, "Association Rejected: Unknown reason."},
        {1, 2, "Association Rejected: Application context name not supported."},
        {1, 3, "Association Rejected: Calling AE Title not recognized."},
        {1, 7, "Association Rejected: Called AE Title not recognized."},
        {2, 1, "Association Rejected: Unknown reason."},
        {2, 2, "Association Rejected: Protocol version not supported."},
        {3, 1, "Association Rejected: Temporary congestion."},
        {3, 2, "Association Rejected: Local client limit exceeded."},
    };
    for (const Entry& entry : kTexts)
        if (entry.source == source && entry.reason == reason) return entry.text;
    return "";
}

// Returns null for a kind without a line here, such as verification, and OnConnect then logs none.
const char* CommandLine(int kind) {
    switch (kind) {
    case kJobWorklistQuery: return "\tCommand: MODALITY_WORKLIST_FIND";
    case kJobStepStart: return "\tCommand: MODALITY_PERFORMED_PROCEDURE_STEP_START";
    case kJobStepInProgress: return "\tCommand: MODALITY_PERFORMED_PROCEDURE_STEP_IN_PROGRESS";
    case kJobStepCompleted: return "\tCommand: MODALITY_PERFORMED_PROCEDURE_STEP_COMPLETE";
    case kJobStepDiscontinued: return "\tCommand: MODALITY_PERFORMED_PROCEDURE_STEP_DISCONTINUED";
    case kJobStorage: return "\tCommand: CSTORE";
    case kJobStorageCommitment: return "\tCommand: STORAGE_COMMITMENT";
    default: return nullptr;
    }
}

// The mask keeps the top four bits: 0xB007 becomes 0xB000 and counts as stored, while 0xA700
// becomes 0xA000 and does not.
bool IsStored(std::uint16_t status) {
    // Warnings (Bxxx) mean the peer stored the object, with a remark.
    return status == 0x0000 || (status & 0xF000) == 0xB000;
}

bool IsStorageKind(int kind) { return kind == kJobStorage || kind == kJobStorageCommitment; }

}  // namespace

// Matches exact codes only, so a warning such as 0xB000 reads "Unknown" here although IsStored
// accepts it. Use the text for log lines and decide by the number.
std::string GetDimseStatusText(std::uint16_t status) {
    struct Entry {
        std::uint16_t status;
        const char* text;
    };
    static constexpr Entry kTexts[] = {
        {0x0000, "Success"},
        {0xFE00, "Cancel"},
        {0x0107, "Attribute List Error"},
        {0x0116, "Attribute Value Out of Range"},
        {0x0122, "Class Not Supported"},
        {0x0119, "Class Instance conflict"},
        {0x0111, "Duplicate Instance"},
        {0x0210, "Duplicate invocation"},
        {0x0115, "Invalid Argument Value"},
        {0x0106, "Invalid Attribute Value"},
        {0x0117, "Ivalid Object Instance"},
        {0xFF00, "Pending"},
        {0x0120, "Missing Attribute"},
        {0x0121, "Missing Attribute value"},
        {0x0212, "Mistyped Argument"},
        {0x0114, "No Such Argument"},
        {0x0105, "No Such Attribute"},
        {0x0113, "No Such Event Type"},
        {0x0112, "No Such Object Instance"},
        {0x0118, "No Such Class"},
        {0x0110, "Proccesing Failure"},
        {0x0213, "Resource Limitation"},
        {0x0211, "Unrecognized Operation"},
        {0xFF01, "Pending Warning"},
    };
    for (const Entry& entry : kTexts)
        if (entry.status == status) return entry.text;
    return "Unknown";
}

// -- Set-up -------------------------------------------------------------------

CLTDicomNet::CLTDicomNet(DicomNetContext context)
    : context_(context), timerContext_(std::make_unique<QObject>()) {
    // The timer is a child of timerContext_, which deletes it. The same object is the connection's
    // context, so no tick reaches the job once it is gone.
    timer_ = new QTimer(timerContext_.get());
    timer_->setInterval(1000);
    QObject::connect(timer_, &QTimer::timeout, timerContext_.get(), [this] { OnConnectionTimer(); });
    if (context_.settings != nullptr) inactivityLimit_ = context_.settings->ConnectionTimeout();
}

// The receiver holds a plain pointer to this job, so the transaction must leave its table before
// the job goes.
CLTDicomNet::~CLTDicomNet() {
    UnregisterTransaction();
    StopTimer();
}

void CLTDicomNet::SetOwner(QObject* owner) { owner_ = owner; }

// Changes only how long a tick lasts; each tick still counts as one second. With a limit of 30 and
// ticks of 10 ms the time-out comes after 32 ticks, about 320 ms.
void CLTDicomNet::SetTickInterval(std::chrono::milliseconds tick) {
    timer_->setInterval(static_cast<int>(tick.count()));
}

// Without a UID source in the context the settings must be present. SendConnect refuses a job that
// has none, so the commitment request is not reached without them.
std::string CLTDicomNet::NewUid() {
    if (context_.uids != nullptr) return context_.uids->MakeUID();
    if (!ownUids_) {
        static const dicomutil::CSystemClock clock;
        ownUids_ = std::make_unique<dicomutil::CUidSource>(context_.settings->UidRoot(), clock);
    }
    return ownUids_->MakeUID();
}

// -- Common steps -------------------------------------------------------------

void CLTDicomNet::LogText(const std::string& text) {
    if (context_.log != nullptr) context_.log->WriteLog(text, false);
    if (logView_ != nullptr) logView_->AppendLog(text);
}

// Goes to the application log alone; unlike LogText it leaves out the settings page's log window.
void CLTDicomNet::LogMarker(const std::string& text) const {
    if (context_.log != nullptr) context_.log->WriteLog(text, false);
}

// Presentation context ids hold for one association only, so they are reset here. The timer is
// left running on purpose of the commitment wait: a job whose association is closed while its
// report is due still needs the time-out.
void CLTDicomNet::CloseConnection() {
    LogText("Dicom Send Close");
    Close();
    storeContext_ = 0;
    stateContext_ = 0;
    // A storage job stays busy between its associations, until its round ends.
    if (!IsStorageKind(kind_)) busy_ = false;
}

void CLTDicomNet::StopTimer() {
    if (timer_ != nullptr) timer_->stop();
}

// The message is posted, so the owner handles it after the current callback has returned, and Qt
// deletes it. An owner that is null or already gone is skipped, but the timer is stopped all the
// same.
void CLTDicomNet::NotifyOwner(int code, std::intptr_t value) {
    // A failed C-STORE is told on the way; the job goes on, and so does the
    // guard against a peer that stops answering.
    if (code != kMessageStoreFailed) StopTimer();
    if (owner_ != nullptr) QCoreApplication::postEvent(owner_.data(), new DicomNetMessage(code, value));
}

// Must come before CloseConnection, because it sends the abort only while the association is still
// open. Returns 0 when there is nothing to abort.
int CLTDicomNet::AbortIfAssociated() {
    currentStudy_ = nullptr;
    if (IsConnected() && IsAssociated()) {
        LogText("Send Abort");
        return SendAbort(0, 0);
    }
    return 0;
}

// A peer answers each proposed context separately, so finding the class is not enough: its result
// must be accepted too. Returns the context id to send on, or 0, which is no valid id.
std::uint8_t CLTDicomNet::CheckAbstractSyntax(const std::string& uid, const dicomkit::LDicomAssociate& associate) {
    const std::uint8_t id = associate.FindAbstract(uid);
    if (id != 0 && associate.GetResult(id) == dicomkit::kPresentationAccepted) return id;
    LogText("Abstract Syntax[" + uid + "] Not Included in the Association");
    // This is the performed procedure step class. Its refusal is told to the owner and closes the
    // connection here; for other classes the caller decides what a 0 means.
    if (uid == "1.2.840.10008.3.1.2.3.3") {
        NotifyOwner(kMessageNoProcedureStep, 0);
        CloseConnection();
    }
    return 0;
}

// Called first by the callbacks that carry an answer. Success resets the count, so the limit
// applies to each wait and not to the whole job. On false the caller must return at once; the
// count is left as it is, so the next tick of a running timer finds it over the limit and reports
// the time-out.
bool CLTDicomNet::InactivityGuard() {
    if (idleSeconds_ > inactivityLimit_) {
        CloseConnection();
        return false;
    }
    idleSeconds_ = 0;
    RecordActivity();
    return true;
}

void CLTDicomNet::RecordActivity() const {
    if (context_.activity) context_.activity();
}

void CLTDicomNet::OnConnectionTimer() {
    // The count is compared before it is raised: with a limit of 30, ticks 1 to 31 bring it to 31
    // and tick 32 ends the wait.
    if (idleSeconds_ > inactivityLimit_) {
        StopTimer();
        timedOut_ = true;
        NotifyOwner(kMessageTimeout, 0);
        LogText("No answer from " + calledAE_ + " within " + std::to_string(inactivityLimit_) + " s");
        CloseConnection();
        if (IsStorageKind(kind_)) {
            // Has to precede EndRound, which would otherwise give the same instances its general
            // reason.
            FailUncommitted("no report within the time-out");
            EndRound();
        }
        return;
    }
    ++idleSeconds_;
    // Waiting for the peer (a commitment report can take minutes) is part of the send.
    RecordActivity();
}

// Presentation context ids must be odd, hence 1, 3 and 5. Verification is proposed for every kind,
// and the kind adds its own classes, so kind_ must be set before the connection is made.
dicomkit::LDicomAssociate CLTDicomNet::BuildAssociateRequest() const {
    dicomkit::LDicomAssociate request;
    request.SetVersion(1);
    request.SetCalled(calledAE_);
    request.SetCalling(callingAE_);
    request.SetImplementVersion(kImplementationVersion);
    const std::string implementation = context_.settings->UidRoot() + ".1";
    request.SetImplementClass(platform::IsValidUid(implementation) ? implementation : kFallbackImplementationClass);
    request.AddPresentation(1, sop::Verification, {kImplicitLittleEndian});
    switch (kind_) {
    case kJobWorklistQuery:
        request.AddPresentation(3, sop::ModalityWorklistFind, {kImplicitLittleEndian});
        break;
    case kJobStepStart:
    case kJobStepInProgress:
    case kJobStepCompleted:
    case kJobStepDiscontinued:
        request.AddPresentation(3, sop::PerformedProcedureStep, {kImplicitLittleEndian});
        break;
    case kJobStorage:
        request.AddPresentation(3, sop::CrImage, {kImplicitLittleEndian, kExplicitLittleEndian});
        request.AddPresentation(5, sop::PresentationState, {kImplicitLittleEndian, kExplicitLittleEndian});
        break;
    case kJobStorageCommitment:
        request.AddPresentation(3, sop::CommitmentPush, {kImplicitLittleEndian, kExplicitLittleEndian});
        break;
    default:
        break;
    }
    return request;
}

int CLTDicomNet::SendReleaseRequestLogged() {
    LogText("Send Release Request");
    return SendReleaseRequest();
}

// Starts a job, or starts it again. A failure is returned and also told to the owner by the path
// of the job's kind. For a storage job that path runs through EndRound, so the round, with its
// JobEnded and finished calls, may already be over when this returns.
int CLTDicomNet::SendConnect(const std::string& localAddress, unsigned localPort, const std::string& peerAddress,
                             unsigned peerPort) {
    if (context_.settings == nullptr) {
        // No AE titles, time-out or syntaxes to connect with: told as a
        // connection that could not be made.
        LogText("Send Connect refused: the job has no DICOM settings");
        busy_ = true;
        if (IsStorageKind(kind_)) {
            ConnectFailed(0);
        } else {
            NotifyOwner(kMessageConnectFailed, 0);
            CloseConnection();
        }
        return dicomkit::kErrorParameter;
    }
    // A running timer means an earlier attempt is still open, and it is dropped first. This must
    // stay ahead of setting busy_, because CloseConnection clears that flag for the kinds other
    // than storage.
    if (timer_->isActive()) {
        StopTimer();
        CloseConnection();
    }
    busy_ = true;
    idleSeconds_ = 0;
    timedOut_ = false;
    // Read again at each connect, so a changed setting counts from the next association. The timer
    // starts before Connect and so covers the connection phase too.
    inactivityLimit_ = context_.settings->ConnectionTimeout();
    timer_->start();
    LogText("Send Connect (" + localAddress + ":" + std::to_string(localPort) + ")");
    RecordActivity();
    // The whole name: a host name is often longer than the 17 characters a
    // dotted address needs, and a cut one names another host or none.
    peerAddress_ = peerAddress;
    // Kept with the address because AfterRelease connects to the same peer again for the
    // commitment.
    peerPort_ = peerPort;
    const int result = Connect(localAddress, localPort, peerAddress_, peerPort_, BuildAssociateRequest(),
                               std::chrono::seconds(inactivityLimit_));
    if (result != 0) {
        if (IsStorageKind(kind_)) {
            ConnectFailed(0);
        } else if (kind_ == kJobWorklistQuery && dynamic_cast<IWorklistResult*>(owner_.data()) != nullptr) {
            CloseConnection();
            TellWorklistResult(strings::id::kDicomServerUnreachable);
        } else {
            NotifyOwner(kMessageConnectFailed, 0);
            CloseConnection();
        }
    }
    return result;
}

// -- Kit callbacks --------------------------------------------------------------

void CLTDicomNet::OnConnect(int error) {
    // On success there is only logging to do here, as the association request was already handed
    // to Connect. On failure an owner waiting for a worklist result is told through
    // IWorklistResult instead of by a connect-failed message.
    if (!InactivityGuard()) return;
    if (error != 0) {
        LogText("Dicom Connection Failed: Error - " + std::to_string(error));
        if (IsStorageKind(kind_)) {
            ConnectFailed(error);
        } else if (kind_ == kJobWorklistQuery && dynamic_cast<IWorklistResult*>(owner_.data()) != nullptr) {
            // The scan dialog shows why; its query ends when the guard's time runs out.
            CloseConnection();
            TellWorklistResult(strings::id::kDicomServerUnreachable);
        } else {
            NotifyOwner(kMessageConnectFailed, error);
            CloseConnection();
        }
        return;
    }
    LogText("Dicom Connected to server - " + calledAE_);
    if (const char* command = CommandLine(kind_)) LogText(command);
    LogText("Send Association Request");
}

void CLTDicomNet::OnReceiveAssociateAccept(dicomkit::LDicomAssociate& associate) {
    if (!InactivityGuard()) return;
    LogText("Association Accepted by " + calledAE_);
    // The kind chosen before the connect decides which request goes out first; the responses drive
    // the job from there.
    switch (kind_) {
    case kJobVerification:
        LogText("\tCommand: CECHO");
        if (const std::uint8_t id = CheckAbstractSyntax(sop::Verification, associate)) {
            LogText("Send C-Echo Request");
            SendCEchoRequest(id, NextMessageId(), sop::Verification);
        }
        break;
    case kJobWorklistQuery:
        StartWorklistQuery(associate);
        break;
    case kJobStepStart:
    case kJobStepInProgress:
    case kJobStepCompleted:
    case kJobStepDiscontinued:
        StartProcedureStep(associate);
        break;
    case kJobStorage:
        StartStorage(associate);
        break;
    case kJobStorageCommitment:
        StartCommitment(associate);
        break;
    default:
        break;
    }
}

void CLTDicomNet::OnReceiveAssociateReject(int /*result*/, int source, int reason) {
    // The count is only checked, not reset, since a rejection ends the association and no further
    // answer is awaited.
    if (idleSeconds_ > inactivityLimit_) {
        CloseConnection();
        return;
    }
    if (logView_ != nullptr) LogText(RejectText(source, reason));
    storeContext_ = 0;
    stateContext_ = 0;
    if (IsStorageKind(kind_)) {
        Report(kStatusRejected);
    }
    NotifyOwner(kMessageRejected, 0);
    CloseConnection();
    if (IsStorageKind(kind_)) {
        // Matters when the commitment association is the one rejected: the images are stored but
        // cannot be confirmed. On a storage association the list is still empty and the call does
        // nothing.
        FailUncommitted("association rejected");
        EndRound();
    }
}

// The status is only logged; the release follows whatever it was, and the owner hears of the end
// through the release response.
void CLTDicomNet::OnReceiveCEchoResponse(std::uint8_t, std::uint16_t, const std::string&, std::uint16_t status) {
    if (!InactivityGuard()) return;
    LogText("Received C-Echo Response: Status[" + GetDimseStatusText(status) + " - 0x" + Hex(status) + "]");
    SendReleaseRequestLogged();
}

void CLTDicomNet::OnReceiveReleaseResponse() {
    if (!InactivityGuard()) return;
    LogText("Received Release Response");
    currentStudy_ = nullptr;
    // Tells the end of an association, not of the job: a storage job that goes on to commitment
    // posts this message after each of its two releases. It also stops the timer, which
    // SendConnect starts again for the second association.
    NotifyOwner(kMessageReleased, 0);
    CloseConnection();
    if (IsStorageKind(kind_)) AfterRelease();
}

void CLTDicomNet::OnReceiveReleaseRequest() {
    LogText("Received Release Request");
    CloseConnection();
    // The node may close its side while its report is still to come on an
    // association of its own.
    if (kind_ == kJobStorageCommitment && commit_ == CommitState::AwaitingReport) return;
    if (IsStorageKind(kind_)) EndRound();
}

// An abort ends a storage job unless the peer has already taken the commitment request. In that
// case the report can still arrive through the receiver, so the job stays and keeps its list.
void CLTDicomNet::OnReceiveAbort(int source, int reason) {
    LogText("Received Abort: Source[" + std::to_string(source) + "], Reason[" + std::to_string(reason) + "]");
    CloseConnection();
    if (kind_ == kJobStorageCommitment && commit_ == CommitState::AwaitingReport) return;
    if (IsStorageKind(kind_)) {
        FailUncommitted("association aborted");
        EndRound();
    }
}

void CLTDicomNet::OnClose(int error) {
    LogText("OnClose: Error[" + std::to_string(error) + "]");
    CloseConnection();
    // The wait stays bounded, because closing the connection does not stop the timer.
    if (kind_ == kJobStorageCommitment && commit_ == CommitState::AwaitingReport) return;
    if (IsStorageKind(kind_)) {
        FailUncommitted("connection closed");
        EndRound();
    }
}

// -- Storage ------------------------------------------------------------------

void CLTDicomNet::AddImage(IDicomImage* image, bool commit) {
    if (image == nullptr) return;
    // The job keeps plain pointers and does not own the images. They must live until the round has
    // ended, since a commitment report that comes long after the C-STORE still marks them as
    // archived.
    toSend_.push_back(image);
    if (commit) toCommit_.push_back(image);
}

// Empties the send queue only; the marks for commitment stay until EndRound clears them.
void CLTDicomNet::ClearImages() { toSend_.clear(); }

// Null when the owner is gone or is no status list, so callers test it before each use.
IStorageStatus* CLTDicomNet::StatusList() const { return dynamic_cast<IStorageStatus*>(owner_.data()); }

// Uses the image's own UID, not the UID sent, because a derived copy goes out under a UID the
// status list does not know.
void CLTDicomNet::Report(int code) {
    status_ = {currentClass_, currentReported_, calledAE_};
    if (IStorageStatus* list = StatusList()) list->UpdateStatus(code, status_);
}

// Takes the image as an argument because images still waiting in the queue, which were never the
// current one, can fail as well.
void CLTDicomNet::ReportFailure(IDicomImage* image, const std::string& sopClassUid) {
    if (image == nullptr) return;
    status_ = {sopClassUid, image->GetSOPInstanceUID(), calledAE_};
    if (IStorageStatus* list = StatusList()) list->UpdateStatus(kStatusFailed, status_);
}

// Fills sendDataSet_ and two UIDs: currentInstance_, which the peer stores and later commits, and
// currentReported_, which the status list knows. They differ when a derived copy is sent. On false
// nothing may be sent and the caller reports the failure.
bool CLTDicomNet::LoadImage(IDicomImage& image) {
    sendDataSet_.ResetDS();
    std::filesystem::path file;
    if (context_.settings->UsePresentationFile()) {
        file = image.GetFilePath();
        const std::string path = file.string();
        // Turns "scan.dcm" into "scan.pre" and takes it as the presentation state if that file
        // exists. The length test keeps the subtraction from wrapping on short paths. The
        // comparison is case-sensitive, so "scan.DCM" gets no state.
        if (path.size() > 4 && path.compare(path.size() - 4, 4, ".dcm") == 0) {
            const std::string state = path.substr(0, path.size() - 4) + ".pre";
            std::error_code error;
            if (std::filesystem::is_regular_file(state, error)) statePath_ = state;
        }
        currentInstance_ = image.GetSOPInstanceUID();
    } else {
        // The derived copy is spooled under the image's derived name but is
        // an instance of its own: its file's UID is the one sent and
        // committed.
        file = dicomfiles::FlaggedSpoolName(context_.settings->SpoolerFolder(), image.GetDerivedSOPInstanceUID(),
                                            false);
    }
    // The status list knows the image by its own UID.
    currentReported_ = image.GetSOPInstanceUID();
    // An empty path is turned into an error here and does not reach LoadDS.
    const int result = file.empty() ? dicomkit::kErrorParameter : sendDataSet_.LoadDS(file);
    if (result != dicomkit::kSuccess) {
        LogText("ERROR! LoadDS return " + std::to_string(result) + " on file " + file.string());
        statePath_.clear();
        return false;
    }
    if (!context_.settings->UsePresentationFile()) {
        currentInstance_ =
            sendDataSet_.GetStringValue(sendDataSet_.FindFirstElement(nullptr, kSopInstanceUid, false)).value_or("");
        if (!platform::IsValidUid(currentInstance_)) {
            LogText("ERROR! The derived copy " + file.string() + " has no valid SOP Instance UID");
            sendDataSet_.ResetDS();
            return false;
        }
    }
    return true;
}

// Takes images off the queue until one loads, so a single bad file does not stop the rest. Ready
// means that the data set, current_ and the UIDs belong together and SendCurrentImage may follow;
// Empty means the queue is used up and current_ is null.
CLTDicomNet::Prepared CLTDicomNet::PrepareNextImage() {
    while (!toSend_.empty()) {
        currentClass_ = sop::CrImage;
        // Cleared for each image, so that a failure is not told under the UIDs of the one before.
        currentInstance_.clear();
        currentReported_.clear();
        statePath_.clear();
        current_ = toSend_.front();
        toSend_.pop_front();
        currentStudy_ = current_->GetStudy();
        // An image that cannot be sent is told as failed; the others go on.
        if (currentStudy_ == nullptr) {
            LogText("Image " + current_->GetSOPInstanceUID() + " belongs to no study, not sent");
            ReportFailure(current_, sop::CrImage);
            continue;
        }
        if (!LoadImage(*current_)) {
            ReportFailure(current_, sop::CrImage);
            continue;
        }
        Report(kStatusSending);
        return Prepared::Ready;
    }
    current_ = nullptr;
    return Prepared::Empty;
}

void CLTDicomNet::SendCurrentImage() {
    LogText("SOP Instance UID to store - " + currentInstance_);
    LogText("Send C-Store Request to " + calledAE_);
    const int result = SendCStoreRequest(storeContext_, NextMessageId(), currentClass_, currentInstance_,
                                         dicomkit::kPriorityMedium, "", 0, std::move(sendDataSet_));
    // The request took the contents by move, so a fresh data set replaces the moved-from one
    // before the next load.
    sendDataSet_ = LDicomDS();
    if (result == dicomkit::kSuccess) return;
    LogText("C-STORE of " + currentInstance_ + " not sent: the data set cannot go in the accepted transfer syntax");
    ReportFailure(current_, currentClass_);
    // A request that was not sent brings no response, so the next image has to be started from
    // here.
    ContinueAfterStore();
}

// The first image is loaded only once the peer has accepted. If none can be loaded there is
// nothing to release in order, so the association is aborted and the round ends.
void CLTDicomNet::StartStorage(const dicomkit::LDicomAssociate& associate) {
    LogText("\tCommand: CSTORE");
    if (PrepareNextImage() != Prepared::Ready) {
        AbortIfAssociated();
        CloseConnection();
        EndRound();
        return;
    }
    storeContext_ = CheckAbstractSyntax(currentClass_, associate);
    // A refusal here leaves 0 and costs only the presentation states; the images are still sent.
    stateContext_ = CheckAbstractSyntax(sop::PresentationState, associate);
    // The images all go on this one context, so its refusal fails the current image and the whole
    // queue, each reported by itself.
    if (storeContext_ == 0) {
        AbortIfAssociated();
        CloseConnection();
        ReportFailure(current_, currentClass_);
        for (IDicomImage* image : toSend_) ReportFailure(image, sop::CrImage);
        toSend_.clear();
        EndRound();
        return;
    }
    SendCurrentImage();
}

void CLTDicomNet::MarkArchived(IDicomImage& image, const std::string& sentUid) {
    // The image's own UID names its row, whether its file or its derived
    // copy went; cutting ".1" off the sent UID would name another row for an
    // image whose own UID ends so.
    const std::string uid = image.GetSOPInstanceUID();
    if (context_.archive != nullptr) context_.archive->SetImageArchived(uid, calledAE_);
    if (dicomfiles::IDicomStudy* study = image.GetStudy()) study->MarkImageArchived(uid, calledAE_);
    LogText("Image " + sentUid + " archived on " + calledAE_);
}

// Answers for images and for presentation states both arrive here, and currentClass_ tells them
// apart. An image's answer is followed by its state, if it has one, and the state's answer by the
// next image, so one request is open at a time.
void CLTDicomNet::OnReceiveCStoreResponse(std::uint8_t, std::uint16_t, const std::string&, const std::string&,
                                          std::uint16_t status) {
    if (!InactivityGuard()) return;
    LogText("Received C-Store Response: Status[" + GetDimseStatusText(status) + ": 0x" + Hex(status) + "]");
    const bool stored = IsStored(status);
    if (current_ == nullptr) return;
    if (currentClass_ == sop::PresentationState) {
        // The state's answer is told under its image's UID.
        if (!stored) NotifyOwner(kMessageStoreFailed, status);
        Report(stored ? kStatusStored : kStatusFailed);
        currentClass_ = sop::CrImage;
        ContinueAfterStore();
        return;
    }
    if (!stored) {
        status_ = {currentClass_, currentReported_, calledAE_};
        NotifyOwner(kMessageStoreFailed, status);
        Report(kStatusFailed);
        ContinueAfterStore();
        return;
    }
    // An image is held back from the archived mark only if the node is configured for commitment
    // and the image was added with it; otherwise the C-STORE answer is enough.
    const bool commit = context_.settings->SupportsStorageCommitment(calledAE_) &&
                        std::find(toCommit_.begin(), toCommit_.end(), current_) != toCommit_.end();
    if (commit) {
        // The UIDs are copied because the next image overwrites the current ones long before the
        // report arrives.
        awaitingCommitment_.push_back({current_, currentClass_, currentInstance_, currentReported_});
        LogText("Image " + currentInstance_ + " stored on " + calledAE_ + ", awaiting storage commitment");
    } else {
        MarkArchived(*current_, currentInstance_);
    }
    // Told even when commitment is pending, so a failed commitment later sends kStatusFailed for
    // an image already shown as stored.
    Report(kStatusStored);

    if (!statePath_.empty()) {
        const std::string path = statePath_;
        statePath_.clear();
        LDicomDS state;
        // A state that has no accepted context or does not load is passed over; its image stays
        // stored and the job moves on.
        if (stateContext_ != 0 && state.LoadDS(path) == dicomkit::kSuccess) {
            const std::string uid = state.GetStringValue(state.FindFirstElement(nullptr, kSopInstanceUid, false))
                                        .value_or("");
            LogText("Presentation State: SOP Instance UID to store - " + uid);
            LogText("Send C-Store Request to " + calledAE_);
            // Set before the request goes, so that the answer is taken as the state's and not as a
            // second one for the image.
            currentClass_ = sop::PresentationState;
            if (SendCStoreRequest(stateContext_, NextMessageId(), currentClass_, uid, dicomkit::kPriorityMedium, "",
                                  0, std::move(state)) == dicomkit::kSuccess)
                return;
            currentClass_ = sop::CrImage;
        }
    }
    ContinueAfterStore();
}

// The release sent after the last image is also the way into commitment, which AfterRelease starts
// when the response comes.
void CLTDicomNet::ContinueAfterStore() {
    if (PrepareNextImage() == Prepared::Ready)
        SendCurrentImage();
    else
        SendReleaseRequestLogged();
}

void CLTDicomNet::AfterRelease() {
    if (kind_ == kJobStorage && !awaitingCommitment_.empty() &&
        context_.settings->SupportsStorageCommitment(calledAE_)) {
        LogText("Start Storage Commitment");
        // Must change before SendConnect, which reads the kind to build the proposal and to choose
        // the failure path. A new association is needed because the storage one proposed no
        // commitment class.
        kind_ = kJobStorageCommitment;
        LogText("=== CLTDicomNet::OnReceiveReleaseResponse ===");
        SendConnect("", 0, peerAddress_, peerPort_);
        return;
    }
    EndRound();
}

void CLTDicomNet::ConnectFailed(int error) {
    status_ = {currentClass_, currentReported_, calledAE_};
    NotifyOwner(kMessageConnectFailed, error);
    CloseConnection();
    // By the commitment phase the images are already stored, so each waiting instance is failed by
    // itself. In the storage phase a single connect-failed status is reported instead.
    if (kind_ == kJobStorageCommitment)
        FailUncommitted("no connection");
    else
        Report(kStatusConnectFailed);
    EndRound();
}

// The end of every storage round, good or bad. The state is reset before the status list is
// called, because that call may load new images and connect again on this same job.
void CLTDicomNet::EndRound() {
    StopTimer();
    UnregisterTransaction();
    // Does nothing when the instances were already confirmed or failed with a closer reason.
    FailUncommitted("the job ended before the report");
    commit_ = CommitState::Idle;
    toCommit_.clear();
    current_ = nullptr;
    currentStudy_ = nullptr;
    busy_ = false;
    kind_ = kJobStorage;
    // The status list may start a retry on this job from within the call.
    if (IStorageStatus* list = StatusList()) list->JobEnded(*this);
    // A retry started in JobEnded has set busy_ again, and the job then goes on. Otherwise this
    // call comes last, and no member is used after it, since the callback is where the job's owner
    // arranges its deletion.
    if (!busy_ && finished_) finished_(*this);
}

// -- Storage commitment ---------------------------------------------------------

void CLTDicomNet::StartCommitment(const dicomkit::LDicomAssociate& associate) {
    LogText("\tCommand: STORAGE_COMMITMENT");
    // An empty request would confirm nothing, so the association is simply released.
    if (awaitingCommitment_.empty()) {
        SendReleaseRequestLogged();
        return;
    }
    const std::uint8_t id = CheckAbstractSyntax(sop::CommitmentPush, associate);
    if (id == 0) {
        AbortIfAssociated();
        CloseConnection();
        FailUncommitted("storage commitment not accepted by the node");
        EndRound();
        return;
    }
    LDicomDS request;
    transactionUid_ = NewUid();
    request.SetStringValue(request.InsertElement(nullptr, kTransactionUid, dicomkit::vr::UI), transactionUid_);
    pDICOMELEMENT sequence = request.InsertElement(nullptr, kReferencedSopSequence, dicomkit::vr::SQ);
    for (const Stored& stored : awaitingCommitment_) {
        // A missing sequence also gives a null item, so both failures end in the one branch below.
        pDICOMELEMENT item = sequence != nullptr ? request.InsertElement(sequence, dicomkit::kTagItem, 0) : nullptr;
        if (item == nullptr) {
            LogText("Failed to set Storage Commitment N-Action request item tag!");
            AbortIfAssociated();
            CloseConnection();
            FailUncommitted("request not built");
            EndRound();
            return;
        }
        // These are the class and UID the C-STORE used, as the peer knows the instance by them; a
        // derived copy's UID is not its image's own.
        request.SetStringValue(request.InsertElement(item, kReferencedSopClass, dicomkit::vr::UI), stored.classUid);
        request.SetStringValue(request.InsertElement(item, kReferencedSopInstance, dicomkit::vr::UI),
                               stored.instanceUid);
    }
    if (context_.receiver != nullptr &&
        !context_.receiver->Register(transactionUid_, *this, calledAE_, peerAddress_))
        LogText("Cannot listen for storage commitment reports on port " +
                std::to_string(context_.settings->LocalPort()) +
                (context_.settings->ListenAddress().empty() ? std::string()
                                                            : " of address " + context_.settings->ListenAddress()));
    // The transaction is registered and the state set before the request goes, because the node
    // may report on its own association before it answers. While the state is Idle a report would
    // be dropped. A failure to listen is only logged, since the report may also come on this
    // association.
    commit_ = CommitState::Requested;
    LogText("Storage commitment requested for " + std::to_string(awaitingCommitment_.size()) +
            " instances, transaction " + transactionUid_);
    LogText("Send N-Action Request");
    SendNActionRequest(id, NextMessageId(), sop::CommitmentPush, sop::CommitmentPushInstance, 1, &request);
}

void CLTDicomNet::OnReceiveNActionResponse(std::uint8_t, std::uint16_t, const std::string&, const std::string&,
                                           std::uint16_t status, std::uint16_t actionType, LDicomDS*) {
    if (!InactivityGuard()) return;
    LogText("Received N-Action Response: Status[" + GetDimseStatusText(status) + " - 0x" + Hex(status) +
            "], Action:" + std::to_string(actionType));
    if (commit_ == CommitState::Idle) {
        // The report came first, on the node's own association.
        SendReleaseRequestLogged();
        return;
    }
    if (status != 0) {
        // Empties the list and sets the state to Idle, so the release response that follows leads
        // to EndRound with nothing left to fail.
        FailUncommitted("request refused");
        SendReleaseRequestLogged();
        return;
    }
    // From here on a release, an abort or a close by the peer no longer ends the job; only the
    // report or the time-out does.
    commit_ = CommitState::AwaitingReport;
    LogText("Waiting for the storage commitment report of transaction " + transactionUid_);
}

void CLTDicomNet::OnReceiveNReportRequest(std::uint8_t presentationId, std::uint16_t messageId,
                                          const std::string& classUid, const std::string& instanceUid,
                                          std::uint16_t eventType, LDicomDS* eventInfo) {
    if (!InactivityGuard()) return;
    LogText("Received N-Event-Report Request: Event Type[" + std::to_string(eventType) + "]");
    // A report without data, of another class, for another transaction or with no request open
    // changes nothing and is answered with "no such object instance". The response goes out before
    // the release, while the association can still carry it.
    const bool applied = classUid == sop::CommitmentPush && eventInfo != nullptr && commit_ != CommitState::Idle &&
                         ApplyCommitmentReport(*eventInfo);
    LogText("Send N-Event-Report Response");
    SendNReportResponse(presentationId, messageId, classUid, instanceUid, applied ? 0x0000 : kNoSuchObjectInstance,
                        eventType);
    if (applied) SendReleaseRequestLogged();
}

// Called on the job's thread by way of the receiver. The sender's AE title is checked again, and
// the idle count is reset here because this path does not pass the inactivity guard.
void CLTDicomNet::OnCommitmentReport(const LDicomDS& report, const std::string& fromAE) {
    if (commit_ == CommitState::Idle || fromAE != calledAE_) return;
    idleSeconds_ = 0;
    LogText("Received storage commitment report from " + fromAE + " on its own association");
    // Read first, because applying the report sets the state to Idle and the difference would be
    // lost.
    const bool answered = commit_ == CommitState::AwaitingReport;
    if (!ApplyCommitmentReport(report)) return;
    // Before the N-ACTION answer the release waits for it.
    if (!answered) return;
    // If the node has already closed the association, no release response will come to end the
    // round, so it is ended here.
    if (IsAssociated())
        SendReleaseRequestLogged();
    else
        EndRound();
}

// Returns false and changes nothing for a report of another transaction, so the job goes on
// waiting. Otherwise the whole request is settled at once: each waiting instance is either marked
// archived or reported as failed, and the transaction is closed.
bool CLTDicomNet::ApplyCommitmentReport(const LDicomDS& report) {
    CommitmentReport parsed = ParseCommitmentReport(report);
    if (parsed.transactionUid != transactionUid_) {
        LogText("Storage commitment report of another transaction [" + parsed.transactionUid + "] ignored");
        return false;
    }
    auto& committed = parsed.committed;
    auto& failed = parsed.failed;
    for (const Stored& stored : awaitingCommitment_) {
        const auto found = committed.find(stored.instanceUid);
        // An instance counts as committed only if the report lists it with the class sent, or with
        // no class, and does not also list it as failed. One named in both lists therefore fails.
        if (found != committed.end() && (found->second.empty() || found->second == stored.classUid) &&
            failed.count(stored.instanceUid) == 0) {
            LogText("Storage commitment of " + stored.instanceUid + " confirmed by " + calledAE_);
            MarkArchived(*stored.image, stored.instanceUid);
            continue;
        }
        // An instance left out of the report, or committed under another class, has no reason of
        // its own and gets 0x0112.
        const auto reason = failed.count(stored.instanceUid) ? failed[stored.instanceUid] : kNoSuchObjectInstance;
        LogText("Storage commitment of " + stored.instanceUid + " failed on " + calledAE_ + ": " +
                GetDimseStatusText(reason) + " (0x" + Hex(reason) + ")");
        status_ = {stored.classUid, stored.reportedUid, calledAE_};
        NotifyOwner(kMessageStoreFailed, reason);
        if (IStorageStatus* list = StatusList()) list->UpdateStatus(kStatusFailed, status_);
    }
    awaitingCommitment_.clear();
    UnregisterTransaction();
    commit_ = CommitState::Idle;
    return true;
}

// Settles the waiting instances as failed and leaves them without the archived mark. The first
// reason given stands: the list is then empty, and a later call returns at once. Only the status
// list is told here; no message is posted to the owner.
void CLTDicomNet::FailUncommitted(const std::string& why) {
    if (awaitingCommitment_.empty()) return;
    for (const Stored& stored : awaitingCommitment_) {
        LogText("Storage commitment of " + stored.instanceUid + " not confirmed by " + calledAE_ + ": " + why);
        status_ = {stored.classUid, stored.reportedUid, calledAE_};
        if (IStorageStatus* list = StatusList()) list->UpdateStatus(kStatusFailed, status_);
    }
    awaitingCommitment_.clear();
    UnregisterTransaction();
    commit_ = CommitState::Idle;
}

// May be called repeatedly, as the cleared UID makes later calls do nothing. It can stop the
// receiver's server and wait for its thread, so it must not run on that thread.
void CLTDicomNet::UnregisterTransaction() {
    if (!transactionUid_.empty() && context_.receiver != nullptr) context_.receiver->Unregister(transactionUid_);
    transactionUid_.clear();
}

}  // namespace dicomnet
