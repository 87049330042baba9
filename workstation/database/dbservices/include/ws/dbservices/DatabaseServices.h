#pragma once
// The study database behind the toolkit's acceptor: the per-service
// handlers of the network layer (peer check and rights, storage, query,
// retrieve, gateway relay) implemented over a DICOMDatabase and its node
// list. The network layer calls them with the peer's address and titles and
// gets DICOM statuses back; it never sees the database.
//
// Worklist C-FINDs go to the workstation's modality worklist when one is
// given.
//
// Rights: a node of the list is accepted when it calls the workstation's own
// title (and, when it is bound to its host, from that host); it may store,
// query and retrieve as its "AE.Rights" say. Verification is open to every
// accepted node.

#include "ws/dicomnet/RequestHandlers.h"

#include <atomic>

namespace ws {

class DICOMDatabase;
class ModalityWorklist;

class DatabaseServices : public IApplicationEntityFilter,
                         public IEchoRequestHandler,
                         public IStoreRequestHandler,
                         public IFindRequestHandler,
                         public IMoveRequestHandler,
                         public IGatewayResolver {
public:
    explicit DatabaseServices(DICOMDatabase& database) : database_(database) {}

    // Every service of this object, for the acceptor.
    RequestHandlers Handlers();
    // Worklist C-FINDs are answered from the workstation's own worklist
    // (none: "SOP class not supported"); it must outlive the acceptor.
    void SetWorklist(ModalityWorklist* worklist) { worklist_.store(worklist); }

    AssociationVerdict CheckAssociation(const PeerInfo& peer) override;
    bool IsAllowedRequest(const PeerInfo& peer, DimseRequest request) override;
    int PreferredQueryRoot() override;

    std::uint16_t Handle(const PeerInfo& peer) override;
    std::uint16_t Handle(DICOMDataObject& dataSet, const PeerInfo& peer) override;
    std::uint16_t Find(DICOMDataObject& identifier, const char* model, const PeerInfo& peer,
                       std::unique_ptr<IFindAnswers>& answers) override;
    std::uint16_t Retrieve(DICOMDataObject& identifier, const char* model, const PeerInfo& peer,
                           std::unique_ptr<IRetrieveObjects>& objects) override;
    bool LookupDestination(const char* title, const PeerInfo& peer, RemoteNode& node) override;
    GatewayDecision Resolve(const char* destinationTitle, const PeerInfo& peer, RemoteNode& node,
                            std::string& destination) override;

private:
    DICOMDatabase& database_;
    std::atomic<ModalityWorklist*> worklist_{nullptr};
};

}  // namespace ws
