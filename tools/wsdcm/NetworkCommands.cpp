/*
 * Tries out association negotiation from either side, without carrying out any DIMSE service.
 * Associate proposes SOP classes to a remote node, prints how each context was answered and
 * releases; Accept listens, lets CommandLineFilter judge each caller, and prints the same listing
 * before WaitForRelease ends the association. RunNetworkCommand picks between them. Both return 2
 * for unusable arguments and 1 for a network failure.
 */
#include "NetworkCommands.h"

#include "NodeOptions.h"

#include "ws/dicomnet/NegotiationSettings.h"
#include "ws/dicomnet/PDU_Service.h"
#include "ws/dicomnet/Socket.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace ws;

namespace wsdcm {
namespace {

// Our own title unless --aet is given: the calling title in Associate, the called title expected
// in Accept.
constexpr const char* kDefaultTitle = "WSDCM";

// A reason number has a meaning only together with its source: reason 7 from source 1, the service
// user, is an unknown called title, while from another source it is reserved.
const char* RejectionText(const AAssociateRJ& rj) {
    switch (rj.Reason()) {
        case 1: return "no reason given";
        case 2: return rj.Source() == 1 ? "application context name not supported" : "protocol version not supported";
        case 3: return rj.Source() == 1 ? "calling AE title not recognized" : "reserved";
        case 7: return rj.Source() == 1 ? "called AE title not recognized" : "reserved";
        default: return "reserved";
    }
}

// An unknown called title, for example, prints as result 1 (permanent), source 1, reason 7 (called
// AE title not recognized).
void PrintRejection(const AAssociateRJ& rj) {
    std::printf("A-ASSOCIATE-RJ: result %u (%s), source %u, reason %u (%s)\n", rj.Result(),
                rj.Result() == 1 ? "permanent" : "transient", rj.Source(), rj.Reason(), RejectionText(rj));
}

// Every proposed context with its answer, and the roles agreed.
void PrintContexts(const PDU_Service& association) {
    // Walks the proposals rather than the answers, so refused contexts are listed as well. The
    // context ID links a proposal to its accepted transfer syntax.
    for (auto* node = association.Request().presentationContexts.First(); node; node = node->next) {
        const PresentationContext& proposed = node->element;
        TransferSyntax syntax;
        if (association.GetAcceptedTransferSyntax(proposed.presentationContextID, syntax))
            std::printf("  context %u: %s accepted, %s\n", proposed.presentationContextID,
                        proposed.abstractSyntax.name.text, syntax.name.text);
        else
            std::printf("  context %u: %s refused\n", proposed.presentationContextID, proposed.abstractSyntax.name.text);
    }
    // Roles are taken from the answer; a role that was proposed but not answered does not show up
    // here.
    for (auto* node = association.Answer().userInformation.roleSelections.First(); node; node = node->next)
        std::printf("  role %s: SCU %u, SCP %u\n", node->element.sopClass.text, node->element.scuRole,
                    node->element.scpRole);
}

int Associate(int argc, char** argv) {
    RemoteNode node;
    node.callingTitle = kDefaultTitle;
    std::vector<std::string> sopClasses, syntaxes;
    std::string logPath;
    bool haveNode = false;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        // Every option here takes a value, so a name at the end of the line with nothing after it
        // is an error.
        if (i + 1 >= argc) return 2;
        std::string v = argv[++i];
        if (a == "--aet" && !CheckTitle(v, a + " " + v)) return 2;
        if (a == "--to") haveNode = ParseNode(v, node);
        else if (a == "--sop") sopClasses.push_back(v);
        else if (a == "--aet") node.callingTitle = v;
        else if (a == "--ts") syntaxes.push_back(v);
        else if (a == "--log") logPath = v;
        else return 2;
    }
    // A --to that ParseNode could not read ends here too, because it leaves haveNode false.
    if (!haveNode || sopClasses.empty()) return 2;
    // Declared ahead of the association, so it is destroyed after it.
    RunLog log;
    log.Open(logPath);
    PDU_Service association(0);
    // Every SOP class is offered with every --ts syntax: 2 classes and 3 syntaxes make 6 calls.
    // The abstract syntax is added first, since the transfer syntaxes are attached to it by UID.
    for (const std::string& sop : sopClasses) {
        association.AddAbstractSyntax(sop.c_str());
        for (const std::string& ts : syntaxes) association.AddProposedTransferSyntax(sop.c_str(), ts.c_str());
    }
    // A rejection is an answer from the peer and goes to stdout with the results; any other
    // failure is reported on stderr. Both exit with 1.
    if (!association.ConnectNode(node)) {
        if (association.WasRejected()) PrintRejection(association.Rejection());
        else std::fprintf(stderr, "wsdcm: no association with %s@%s:%d\n", node.title.c_str(), node.host.c_str(), node.port);
        return 1;
    }
    std::printf("A-ASSOCIATE-AC from \"%s\" (calling \"%s\")\n", association.Request().calledTitle,
                association.Request().callingTitle);
    PrintContexts(association);
    // The exit code is 0 only if the release succeeded as well, not merely the negotiation.
    bool released = association.Release() == 1;
    std::printf(released ? "released\n" : "release failed\n");
    return released ? 0 : 1;
}

// The calling titles (and optionally their hosts) given on the command line.
class CommandLineFilter : public IApplicationEntityFilter {
public:
    // An empty host matches any remote address.
    struct Peer {
        std::string title, host;
    };
    CommandLineFilter(std::string ownTitle, std::vector<Peer> peers)
        : ownTitle_(std::move(ownTitle)), peers_(std::move(peers)) {}

    // The called title is checked first, so a wrong one is reported as such even for a listed
    // peer. An empty list then admits every caller; otherwise one entry must match in title and,
    // when given, host. Both are compared as exact text, the host with the remote address.
    AssociationVerdict CheckAssociation(const PeerInfo& peer) override {
        if (peer.calledTitle != ownTitle_) return AssociationVerdict::CalledTitleNotRecognized();
        if (peers_.empty()) return AssociationVerdict::Accept();
        for (const Peer& p : peers_) {
            if (p.title == peer.callingTitle && (p.host.empty() || p.host == peer.remoteAddress))
                return AssociationVerdict::Accept();
        }
        return AssociationVerdict::CallingTitleNotRecognized();
    }
    // Nothing is filtered at this level; WaitForRelease aborts on the first request that arrives.
    bool IsAllowedRequest(const PeerInfo&, DimseRequest) override { return true; }

private:
    std::string ownTitle_;
    std::vector<Peer> peers_;
};

// Reads requests until the peer releases; this command negotiates only.
void WaitForRelease(PDU_Service& association) {
    for (;;) {
        DICOMCommandObject request;
        // Any result but 1 ends the wait, a release by the peer among them.
        if (association.ReceiveObject(&request) != 1) break;
        // (0000,0100) is the command field; a C-ECHO request shows up as 0x0030.
        std::printf("  request 0x%04X: not served by accept\n", request.GetUShort(0x0000, 0x0100));
        association.Abort(kAbortFromServiceUser, 0);
        break;
    }
    std::printf("  ended\n");
}

int Accept(int argc, char** argv) {
    // Every calling title is accepted without --peer: reachable from this
    // machine only, unless an address is asked for.
    std::string port, bind = "127.0.0.1", ownTitle = kDefaultTitle, logPath;
    std::vector<CommandLineFilter::Peer> peers;
    bool once = false;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        // The one option without a value, so it is handled before the check that a value follows.
        if (a == "--once") {
            once = true;
            continue;
        }
        if (i + 1 >= argc) return 2;
        std::string v = argv[++i];
        if (a == "--aet" && !CheckTitle(v, a + " " + v)) return 2;
        if (a == "--port") port = v;
        else if (a == "--bind") bind = v;
        else if (a == "--aet") ownTitle = v;
        else if (a == "--log") logPath = v;
        else if (a == "--ts-level") SetTSAcceptLevel(std::atoi(v.c_str()));
        else if (a == "--peer") {
            // CT1@HOST gives title CT1 and host HOST. Without an @, the whole text is the title
            // and the host stays empty, which matches any address.
            std::size_t at = v.find('@');
            if (!CheckTitle(v.substr(0, at), "--peer " + v)) return 2;
            peers.push_back({v.substr(0, at), at == std::string::npos ? "" : v.substr(at + 1)});
        } else {
            return 2;
        }
    }
    if (port.empty()) return 2;
    RunLog log;
    log.Open(logPath);
    if (peers.empty()) std::fprintf(stderr, "wsdcm: every calling AE title is accepted (give --peer to restrict)\n");
    // Lives outside the loop because each association is given a pointer to it.
    CommandLineFilter filter(ownTitle, peers);
    Socket listener;
    if (!listener.Listen(port.c_str(), bind.c_str())) {
        std::fprintf(stderr, "wsdcm: cannot listen on port %s\n", port.c_str());
        return 1;
    }
    std::printf("listening on port %u as \"%s\"\n", listener.LocalPort(), ownTitle.c_str());
    // Output to a pipe or file is buffered, so without this a waiting script would not see the
    // port before the blocking Accept.
    std::fflush(stdout);
    // Connections are handled one after another; the next is taken up only when the current
    // association has ended. With --once the loop stops after the first connection, even a refused
    // one.
    do {
        if (!listener.Accept()) return 1;
        PDU_Service association(1);
        int accepted = association.Accept(listener.TakeConnectedHandle(), &filter);
        PeerInfo peer = association.Peer();
        std::printf("association from \"%s\" (called \"%s\") at %s: %s\n", peer.callingTitle.c_str(),
                    peer.calledTitle.c_str(), peer.remoteAddress.c_str(), accepted ? "accepted" : "refused");
        // A connection can also fail without a rejection, and then only the line above is printed.
        if (association.WasRejected()) {
            std::printf("  ");
            PrintRejection(association.Rejection());
        }
        if (accepted) {
            PrintContexts(association);
            // WaitForRelease blocks until the peer acts, so the contexts are written out first.
            std::fflush(stdout);
            WaitForRelease(association);
        }
        std::fflush(stdout);
    } while (!once);
    return 0;
}

}  // namespace

// Returns -1 for a command that is neither of the two, which sets it apart from the exit codes 0,
// 1 and 2.
int RunNetworkCommand(const std::string& command, int argc, char** argv) {
    if (command == "associate") return Associate(argc, argv);
    if (command == "accept") return Accept(argc, argv);
    return -1;
}

}  // namespace wsdcm
