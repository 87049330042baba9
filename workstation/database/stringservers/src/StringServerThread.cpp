// The server thread of a text interface: listens on its port and hands
// every accepted connection of an allowed peer to a thread of its own.

#include "ws/stringservers/StringServer.h"

#include "ws/dicomdata/DICOMView.h"
#include "ws/dicomnet/Socket.h"
#include "platform/ThreadPriority.h"

#include <arpa/inet.h>

#include <chrono>
#include <list>
#include <memory>
#include <thread>

namespace ws {
namespace {

// A failed listen pauses for 500 ms in ten steps of 50, with a check before each, so a stop
// request is noticed without sitting out the whole pause.
constexpr auto kListenRetry = std::chrono::milliseconds(500);
constexpr auto kRetryStep = std::chrono::milliseconds(50);
// After answering, what the peer still sends is read and dropped for at
// most this long, so that closing never resets the answer away.
constexpr int kDrainMs = 1000;

// Gives the peer's IPv4 address as dotted text for the allow-list check, or an empty string when
// it cannot be converted.
std::string AddressOf(const Socket& socket) {
    char text[INET_ADDRSTRLEN] = {};
    const sockaddr_in& peer = socket.PeerAddress();
    if (!::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text)) return {};
    return text;
}

void LogServerLine(const std::string& line) {
    if (DICOMViewLog* log = ServerLog()) log->ShowLine(line.c_str());
}

void Drain(Socket& connection) {
    connection.FinishSending();
    connection.SetTimeout(0);
    char scrap[4096];
    // The deadline is fixed before the loop, so a peer that keeps sending cannot extend it; a
    // close or an error ends the loop sooner.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDrainMs);
    while (std::chrono::steady_clock::now() < until) {
        if (!connection.Readable(100)) continue;
        if (connection.Receive(scrap, sizeof scrap) <= 0) break;
    }
}

struct Handler {
    std::thread thread;
    // The thread sets this as its last act. It is shared because the Handler moves into the list
    // while the thread keeps a copy of its own.
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace

void StringServer::Run(ServerServices& services) {
    LogInterface("started");
    if (kind == kFolderWatch) WatchFolder(services);
    else if (kind <= kOrderListServer) ListenUntilStopped(services);
    status.store(kServerStopped);
    LogInterface("stopped");
}

void StringServer::Serve(std::unique_ptr<Socket> connection, ServerServices& services) {
    platform::SetCurrentThreadBelowNormal();
    Track(connection.get(), true);
    switch (kind) {
        case kURLServer: ServeURL(*connection, services); break;
        case kWorklistServer: ServeWorklist(*connection, services); break;
        case kOrderListServer: ServeOrders(*connection, services); break;
        default: break;
    }
    Drain(*connection);
    // Untracked before the unique_ptr destroys the socket on return, since ListenUntilStopped
    // calls Interrupt through the raw pointers in connections_.
    Track(connection.get(), false);
}

void StringServer::ListenUntilStopped(ServerServices& services) {
    std::list<Handler> handlers;
    // Joins and drops the handlers that have set done or, when asked for all, waits for every one.
    // Only the listening thread touches the list, so it needs no lock.
    auto reap = [&handlers](bool all) {
        for (auto it = handlers.begin(); it != handlers.end();) {
            if (all || it->done->load()) {
                it->thread.join();
                it = handlers.erase(it);
            } else {
                ++it;
            }
        }
    };
    while (!IsStopped()) {
        Socket listener;
        if (!listener.Listen(port, bindAddress.empty() ? nullptr : bindAddress.c_str())) {
            // The port may be free again later (a previous run still closing).
            for (auto waited = std::chrono::milliseconds(0); waited < kListenRetry && !IsStopped(); waited += kRetryStep)
                std::this_thread::sleep_for(kRetryStep);
            continue;
        }
        {
            // listener_ points at a local of this round, so it has to be cleared again below
            // before that socket goes out of scope.
            std::lock_guard lock(runLock_);
            listener_ = &listener;
        }
        while (!IsStopped() && listener.Accept()) {
            auto connection = std::make_unique<Socket>();
            connection->AttachConnectedHandle(listener.TakeConnectedHandle());
            if (IsStopped()) break;
            const std::string peer = AddressOf(*connection);
            if (!IsAllowedPeer(peer)) {
                LogServerLine("WARNING: " + GetKindName(kind) + " \"" + name + "\" refused a connection from " + peer);
                continue;  // closed unanswered
            }
            // Finished handlers are dropped before the count, so that they take no place in the
            // kMaxRequests limit.
            reap(false);
            if (handlers.size() >= kMaxRequests) {
                LogServerLine("WARNING: " + GetKindName(kind) + " \"" + name + "\" refused a connection from " + peer +
                              ": " + std::to_string(kMaxRequests) + " requests are being served");
                continue;  // closed unanswered
            }
            Handler handler;
            auto done = handler.done;
            // The thread borrows this server and the services; the reap(true) at the end joins it
            // before the function returns, while both are still valid.
            handler.thread = std::thread([this, done, &services](std::unique_ptr<Socket> c) {
                Serve(std::move(c), services);
                done->store(true);
            }, std::move(connection));
            handlers.push_back(std::move(handler));
        }
        std::lock_guard lock(runLock_);
        listener_ = nullptr;
    }
    {
        // The lock is released before the join below, so that a handler needing runLock_ to finish
        // cannot block it.
        std::lock_guard lock(runLock_);
        for (Socket* c : connections_) c->Interrupt();
    }
    reap(true);
}

}  // namespace ws
