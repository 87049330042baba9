#pragma once
// One DICOM association endpoint. As requestor it proposes one presentation
// context per abstract syntax of its list, reads the answer and keeps the
// accepted contexts; as acceptor it reads the request, asks the peer policy
// whether the peer may associate, negotiates every proposed context and
// answers with an A-ASSOCIATE-AC or -RJ. In both roles it sends and receives
// DIMSE messages as P-DATA-TF PDUs on the presentation context whose
// abstract syntax fits the message, releases and aborts.
//
// It is also the coder the messages travel through: command sets are always
// implicit VR little endian; data sets take the accepted transfer syntax of
// their context (deflated explicit VR little endian as a raw deflate stream
// inside the P-DATA-TF PDUs).
//
// Failures are return values with a log line on the association's channel
// (0 client log, 1 server log, 2 none); every protocol error closes the
// connection, after an A-ABORT where the upper layer asks for one. One
// thread drives an association; when a second one must send on it (a relay),
// EnsureLock makes its sends and receives take turns.

#include "ws/dicomdata/DICOMCoder.h"
#include "ws/dicomnet/AAssociateRQ.h"
#include "ws/dicomnet/ControlPDUs.h"
#include "ws/dicomnet/PDataTF.h"
#include "ws/dicomnet/PeerPolicy.h"
#include "ws/dicomnet/Socket.h"
#include "ws/foundation/Array.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ws {

// A node this side opens associations to.
struct RemoteNode {
    std::string title;         // the peer's AE title (called)
    std::string host;
    int port = 104;
    std::string callingTitle;  // this side's AE title
    int timeoutSeconds = 30;   // the node's time-out
};

// Sources of an A-ABORT.
inline constexpr std::uint8_t kAbortFromServiceUser = 0;
inline constexpr std::uint8_t kAbortFromServiceProvider = 2;
// Reasons of a provider's A-ABORT.
inline constexpr std::uint8_t kAbortUnrecognizedPDU = 1;
inline constexpr std::uint8_t kAbortUnexpectedPDU = 2;
inline constexpr std::uint8_t kAbortUnrecognizedParameter = 4;
inline constexpr std::uint8_t kAbortInvalidParameter = 6;

// The first bytes of a connection that its listener read before handing it
// to the association (from the PDU type on), and when it connected: the
// whole request is due within the request time-out of that moment.
struct EarlyRequest {
    std::vector<std::uint8_t> bytes;
    std::chrono::steady_clock::time_point connectedAt = std::chrono::steady_clock::now();
};

// Why the last Connect or Accept did not establish an association.
enum class AssociationFailure {
    None,
    NoConnection,  // the TCP connection could not be made (a closed port, an unknown host)
    Rejected,      // an A-ASSOCIATE-RJ: received by a requestor, sent by an acceptor
    Aborted,       // an A-ABORT: received, or sent for a malformed request
    Other,         // the peer closed or went silent, or spoke out of turn
};

class PDU_Service : public DICOMCoder {
public:
    explicit PDU_Service(int logChannel = 0);
    // Releases an association that is still open.
    ~PDU_Service() override;

    // --- requestor ---
    // The abstract syntaxes to propose, one presentation context each, in
    // this order. 1 when added (0 when already listed).
    int AddAbstractSyntax(const char* uid);
    void AddStandardStorageSyntaxes();
    // The storage SOP class of a modality; 0 when the modality has none.
    int AddStorageSyntaxForModality(const char* modality);
    void ClearAbstractSyntaxes();
    // Offers one more transfer syntax for an abstract syntax of the list (an
    // object's own encoding, so that it can travel as it is stored).
    void AddProposedTransferSyntax(const char* abstractSyntax, const char* transferSyntax);
    void SetCalledTitle(const char* title) { request_.SetCalledTitle(title); }
    void SetCallingTitle(const char* title) { request_.SetCallingTitle(title); }
    // Titles, time-out (half the node's, at least 10 s, for verification
    // alone) and the connection; true when the association is established.
    bool ConnectNode(const RemoteNode& node, const char* abstractSyntax = nullptr);
    int Connect(const char* host, int port);

    // --- acceptor ---
    // Takes an accepted connection and answers its request; 1 established.
    // Without a filter every peer is accepted. The titles are checked as
    // soon as the fixed part is in, before any item is read; a request
    // longer than kMaxAssociatePDULength is refused there too, and a
    // malformed one is aborted, never negotiated. The whole request must
    // arrive within the request time-out of the connection; after a
    // refusal the peer has as long again to close.
    int Accept(int socketHandle, IApplicationEntityFilter* filter, EarlyRequest early = {});
    // The request time-out (the ARTIM timer) in seconds; 0, the default:
    // the socket's time-out.
    void SetRequestTimeout(int seconds) { requestTimeout_ = seconds < 0 ? 0 : seconds; }
    // A folder where a received data set past PDataTF::kSpoolThreshold
    // goes on in an unnamed file instead of memory ("": none, the default).
    void SetSpoolFolder(const std::string& folder) { pdata_.spoolFolder = folder; }

    // --- messages ---
    // Codes and sends a command set or a data set (emptying it) on a
    // presentation context: the given one, or (0) the one ContextForObject
    // picks; a data set without a SOP class of its own follows the context
    // of the command before it. 1 sent.
    int SendCommand(DICOMObject* command, std::uint8_t contextID = 0);
    int SendData(DICOMObject* dataSet, std::uint8_t contextID = 0);
    // Brings a data set's pixel data into the transfer syntax of the context
    // it is to travel on: as stored when the syntax carries them, else
    // decoded or coded again by the installed pixel codecs
    // (dicomdata/PixelTranscoder.h), never into a lossy syntax. False (with
    // a log line) when that cannot be done; the data set is then unchanged.
    // SendData does it too; a caller that sends a command first checks here,
    // so that no command goes out whose data set cannot follow.
    bool FitDataToContext(DICOMObject& dataSet, std::uint8_t contextID);
    // Reads one whole message into the object (a command set into a
    // DICOMCommandObject, a data set into a data object); 1 when read and
    // decoded. A peer's release request is answered and gives 0.
    int ReceiveObject(DICOMObject* object);
    // Whether the peer has sent something not read yet (a C-CANCEL while a
    // long answer is being sent), after at most timeoutMs.
    bool MessageWaiting(int timeoutMs = 0);
    // 1 when released, or when nothing was open.
    int Release();
    void Abort(std::uint8_t source, std::uint8_t reason);

    // --- presentation contexts ---
    // The context for a message: a command set by its (0000,0002), a stored
    // object by its SOP class (and among several such contexts the one whose
    // transfer syntax carries its pixel data as they are), anything else on
    // the context of the last message. 0 when no accepted context has that
    // abstract syntax.
    std::uint8_t ContextForObject(DICOMObject& dataSet, TransferSyntax& syntax);
    std::uint8_t ContextForAbstractSyntax(const char* uid, TransferSyntax& syntax, DICOMObject* object = nullptr);
    // 1 when the context is accepted (its transfer syntax in syntax).
    int GetAcceptedTransferSyntax(std::uint8_t contextID, TransferSyntax& syntax) const;
    // The abstract syntax of a proposed context, or null.
    const char* AbstractSyntaxOf(std::uint8_t contextID) const;
    // The context of the message sent or received last.
    std::uint8_t LastContextID() const { return lastContextID_; }
    const Array<PresentationContextAccept>& AcceptedContexts() const { return accepted_; }
    // The SCP/SCU roles agreed for a SOP class (the answer's role selection
    // item); false when none was negotiated.
    bool NegotiatedRole(const char* sopClass, std::uint8_t& scuRole, std::uint8_t& scpRole) const;

    // --- state ---
    bool IsConnected() const { return socket_.IsConnected(); }
    bool IsRequestor() const { return requestor_; }
    // The peer's AE title: the called title of a requestor, the calling
    // title of an acceptor.
    const char* PeerTitle() const { return requestor_ ? request_.calledTitle : request_.callingTitle; }
    PeerInfo Peer() const;
    const AAssociateRQ& Request() const { return request_; }
    const AAssociateAC& Answer() const { return answer_; }
    // The A-ASSOCIATE-RJ that ended the last attempt, received by a
    // requestor or sent by an acceptor (result 0: none).
    const AAssociateRJ& Rejection() const { return rejection_; }
    bool WasRejected() const { return rejection_.Result() != 0; }
    AssociationFailure Failure() const { return failure_; }
    // The failure in words: the rejection's reason, the abort's, the
    // fault of a malformed request, the error of the connection.
    const std::string& FailureText() const { return failureText_; }
    std::uint32_t PeerMaximumLength() const;
    long IdleSeconds() const;
    Socket& GetSocket() { return socket_; }
    int LogChannel() const { return logChannel_; }
    void SetLogChannel(int channel) { logChannel_ = channel; }
    // Writes a line to the association's log channel when it is to be logged.
    void Log(const char* text) const;

    void EnsureLock();
    void Lock();
    void Unlock();

    // The coder's byte stream is the connection.
    long ReadBlock(std::uint8_t* block, std::size_t n) override;
    int SendBlock(const std::uint8_t* block, std::size_t n) override;

private:
    enum class Waiting { AssociateAC, AssociateRQ, Message, ReleaseRP };

    bool BuildRequest();
    int ReadPDUType();
    int HandleUnexpected(int type, Waiting state);
    int OnAssociateRQ(IApplicationEntityFilter* filter);
    int RefuseRequest(std::uint8_t result, std::uint8_t source, std::uint8_t reason, const std::string& detail);
    int AbortRequest(const char* fault, std::uint8_t reason);
    void CloseWhenPeerCloses();
    void Fail(AssociationFailure failure, std::string text);
    std::chrono::steady_clock::time_point RequestDeadline(std::chrono::steady_clock::time_point from) const;
    int OnAssociateAC();
    void RebuildAccepted(const AAssociateAC& answer);
    void AnswerRoles();
    int ReadMessagePDUs();
    int DecodeMessage(DICOMObject* object);
    int EncodeAndSend(DICOMObject* object, std::uint8_t contextID, bool command);
    bool FitPixelData(DICOMObject& dataSet, const TransferSyntax& syntax);
    void Close();
    void Touch() { lastActivity_ = std::chrono::steady_clock::now(); }
    void LogRejection(const AAssociateRJ& rj) const;
    void LogAbort(std::uint8_t reason) const;

    int logChannel_;
    bool requestor_ = false;
    Socket socket_;
    Array<AbstractSyntax> abstractSyntaxes_;
    struct ExtraSyntax {
        UIDText abstractSyntax, transferSyntax;
    };
    Array<ExtraSyntax> extraSyntaxes_;
    AAssociateRQ request_;
    AAssociateAC answer_;
    AAssociateRJ rejection_;
    Array<PresentationContextAccept> accepted_;
    PDataTF pdata_;
    std::uint8_t lastContextID_ = 0;
    std::string peerAddress_;
    // Bytes the listener read before the association took the connection.
    std::vector<std::uint8_t> early_;
    std::size_t earlyAt_ = 0;
    // Set once a receive failed (time-out, error, peer gone): every later
    // read fails at once instead of waiting its own time-out again.
    bool inputEnded_ = false;
    int requestTimeout_ = 0;
    AssociationFailure failure_ = AssociationFailure::None;
    std::string failureText_;
    std::unique_ptr<std::recursive_mutex> lock_;
    std::chrono::steady_clock::time_point lastActivity_;
};

// True when given and its connection is open.
bool IsAssociationOpen(const PDU_Service* association);
// Message IDs 2, 3, ..., 0xFFFF, 1, 2, ... for the whole process.
std::uint16_t NextMessageID();

}  // namespace ws
