#pragma once
// The DICOM listener of one port: accepts connections and serves each on a
// thread of its own (one PDU_Service and one SCProvider per connection),
// through the composer's RequestHandlers, until stopped. A C-CANCEL acts
// only on its own connection.

#include "dicomnet/RequestHandlers.h"
#include "dicomnet/Socket.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace ws {

class PDU_Service;

class DicomServer {
public:
    // The socket time-out of a served association: how long a peer may
    // stay silent between requests.
    static constexpr int kAssociationTimeout = 3000;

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
    void SetAssociationTimeout(int seconds) { timeout_ = seconds; }
    // Associations accepted since the start.
    int AcceptedCount() const { return accepted_.load(); }

private:
    struct Connection;
    void AcceptLoop();
    void Serve(Connection& connection);
    void ReapFinished(bool all);
    void Log(const std::string& text) const;

    RequestHandlers handlers_;
    int logChannel_;
    int timeout_ = kAssociationTimeout;
    Socket listener_;
    std::thread acceptThread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::mutex connectionsMutex_;
    std::list<std::unique_ptr<Connection>> connections_;
};

}  // namespace ws
