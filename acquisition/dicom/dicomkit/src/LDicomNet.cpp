/*
 * Runs a DICOM association as requestor over DCMTK, with the blocking network work on a worker
 * thread and the callbacks posted back to the owner thread. Public calls check their arguments and
 * the owner's flags, then queue a command in the Session; the worker runs it and turns results and
 * incoming messages into posts on the CallQueue. Every connection has a generation number, and a
 * post tied to one runs only if that number is still current when its turn comes. The Send calls
 * need an accepted association first, and their success means queued, not delivered.
 */
#include "acq/dicomkit/LDicomNet.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>


#include <dcmtk/dcmnet/dcmlayer.h>
#include <dcmtk/dcmnet/dcmtrans.h>

#include "CallQueue.h"
#include "DatasetImpl.h"
#include "NetInternals.h"

namespace dicomkit {

// The network side of one LDicomNet. The owner thread queues commands; the
// worker thread runs them and reads what the peer sends. The two share only
// what the mutex guards.
struct LDicomNet::Session : std::enable_shared_from_this<LDicomNet::Session> {
    using Command = std::function<void()>;

    // Guards commands, stop and socket. The wake descriptor and the two pointers need no lock,
    // because the constructor sets them before it starts the worker.
    std::mutex mutex;
    std::deque<Command> commands;
    bool stop = false;
    int socket = -1;   // the association's socket while it is open
    int wake = -1;     // eventfd: readable when a command or the stop waits
    // Where callbacks go: run on the owner thread.
    CallQueue* calls = nullptr;
    // The worker only hands this pointer on in Post; it is dereferenced on the owner thread.
    LDicomNet* net = nullptr;

    // Worker-only state.
    T_ASC_Network* network = nullptr;
    // Null while the worker has no association. The worker's methods test this and not the owner's
    // flags, which lag behind until the posts have run.
    T_ASC_Association* association = nullptr;
    // TearDown leaves it alone, so the post that reports the end of a connection still carries
    // that connection's number.
    std::uint64_t generation = 0;  // of the connection the worker serves

    void Push(Command command) {
        std::lock_guard lock(mutex);
        commands.push_back(std::move(command));
        Wake();
    }
    // An eventfd adds up its writes: three pushes before the worker looks give one readable
    // descriptor with count 3. One wake-up is enough for them, since Run empties the queue before
    // it polls again.
    void Wake() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof one);
    }
    // One read takes the whole count and sets it back to zero; otherwise poll would return at once
    // every time. The descriptor is non-blocking, so a read at zero fails instead of hanging the
    // worker.
    void Drain() const {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(wake, &count, sizeof count);
    }
    // Unblocks a worker that waits on the socket (read or association).
    void Interrupt() {
        std::lock_guard lock(mutex);
        if (socket >= 0) ::shutdown(socket, SHUT_RDWR);
    }

    // Posts `call` to the owner thread; it runs only while the connection
    // it belongs to is still the object's current one.
    void Post(std::uint64_t forGeneration, std::function<void(LDicomNet&)> call);

    // Called from inside ASC_requestAssociation, so this post is queued ahead of the one for the
    // accept, the reject or the failure.
    void ReportConnected(std::uint64_t forGeneration) {
        Post(forGeneration, [](LDicomNet& net) { net.DeliverConnect(0); });
    }

    void Run();
    void TearDown();
    void Connect(std::uint64_t forGeneration, LDicomAssociate request, std::string peer, unsigned port,
                 std::chrono::seconds timeout);
    void ReceiveOne();
    void Dispatch(net::Received& received);
    void Release();
    void Abort();
    void SendMessage(T_ASC_PresentationContextID id, T_DIMSE_Message message, std::shared_ptr<LDicomDS> data);
    // Queues a message (and its data set) for the worker; returns kSuccess.
    int QueueSend(T_ASC_PresentationContextID id, const T_DIMSE_Message& message, std::shared_ptr<LDicomDS> data) {
        // The command holds its own copy of the message and a share of the data set, so nothing
        // points into the caller's stack when the worker sends. The captured self keeps the
        // session alive until then.
        Push([self = shared_from_this(), id, message, data] { self->SendMessage(id, message, std::move(data)); });
        return kSuccess;
    }
};

// State of the owner thread. The flags and the generation need no lock, because the worker affects
// them only through posts that run on that thread.
struct LDicomNet::Owner {
    std::unique_ptr<CallQueue> calls = std::make_unique<CallQueue>();
    std::shared_ptr<Session> session = std::make_shared<Session>();
    std::thread worker;
    std::uint64_t generation = 0;  // current connection; posts of older ones are dropped
    // True from the TCP connection on, while associated waits for the accept. After
    // SendReleaseRequest only this one stays true until the peer has answered.
    bool connected = false;
    bool associated = false;
    // Emptied by Connect and filled by DeliverAccept with the negotiated contexts, which
    // CheckContext and SendCStoreRequest look up.
    LDicomAssociate associate;
};

namespace {

// Records the socket as soon as the TCP connection stands and reports it,
// so that the owner can unblock the worker and hears OnConnect before the
// association's answer.
class ReportingLayer final : public DcmTransportLayer {
public:
    // The session is held by plain reference: the network owns this layer, TearDown drops the
    // network, and the running command keeps the session alive meanwhile.
    ReportingLayer(LDicomNet::Session& session, std::uint64_t generation)
        : session_(session), generation_(generation) {}
    // DCMTK calls this on the worker thread once it has a connected socket. The returned
    // connection takes the socket over; the session keeps just the number, to shut it down from
    // the other thread. A request for a secure layer gets no connection.
    DcmTransportConnection* createConnection(DcmNativeSocketType openSocket, OFBool useSecureLayer) override {
        if (useSecureLayer) return nullptr;
        {
            std::lock_guard lock(session_.mutex);
            session_.socket = openSocket;
        }
        session_.ReportConnected(generation_);
        return new DcmTCPConnection(openSocket);
    }

private:
    LDicomNet::Session& session_;
    std::uint64_t generation_;
};

}  // namespace

// The number is compared when the post runs, not when it is queued, so a Close in between still
// silences it. Starting from 0, the first Connect ends at generation 2 (Close adds one, Connect
// another) and the second at 4; posts marked 2 are then dropped without a callback.
void LDicomNet::Session::Post(std::uint64_t forGeneration, std::function<void(LDicomNet&)> call) {
    LDicomNet* target = net;
    calls->Post([target, forGeneration, call = std::move(call)] {
        if (target->owner_->generation == forGeneration) call(*target);
    });
}

// Each turn does one thing: stop, run one command, read one message, or sleep. Commands come
// before incoming data, and stop is looked at again between any two steps, so commands still
// queued at a stop are not run.
void LDicomNet::Session::Run() {
    for (;;) {
        Command command;
        {
            std::lock_guard lock(mutex);
            if (stop) break;
            if (!commands.empty()) {
                command = std::move(commands.front());
                commands.pop_front();
            }
        }
        // Runs outside the lock, because a command can block on the network for long and the owner
        // must still be able to push, clear and interrupt.
        if (command) {
            command();
            continue;
        }
        if (association != nullptr && ASC_dataWaiting(association, 0)) {
            ReceiveOne();
            continue;
        }
        // With no association only the eventfd is polled. The wait has no timeout: a push made
        // after the queue was found empty has already raised the count, so poll returns at once
        // and no wake-up is lost.
        pollfd waits[2] = {{wake, POLLIN, 0}, {-1, POLLIN, 0}};
        if (association != nullptr) waits[1].fd = association->DULassociation ? socket : -1;
        const int ready = ::poll(waits, waits[1].fd >= 0 ? 2 : 1, -1);
        // An interrupted poll leaves nothing usable in revents, so the loop starts over.
        if (ready < 0) continue;
        if (waits[0].revents != 0) Drain();
        // Hang-up and error bits count as well as data: the read then fails and ReceiveOne reports
        // the end of the connection.
        if (waits[1].fd >= 0 && waits[1].revents != 0) ReceiveOne();
    }
    TearDown();
}

// Brings the worker back to having no connection, and does nothing harmful when called twice. The
// association goes before the network it was opened on. It posts nothing; callers that owe the
// owner a callback post it themselves.
void LDicomNet::Session::TearDown() {
    if (association != nullptr) {
        ASC_dropAssociation(association);  // closes the socket
        {
            std::lock_guard lock(mutex);
            socket = -1;
        }
        ASC_destroyAssociation(&association);
        association = nullptr;
    }
    {
        // Also covers a socket that ReportingLayer recorded for a request that left no association
        // behind.
        std::lock_guard lock(mutex);
        socket = -1;
    }
    if (network != nullptr) ASC_dropNetwork(&network);
    network = nullptr;
}

// Runs on the worker and blocks until the peer has answered or the attempt has failed. Each way
// out posts its outcome under forGeneration, and each failing one tears down first, so the worker
// is idle again by the time the owner hears of it.
void LDicomNet::Session::Connect(std::uint64_t forGeneration, LDicomAssociate request, std::string peer,
                                 unsigned port, std::chrono::seconds timeout) {
    TearDown();
    generation = forGeneration;
    // Zero or a negative timeout selects 30 seconds for the network, while the connection timeout
    // further down becomes -1, which leaves the TCP connect to the system's own limit.
    const int seconds = static_cast<int>(timeout.count());
    auto fail = [&](int error) {
        TearDown();
        Post(forGeneration, [error](LDicomNet& net) { net.DeliverConnect(error); });
    };
    if (ASC_initializeNetwork(NET_REQUESTOR, 0, seconds > 0 ? seconds : 30, &network).bad()) return fail(kErrorNetwork);
    // The last argument hands the layer over to the network, which deletes it; it must not be
    // deleted here.
    ASC_setTransportLayer(network, new ReportingLayer(*this, forGeneration), 1);

    T_ASC_Parameters* parameters = nullptr;
    if (ASC_createAssociationParameters(&parameters, static_cast<long>(request.GetMaxLength())).bad())
        return fail(kErrorMemory);
    // The targets are fixed arrays in the DCMTK structure; strlcpy cuts a longer value and always
    // terminates it.
    OFStandard::strlcpy(parameters->ourImplementationClassUID, request.GetImplementClass().c_str(),
                        sizeof parameters->ourImplementationClassUID);
    OFStandard::strlcpy(parameters->ourImplementationVersionName, request.GetImplementVersion().c_str(),
                        sizeof parameters->ourImplementationVersionName);
    ASC_setAPTitles(parameters, request.GetCalling().c_str(), request.GetCalled().c_str(), nullptr);
    const std::string address = peer + ":" + std::to_string(port);
    ASC_setPresentationAddresses(parameters, "localhost", address.c_str());
    for (const PresentationContext& context : request.Presentations()) {
        // Only pointers into the strings of request are collected, so request must stay unchanged
        // until the context has been added.
        std::vector<const char*> syntaxes;
        for (const std::string& syntax : context.transferSyntaxes) syntaxes.push_back(syntax.c_str());
        ASC_addPresentationContext(parameters, context.id, context.abstractSyntax.c_str(), syntaxes.data(),
                                   static_cast<int>(syntaxes.size()),
                                   context.proposeScpRole ? ASC_SC_ROLE_SCUSCP : ASC_SC_ROLE_DEFAULT);
    }
    // This is a process-wide DCMTK setting, not one of this network, so the last value set applies
    // to other connections opened afterwards too.
    dcmConnectionTimeout.set(seconds > 0 ? seconds : -1);

    const OFCondition status = ASC_requestAssociation(network, parameters, &association);
    if (status.good()) {
        // Writes the outcome of the negotiation into the worker's copy of the request; the post
        // moves that copy to the owner, where DeliverAccept stores it.
        net::ReadNegotiation(parameters, request);
        Post(forGeneration, [request = std::move(request)](LDicomNet& net) mutable {
            net.DeliverAccept(std::move(request));
        });
        return;
    }
    if (status == DUL_ASSOCIATIONREJECTED) {
        T_ASC_RejectParameters reject{};
        // Must be read before TearDown, since the parameters belong to the association and are
        // freed with it.
        ASC_getRejectParameters(parameters, &reject);
        TearDown();
        // Plain integers are captured because the structure ends with this block. The mask keeps
        // the low byte of the reason: 0x0107 is reported as 7, with the source passed separately.
        const int result = reject.result, source = reject.source, reason = reject.reason & 0xFF;
        Post(forGeneration, [result, source, reason](LDicomNet& net) {
            net.DeliverReject(result, source, reason);
        });
        return;
    }
    // Without a socket the TCP connection itself failed; after it, the peer
    // broke off the association request.
    bool hadSocket;
    {
        // Has to be read before TearDown, which sets the socket back to -1. A refused TCP
        // connection thus ends in OnConnect with an error, while a peer that hangs up later gives
        // OnConnect(0) followed by OnClose or OnReceiveAbort.
        std::lock_guard lock(mutex);
        hadSocket = socket >= 0;
    }
    // Once an association exists it owns the parameters and TearDown frees them with it; freeing
    // them here as well would be a double free.
    if (association == nullptr) ASC_destroyAssociationParameters(&parameters);
    TearDown();
    if (!hadSocket) {
        Post(forGeneration, [](LDicomNet& net) { net.DeliverConnect(kErrorNetwork); });
    } else if (status == DUL_PEERABORTEDASSOCIATION) {
        Post(forGeneration, [](LDicomNet& net) { net.DeliverAbort(0, 0); });
    } else {
        Post(forGeneration, [](LDicomNet& net) { net.DeliverClose(kErrorNetwork); });
    }
}

// Reads one message, or the news that the connection is over. In each ending case the association
// is torn down before the owner is told, so no further read can happen on it.
void LDicomNet::Session::ReceiveOne() {
    net::Received received;
    const OFCondition status = net::Receive(association, received);
    const std::uint64_t current = generation;
    if (status == DUL_PEERREQUESTEDRELEASE) {
        // The answer needs the association, so it goes out before TearDown. The owner has no say
        // in it and learns of the release afterwards.
        ASC_acknowledgeRelease(association);
        TearDown();
        Post(current, [](LDicomNet& net) { net.DeliverReleaseRequest(); });
        return;
    }
    if (status == DUL_PEERABORTEDASSOCIATION) {
        TearDown();
        // The zeros are fixed values; the peer's own source and reason are not passed on.
        Post(current, [](LDicomNet& net) { net.DeliverAbort(0, 0); });
        return;
    }
    if (status.bad()) {
        TearDown();
        Post(current, [](LDicomNet& net) { net.DeliverClose(kErrorNetwork); });
        return;
    }
    Dispatch(received);
}

// Picks the union member that fits CommandField and posts the matching callback. Each lambda
// copies the response structure and shares the data set, because received lives on the worker's
// stack and is gone before the owner runs the post.
void LDicomNet::Session::Dispatch(net::Received& received) {
    const T_DIMSE_Message& m = received.message;
    const std::uint8_t id = received.presentationId;
    auto data = received.dataSet;
    switch (m.CommandField) {
    case DIMSE_C_ECHO_RSP: {
        const auto& r = m.msg.CEchoRSP;
        Post(generation, [id, r](LDicomNet& net) {
            net.OnReceiveCEchoResponse(id, r.MessageIDBeingRespondedTo, r.AffectedSOPClassUID, r.DimseStatus);
        });
        break;
    }
    case DIMSE_C_STORE_RSP: {
        const auto& r = m.msg.CStoreRSP;
        Post(generation, [id, r](LDicomNet& net) {
            net.OnReceiveCStoreResponse(id, r.MessageIDBeingRespondedTo, r.AffectedSOPClassUID,
                                        r.AffectedSOPInstanceUID, r.DimseStatus);
        });
        break;
    }
    case DIMSE_C_FIND_RSP: {
        const auto& r = m.msg.CFindRSP;
        // Each response is posted by itself, so a query with many matches gives many callbacks,
        // told apart by status. The data set pointer is borrowed: the post releases its share
        // after the callback.
        Post(generation, [id, r, data](LDicomNet& net) {
            net.OnReceiveCFindResponse(id, r.MessageIDBeingRespondedTo, r.AffectedSOPClassUID, r.DimseStatus,
                                       data.get());
        });
        break;
    }
    case DIMSE_N_ACTION_RSP: {
        const auto& r = m.msg.NActionRSP;
        Post(generation, [id, r, data](LDicomNet& net) {
            net.OnReceiveNActionResponse(id, r.MessageIDBeingRespondedTo, r.AffectedSOPClassUID,
                                         r.AffectedSOPInstanceUID, r.DimseStatus, r.ActionTypeID, data.get());
        });
        break;
    }
    case DIMSE_N_CREATE_RSP: {
        const auto& r = m.msg.NCreateRSP;
        Post(generation, [id, r, data](LDicomNet& net) {
            net.OnReceiveNCreateResponse(id, r.MessageIDBeingRespondedTo, r.AffectedSOPClassUID,
                                         r.AffectedSOPInstanceUID, r.DimseStatus, data.get());
        });
        break;
    }
    case DIMSE_N_SET_RSP: {
        const auto& r = m.msg.NSetRSP;
        Post(generation, [id, r, data](LDicomNet& net) {
            net.OnReceiveNSetResponse(id, r.MessageIDBeingRespondedTo, r.AffectedSOPClassUID,
                                      r.AffectedSOPInstanceUID, r.DimseStatus, data.get());
        });
        break;
    }
    case DIMSE_N_EVENT_REPORT_RQ: {
        const auto& r = m.msg.NEventReportRQ;
        // No answer is sent from here. The owner gives it with SendNReportResponse, using this
        // presentation id and message id.
        Post(generation, [id, r, data](LDicomNet& net) {
            net.OnReceiveNReportRequest(id, r.MessageID, r.AffectedSOPClassUID, r.AffectedSOPInstanceUID,
                                        r.EventTypeID, data.get());
        });
        break;
    }
    default:
        // A request this requestor does not serve: the peer hears nothing,
        // as no answer is defined for an unexpected message.
        break;
    }
}

// Blocks until the peer answers the release. Without an association it posts nothing, as whatever
// ended the connection earlier has already posted its own outcome.
void LDicomNet::Session::Release() {
    if (association == nullptr) return;
    const std::uint64_t current = generation;
    const OFCondition status = ASC_releaseAssociation(association);
    TearDown();
    if (status.good())
        Post(current, [](LDicomNet& net) { net.DeliverReleaseResponse(); });
    else
        Post(current, [](LDicomNet& net) { net.DeliverClose(kErrorNetwork); });
}

// Posts nothing: SendAbort has already moved the generation on and cleared the flags.
void LDicomNet::Session::Abort() {
    if (association != nullptr) ASC_abortAssociation(association);
    TearDown();
}

// A message queued before the connection broke is dropped silently here; the owner hears of the
// break through the post of the step that found it. A failed send ends the whole association, not
// just this message.
void LDicomNet::Session::SendMessage(T_ASC_PresentationContextID id, T_DIMSE_Message message,
                                     std::shared_ptr<LDicomDS> data) {
    if (association == nullptr) return;
    const OFCondition status = net::Send(association, id, message, data.get());
    if (status.bad()) {
        const std::uint64_t current = generation;
        TearDown();
        Post(current, [](LDicomNet& net) { net.DeliverClose(kErrorNetwork); });
    }
}

// -- Owner side -------------------------------------------------------------

LDicomNet::LDicomNet() : owner_(std::make_unique<Owner>()) {
    EnsureToolkit();
    Session& session = *owner_->session;
    // Created before the thread starts, because Run polls it from its first turn.
    session.wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    session.calls = owner_->calls.get();
    session.net = this;
    // The thread holds its own share of the session, while the queue and this object are reached
    // through plain pointers; the destructor therefore has to join before either goes away.
    owner_->worker = std::thread([s = owner_->session] { s->Run(); });
}

// Stops the worker from whatever it waits in: the shutdown ends a blocked read, the wake ends the
// poll. Clearing the queue also drops the commands' shares in the session, which would otherwise
// keep it alive in a circle.
LDicomNet::~LDicomNet() {
    Session& session = *owner_->session;
    {
        std::lock_guard lock(session.mutex);
        session.stop = true;
        session.commands.clear();
        if (session.socket >= 0) ::shutdown(session.socket, SHUT_RDWR);
        session.Wake();
    }
    owner_->worker.join();
    ::close(session.wake);
}

// The constructor makes the same call, so an object can be used without a StartUp before it.
int LDicomNet::StartUp() {
    EnsureToolkit();
    return kSuccess;
}

void LDicomNet::ShutDown() {}

// Returns as soon as the request is queued; the outcome comes as OnConnect, then accept, reject,
// abort or close. A bad peer address, a port outside 1 to 65535 or a request without contexts is
// refused before the current connection is touched. The local address and port are not used.
int LDicomNet::Connect(const std::string& /*localAddress*/, unsigned /*localPort*/, const std::string& peerAddress,
                       unsigned peerPort, const LDicomAssociate& request, std::chrono::seconds timeout) {
    if (peerAddress.empty() || peerPort == 0 || peerPort > 65535 || request.Presentations().empty())
        return kErrorParameter;
    // Ends the old connection first, so its teardown is queued ahead of the new request.
    Close();
    const std::uint64_t generation = ++owner_->generation;
    owner_->associate = LDicomAssociate{};
    auto session = owner_->session;
    session->Push([session, generation, request, peerAddress, peerPort, timeout] {
        session->Connect(generation, request, peerAddress, peerPort, timeout);
    });
    return kSuccess;
}

// Raising the generation first makes this silent: whatever the worker still posts for the old
// connection is dropped, so no OnClose follows. Unsent commands are discarded, a teardown is
// queued, and the interrupt then frees a worker blocked on the socket so that it gets to that
// teardown.
void LDicomNet::Close() {
    ++owner_->generation;
    owner_->connected = false;
    owner_->associated = false;
    auto session = owner_->session;
    {
        std::lock_guard lock(session->mutex);
        session->commands.clear();
    }
    session->Push([session] { session->TearDown(); });
    session->Interrupt();
}

// Carries no generation, so the call runs even if the connection is closed in the meantime.
void LDicomNet::RunOnOwnerThread(std::function<void()> call) { owner_->calls->Post(std::move(call)); }

bool LDicomNet::IsConnected() const { return owner_->connected; }
bool LDicomNet::IsAssociated() const { return owner_->associated; }
const LDicomAssociate& LDicomNet::GetAssociate() const { return owner_->associate; }

// Clearing associated at once makes later Send calls fail with kErrorState. Messages queued
// earlier still go out first, as the queue keeps its order.
int LDicomNet::SendReleaseRequest() {
    if (!owner_->associated) return kErrorState;
    owner_->associated = false;
    auto session = owner_->session;
    session->Push([session] { session->Release(); });
    return kSuccess;
}

// Drops unsent messages and later callbacks like Close, but does not shut the socket down, since
// the abort itself still has to be sent over it. The source and reason are ignored.
int LDicomNet::SendAbort(int /*source*/, int /*reason*/) {
    if (!owner_->connected) return kErrorState;
    ++owner_->generation;
    owner_->connected = false;
    owner_->associated = false;
    auto session = owner_->session;
    {
        std::lock_guard lock(session->mutex);
        session->commands.clear();
    }
    session->Push([session] { session->Abort(); });
    return kSuccess;
}

namespace {

// Zeroes the whole union, so optional fields stay marked as absent in opts unless a caller sets
// their flag.
T_DIMSE_Message Blank(T_DIMSE_Command command) {
    T_DIMSE_Message message;
    std::memset(&message, 0, sizeof message);
    message.CommandField = command;
    return message;
}

}  // namespace

// Judges by what the owner has been told so far. The worker may already have lost the connection;
// the queued message is then dropped in SendMessage.
int LDicomNet::CheckContext(std::uint8_t presentationId) const {
    if (!owner_->associated) return kErrorState;
    if (owner_->associate.GetResult(presentationId) != kPresentationAccepted) return kErrorNotAccepted;
    return kSuccess;
}

int LDicomNet::SendCEchoRequest(std::uint8_t presentationId, std::uint16_t messageId, const std::string& classUid) {
    if (const int check = CheckContext(presentationId); check != kSuccess) return check;
    T_DIMSE_Message message = Blank(DIMSE_C_ECHO_RQ);
    message.msg.CEchoRQ.MessageID = messageId;
    net::CopyUid(message.msg.CEchoRQ.AffectedSOPClassUID, classUid);
    message.msg.CEchoRQ.DataSetType = DIMSE_DATASET_NULL;
    return owner_->session->QueueSend(presentationId, message, nullptr);
}

// Takes the data set by value, so a conversion changes this copy and the worker gets it without
// sharing it with the caller.
int LDicomNet::SendCStoreRequest(std::uint8_t presentationId, std::uint16_t messageId, const std::string& classUid,
                                 const std::string& instanceUid, std::uint16_t priority, const std::string& moveAE,
                                 std::uint16_t moveMessageId, LDicomDS dataSet) {
    if (const int check = CheckContext(presentationId); check != kSuccess) return check;
    // Each data set goes in the syntax accepted for its own context.
    const std::string accepted = owner_->associate.GetTransfer(presentationId, 0);
    // Converts only when the syntaxes differ. If the conversion fails, nothing has been queued and
    // the association stays usable.
    if (dataSet.GetTransferSyntax() != accepted && dataSet.ChangeTransferSyntax(accepted) != kSuccess)
        return kErrorTransferSyntax;
    T_DIMSE_Message message = Blank(DIMSE_C_STORE_RQ);
    auto& request = message.msg.CStoreRQ;
    request.MessageID = messageId;
    net::CopyUid(request.AffectedSOPClassUID, classUid);
    net::CopyUid(request.AffectedSOPInstanceUID, instanceUid);
    request.Priority = static_cast<T_DIMSE_Priority>(priority);
    request.DataSetType = DIMSE_DATASET_PRESENT;
    // The two move fields go out only with their flags in opts, so a plain store, with moveAE
    // empty, leaves both out.
    if (!moveAE.empty()) {
        OFStandard::strlcpy(request.MoveOriginatorApplicationEntityTitle, moveAE.c_str(),
                            sizeof request.MoveOriginatorApplicationEntityTitle);
        request.MoveOriginatorID = moveMessageId;
        request.opts = O_STORE_MOVEORIGINATORAETITLE | O_STORE_MOVEORIGINATORID;
    }
    return owner_->session->QueueSend(presentationId, message, std::make_shared<LDicomDS>(std::move(dataSet)));
}

int LDicomNet::SendCFindRequest(std::uint8_t presentationId, std::uint16_t messageId, const std::string& classUid,
                                std::uint16_t priority, LDicomDS identifier) {
    if (const int check = CheckContext(presentationId); check != kSuccess) return check;
    T_DIMSE_Message message = Blank(DIMSE_C_FIND_RQ);
    message.msg.CFindRQ.MessageID = messageId;
    net::CopyUid(message.msg.CFindRQ.AffectedSOPClassUID, classUid);
    message.msg.CFindRQ.Priority = static_cast<T_DIMSE_Priority>(priority);
    message.msg.CFindRQ.DataSetType = DIMSE_DATASET_PRESENT;
    return owner_->session->QueueSend(presentationId, message, std::make_shared<LDicomDS>(std::move(identifier)));
}

namespace {
// The worker sends later, so it gets a clone; the caller may change or delete its own data set
// right after the call. Null stays null, matching the DIMSE_DATASET_NULL the callers then
// announce.
std::shared_ptr<LDicomDS> CopyOf(LDicomDS* dataSet) {
    return dataSet != nullptr ? std::make_shared<LDicomDS>(dataSet->Clone()) : nullptr;
}
}  // namespace

int LDicomNet::SendNActionRequest(std::uint8_t presentationId, std::uint16_t messageId, const std::string& classUid,
                                  const std::string& instanceUid, std::uint16_t actionType, LDicomDS* actionInfo) {
    if (const int check = CheckContext(presentationId); check != kSuccess) return check;
    T_DIMSE_Message message = Blank(DIMSE_N_ACTION_RQ);
    auto& request = message.msg.NActionRQ;
    request.MessageID = messageId;
    net::CopyUid(request.RequestedSOPClassUID, classUid);
    net::CopyUid(request.RequestedSOPInstanceUID, instanceUid);
    request.ActionTypeID = actionType;
    // The announced type must agree with what is sent: the peer waits for a data set exactly when
    // the command says one follows.
    request.DataSetType = actionInfo != nullptr ? DIMSE_DATASET_PRESENT : DIMSE_DATASET_NULL;
    return owner_->session->QueueSend(presentationId, message, CopyOf(actionInfo));
}

int LDicomNet::SendNCreateRequest(std::uint8_t presentationId, std::uint16_t messageId, const std::string& classUid,
                                  const std::string& instanceUid, LDicomDS* attributes) {
    if (const int check = CheckContext(presentationId); check != kSuccess) return check;
    T_DIMSE_Message message = Blank(DIMSE_N_CREATE_RQ);
    auto& request = message.msg.NCreateRQ;
    request.MessageID = messageId;
    net::CopyUid(request.AffectedSOPClassUID, classUid);
    // Without an instance UID the flag stays unset and the peer is left to assign one, which comes
    // back in OnReceiveNCreateResponse.
    if (!instanceUid.empty()) {
        net::CopyUid(request.AffectedSOPInstanceUID, instanceUid);
        request.opts = O_NCREATE_AFFECTEDSOPINSTANCEUID;
    }
    request.DataSetType = attributes != nullptr ? DIMSE_DATASET_PRESENT : DIMSE_DATASET_NULL;
    return owner_->session->QueueSend(presentationId, message, CopyOf(attributes));
}

int LDicomNet::SendNSetRequest(std::uint8_t presentationId, std::uint16_t messageId, const std::string& classUid,
                               const std::string& instanceUid, LDicomDS* modifications) {
    if (const int check = CheckContext(presentationId); check != kSuccess) return check;
    T_DIMSE_Message message = Blank(DIMSE_N_SET_RQ);
    auto& request = message.msg.NSetRQ;
    request.MessageID = messageId;
    net::CopyUid(request.RequestedSOPClassUID, classUid);
    net::CopyUid(request.RequestedSOPInstanceUID, instanceUid);
    request.DataSetType = modifications != nullptr ? DIMSE_DATASET_PRESENT : DIMSE_DATASET_NULL;
    return owner_->session->QueueSend(presentationId, message, CopyOf(modifications));
}

// Answers an OnReceiveNReportRequest; the ids must be those passed to that callback, or the peer
// cannot match the answer to its report.
int LDicomNet::SendNReportResponse(std::uint8_t presentationId, std::uint16_t messageIdBeingRespondedTo,
                                   const std::string& classUid, const std::string& instanceUid, std::uint16_t status,
                                   std::uint16_t eventType) {
    if (const int check = CheckContext(presentationId); check != kSuccess) return check;
    T_DIMSE_Message message = Blank(DIMSE_N_EVENT_REPORT_RSP);
    auto& response = message.msg.NEventReportRSP;
    response.MessageIDBeingRespondedTo = messageIdBeingRespondedTo;
    net::CopyUid(response.AffectedSOPClassUID, classUid);
    net::CopyUid(response.AffectedSOPInstanceUID, instanceUid);
    response.DimseStatus = status;
    response.EventTypeID = eventType;
    response.DataSetType = DIMSE_DATASET_NULL;
    response.opts = O_NEVENTREPORT_AFFECTEDSOPCLASSUID | O_NEVENTREPORT_AFFECTEDSOPINSTANCEUID |
                    O_NEVENTREPORT_EVENTTYPEID;
    return owner_->session->QueueSend(presentationId, message, nullptr);
}

// -- Deliveries on the owner thread -------------------------------------------

void LDicomNet::DeliverConnect(int error) {
    // The flags change before the callback, here and in the deliveries below, so a handler sees
    // the new state and can call Connect or a Send method itself.
    owner_->connected = error == 0;
    OnConnect(error);
}

// The handler gets a reference to the stored result; calling Connect from inside it empties that
// object.
void LDicomNet::DeliverAccept(LDicomAssociate associate) {
    owner_->associate = std::move(associate);
    owner_->connected = true;
    owner_->associated = true;
    OnReceiveAssociateAccept(owner_->associate);
}

void LDicomNet::DeliverReject(int result, int source, int reason) {
    owner_->connected = false;
    owner_->associated = false;
    OnReceiveAssociateReject(result, source, reason);
}

void LDicomNet::DeliverReleaseResponse() {
    owner_->connected = false;
    owner_->associated = false;
    OnReceiveReleaseResponse();
}

// The worker has already acknowledged the release and closed the connection, so there is nothing
// left for the handler to answer.
void LDicomNet::DeliverReleaseRequest() {
    owner_->connected = false;
    owner_->associated = false;
    OnReceiveReleaseRequest();
}

void LDicomNet::DeliverAbort(int source, int reason) {
    owner_->connected = false;
    owner_->associated = false;
    OnReceiveAbort(source, reason);
}

// Reached when a send, a read or a release fails, or when an association request breaks off after
// TCP stood. It does not follow the owner's own Close.
void LDicomNet::DeliverClose(int error) {
    owner_->connected = false;
    owner_->associated = false;
    OnClose(error);
}

}  // namespace dicomkit
