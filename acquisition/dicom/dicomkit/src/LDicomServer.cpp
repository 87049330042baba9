#include "acq/dicomkit/LDicomServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

#include "DatasetImpl.h"
#include "NetInternals.h"

namespace dicomkit {

namespace {

// Connections served at once; one more is closed as soon as it is
// accepted.
constexpr std::size_t kMaxConnections = 16;
// A peer sends its association request right after connecting: a
// connection silent for longer is closed.
constexpr std::chrono::seconds kRequestTimeout{5};
// The largest association request taken; real ones are a few kilobytes.
constexpr std::uint32_t kMaxRequestBytes = 64 * 1024;
constexpr std::uint8_t kAssociateRequestPdu = 0x01;
// How long Stop lets associations in progress end as the peer ends them
// (the response sent, the peer's release acknowledged) before it cuts them.
constexpr std::chrono::seconds kStopGrace{5};

// The toolkit takes an accepted socket through one process-wide handle,
// read when a network object is made and when an association is received:
// each connection sets it around those two calls, one connection at a
// time, once its whole request has arrived (so the calls never wait on
// the peer).
std::mutex& ExternalSocketMutex() {
    static std::mutex mutex;
    return mutex;
}

class ExternalSocket {
public:
    explicit ExternalSocket(int socket) : lock_(ExternalSocketMutex()) { dcmExternalSocketHandle.set(socket); }
    ~ExternalSocket() { dcmExternalSocketHandle.set(DCMNET_INVALID_SOCKET); }

private:
    std::lock_guard<std::mutex> lock_;
};

const char* const kLittleEndianSyntaxes[] = {UID_LittleEndianExplicitTransferSyntax,
                                             UID_LittleEndianImplicitTransferSyntax};

}  // namespace

struct LDicomServer::Impl {
    struct Connection {
        int socket = -1;  // -1 once its thread no longer reads it
        bool done = false;
        std::thread thread;
    };

    std::vector<std::string> abstractSyntaxes;
    IHandler* handler = nullptr;
    int timeout = 30;
    int listener = -1;
    int wake = -1;  // written once by Stop and never read: every wait sees it
    unsigned port = 0;
    std::atomic<bool> stopping{false};
    std::thread acceptor;
    std::mutex mutex;  // guards connections
    std::condition_variable ended;
    std::list<Connection> connections;

    void Accept();
    void StartConnection(int socket, const std::string& peerAddress);
    void ReapEnded();
    void StopConnections();
    void Serve(Connection& connection, const std::string& peerAddress);
    bool AwaitRequest(int socket) const;
    bool Negotiate(T_ASC_Association* association, const PeerAssociation& peer);
    void Dialogue(T_ASC_Association* association, const PeerAssociation& peer);
    std::chrono::milliseconds Bounded(std::chrono::milliseconds limit) const {
        return std::min<std::chrono::milliseconds>(limit, std::chrono::seconds(timeout));
    }
};

void LDicomServer::Impl::Accept() {
    for (;;) {
        pollfd waits[2] = {{listener, POLLIN, 0}, {wake, POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) continue;
        if (stopping) return;
        if ((waits[0].revents & POLLIN) == 0) continue;
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const int socket = ::accept4(listener, reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC);
        if (socket < 0) continue;
        char address[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &from.sin_addr, address, sizeof address);
        StartConnection(socket, address);
    }
}

void LDicomServer::Impl::StartConnection(int socket, const std::string& peerAddress) {
    std::lock_guard lock(mutex);
    ReapEnded();
    if (connections.size() >= kMaxConnections) {
        ::close(socket);
        return;
    }
    Connection& connection = connections.emplace_back();
    connection.socket = socket;
    try {
        connection.thread = std::thread([this, &connection, peerAddress] { Serve(connection, peerAddress); });
    } catch (const std::system_error&) {
        ::close(socket);
        connections.pop_back();
    }
}

// Under the lock: the threads that have ended are joined (each has left
// its last use of the lock already).
void LDicomServer::Impl::ReapEnded() {
    for (auto it = connections.begin(); it != connections.end();) {
        if (!it->done) {
            ++it;
            continue;
        }
        it->thread.join();
        it = connections.erase(it);
    }
}

void LDicomServer::Impl::StopConnections() {
    std::list<Connection> stopped;
    {
        std::unique_lock lock(mutex);
        auto allEnded = [&] {
            return std::all_of(connections.begin(), connections.end(), [](const Connection& c) { return c.done; });
        };
        ended.wait_for(lock, Bounded(kStopGrace), allEnded);
        // What is left has outstayed the grace: its blocking read is broken.
        for (Connection& connection : connections)
            if (connection.socket >= 0) ::shutdown(connection.socket, SHUT_RDWR);
        stopped.splice(stopped.end(), connections);
    }
    for (Connection& connection : stopped) connection.thread.join();
}

// Waits until the whole association request lies in the socket's buffer:
// true then; false for a connection that closes, stays silent, sends
// something else or too much, or when the server stops.
bool LDicomServer::Impl::AwaitRequest(int socket) const {
    const auto deadline = std::chrono::steady_clock::now() + Bounded(kRequestTimeout);
    for (;;) {
        std::uint8_t head[6];
        const ssize_t got = ::recv(socket, head, sizeof head, MSG_PEEK | MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return false;
        bool partial = got > 0;
        if (got == static_cast<ssize_t>(sizeof head)) {
            const std::uint32_t length = static_cast<std::uint32_t>(head[2]) << 24 | head[3] << 16 | head[4] << 8 | head[5];
            if (head[0] != kAssociateRequestPdu || length > kMaxRequestBytes) return false;
            int buffered = 0;
            if (::ioctl(socket, FIONREAD, &buffered) == 0 && static_cast<std::uint32_t>(buffered) >= sizeof head + length)
                return true;
        }
        if (stopping) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // While part of the request is there the socket stays readable:
        // look again shortly instead of waiting on it.
        pollfd waits[2] = {{wake, POLLIN, 0}, {socket, POLLIN, 0}};
        const auto slice = partial ? std::min<std::chrono::milliseconds>(left, std::chrono::milliseconds(10)) : left;
        ::poll(waits, partial ? 1 : 2, static_cast<int>(slice.count()));
    }
}

void LDicomServer::Impl::Serve(Connection& connection, const std::string& peerAddress) {
    const int socket = connection.socket;
    T_ASC_Network* network = nullptr;
    T_ASC_Association* association = nullptr;
    bool received = false;
    if (AwaitRequest(socket)) {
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
        // From here the socket is closed: Stop must not touch its number.
        std::lock_guard lock(mutex);
        connection.socket = -1;
    }
    if (association != nullptr) {
        ASC_dropAssociation(association);  // closes the socket
        ASC_destroyAssociation(&association);
    } else {
        ::close(socket);
    }
    if (network != nullptr) ASC_dropNetwork(&network);
    {
        std::lock_guard lock(mutex);
        connection.done = true;
    }
    ended.notify_all();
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

// Until the peer releases or aborts: a server that stops still sends the
// response it owes and acknowledges the release (Stop cuts the association
// only after a grace).
void LDicomServer::Impl::Dialogue(T_ASC_Association* association, const PeerAssociation& peer) {
    for (;;) {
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
    impl.wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (impl.wake < 0) {
        ::close(listener);
        return kErrorNetwork;
    }
    impl.listener = listener;
    impl.port = ntohs(local.sin_port);
    impl.abstractSyntaxes = std::move(abstractSyntaxes);
    impl.handler = &handler;
    impl.timeout = timeout > 0 ? timeout : 30;
    impl.stopping = false;
    impl.acceptor = std::thread([&impl] { impl.Accept(); });
    return kSuccess;
}

void LDicomServer::Stop() {
    Impl& impl = *impl_;
    if (!impl.acceptor.joinable()) return;
    impl.stopping = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(impl.wake, &one, sizeof one);
    impl.acceptor.join();
    ::close(impl.listener);
    impl.StopConnections();
    ::close(impl.wake);
    impl.listener = impl.wake = -1;
    impl.port = 0;
}

bool LDicomServer::IsListening() const { return impl_->acceptor.joinable(); }

unsigned LDicomServer::Port() const { return impl_->port; }

}  // namespace dicomkit
