#pragma once
// The DICOM listener of one port: accepts connections and serves each
// association on a thread of its own (one PDU_Service and one SCProvider
// per connection), through the composer's RequestHandlers, until stopped. A
// C-CANCEL acts only on its own connection.
//
// No stranger can exhaust it. A new connection holds no thread: one
// listening thread reads, for every connection at once, the first bytes of
// its request (the PDU header and the fixed part with the AE titles), and a
// connection that has not sent them within the request time-out (the
// ARTIM timer) is closed. Only then does it become an association with a
// thread, which checks the titles before reading the rest. At most
// `maxAssociations` are served at once; one more is answered A-ASSOCIATE-RJ
// transient, local limit exceeded (2, 3, 2). At most
// kMaxWaitingConnections wait for their request; past that the one that
// waited longest is dropped. An association whose peer stays silent longer
// than the association time-out between requests is dropped. With a spool
// folder, a large data set arrives in a file there rather than in memory.

#include "ws/dicomnet/PDU_Service.h"
#include "ws/dicomnet/RequestHandlers.h"
#include "ws/dicomnet/Socket.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ws {

class DicomServer {
public:
    // How long a served peer may stay silent while a request or a response
    // is awaited, seconds.
    static constexpr int kAssociationTimeout = 30;
    // How long a peer has, from its connection, to send its whole
    // A-ASSOCIATE-RQ, seconds.
    static constexpr int kRequestTimeout = 10;
    static constexpr int kMaxAssociations = 32;
    static constexpr std::size_t kMaxWaitingConnections = 256;

    // Told of every connection that did not become an association: the
    // peer (titles empty when they never arrived) and why, in words
    // ("calling-AE-title-not-recognized", "local-limit-exceeded (at most
    // 32 at once)", "malformed request: ...", "no association request
    // within 10 s"). Called from the listening thread or an association's
    // thread, several at once.
    using RefusalReport = std::function<void(const PeerInfo& peer, const std::string& why)>;

    explicit DicomServer(const RequestHandlers& handlers, int logChannel = 1);
    // Stops the server.
    ~DicomServer();
    DicomServer(const DicomServer&) = delete;
    DicomServer& operator=(const DicomServer&) = delete;

    // Listens on the port (0: an ephemeral one) of bindAddress (null: every
    // local address) and starts accepting; false when it cannot listen.
    bool Start(int port, const char* bindAddress = nullptr);
    // Stops accepting, ends every connection and waits for their threads.
    void Stop();
    int Port() const { return listener_.LocalPort(); }
    bool IsRunning() const { return running_.load(); }
    // Settings; take effect for connections accepted afterwards.
    void SetAssociationTimeout(int seconds) { timeout_ = seconds > 0 ? seconds : kAssociationTimeout; }
    void SetRequestTimeout(int seconds) { requestTimeout_ = seconds > 0 ? seconds : kRequestTimeout; }
    void SetMaxAssociations(int n) { maxAssociations_ = n > 0 ? n : kMaxAssociations; }
    // Before Start: the refusals' listener; the folder where large data
    // sets are spooled while they arrive (PDU_Service::SetSpoolFolder),
    // best on the file system they are stored on.
    void SetRefusalReport(RefusalReport report) { report_ = std::move(report); }
    void SetSpoolFolder(std::string folder) { spoolFolder_ = std::move(folder); }
    // Associations accepted since the start.
    int AcceptedCount() const { return accepted_.load(); }
    // Associations being served now (from the end of their request's fixed
    // part to their close).
    int ActiveCount() const { return active_.load(); }

private:
    struct Connection;
    struct Waiting;
    enum class Step { Keep, Done };

    void AcceptLoop();
    void TakeNewConnections(std::list<Waiting>& waiting);
    Step Advance(Waiting& w);
    Step HandOff(Waiting& w);
    void DropExpired(std::list<Waiting>& waiting);
    void Serve(Connection& connection);
    void ReapFinished(bool all);
    void Wake();
    void Log(const std::string& text) const;
    void Report(const PeerInfo& peer, const std::string& why) const;

    RequestHandlers handlers_;
    int logChannel_;
    std::atomic<int> timeout_{kAssociationTimeout};
    std::atomic<int> requestTimeout_{kRequestTimeout};
    std::atomic<int> maxAssociations_{kMaxAssociations};
    RefusalReport report_;
    std::string spoolFolder_;
    Socket listener_;
    int wake_[2] = {-1, -1};  // a pipe that ends the listening thread's wait
    std::thread acceptThread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::atomic<int> active_{0};
    std::mutex connectionsMutex_;
    std::list<std::unique_ptr<Connection>> connections_;
};

}  // namespace ws
