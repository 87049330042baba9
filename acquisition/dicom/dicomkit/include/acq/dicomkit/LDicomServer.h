#pragma once
// A small DICOM acceptor for the associations a peer opens back to us (the
// storage commitment report on a second association). It accepts on a
// thread of its own and serves each connection on a thread of its own (at
// most 16 at once; one more is closed at once), so a connection that stays
// silent holds up no other: a connection whose association request has not
// arrived within 5 seconds (or the timeout, when shorter) is closed. The
// handler decides on every association request and answers every
// N-EVENT-REPORT, on the connection's thread, so a handler must be
// thread-safe.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "acq/dicomkit/LDicomDS.h"

namespace dicomkit {

struct PeerAssociation {
    std::string callingAE;  // the peer's AE title
    std::string calledAE;   // the title the peer called us by
    std::string peerAddress;  // dotted IPv4 address of the peer
};

class LDicomServer {
public:
    class IHandler {
    public:
        virtual ~IHandler() = default;
        // 0 accepts; otherwise the reject reason the peer is told (1 no
        // reason, 3 calling AE title not recognised, 7 called AE title not
        // recognised).
        virtual int OnAssociationRequest(const PeerAssociation& peer) = 0;
        // The DIMSE status of the N-EVENT-REPORT-RSP.
        virtual std::uint16_t OnNEventReport(const PeerAssociation& peer, const std::string& classUid,
                                             const std::string& instanceUid, std::uint16_t eventType,
                                             const LDicomDS* eventInfo) = 0;
    };

    LDicomServer();
    ~LDicomServer();
    LDicomServer(const LDicomServer&) = delete;
    LDicomServer& operator=(const LDicomServer&) = delete;

    // Listens on address:port ("" or "0.0.0.0": every interface) and accepts
    // associations that propose one of the abstract syntaxes (in implicit or
    // explicit VR little endian, in the roles the peer proposes). `timeout`
    // bounds each network read of an association, in seconds. 0 on success.
    int Listen(const std::string& address, unsigned port, std::vector<std::string> abstractSyntaxes,
               IHandler& handler, int timeout);
    // Stops listening. Associations in progress end as their peers end them
    // (a response owed is sent, the peer's release acknowledged) within a
    // grace of 5 seconds (or the timeout, when shorter), after which they
    // are cut; joins every thread.
    void Stop();
    bool IsListening() const;
    // The port listened on (useful after listening on port 0).
    unsigned Port() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace dicomkit
