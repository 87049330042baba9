/*
 * Accepts DICOM associations on a TCP port and serves each on a thread of its own. Start opens the
 * listener and a wake pipe and runs AcceptLoop, which keeps a new socket as a Waiting until the
 * start of its request is in; HandOff then makes it a Connection, whose thread runs Serve. Stop
 * and a finishing Serve write to the pipe so that poll returns at once. active_ counts the
 * associations handed off and not yet finished, and is held against the cap. connections_ is
 * guarded by connectionsMutex_, and ReapFinished joins the threads before it destroys their
 * connections.
 */
#include "ws/dicomnet/DicomServer.h"

#include "ws/dicomdata/Buffer.h"
#include "ws/dicomdata/DICOMView.h"
#include "ws/dicomnet/ControlPDUs.h"
#include "ws/dicomnet/SCProvider.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace ws {

namespace {

// The PDU header: type, reserved, 32-bit length.
constexpr std::size_t kPDUHeader = 6;
// What the listener reads of a request before it hands it on: the header
// and the fixed part, which holds the AE titles.
constexpr std::size_t kRequestStart = kPDUHeader + kAssociateFixedPart;
// The longest wait in poll(2): finished associations are reaped at least
// this often.
constexpr int kMaxWaitMs = 1000;

using Clock = std::chrono::steady_clock;

std::string AddressOf(int handle) {
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    char text[INET_ADDRSTRLEN] = {};
    // If getpeername fails, the zeroed text is returned as an empty address.
    if (getpeername(handle, reinterpret_cast<sockaddr*>(&peer), &size) == 0)
        inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    return text;
}

}  // namespace

// An association with the thread that serves it. The thread holds a plain pointer to this object,
// so it lives behind a unique_ptr whose target stays put while list entries are moved. finished is
// set by the thread and read by ReapFinished.
struct DicomServer::Connection {
    explicit Connection(int logChannel) : association(logChannel) {}
    PDU_Service association;
    int handle = Socket::kNoHandle;
    EarlyRequest early;
    std::thread thread;
    std::atomic<bool> finished{false};
};

// A connection whose request has not all arrived yet, or one that was
// refused and is given until its deadline to close.
struct DicomServer::Waiting {
    int handle = Socket::kNoHandle;
    std::string address;
    std::vector<std::uint8_t> bytes;
    // The deadline first limits the wait for the request; HandOff sets it anew when it refuses the
    // peer.
    Clock::time_point connectedAt, deadline;
    bool closing = false;

    // There is no destructor that closes the handle: whoever erases a Waiting must have called
    // Close or passed the handle on, as HandOff does. Clearing the handle makes a second call
    // harmless.
    void Close() {
        if (handle != Socket::kNoHandle) ::close(handle);
        handle = Socket::kNoHandle;
    }
};

DicomServer::DicomServer(const RequestHandlers& handlers, int logChannel)
    : handlers_(handlers), logChannel_(logChannel) {}

DicomServer::~DicomServer() { Stop(); }

void DicomServer::Log(const std::string& text) const {
    if (!ShouldLogMessage(text.c_str())) return;
    if (DICOMViewLog* sink = LogForChannel(logChannel_)) sink->ShowLine(text.c_str());
}

void DicomServer::Report(const PeerInfo& peer, const std::string& why) const {
    if (report_) report_(peer, why);
}

// The pipe does not block. When it is full the write fails, but the bytes already in it wake the
// poll just as well, so the result is ignored.
void DicomServer::Wake() {
    if (wake_[1] < 0) return;
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_[1], &byte, 1);
}

bool DicomServer::Start(int port, const char* bindAddress) {
    if (running_) return false;
    if (!listener_.Listen(port, bindAddress)) {
        Log("Server ERROR: cannot listen to port " + std::to_string(port));
        return false;
    }
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        Log("Server ERROR: cannot listen to port " + std::to_string(port));
        listener_.Close();
        return false;
    }
    // Reset before the thread starts: after an earlier Stop the flag is still true, and AcceptLoop
    // would leave at once.
    stopping_ = false;
    running_ = true;
    Log("Server listens to port " + std::to_string(Port()));
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return true;
}

// The exchange lets one caller do the shutdown; others return. The order matters: the accept
// thread is joined first, so that no connection is added after the sockets are interrupted and the
// listener is not closed while it is polled. The pipe is closed last, since each serving thread
// ends with Wake and has to be joined before that.
void DicomServer::Stop() {
    if (!running_.exchange(false)) return;
    stopping_ = true;
    int port = Port();
    Wake();
    if (acceptThread_.joinable()) acceptThread_.join();
    listener_.Close();
    {
        std::lock_guard<std::mutex> lock(connectionsMutex_);
        for (auto& c : connections_) c->association.GetSocket().Interrupt();
    }
    ReapFinished(true);
    for (int& end : wake_) {
        if (end >= 0) ::close(end);
        end = -1;
    }
    Log("Server at port " + std::to_string(port) + " was shut down");
}

// One thread waits on the listener and on every connection that has not
// sent its request's start yet: a silent or slow peer costs a descriptor
// until its deadline, never a thread.
void DicomServer::AcceptLoop() {
    std::list<Waiting> waiting;
    std::vector<pollfd> fds;
    std::vector<std::list<Waiting>::iterator> polled;
    while (!stopping_) {
        ReapFinished(false);
        // Slot 0 is the wake pipe and slot 1 the listener, so polled[i] belongs to fds[i + 2].
        fds.assign({{wake_[0], POLLIN, 0}, {listener_.ListenHandle(), POLLIN, 0}});
        polled.clear();
        Clock::time_point next = Clock::now() + std::chrono::milliseconds(kMaxWaitMs);
        for (auto it = waiting.begin(); it != waiting.end(); ++it) {
            fds.push_back({it->handle, POLLIN, 0});
            polled.push_back(it);
            next = std::min(next, it->deadline);
        }
        // Rounded up: a deadline 0.4 ms away gives a wait of 1 ms, where 0 would make the loop
        // spin until it passed. A deadline already past is clamped to 0.
        auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
        int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::clamp<long>(waitMs, 0, kMaxWaitMs)));
        if (stopping_) break;
        if (ready < 0 && errno != EINTR) {
            Log("Server WARNING: failed to accept more data at port " + std::to_string(Port()));
            break;
        }
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            // Bytes left in the pipe would make every later poll return immediately.
            char drained[64];
            while (::read(wake_[0], drained, sizeof drained) > 0) {
            }
        }
        for (std::size_t i = 0; ready > 0 && i < polled.size(); ++i) {
            if (fds[i + 2].revents == 0) continue;
            // Erasing from a list leaves the other iterators in polled valid. TakeNewConnections
            // may drop the oldest entry, so it runs only after this loop has finished with them.
            if (Advance(*polled[i]) == Step::Done) waiting.erase(polled[i]);
        }
        if (ready > 0 && (fds[1].revents & (POLLERR | POLLNVAL))) {
            Log("Server WARNING: failed to accept more data at port " + std::to_string(Port()));
            break;
        }
        if (ready > 0 && (fds[1].revents & POLLIN)) TakeNewConnections(waiting);
        DropExpired(waiting);
    }
    // Sockets that were not handed off still belong to this loop, and nothing else would close
    // them.
    for (Waiting& w : waiting) w.Close();
}

void DicomServer::TakeNewConnections(std::list<Waiting>& waiting) {
    for (;;) {
        int handle = listener_.TakePendingConnection();
        if (handle == Socket::kNoHandle) return;
        Waiting w;
        w.handle = handle;
        w.address = AddressOf(handle);
        w.connectedAt = Clock::now();
        w.deadline = w.connectedAt + std::chrono::seconds(requestTimeout_.load());
        w.bytes.reserve(kRequestStart);
        waiting.push_back(std::move(w));
        // New entries go to the back, so the front has waited longest. One is dropped for each one
        // too many, which keeps the list at the limit. An entry that is closing was already
        // reported by HandOff and is not reported twice.
        if (waiting.size() > kMaxWaitingConnections) {
            Waiting& oldest = waiting.front();
            if (!oldest.closing)
                Report(PeerInfo{oldest.address, "", ""},
                       "dropped before its request: " + std::to_string(kMaxWaitingConnections) +
                           " connections were waiting");
            oldest.Close();
            waiting.pop_front();
        }
    }
}

// Reads what the connection has sent, without waiting; Done once it was
// handed on or closed.
DicomServer::Step DicomServer::Advance(Waiting& w) {
    std::uint8_t piece[Buffer::kReadPiece];
    if (w.closing) {
        // A refused peer's remaining bytes are dropped until it closes.
        ssize_t n = ::recv(w.handle, piece, sizeof piece, 0);
        if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR))) return Step::Keep;
        w.Close();
        return Step::Done;
    }
    // Reads in two stages, never past what is needed: 6 bytes of header, then, for an association
    // request, up to kRequestStart. With 4 bytes in, only 2 are asked for. What follows stays in
    // the socket for the association to read.
    std::size_t need = w.bytes.size() < kPDUHeader || w.bytes[0] != AAssociateRQ::kPDUType ? kPDUHeader
                                                                                             : kRequestStart;
    ssize_t n = ::recv(w.handle, piece, need - w.bytes.size(), 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return Step::Keep;
    if (n <= 0) {
        w.Close();
        return Step::Done;
    }
    w.bytes.insert(w.bytes.end(), piece, piece + n);
    // need was still the header size in this pass, so without this line a request would be handed
    // on before its AE titles were read. The next pass works out the larger need.
    if (w.bytes.size() == kPDUHeader && w.bytes[0] == AAssociateRQ::kPDUType) return Step::Keep;
    return w.bytes.size() < need ? Step::Keep : HandOff(w);
}

// The request's start is in: an association on its own thread, or, past the
// cap, a transient refusal the peer is given the request time-out to read.
DicomServer::Step DicomServer::HandOff(Waiting& w) {
    const bool request = w.bytes[0] == AAssociateRQ::kPDUType;
    const int cap = maxAssociations_.load();
    if (active_.load() >= cap) {
        if (!request) {
            w.Close();
            return Step::Done;
        }
        AAssociateRQ rq;
        // The buffer begins after the PDU type byte. The fixed part is parsed only for the titles
        // in the log line and the report.
        MemoryBuffer start(w.bytes.data() + 1, w.bytes.size() - 1, false, kBigEndian);
        rq.ReadFixedPart(start);
        const std::uint8_t rj[] = {AAssociateRJ::kPDUType, 0, 0, 0, 0, 4,
                                   0, kRejectTransient, kRejectByPresentation, kRejectLocalLimitExceeded};
        ::send(w.handle, rj, sizeof rj, MSG_NOSIGNAL);
        ::shutdown(w.handle, SHUT_WR);
        std::string why = std::string(RejectionReasonText(kRejectByPresentation, kRejectLocalLimitExceeded)) +
                          " (at most " + std::to_string(cap) + " at once)";
        Log(">>PDU WARNING: Association refused: calling \"" + std::string(rq.callingTitle) + "\", called \"" +
            rq.calledTitle + "\", from " + w.address + ": " + why);
        Report(PeerInfo{w.address, rq.callingTitle, rq.calledTitle}, why);
        // Only the sending side was shut down. Closing a socket with unread input can reset the
        // connection and destroy the rejection before the peer reads it, so Advance drains the
        // input until the peer closes or the new deadline passes.
        w.closing = true;
        w.deadline = Clock::now() + std::chrono::seconds(requestTimeout_.load());
        return Step::Keep;
    }
    auto connection = std::make_unique<Connection>(logChannel_);
    Connection* c = connection.get();
    c->handle = w.handle;
    c->early.bytes = std::move(w.bytes);
    c->early.connectedAt = w.connectedAt;
    // The connection now owns the socket; clearing the handle here keeps a later Close from
    // closing it under the association.
    w.handle = Socket::kNoHandle;
    // Counted here and not in the new thread, so that the next HandOff already sees this
    // association against the cap.
    ++active_;
    std::lock_guard<std::mutex> lock(connectionsMutex_);
    c->thread = std::thread([this, c] { Serve(*c); });
    connections_.push_back(std::move(connection));
    return Step::Done;
}

void DicomServer::DropExpired(std::list<Waiting>& waiting) {
    const Clock::time_point now = Clock::now();
    for (auto it = waiting.begin(); it != waiting.end();) {
        if (it->deadline > now) {
            ++it;
            continue;
        }
        if (!it->closing) {
            std::string why = "no association request within " + std::to_string(requestTimeout_.load()) + " s";
            Log("Server WARNING: connection from " + it->address + " closed: " + why);
            Report(PeerInfo{it->address, "", ""}, why);
        }
        it->Close();
        it = waiting.erase(it);
    }
}

// One association: accept, then requests until the peer releases, a
// receive fails, or a request is none of the services.
void DicomServer::Serve(Connection& c) {
    PDU_Service& association = c.association;
    association.GetSocket().SetTimeout(timeout_.load());
    association.SetRequestTimeout(requestTimeout_.load());
    association.SetSpoolFolder(spoolFolder_);
    // The association has not been given the handle yet, so it is closed directly.
    if (stopping_) {
        ::close(c.handle);
    } else if (association.Accept(c.handle, handlers_.filter, std::move(c.early))) {
        ++accepted_;
        // This association's own handlers: their state is its alone.
        AssociationHandlers handlers(handlers_);
        SCProvider provider(logChannel_, handlers.Handlers());
        CancelSlot cancelSlot;
        while (!stopping_) {
            if (LogType() != kLogErrorsOnly)
                if (DICOMViewLog* sink = LogForChannel(logChannel_)) sink->ShowTimeStamp();
            DICOMCommandObject request;
            if (!association.ReceiveObject(&request)) break;
            // Only a log that takes every line shows it: not made (nor the
            // port asked of the socket) per message otherwise.
            if (LogType() != kLogErrorsOnly) Log("Server object received at port " + std::to_string(Port()) + ":");
            if (!provider.Dispatch(association, request, &cancelSlot)) break;
        }
        association.Release();
    } else {
        Report(association.Peer(), association.FailureText());
    }
    --active_;
    // Set after the last use of c. Wake then lets AcceptLoop reap the thread now instead of after
    // a wait of up to kMaxWaitMs.
    c.finished = true;
    Wake();
}

// Connections are moved to a local list under the lock and joined after it is released, so a long
// join does not hold up other users of connectionsMutex_. With all set, unfinished ones are taken
// too and the call waits for them.
void DicomServer::ReapFinished(bool all) {
    std::list<std::unique_ptr<Connection>> done;
    {
        std::lock_guard<std::mutex> lock(connectionsMutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            if (all || (*it)->finished) {
                done.push_back(std::move(*it));
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& c : done)
        if (c->thread.joinable()) c->thread.join();
}

}  // namespace ws
