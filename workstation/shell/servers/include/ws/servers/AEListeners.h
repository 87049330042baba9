#pragma once
// The workstation's DICOM listeners: one acceptor per distinct server port
// of the study database's node list, each serving storage, query, retrieve
// and echo through the database's services (which accept only the nodes of
// the list, for what their rights allow). The listening state of a port is
// shown on every node entry with that port at once.
//
// Start and Stop run on the caller's thread (the user-interface thread);
// the acceptors' own threads serve the associations. Stop ends every
// association and joins every thread: nothing is left running.

#include "ws/dbservices/DatabaseServices.h"
#include "ws/dicomnet/DicomServer.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace ws {

class DICOMDatabase;

// How the listeners meet the network; installation settings.
struct ListenerSettings {
    // Where they listen; "" every local address (the modalities of the
    // clinic must reach the workstation).
    std::string bindAddress;
    int maxAssociations = DicomServer::kMaxAssociations;
    // Seconds a served peer may stay silent; seconds a new connection has
    // to send its association request.
    int associationTimeout = DicomServer::kAssociationTimeout;
    int requestTimeout = DicomServer::kRequestTimeout;
};

class AEListeners {
public:
    // How long a start waits for its port to be listened on.
    static constexpr int kStartWaitMs = 2000;
    static constexpr int kStartPollMs = 20;

    // The database (with its node list) outlives the listeners.
    explicit AEListeners(DICOMDatabase& database);
    // Stops every listener.
    ~AEListeners();
    AEListeners(const AEListeners&) = delete;
    AEListeners& operator=(const AEListeners&) = delete;

    // Before a start; a running listener keeps the settings it started with.
    void SetSettings(const ListenerSettings& settings);
    ListenerSettings Settings() const;

    // The listener of entry n's server port: true when it listens (at once
    // when the port is served already), false for an entry outside the list
    // or a port that could not be listened on within waitMs.
    bool Start(unsigned n, int waitMs = kStartWaitMs);
    // Every distinct server port of the list; the number listened on.
    int StartAll(int waitMs);
    // Stops every listener, ends their associations, joins their threads;
    // every entry's state goes back to 0.
    void Stop();
    // The ports listened on now.
    int Count() const;
    bool IsListening(int port) const;
    // Associations being served now on the port (0 when it is not listened
    // on).
    int ActiveCount(int port) const;

    DatabaseServices& Services() { return services_; }

private:
    void Log(const std::string& line) const;

    DICOMDatabase& database_;
    DatabaseServices services_;
    mutable std::mutex lock_;
    ListenerSettings settings_;
    std::map<int, std::unique_ptr<DicomServer>> servers_;
};

}  // namespace ws
