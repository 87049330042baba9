// The association's life: requesting, accepting, releasing and aborting, with
// the reaction to every PDU that can arrive in each state.

#include "ws/dicomnet/PDU_Service.h"

#include "ws/dicomdata/DataSetUtilities.h"
#include "ws/dicomdata/DICOMView.h"
#include "ws/dicomdata/SOPClass.h"
#include "ws/dicomnet/NegotiationSettings.h"

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace ws {

namespace {

// Compared with the list of abstract syntaxes in ConnectNode, to recognise an association that
// proposes nothing but Verification.
constexpr const char* kVerification = "1.2.840.10008.1.1";
// In seconds: the floor under the halved time-out that ConnectNode gives a verification-only
// association.
constexpr int kMinimumVerificationTimeout = 10;

// The standard storage classes a C-GET requestor proposes, so that the
// objects can come back on its association.
constexpr const char* kStandardStorage[] = {
    "1.2.840.10008.5.1.4.1.1.1",     "1.2.840.10008.5.1.4.1.1.1.1",  "1.2.840.10008.5.1.4.1.1.1.2",
    "1.2.840.10008.5.1.4.1.1.1.3",   "1.2.840.10008.5.1.4.1.1.2",    "1.2.840.10008.5.1.4.1.1.3",
    "1.2.840.10008.5.1.4.1.1.3.1",   "1.2.840.10008.5.1.4.1.1.4",    "1.2.840.10008.5.1.4.1.1.5",
    "1.2.840.10008.5.1.4.1.1.6",     "1.2.840.10008.5.1.4.1.1.6.1",  "1.2.840.10008.5.1.4.1.1.7",
    "1.2.840.10008.5.1.4.1.1.12.1",  "1.2.840.10008.5.1.4.1.1.12.2", "1.2.840.10008.5.1.4.1.1.12.3",
    "1.2.840.10008.5.1.4.1.1.20",    "1.2.840.10008.5.1.4.1.1.128",  "1.2.840.10008.5.1.4.1.1.481.1"};

// Shared by the whole process, so two associations sending at once draw from one sequence. It
// holds the ID last handed out, which makes 2 the first ID a caller gets.
std::atomic<std::uint16_t> g_messageID{1};

constexpr const char* kIncompleteRequest =
    "the request did not arrive whole (the peer closed, or the request time-out passed)";

// The index is a Waiting value cast to int, with no range check: the names must stay in the order
// of that enumeration, and a new state needs its name here.
const char* StateName(int state) {
    static const char* const kNames[] = {"AAssociateAC", "AAssociateRQ", "PDataTF", "AReleaseRP"};
    return kNames[state];
}

// The most one receive from the peer takes: an output block's size, the
// most one fill of a buffer asks for.
constexpr std::size_t kSocketReadPiece = Buffer::kBlockSize;

}  // namespace

// Lock-free: the successor is computed from a snapshot and stored only if no other thread has
// moved the counter meanwhile, so concurrent callers get different IDs until the 16-bit range
// wraps.
std::uint16_t NextMessageID() {
    std::uint16_t current = g_messageID.load();
    std::uint16_t next;
    do {
        // The wrap skips 0: after 0xFFFE comes 0xFFFF, and after 0xFFFF comes 1. A failed exchange
        // reloads current, so next has to be worked out again inside the loop.
        next = current == 0xFFFF ? 1 : static_cast<std::uint16_t>(current + 1);
    } while (!g_messageID.compare_exchange_weak(current, next));
    return next;
}

// Takes a null pointer as "not open", so callers need no check of their own.
bool IsAssociationOpen(const PDU_Service* association) { return association && association->IsConnected(); }

// The PDU header fields are big endian on the wire, whatever transfer syntax the data sets inside
// them use; hence the byte order set here for both directions.
PDU_Service::PDU_Service(int logChannel) : logChannel_(logChannel) {
    SetInputByteOrder(kBigEndian);
    SetOutputByteOrder(kBigEndian);
    // One receive takes all a peer has sent (a small object's command and
    // data PDUs together); the message's own bytes are taken in pieces as
    // long as its PDVs, which only ever ask for what the PDU holds.
    SetReadPiece(kSocketReadPiece);
    pdata_.data.SetReadPiece(kSocketReadPiece);
    rejection_.Set(0, 0, 0);
    Touch();
}

// An association still open is ended with a release, not just dropped. Release waits for the
// peer's answer, so destroying a connected object can block for as long as that read does.
PDU_Service::~PDU_Service() {
    if (IsConnected()) Release();
}

// --- logging ---

void PDU_Service::Log(const char* text) const {
    // The filter is asked before the sink is looked up; a channel without a sink drops the line
    // silently.
    if (!text || !ShouldLogMessage(text)) return;
    if (DICOMViewLog* sink = LogForChannel(logChannel_)) sink->ShowLine(text);
}

// The outer index of the table is the reason and the inner one the source, since the same reason
// number means different things from different sources. Source 1 with reason 7 gives row 3, column
// 0: "called-AE-title-not-recognized".
void PDU_Service::LogRejection(const AAssociateRJ& rj) const {
    static const char* const kBySource[4][3] = {
        {"no-reason-given", "no-reason-given", "temporary-congestion"},
        {"application-context-name-not-supported", "protocol-version-not-supported", "local-limit-exceeded"},
        {"calling-AE-title-not-recognized", "reserved (reason)", "reserved (reason)"},
        {"called-AE-title-not-recognized", "reason-reserved", "reason-reserved"}};
    // Reasons 1, 2, 3 and 7 have rows; another value gives -1 and is logged as reserved without
    // touching the table.
    int row = rj.Reason() == 1 ? 0 : rj.Reason() == 2 ? 1 : rj.Reason() == 3 ? 2 : rj.Reason() == 7 ? 3 : -1;
    // A source outside 1 to 3 is read as source 1, which keeps the column inside the table
    // whatever the peer sent.
    int column = rj.Source() >= 1 && rj.Source() <= 3 ? rj.Source() - 1 : 0;
    std::string line = ">>PDU REJECTED: ";
    line += row < 0 ? "reason-reserved" : kBySource[row][column];
    Log(line.c_str());
}

// The reason byte comes from the peer, so it is checked against the seven names before it is used
// as an index.
void PDU_Service::LogAbort(std::uint8_t reason) const {
    static const char* const kReasons[] = {"reason-not-specified",     "unrecognized-PDU",
                                           "unexpected-PDU",           "reason-reserved",
                                           "unrecognized-PDU parameter", "unexpected-PDU parameter",
                                           "invalid-PDU-parameter value"};
    std::string line = ">>PDU ABORTED: ";
    line += reason < 7 ? kReasons[reason] : "unknown reason";
    Log(line.c_str());
}

// --- the byte stream ---

// The listener's early bytes come first. Once a receive has failed the
// stream is over: a reader that goes on (a header read field by field) gets
// its failure at once, not after one more time-out per field.
long PDU_Service::ReadBlock(std::uint8_t* block, std::size_t n) {
    // May return fewer bytes than asked for, and does not top the block up from the socket: with
    // 10 early bytes and requests of 6, the calls give 6, then 4, and the third goes to the
    // socket.
    if (earlyAt_ < early_.size()) {
        std::size_t k = std::min(n, early_.size() - earlyAt_);
        std::memcpy(block, early_.data() + earlyAt_, k);
        earlyAt_ += k;
        return static_cast<long>(k);
    }
    if (inputEnded_ || !socket_.IsConnected()) return -1;
    long got = socket_.Receive(block, n);
    // Stays set until the next Connect or Accept. OnAssociateRQ also reads it, to tell a request
    // that was cut short from one that is malformed.
    if (got < 0) inputEnded_ = true;
    return got;
}

int PDU_Service::SendBlock(const std::uint8_t* block, std::size_t n) { return socket_.Send(block, n); }

// Also called when no connection is open, to bring the object back to a state it can be reused
// from. The failure, the rejection and the accepted contexts are left alone, so a caller can still
// ask why the association ended.
void PDU_Service::Close() {
    socket_.Close();
    // Bytes already buffered belong to the connection that is going; left in place they would be
    // read as the start of the next peer's first PDU.
    DiscardInput();
    // A message cut short goes with its connection, not with this object.
    pdata_.data.DiscardInput();
    pdata_.DropSpool();
    pdata_.remainingLength = 0;
    lastContextID_ = 0;
    early_.clear();
    earlyAt_ = 0;
}

// Only records the outcome for the caller; logging, answering the peer and closing are left to the
// code that calls it.
void PDU_Service::Fail(AssociationFailure failure, std::string text) {
    failure_ = failure;
    failureText_ = std::move(text);
}

// The abort PDU has to be written before Close takes the socket away. Whether the write succeeds
// makes no difference, as the connection ends either way; without a connection this is just the
// clean-up.
void PDU_Service::Abort(std::uint8_t source, std::uint8_t reason) {
    if (IsConnected()) {
        AAbortRQ abort;
        abort.Set(source, reason);
        abort.Write(*this);
    }
    Close();
}

// --- requestor ---

int PDU_Service::AddAbstractSyntax(const char* uid) {
    if (!uid || !uid[0]) return 0;
    for (auto* node = abstractSyntaxes_.First(); node; node = node->next) {
        if (node->element.name.Equals(uid)) return 0;
    }
    abstractSyntaxes_.Add(AbstractSyntax(uid));
    return 1;
}

void PDU_Service::AddStandardStorageSyntaxes() {
    for (const char* uid : kStandardStorage) AddAbstractSyntax(uid);
}

// Returns 1 when the modality has a storage class, even if that class was already listed; 0 means
// that no class was found. The buffer holds a UID of 64 characters and its terminator.
int PDU_Service::AddStorageSyntaxForModality(const char* modality) {
    char uid[65] = {};
    if (!ModalityToStorageSOPClass(uid, modality) || !uid[0]) return 0;
    AddAbstractSyntax(uid);
    return 1;
}

// The extra transfer syntaxes go too: they are tied to their abstract syntax by UID, and would
// otherwise attach themselves again once that UID was added anew.
void PDU_Service::ClearAbstractSyntaxes() {
    abstractSyntaxes_.RemoveAll();
    extraSyntaxes_.RemoveAll();
}

// Adds the abstract syntax if it is not listed yet, as an extra transfer syntax has no effect
// without a context to join. The pair is only stored here; BuildRequest matches it to its context.
void PDU_Service::AddProposedTransferSyntax(const char* abstractSyntax, const char* transferSyntax) {
    if (!abstractSyntax || !transferSyntax) return;
    AddAbstractSyntax(abstractSyntax);
    ExtraSyntax extra;
    extra.abstractSyntax.Set(abstractSyntax);
    extra.transferSyntax.Set(transferSyntax);
    extraSyntaxes_.Add(extra);
}

// The request: one context per abstract syntax, the extra transfer
// syntaxes asked for, and, on a C-GET association, the SCP role for every
// storage class (the objects come back as C-STOREs this side serves).
bool PDU_Service::BuildRequest() {
    // Comes first because both loops below walk the contexts it creates. Connect turns a false
    // result into "no abstract syntax to propose".
    if (!request_.Build(abstractSyntaxes_)) return false;
    for (auto* node = request_.presentationContexts.First(); node; node = node->next) {
        PresentationContext& context = node->element;
        for (auto* extra = extraSyntaxes_.First(); extra; extra = extra->next) {
            if (context.abstractSyntax.name.Equals(extra->element.abstractSyntax.text))
                context.AddTransferSyntax(TransferSyntax(extra->element.transferSyntax.text));
        }
    }
    if (request_.ProposesAnyGetModel()) {
        for (auto* node = request_.presentationContexts.First(); node; node = node->next) {
            const char* uid = node->element.abstractSyntax.name.text;
            // The arguments are the SCU role, then the SCP role: 0 and 1 ask that this side act as
            // SCP alone for the class.
            if (IsStorageSOPClass(uid)) request_.userInformation.AddRole(uid, 0, 1);
        }
    }
    return true;
}

// Fills in the titles, the time-out and an optional abstract syntax, then leaves the rest to
// Connect. The abstract syntax joins the list for good, so later connections of this object
// propose it too, until ClearAbstractSyntaxes.
bool PDU_Service::ConnectNode(const RemoteNode& node, const char* abstractSyntax) {
    request_.SetCalledTitle(node.title.c_str());
    request_.SetCallingTitle(node.callingTitle.c_str());
    request_.applicationContext = ApplicationContext();
    if (abstractSyntax) AddAbstractSyntax(abstractSyntax);
    int timeout = node.timeoutSeconds < 1 ? 0 : node.timeoutSeconds;
    bool verificationOnly = abstractSyntaxes_.Count() == 1 &&
                            abstractSyntaxes_.First()->element.name.Equals(kVerification);
    // A verification should give its answer sooner than a transfer, but not in too short a time:
    // 60 seconds become 30, while 15 become 7 and are raised to 10. An unset time-out, 0 here,
    // also becomes 10.
    if (verificationOnly) timeout = std::max(timeout / 2, kMinimumVerificationTimeout);
    socket_.SetTimeout(timeout);
    return Connect(node.host.c_str(), node.port) == 1;
}

int PDU_Service::Connect(const char* host, int port) {
    // What the last association left behind is cleared before the first early return, so that a
    // failed attempt cannot be taken for the outcome of an earlier one.
    pdata_.remainingLength = 0;
    rejection_.Set(0, 0, 0);
    accepted_.RemoveAll();
    Fail(AssociationFailure::None, "");
    if (!BuildRequest()) {
        Log(">>PDU ERROR: Failed to initialize AAssociateRQ");
        Fail(AssociationFailure::Other, "no abstract syntax to propose");
        return 0;
    }
    if (IsConnected()) Close();
    DiscardInput();
    // Close does not reset this flag. Left over from an earlier connection, it would make
    // ReadBlock fail at once on the new one and the peer's answer would never be read.
    inputEnded_ = false;
    if (!socket_.Open(host, port)) {
        Log(">>PDU ERROR: Failed to open socket");
        // A result of 0 means the socket has no system error to report, so the text blames the
        // host or port instead of printing the message for error 0.
        int error = socket_.LastResult();
        Fail(AssociationFailure::NoConnection, error ? std::strerror(error) : "host or port not found");
        return 0;
    }
    peerAddress_ = host ? host : "";
    // Decides in PeerMaximumLength whose announcement limits what is sent: as requestor, the one
    // in the peer's answer.
    requestor_ = true;
    Touch();
    if (!request_.Write(*this)) {
        Log(">>PDU ERROR: Failed to send AAssociateRQ");
        Close();
        return 0;
    }
    // The request is out, and the next PDU decides: an accept goes on to OnAssociateAC, while a
    // rejection, an abort, silence or something out of turn is sorted out by HandleUnexpected,
    // which closes and returns 0.
    int type = ReadPDUType();
    if (type == AAssociateAC::kPDUType) return OnAssociateAC();
    return HandleUnexpected(type, Waiting::AssociateAC);
}

int PDU_Service::OnAssociateAC() {
    answer_.Read(*this);
    RebuildAccepted(answer_);
    if (accepted_.Count() == 0) {
        AAssociateRJ rj;
        rj.Set(1, 1, 1);
        rj.Write(*this);
        Log(">>PDU WARNING: All proposed pres. contexts were rejected by remote");
        Fail(AssociationFailure::Other, "the peer accepted none of the proposed presentation contexts");
        Close();
        return 0;
    }
    // Incoming P-DATA-TF PDUs are held to the length this side announced, not to the peer's.
    // ReadMessagePDUs aborts on a longer one.
    pdata_.maximumLength = request_.userInformation.maximumLength.maximumLength;
    Touch();
    return 1;
}

void PDU_Service::RebuildAccepted(const AAssociateAC& answer) {
    accepted_.RemoveAll();
    answer.GetAcceptedContexts(accepted_);
}

// --- acceptor ---

int PDU_Service::Accept(int socketHandle, IApplicationEntityFilter* filter, EarlyRequest early) {
    if (IsConnected()) Close();
    DiscardInput();
    rejection_.Set(0, 0, 0);
    accepted_.RemoveAll();
    pdata_.remainingLength = 0;
    requestor_ = false;
    inputEnded_ = false;
    Fail(AssociationFailure::None, "");
    socket_.AttachConnectedHandle(socketHandle);
    // Has to follow the Close above, which empties early_. ReadBlock hands these bytes out before
    // it turns to the socket, so the PDU type read below may come from them.
    early_ = std::move(early.bytes);
    earlyAt_ = 0;
    char address[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &socket_.PeerAddress().sin_addr, address, sizeof address);
    peerAddress_ = address;
    // The titles of an earlier caller must not show up in Peer or in a log line if this request
    // fails before its own titles are read.
    request_.SetCalledTitle("");
    request_.SetCallingTitle("");
    Touch();
    // One deadline for the whole request, counted from the moment of connection and not from this
    // call: time spent waiting before Accept is used up already, and a peer sending a little at a
    // time gains none.
    socket_.SetDeadline(RequestDeadline(early.connectedAt));
    int type = ReadPDUType();
    int established =
        type == AAssociateRQ::kPDUType ? OnAssociateRQ(filter) : HandleUnexpected(type, Waiting::AssociateRQ);
    // Lifted on success and failure alike; left in place, it would cut off the messages of an
    // established association.
    socket_.ClearDeadline();
    return established;
}

// The request time-out comes first, then the socket's own, then the default. With no request
// time-out and a socket time-out of 30, the deadline is 30 seconds after from.
std::chrono::steady_clock::time_point PDU_Service::RequestDeadline(std::chrono::steady_clock::time_point from) const {
    int seconds = requestTimeout_ > 0 ? requestTimeout_ : socket_.Timeout();
    return from + std::chrono::seconds(seconds > 0 ? seconds : Socket::kDefaultTimeout);
}

PeerInfo PDU_Service::Peer() const {
    return PeerInfo{peerAddress_, request_.callingTitle, request_.calledTitle};
}

// Who calls is decided on the fixed part, before anything the peer
// declares is read or kept; then the request's size, then its items.
int PDU_Service::OnAssociateRQ(IApplicationEntityFilter* filter) {
    if (!request_.ReadFixedPart(*this)) {
        Log(">>PDU ERROR: Incomplete AAssociateRQ (possible network timeout)");
        Fail(AssociationFailure::Other, kIncompleteRequest);
        Close();
        return 0;
    }
    // Without a filter every caller is accepted. The filter can rely on Peer here, because the
    // fixed part just read carries both titles.
    AssociationVerdict verdict = filter ? filter->CheckAssociation(Peer()) : AssociationVerdict::Accept();
    if (!verdict.accepted) return RefuseRequest(verdict.result, verdict.source, verdict.reason, "");
    // Protocol version 1 is bit 0; later versions keep it set.
    if ((request_.protocolVersion & 1) == 0) return RefuseRequest(kRejectPermanent, kRejectByACSE, 2, "");
    if (request_.pduLength > kMaxAssociatePDULength)
        return RefuseRequest(kRejectPermanent, kRejectByPresentation, kRejectLocalLimitExceeded,
                             "a request of " + std::to_string(request_.pduLength) + " bytes, over " +
                                 std::to_string(kMaxAssociatePDULength));
    if (!request_.ReadItems(*this)) {
        // ReadItems fails for two reasons that need different answers: if the stream ended there
        // is nobody to answer and the connection is just closed, otherwise the bytes came but were
        // wrong and the peer gets an abort.
        if (inputEnded_) {
            Log(">>PDU ERROR: Incomplete AAssociateRQ (possible network timeout)");
            Fail(AssociationFailure::Other, kIncompleteRequest);
            Close();
            return 0;
        }
        return AbortRequest(request_.fault ? request_.fault : "a malformed item",
                            request_.unrecognizedItem ? kAbortUnrecognizedParameter : kAbortInvalidParameter);
    }
    int root = filter ? filter->PreferredQueryRoot() : kStudyRoot;
    if (!answer_.BuildFrom(request_, root)) {
        rejection_.Set(1, 1, 1);
        rejection_.Write(*this);
        Log(">>PDU WARNING: Cannot accept no presentation contexts");
        Fail(AssociationFailure::Rejected, "no presentation context could be accepted");
        CloseWhenPeerCloses();
        return 0;
    }
    // Must run after BuildFrom, which settles the contexts the roles depend on, and before Write,
    // or the roles would not reach the peer.
    AnswerRoles();
    RebuildAccepted(answer_);
    if (!answer_.Write(*this)) {
        Close();
        return 0;
    }
    // The counterpart of the line in OnAssociateAC: as acceptor, this side announced its limit in
    // the answer and not in the request.
    pdata_.maximumLength = answer_.userInformation.maximumLength.maximumLength;
    Touch();
    return 1;
}

// The detail goes into the log and the failure text only; the peer gets just the three numbers.
// Returns 0 so that OnAssociateRQ can pass the result straight on.
int PDU_Service::RefuseRequest(std::uint8_t result, std::uint8_t source, std::uint8_t reason,
                               const std::string& detail) {
    rejection_.Set(result, source, reason);
    rejection_.Write(*this);
    std::string why = RejectionReasonText(source, reason);
    if (!detail.empty()) why += " (" + detail + ")";
    Fail(AssociationFailure::Rejected, why);
    std::string line = ">>PDU WARNING: Association refused: calling \"" + std::string(request_.callingTitle) +
                       "\", called \"" + request_.calledTitle + "\", from " + peerAddress_ + ": " + why;
    Log(line.c_str());
    CloseWhenPeerCloses();
    return 0;
}

// A malformed request is a protocol error: aborted, never negotiated on
// what could be read of it.
int PDU_Service::AbortRequest(const char* fault, std::uint8_t reason) {
    std::string why = std::string("malformed request: ") + fault;
    Fail(AssociationFailure::Aborted, why);
    std::string line = ">>PDU ERROR: Malformed AAssociateRQ (" + std::string(fault) + "): calling \"" +
                       request_.callingTitle + "\", called \"" + request_.calledTitle + "\", from " + peerAddress_;
    Log(line.c_str());
    AAbortRQ abort;
    abort.Set(kAbortFromServiceProvider, reason);
    abort.Write(*this);
    CloseWhenPeerCloses();
    return 0;
}

// After a refusal the peer is to close (it may still be sending the rest of
// its request): what it sends is read and dropped, never kept, until it
// does or the request time-out passes again; closing at once could reset
// the connection before the peer has read the answer.
void PDU_Service::CloseWhenPeerCloses() {
    // The answer has been written by now and nothing more will be sent; reading goes on below.
    socket_.FinishSending();
    DiscardInput();
    if (!inputEnded_) {
        // A fresh deadline from now, since the one set in Accept may be nearly used up. It bounds
        // the loop as a whole, so a peer that keeps sending cannot hold the thread beyond it.
        socket_.SetDeadline(RequestDeadline(std::chrono::steady_clock::now()));
        std::uint8_t dropped[Buffer::kReadPiece];
        // Reads from the socket directly and not through the input buffer, so the same small block
        // is overwritten each time and nothing piles up.
        while (socket_.Receive(dropped, sizeof dropped) > 0) {
        }
    }
    Close();
}

// Every role the peer proposed for an accepted context is taken as asked:
// this side serves C-STOREs in either direction.
void PDU_Service::AnswerRoles() {
    for (auto* node = request_.userInformation.roleSelections.First(); node; node = node->next) {
        const RoleSelection& role = node->element;
        bool accepted = false;
        auto* proposed = request_.presentationContexts.First();
        // The two lists are walked in step: the n-th answer is taken to belong to the n-th
        // proposed context. If A is accepted and B refused, a role proposed for A is answered and
        // one for B is left out.
        for (auto* answer = answer_.acceptedContexts.First(); answer && proposed;
             answer = answer->next, proposed = proposed->next) {
            if (answer->element.result == kContextAccepted &&
                proposed->element.abstractSyntax.name.Equals(role.sopClass.text))
                accepted = true;
        }
        if (accepted) answer_.userInformation.AddRole(role.sopClass.text, role.scuRole, role.scpRole);
    }
}

// Looks at the answer, which is the one received as requestor and the one sent as acceptor. When
// no role was negotiated for the class, it returns false and leaves both outputs untouched.
bool PDU_Service::NegotiatedRole(const char* sopClass, std::uint8_t& scuRole, std::uint8_t& scpRole) const {
    const RoleSelection* role = answer_.userInformation.FindRole(sopClass);
    if (!role) return false;
    scuRole = role->scuRole;
    scpRole = role->scpRole;
    return true;
}

// The limit for sending: each side announces what it can receive, so the value comes from the PDU
// the peer wrote. EncodeAndSend passes it on when it writes a message.
std::uint32_t PDU_Service::PeerMaximumLength() const {
    return requestor_ ? answer_.userInformation.maximumLength.maximumLength
                      : request_.userInformation.maximumLength.maximumLength;
}

long PDU_Service::IdleSeconds() const {
    auto idle = std::chrono::steady_clock::now() - lastActivity_;
    // Rounds to the nearest second: 1499 ms plus 500 is 1999 and gives 1, while 1500 ms gives 2000
    // and so 2.
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(idle).count() + 500) / 1000;
}

// --- release ---

int PDU_Service::Release() {
    pdata_.remainingLength = 0;
    if (!IsConnected()) {
        Close();
        return 1;
    }
    AReleaseRQ rq;
    if (!rq.Write(*this)) {
        Close();
        return 0;
    }
    int type = ReadPDUType();
    if (type == AReleaseRP::kPDUType) {
        AReleaseRP rp;
        rp.Read(*this);
        Close();
        return 1;
    }
    return HandleUnexpected(type, Waiting::ReleaseRP);
}

// --- the reaction tables ---

// The next PDU type, or -1 when nothing could be read.
int PDU_Service::ReadPDUType() {
    std::uint8_t type = 0;
    // A failure left from an earlier read would otherwise make this one look failed too, even
    // though its byte arrived.
    ClearInputFailure();
    ReadByte(type);
    return InputFailed() ? -1 : type;
}

// Every PDU that is not the one a state waits for: read it whole, log it,
// answer as the upper layer asks (an abort, or nothing) and close.
int PDU_Service::HandleUnexpected(int type, Waiting state) {
    std::string waiting = StateName(static_cast<int>(state));
    if (type == -1 && state == Waiting::Message) waiting += " (possible network timeout)";
    // An acceptor's aborts carry source 0, a requestor's or a message
    // reader's source 2.
    const std::uint8_t source = state == Waiting::AssociateRQ ? kAbortFromServiceUser : kAbortFromServiceProvider;
    std::string line;
    auto log = [&](const char* what) {
        line = std::string(">>PDU ERROR: ") + what + " when expecting " + waiting;
        Log(line.c_str());
    };
    // What ends an established association is not why one failed.
    const bool establishing = state == Waiting::AssociateAC || state == Waiting::AssociateRQ;
    auto fail = [&](AssociationFailure failure, std::string text) {
        if (establishing) Fail(failure, std::move(text));
    };
    switch (type) {
        case -1:
            log("Empty buffer");
            fail(AssociationFailure::Other, state == Waiting::AssociateAC ? "no answer from the peer"
                                                                          : "no request within the request time-out");
            // Closed without an abort: the stream has ended or timed out, so there is no PDU to
            // react to.
            Close();
            return 0;
        case AAssociateRQ::kPDUType: {
            AAssociateRQ rq;
            rq.Read(*this);
            if (state != Waiting::AssociateAC) log("AAssociateRQ received");
            fail(AssociationFailure::Other, "an A-ASSOCIATE-RQ out of turn");
            Abort(source, kAbortUnexpectedPDU);
            return 0;
        }
        case AAssociateAC::kPDUType: {
            AAssociateAC ac;
            ac.Read(*this);
            log("AAssociateAC received");
            fail(AssociationFailure::Other, "an A-ASSOCIATE-AC out of turn");
            Abort(source, kAbortUnexpectedPDU);
            return 0;
        }
        case AAssociateRJ::kPDUType: {
            rejection_.Read(*this);
            // While waiting for the accept, a rejection is a regular answer and not a protocol
            // error: the peer's reason is kept in rejection_ and in the failure text, and no abort
            // is sent.
            if (state == Waiting::AssociateAC) {
                Log(">>PDU WARNING: AAssociateAC was rejected");
                LogRejection(rejection_);
                fail(AssociationFailure::Rejected, RejectionReasonText(rejection_.Source(), rejection_.Reason()));
                Close();
                return 0;
            }
            log("AAssociateRJ received");
            LogRejection(rejection_);
            fail(AssociationFailure::Other, "an A-ASSOCIATE-RJ out of turn");
            Abort(source, kAbortUnexpectedPDU);
            return 0;
        }
        case PDataTF::kPDUType: {
            // Read within the length this side accepts at all, never held.
            PDataTF skipped;
            skipped.maximumLength = kOwnMaximumLength;
            skipped.Read(*this);
            log("PDataTF received");
            fail(AssociationFailure::Other, "a P-DATA-TF out of turn");
            Abort(source, kAbortUnexpectedPDU);
            return 0;
        }
        case AReleaseRQ::kPDUType: {
            AReleaseRQ rq;
            rq.Read(*this);
            // Between messages a release request is the ordinary end of an association, so no
            // error is logged. The result is still 0, since the caller that was waiting for a
            // message got none.
            if (state == Waiting::Message) {
                // The peer ends the association: answer and close.
                AReleaseRP().Write(*this);
                Close();
                return 0;
            }
            log("AReleaseRQ received");
            fail(AssociationFailure::Other, "an A-RELEASE-RQ out of turn");
            Abort(source, kAbortUnexpectedPDU);
            return 0;
        }
        case AReleaseRP::kPDUType: {
            AReleaseRP rp;
            rp.Read(*this);
            log("AReleaseRP received");
            fail(AssociationFailure::Other, "an A-RELEASE-RP out of turn");
            Abort(source, kAbortUnexpectedPDU);
            return 0;
        }
        case AAbortRQ::kPDUType: {
            AAbortRQ abort;
            abort.Read(*this);
            log("AAbortRQ received");
            LogAbort(abort.Reason());
            fail(AssociationFailure::Aborted, "aborted by the peer (source " + std::to_string(abort.Source()) +
                                                  ", reason " + std::to_string(abort.Reason()) + ")");
            // An abort is not answered with another one; the connection is simply closed.
            Close();
            return 0;
        }
        default:
            // The body is left unread, as the layout of an unknown type cannot be relied on; Abort
            // discards it along with the connection.
            log("Unknown data received");
            fail(AssociationFailure::Other, "an unknown PDU type");
            Abort(source, kAbortUnrecognizedPDU);
            return 0;
    }
}

// --- lock ---

void PDU_Service::EnsureLock() {
    // To be called before threads share the object: were the mutex created between a Lock and its
    // Unlock, the Unlock would release a mutex that was not held.
    if (!lock_) lock_ = std::make_unique<std::recursive_mutex>();
}

// Does nothing until EnsureLock has been called, so an association used by a single thread pays
// for no mutex. The mutex is recursive: one thread may nest its calls, with one Unlock for each
// Lock.
void PDU_Service::Lock() {
    if (lock_) lock_->lock();
}

void PDU_Service::Unlock() {
    if (lock_) lock_->unlock();
}

}  // namespace ws
