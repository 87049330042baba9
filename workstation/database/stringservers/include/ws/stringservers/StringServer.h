#pragma once
// One small text interface through which other programs hand work to the
// workstation: a URL server answering study requests written as tagged
// query strings (kind 0), a folder watch importing files dropped into a
// folder (1), a modality worklist server taking worklist entries as XML (2)
// and an order list server taking HL7 orders (3).
//
// The socket kinds listen on 127.0.0.1 unless their bind address says
// otherwise, and serve only the peer addresses on their allow-list
// (127.0.0.1 by default); any other peer's connection is closed unanswered.
// Every accepted connection is handed to a thread of its own as that
// thread's argument. Stopping asks the listener, the connections and the
// watch to end, and waits for them: no thread is ended by force.

#include "ws/entities/ApplicationEntity.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace ws {

class DICOMDatabase;
class ModalityWorklist;
class OrderList;
class Socket;
class XML;

// Kinds.
inline constexpr std::uint8_t kURLServer = 0, kFolderWatch = 1, kWorklistServer = 2, kOrderListServer = 3;
// Status.
inline constexpr int kServerStopped = 0, kServerStopAsked = 1, kServerRunning = 2;

// What the servers work on; the objects outlive every running server.
struct ServerServices {
    DICOMDatabase* database = nullptr;
    ModalityWorklist* worklist = nullptr;
    OrderList* orders = nullptr;
    // How long a URL request waits for a remote archive's objects, seconds.
    double urlWaitSeconds = 70;
    // What a folder watch does with a batch of changes (XML: children named
    // by path, value "a" added or "r" removed); ImportChangedFiles unless set.
    std::function<void(XML& changes)> folderChanges;
};

class StringServer {
public:
    static constexpr int kDefaultPort = 80;
    static constexpr std::size_t kMaxName = 19, kMaxWatchFolder = 259;
    static constexpr const char* kLoopback = "127.0.0.1";
    // The byte that wakes a listener (answered with nothing).
    static constexpr char kWakeByte = 0x01;
    // Requests served at once by one server; a connection past them is
    // closed unanswered (and logged) rather than given a thread.
    static constexpr std::size_t kMaxRequests = 16;

    StringServer();
    StringServer(const StringServer& other);
    StringServer& operator=(const StringServer& other);
    virtual ~StringServer();

    void Reset();
    void Assign(const StringServer& other);

    // The display name of a kind, as the shell's string table words it.
    static std::string GetKindName(int kind);
    static void SetTextLookup(std::function<std::string(const char* builtInName)> lookup);

    // The entity is refreshed from `archives` by its title after loading.
    bool SerializeXML(XML& xml, bool load, class ApplicationEntityList* archives = nullptr);
    bool Serialize(std::FILE* stream, bool load);

    // False while running; otherwise the status becomes 0 (stopped).
    bool IsStopped();
    // Connects to 127.0.0.1 at the port and sends the wake byte.
    bool Wake();
    bool IsListening();
    // Asks the server to stop; with wait, waits until it has (10 s for a
    // socket kind, 2 s for a folder watch). True when it stopped.
    bool Stop(bool wait);

    // The shell's server thread: listens (or watches) until stopped.
    void Run(ServerServices& services);

    // Connection handlers, each with the connection it was handed.
    void ServeURL(Socket& connection, ServerServices& services);
    void ServeWorklist(Socket& connection, ServerServices& services);
    void ServeOrders(Socket& connection, ServerServices& services);
    void WatchFolder(ServerServices& services);

    // records below 0: a failure with the report's words.
    void SendResponse(Socket& connection, int records, const char* report);
    // The response line as SendResponse sends it (kinds 0 and 2).
    std::string ResponseLine(int records, const char* report) const;
    void LogInterface(const char* text) const;

    // Whether a peer address may be served.
    bool IsAllowedPeer(const std::string& address) const;

    std::uint8_t kind = kURLServer;
    ApplicationEntity archive;
    std::int32_t subfolders = 0;
    std::string watchFolder;
    std::string name = "Server";
    std::string folder;
    std::int32_t port = kDefaultPort;
    std::string bindAddress = kLoopback;
    // Addresses (dotted IPv4) separated by blanks or commas.
    std::string allowedPeers = kLoopback;
    std::atomic<int> status{kServerStopped};

private:
    void ListenUntilStopped(ServerServices& services);
    void Serve(std::unique_ptr<Socket> connection, ServerServices& services);
    bool WaitForStop(int steps);
    void Track(Socket* connection, bool add);

    // While running: the listener and the connections being served, so that
    // a stop reaches them; the watch's stop event.
    std::mutex runLock_;
    Socket* listener_ = nullptr;
    std::set<Socket*> connections_;
    int stopEvent_ = -1;
    std::atomic<bool> watching_{false};
};

}  // namespace ws
