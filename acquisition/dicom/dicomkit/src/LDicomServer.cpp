#include "dicomkit/LDicomServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "DatasetImpl.h"
#include "NetInternals.h"

namespace dicomkit {

struct LDicomServer::Impl {
    std::vector<std::string> abstractSyntaxes;
    IHandler* handler = nullptr;
    int timeout = 30;
    int listener = -1;
    int wake = -1;
    unsigned port = 0;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    int serving = -1;  // the socket of the association being served
    std::thread thread;

    void Run();
    void Serve(int socket, const std::string& peerAddress);
    bool Negotiate(T_ASC_Association* association, const PeerAssociation& peer);
    void Dialogue(T_ASC_Association* association, const PeerAssociation& peer);
};

namespace {

// The toolkit takes an accepted socket through this process-wide handle; the
// server is the only acceptor of the application, and sets it around each
// association it receives.
class ExternalSocket {
public:
    explicit ExternalSocket(int socket) { dcmExternalSocketHandle.set(socket); }
    ~ExternalSocket() { dcmExternalSocketHandle.set(DCMNET_INVALID_SOCKET); }
};

const char* const kLittleEndianSyntaxes[] = {UID_LittleEndianExplicitTransferSyntax,
                                             UID_LittleEndianImplicitTransferSyntax};

}  // namespace

void LDicomServer::Impl::Run() {
    for (;;) {
        pollfd waits[2] = {{listener, POLLIN, 0}, {wake, POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) continue;
        if (stop) return;
        if ((waits[0].revents & POLLIN) == 0) continue;
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const int socket = ::accept4(listener, reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC);
        if (socket < 0) continue;
        char address[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &from.sin_addr, address, sizeof address);
        Serve(socket, address);
    }
}

void LDicomServer::Impl::Serve(int socket, const std::string& peerAddress) {
    {
        std::lock_guard lock(mutex);
        serving = socket;
    }
    T_ASC_Network* network = nullptr;
    T_ASC_Association* association = nullptr;
    bool received = false;
    {
        ExternalSocket external(socket);
        if (ASC_initializeNetwork(NET_ACCEPTOR, 0, timeout, &network).good())
            received = ASC_receiveAssociation(network, &association, ASC_DEFAULTMAXPDU, nullptr, nullptr, OFFalse,
                                              DUL_NOBLOCK, timeout)
                           .good();
    }
    if (received) {
        PeerAssociation peer;
        DIC_AE calling = "", called = "";
        ASC_getAPTitles(association->params, calling, sizeof calling, called, sizeof called, nullptr, 0);
        peer.callingAE = calling;
        peer.calledAE = called;
        peer.peerAddress = peerAddress;
        if (Negotiate(association, peer)) Dialogue(association, peer);
    }
    {
        std::lock_guard lock(mutex);
        serving = -1;
    }
    if (association != nullptr) {
        ASC_dropAssociation(association);  // closes the socket
        ASC_destroyAssociation(&association);
    } else {
        ::close(socket);
    }
    if (network != nullptr) ASC_dropNetwork(&network);
}

bool LDicomServer::Impl::Negotiate(T_ASC_Association* association, const PeerAssociation& peer) {
    if (const int reason = handler->OnAssociationRequest(peer); reason != 0) {
        T_ASC_RejectParameters reject{ASC_RESULT_REJECTEDPERMANENT, ASC_SOURCE_SERVICEUSER,
                                      static_cast<T_ASC_RejectParametersReason>(0x0100 | (reason & 0xFF))};
        ASC_rejectAssociation(association, &reject);
        return false;
    }
    T_ASC_Parameters* parameters = association->params;
    const int count = ASC_countPresentationContexts(parameters);
    for (int i = 0; i < count; ++i) {
        T_ASC_PresentationContext context;
        if (ASC_getPresentationContext(parameters, i, &context).bad()) continue;
        const bool wanted = std::find(abstractSyntaxes.begin(), abstractSyntaxes.end(),
                                      std::string(context.abstractSyntax)) != abstractSyntaxes.end();
        const char* chosen = nullptr;
        for (const char* syntax : kLittleEndianSyntaxes)
            for (int t = 0; t < context.transferSyntaxCount && chosen == nullptr; ++t)
                if (std::strcmp(context.proposedTransferSyntaxes[t], syntax) == 0) chosen = syntax;
        if (!wanted) {
            ASC_refusePresentationContext(parameters, context.presentationContextID, ASC_P_ABSTRACTSYNTAXNOTSUPPORTED);
        } else if (chosen == nullptr) {
            ASC_refusePresentationContext(parameters, context.presentationContextID,
                                          ASC_P_TRANSFERSYNTAXESNOTSUPPORTED);
        } else {
            // The peer's role is taken as proposed: a commitment report comes
            // from a peer acting as SCP of the class on its own association.
            const T_ASC_SC_ROLE role = context.proposedRole == ASC_SC_ROLE_NONE ? ASC_SC_ROLE_DEFAULT
                                                                                 : context.proposedRole;
            if (ASC_acceptPresentationContext(parameters, context.presentationContextID, chosen, role).bad())
                ASC_refusePresentationContext(parameters, context.presentationContextID, ASC_P_NOREASON);
        }
    }
    return ASC_acknowledgeAssociation(association).good();
}

void LDicomServer::Impl::Dialogue(T_ASC_Association* association, const PeerAssociation& peer) {
    while (!stop) {
        net::Received received;
        const OFCondition status = net::Receive(association, received, timeout);
        if (status == DUL_PEERREQUESTEDRELEASE) {
            ASC_acknowledgeRelease(association);
            return;
        }
        if (status.bad()) {
            if (status != DUL_PEERABORTEDASSOCIATION) ASC_abortAssociation(association);
            return;
        }
        T_DIMSE_Message answer;
        std::memset(&answer, 0, sizeof answer);
        const T_DIMSE_Message& request = received.message;
        if (request.CommandField == DIMSE_N_EVENT_REPORT_RQ) {
            const auto& r = request.msg.NEventReportRQ;
            answer.CommandField = DIMSE_N_EVENT_REPORT_RSP;
            auto& response = answer.msg.NEventReportRSP;
            response.MessageIDBeingRespondedTo = r.MessageID;
            std::memcpy(response.AffectedSOPClassUID, r.AffectedSOPClassUID, sizeof response.AffectedSOPClassUID);
            std::memcpy(response.AffectedSOPInstanceUID, r.AffectedSOPInstanceUID,
                        sizeof response.AffectedSOPInstanceUID);
            response.EventTypeID = r.EventTypeID;
            response.DataSetType = DIMSE_DATASET_NULL;
            response.opts = O_NEVENTREPORT_AFFECTEDSOPCLASSUID | O_NEVENTREPORT_AFFECTEDSOPINSTANCEUID |
                            O_NEVENTREPORT_EVENTTYPEID;
            response.DimseStatus = handler->OnNEventReport(peer, r.AffectedSOPClassUID, r.AffectedSOPInstanceUID,
                                                           r.EventTypeID, received.dataSet.get());
        } else if (request.CommandField == DIMSE_C_ECHO_RQ) {
            answer.CommandField = DIMSE_C_ECHO_RSP;
            answer.msg.CEchoRSP.MessageIDBeingRespondedTo = request.msg.CEchoRQ.MessageID;
            std::memcpy(answer.msg.CEchoRSP.AffectedSOPClassUID, request.msg.CEchoRQ.AffectedSOPClassUID,
                        sizeof answer.msg.CEchoRSP.AffectedSOPClassUID);
            answer.msg.CEchoRSP.DataSetType = DIMSE_DATASET_NULL;
            answer.msg.CEchoRSP.DimseStatus = STATUS_Success;
            answer.msg.CEchoRSP.opts = O_ECHO_AFFECTEDSOPCLASSUID;
        } else {
            // Nothing else is served here.
            ASC_abortAssociation(association);
            return;
        }
        if (net::Send(association, received.presentationId, answer, nullptr).bad()) return;
    }
}

LDicomServer::LDicomServer() : impl_(std::make_unique<Impl>()) { EnsureToolkit(); }

LDicomServer::~LDicomServer() { Stop(); }

int LDicomServer::Listen(const std::string& address, unsigned port, std::vector<std::string> abstractSyntaxes,
                         IHandler& handler, int timeout) {
    Stop();
    Impl& impl = *impl_;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<std::uint16_t>(port));
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!address.empty() && ::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) return kErrorParameter;
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int reuse = 1;
    socklen_t length = sizeof local;
    if (listener < 0 || ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0 ||
        ::bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || ::listen(listener, 8) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        if (listener >= 0) ::close(listener);
        return kErrorNetwork;
    }
    impl.listener = listener;
    impl.port = ntohs(local.sin_port);
    impl.wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    impl.abstractSyntaxes = std::move(abstractSyntaxes);
    impl.handler = &handler;
    impl.timeout = timeout > 0 ? timeout : 30;
    impl.stop = false;
    impl.thread = std::thread([&impl] { impl.Run(); });
    return kSuccess;
}

void LDicomServer::Stop() {
    Impl& impl = *impl_;
    if (!impl.thread.joinable()) return;
    impl.stop = true;
    {
        std::lock_guard lock(impl.mutex);
        if (impl.serving >= 0) ::shutdown(impl.serving, SHUT_RDWR);
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(impl.wake, &one, sizeof one);
    impl.thread.join();
    ::close(impl.listener);
    ::close(impl.wake);
    impl.listener = impl.wake = -1;
    impl.port = 0;
}

bool LDicomServer::IsListening() const { return impl_->thread.joinable(); }

unsigned LDicomServer::Port() const { return impl_->port; }

}  // namespace dicomkit
