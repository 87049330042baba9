#pragma once
// The acceptor's policy, as narrow interfaces the network layer calls and
// whoever composes it implements (the study database, a test, a tool). The
// network layer holds no list of nodes and no database: every decision about
// a peer is asked here, with the peer's address and AE titles.

#include <cstdint>
#include <string>

namespace ws {

// Who is on the other side of an association.
struct PeerInfo {
    std::string remoteAddress;  // dotted IPv4 address of the connection
    std::string callingTitle;   // the peer's AE title
    std::string calledTitle;    // the title the peer called this side by
};

// The A-ASSOCIATE-RJ of a refused association: result 1 (permanent) or 2
// (transient), source 1 (service user), 2 or 3, and the reason.
struct AssociationVerdict {
    bool accepted = true;
    std::uint8_t result = 1, source = 1, reason = 1;

    static AssociationVerdict Accept() { return {}; }
    static AssociationVerdict CallingTitleNotRecognized() { return {false, 1, 1, 3}; }
    static AssociationVerdict CalledTitleNotRecognized() { return {false, 1, 1, 7}; }
};

// The DIMSE services a peer may ask for.
enum class DimseRequest { Echo, Store, Find, Move, Get };

// Which peers may associate and what they may ask for. Called from the
// association's own thread; implementations must be safe for several
// associations at once.
class IApplicationEntityFilter {
public:
    virtual ~IApplicationEntityFilter() = default;
    // Before any presentation context is negotiated.
    virtual AssociationVerdict CheckAssociation(const PeerInfo& peer) = 0;
    // Before each request is served; a refused request is answered with
    // status 0x0124 (refused: not authorized).
    virtual bool IsAllowedRequest(const PeerInfo& peer, DimseRequest request) = 0;
    // The query root this side prefers when a peer proposes several
    // (0 patient, 1 study, 2 patient/study only).
    virtual int PreferredQueryRoot() { return 1; }
};

}  // namespace ws
