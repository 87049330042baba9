/*
 * Opens and closes the DICOM listeners for the ports in the database's node list and mirrors their
 * state onto that list. Start finds an entry's port, creates a server with the current settings
 * and files it in servers_ once it listens; StartAll does so once per distinct port. lock_ guards
 * the settings and the server map, while the node list has a lock of its own.
 */
#include "ws/servers/AEListeners.h"

#include "ws/dicomdata/DICOMView.h"
#include "ws/entities/ApplicationEntityList.h"
#include "ws/studydb/DICOMDatabase.h"

#include <chrono>
#include <cstdio>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace ws {
namespace {

// The format must hold exactly one %d; a line longer than 95 characters would be cut.
std::string PortLine(const char* format, int port) {
    char line[96];
    std::snprintf(line, sizeof line, format, port);
    return line;
}

}  // namespace

AEListeners::AEListeners(DICOMDatabase& database) : database_(database), services_(database) {}

// Stopping here ends the servers while the members their refusal reports use still exist.
AEListeners::~AEListeners() { Stop(); }

void AEListeners::SetSettings(const ListenerSettings& settings) {
    std::lock_guard lock(lock_);
    settings_ = settings;
}

ListenerSettings AEListeners::Settings() const {
    std::lock_guard lock(lock_);
    return settings_;
}

void AEListeners::Log(const std::string& line) const {
    if (!ShouldLogMessage(line.c_str())) return;
    if (DICOMViewLog* sink = ServerLog()) sink->ShowLine(line.c_str());
}

bool AEListeners::Start(unsigned n, int waitMs) {
    ApplicationEntityList& nodes = database_.Archives();
    if (!nodes.StartListening(static_cast<int>(n))) return false;
    int port = 0;
    {
        // The port is copied out and the list's lock released with this block, so it is not held
        // through the wait below.
        std::lock_guard list(nodes);
        ApplicationEntity* entry = n < nodes.Count() ? nodes.At(n) : nullptr;
        if (!entry) return false;
        port = entry->serverPort;
    }
    std::lock_guard lock(lock_);
    // The port's listener decides, not the entries' state: a state read
    // from an old list says nothing of this process.
    if (servers_.count(port) != 0) {
        // Sets the state again, so entries sharing the port also show it as served.
        nodes.SetListening(port, 1);
        return true;
    }
    if (port <= 0 || port > 65535) {
        Log(PortLine("Server ERROR: cannot listen to port %d", port));
        return false;
    }
    auto server = std::make_unique<DicomServer>(services_.Handlers(), 1);
    server->SetMaxAssociations(settings_.maxAssociations);
    server->SetAssociationTimeout(settings_.associationTimeout);
    server->SetRequestTimeout(settings_.requestTimeout);
    server->SetSpoolFolder(database_.Folder().string());
    // Log does not take lock_, so a refusal can be reported while another call holds it.
    server->SetRefusalReport([this, port](const PeerInfo& peer, const std::string& why) {
        Log("Server WARNING: port " + std::to_string(port) + " refused \"" + peer.callingTitle + "\" (called \"" +
            peer.calledTitle + "\") from " + peer.remoteAddress + ": " + why);
    });
    // Points into settings_, which cannot change during the loop because lock_ is held.
    const char* bind = settings_.bindAddress.empty() ? nullptr : settings_.bindAddress.c_str();
    // A port still held (a listener of another program closing) may come
    // free within the wait.
    for (int waited = 0; !server->Start(port, bind); waited += kStartPollMs) {
        // Checked after a failed try, so a wait of 0 still tries once. With 2000 ms and 20 ms
        // steps there are up to 101 tries.
        if (waited >= waitMs) {
            Log(PortLine("Server ERROR: cannot listen to port %d", port));
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kStartPollMs));
    }
    // Filed only after a successful start, so being in the map means the port was opened.
    servers_.emplace(port, std::move(server));
    nodes.SetListening(port, 1);
    Log(PortLine("Server listens to port %d", port));
    return true;
}

int AEListeners::StartAll(int waitMs) {
    ApplicationEntityList& nodes = database_.Archives();
    std::vector<unsigned> firsts;
    {
        // Keeps the first entry of each port: ports 104, 104, 11112 give entries 0 and 2. The lock
        // ends before Start, which takes it itself.
        std::lock_guard list(nodes);
        std::set<int> ports;
        for (unsigned i = 0; i < nodes.Count(); ++i)
            if (ports.insert(nodes.At(i)->serverPort).second) firsts.push_back(i);
    }
    int listening = 0;
    // The wait applies to each port in turn, so several blocked ports add up.
    for (unsigned n : firsts) listening += Start(n, waitMs) ? 1 : 0;
    return listening;
}

void AEListeners::Stop() {
    std::map<int, std::unique_ptr<DicomServer>> stopping;
    {
        std::lock_guard lock(lock_);
        // Taking the map out under the lock lets the servers stop without holding it, so Count and
        // the other queries need not wait. A second Stop finds an empty map.
        stopping.swap(servers_);
    }
    ApplicationEntityList& nodes = database_.Archives();
    for (auto& [port, server] : stopping) {
        server->Stop();
        nodes.SetListening(port, 0);
        Log(PortLine("Server at port %d was shut down", port));
    }
}

int AEListeners::Count() const {
    std::lock_guard lock(lock_);
    return static_cast<int>(servers_.size());
}

bool AEListeners::IsListening(int port) const {
    std::lock_guard lock(lock_);
    return servers_.count(port) != 0;
}

int AEListeners::ActiveCount(int port) const {
    std::lock_guard lock(lock_);
    auto it = servers_.find(port);
    return it == servers_.end() ? 0 : it->second->ActiveCount();
}

}  // namespace ws
