#pragma once
// One DICOM association as requestor, driven by events: the calls below
// start network work and return at once; what the network answers arrives
// through the virtual callbacks, one at a time, on the thread that created
// the object. That thread must run a Qt event loop (the application's
// user-interface thread, or a QCoreApplication in tools and tests).
//
// The network work itself runs on a thread of the object's own, which never
// touches the object's callbacks: it posts them to the creating thread. A
// connection that the object closes (Close, or destruction) delivers no
// further callbacks.
//
// Order of a job: Connect (TCP connection, then the association request of
// the given parameters) → OnConnect → OnReceiveAssociateAccept or
// OnReceiveAssociateReject → requests and their responses → release →
// OnReceiveReleaseResponse. A connection the peer drops gives OnClose; an
// A-ABORT gives OnReceiveAbort.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "acq/dicomkit/KitTypes.h"
#include "acq/dicomkit/LDicomAssociate.h"
#include "acq/dicomkit/LDicomDS.h"

namespace dicomkit {

// DIMSE priorities.
inline constexpr std::uint16_t kPriorityMedium = 0;

class LDicomNet {
public:
    LDicomNet();
    virtual ~LDicomNet();
    LDicomNet(const LDicomNet&) = delete;
    LDicomNet& operator=(const LDicomNet&) = delete;

    // Process-wide start and end of the kit's network layer (codecs, the
    // toolkit's logging). StartUp may be called more than once.
    static int StartUp();
    static void ShutDown();

    // Opens a TCP connection to peerAddress:peerPort (a dotted address or a
    // host name) and requests the association `request` describes. The
    // local address and port are not used (the system chooses). 0 when the
    // work started; the outcome arrives as OnConnect and then the accept or
    // reject. `timeout` bounds the TCP connection and each network read of
    // the association (0: no bound; the caller's own inactivity timer then
    // ends a stalled job with Close).
    int Connect(const std::string& localAddress, unsigned localPort, const std::string& peerAddress,
                unsigned peerPort, const LDicomAssociate& request,
                std::chrono::seconds timeout = std::chrono::seconds(0));
    // Ends the connection at once (no release, no abort): pending requests
    // are dropped and no callback of this connection arrives any more.
    void Close();
    // Runs `call` on the creating thread, from its event loop; callable from
    // any thread while the object lives (calls still pending when it dies
    // are dropped).
    void RunOnOwnerThread(std::function<void()> call);
    bool IsConnected() const;
    bool IsAssociated() const;
    // The association as the peer accepted it (results and transfer
    // syntaxes filled in); empty before OnReceiveAssociateAccept.
    const LDicomAssociate& GetAssociate() const;

    // Requests on the association. Each returns 0 when queued, else a
    // KitResult (not associated, context not accepted, data set not
    // writable in the context's transfer syntax).
    int SendReleaseRequest();
    int SendAbort(int source, int reason);
    int SendCEchoRequest(std::uint8_t presentationId, std::uint16_t messageId, const std::string& classUid);
    // The data set is coded in the transfer syntax accepted for
    // `presentationId`; the kit takes it over.
    int SendCStoreRequest(std::uint8_t presentationId, std::uint16_t messageId, const std::string& classUid,
                          const std::string& instanceUid, std::uint16_t priority, const std::string& moveAE,
                          std::uint16_t moveMessageId, LDicomDS dataSet);
    int SendCFindRequest(std::uint8_t presentationId, std::uint16_t messageId, const std::string& classUid,
                         std::uint16_t priority, LDicomDS identifier);
    int SendNActionRequest(std::uint8_t presentationId, std::uint16_t messageId, const std::string& classUid,
                           const std::string& instanceUid, std::uint16_t actionType, LDicomDS* actionInfo);
    int SendNCreateRequest(std::uint8_t presentationId, std::uint16_t messageId, const std::string& classUid,
                           const std::string& instanceUid, LDicomDS* attributes);
    int SendNSetRequest(std::uint8_t presentationId, std::uint16_t messageId, const std::string& classUid,
                        const std::string& instanceUid, LDicomDS* modifications);
    // Answers an N-EVENT-REPORT request received on this association.
    int SendNReportResponse(std::uint8_t presentationId, std::uint16_t messageIdBeingRespondedTo,
                            const std::string& classUid, const std::string& instanceUid, std::uint16_t status,
                            std::uint16_t eventType);

protected:
    // -- Callbacks, on the creating thread --------------------------------
    // TCP connection made (error 0) or failed (a KitResult).
    virtual void OnConnect(int error) { (void)error; }
    // The connection ended without release or abort (the peer closed it or
    // the network failed); error 0 for an orderly close by the peer.
    virtual void OnClose(int error) { (void)error; }
    virtual void OnReceiveAssociateAccept(LDicomAssociate& associate) { (void)associate; }
    // result 1 permanent, 2 transient; source and reason as PS3.8 9.3.4.
    virtual void OnReceiveAssociateReject(int result, int source, int reason) {
        (void)result, (void)source, (void)reason;
    }
    virtual void OnReceiveReleaseResponse() {}
    // The peer asked for a release; the kit has answered it.
    virtual void OnReceiveReleaseRequest() {}
    virtual void OnReceiveAbort(int source, int reason) { (void)source, (void)reason; }
    virtual void OnReceiveCEchoResponse(std::uint8_t presentationId, std::uint16_t messageId,
                                        const std::string& classUid, std::uint16_t status) {
        (void)presentationId, (void)messageId, (void)classUid, (void)status;
    }
    virtual void OnReceiveCStoreResponse(std::uint8_t presentationId, std::uint16_t messageId,
                                         const std::string& classUid, const std::string& instanceUid,
                                         std::uint16_t status) {
        (void)presentationId, (void)messageId, (void)classUid, (void)instanceUid, (void)status;
    }
    // identifier is null when the response carries none.
    virtual void OnReceiveCFindResponse(std::uint8_t presentationId, std::uint16_t messageId,
                                        const std::string& classUid, std::uint16_t status, LDicomDS* identifier) {
        (void)presentationId, (void)messageId, (void)classUid, (void)status, (void)identifier;
    }
    virtual void OnReceiveNActionResponse(std::uint8_t presentationId, std::uint16_t messageId,
                                          const std::string& classUid, const std::string& instanceUid,
                                          std::uint16_t status, std::uint16_t actionType, LDicomDS* reply) {
        (void)presentationId, (void)messageId, (void)classUid, (void)instanceUid, (void)status, (void)actionType,
            (void)reply;
    }
    virtual void OnReceiveNCreateResponse(std::uint8_t presentationId, std::uint16_t messageId,
                                          const std::string& classUid, const std::string& instanceUid,
                                          std::uint16_t status, LDicomDS* attributes) {
        (void)presentationId, (void)messageId, (void)classUid, (void)instanceUid, (void)status, (void)attributes;
    }
    virtual void OnReceiveNSetResponse(std::uint8_t presentationId, std::uint16_t messageId,
                                       const std::string& classUid, const std::string& instanceUid,
                                       std::uint16_t status, LDicomDS* attributes) {
        (void)presentationId, (void)messageId, (void)classUid, (void)instanceUid, (void)status, (void)attributes;
    }
    // An N-EVENT-REPORT request from the peer; answer it with
    // SendNReportResponse. eventInfo is null when the request carries none.
    virtual void OnReceiveNReportRequest(std::uint8_t presentationId, std::uint16_t messageId,
                                         const std::string& classUid, const std::string& instanceUid,
                                         std::uint16_t eventType, LDicomDS* eventInfo) {
        (void)presentationId, (void)messageId, (void)classUid, (void)instanceUid, (void)eventType, (void)eventInfo;
    }

public:
    struct Session;  // the network side, shared with the kit's worker thread

private:
    // Keep the connection state in step with what the callbacks say, then
    // call them.
    void DeliverConnect(int error);
    void DeliverAccept(LDicomAssociate associate);
    void DeliverReject(int result, int source, int reason);
    void DeliverReleaseResponse();
    void DeliverReleaseRequest();
    void DeliverAbort(int source, int reason);
    void DeliverClose(int error);
    int CheckContext(std::uint8_t presentationId) const;

    struct Owner;
    std::unique_ptr<Owner> owner_;
};

}  // namespace dicomkit
