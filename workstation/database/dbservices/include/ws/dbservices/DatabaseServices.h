#pragma once
// The study database behind the toolkit's acceptor: the per-service
// handlers of the network layer (peer check and rights, storage, query,
// retrieve, gateway relay) implemented over a DICOMDatabase and its node
// list. The network layer calls them with the peer's address and titles and
// gets DICOM statuses back; it never sees the database.
//
// Each association gets handlers of its own from this object's factories
// (store, query, worklist query, retrieve), so that what one association
// keeps needs no lock; worklist C-FINDs reach the worklist handler, which
// answers from the workstation's modality worklist when one is given.
//
// Rights: a node of the list is accepted when it calls the workstation's own
// title (and, when it is bound to its host, from that host); it may store,
// query and retrieve as its "AE.Rights" say. Verification is open to every
// accepted node.

#include "ws/dicomnet/RequestHandlers.h"

#include <atomic>

namespace ws {

class DICOMCoder;
class DICOMDatabase;
class ModalityWorklist;

class DatabaseServices : public IApplicationEntityFilter,
                         public IEchoRequestHandler,
                         public IStoreRequestHandler,
                         public IFindRequestHandler,
                         public IWorklistRequestHandler,
                         public IMoveRequestHandler,
                         public IGatewayResolver,
                         public IStoreRequestHandlerFactory,
                         public IFindRequestHandlerFactory,
                         public IWorklistRequestHandlerFactory,
                         public IMoveRequestHandlerFactory,
                         public IGetRequestHandlerFactory {
public:
    explicit DatabaseServices(DICOMDatabase& database) : database_(database) {}

    // Every service of this object, for the acceptor: the factories and,
    // for callers that serve without them, the shared handlers.
    RequestHandlers Handlers();
    // Worklist C-FINDs are answered from the workstation's own worklist
    // (none: "SOP class not supported"); it must outlive the acceptor.
    void SetWorklist(ModalityWorklist* worklist) { worklist_.store(worklist); }

    AssociationVerdict CheckAssociation(const PeerInfo& peer) override;
    bool IsAllowedRequest(const PeerInfo& peer, DimseRequest request) override;
    int PreferredQueryRoot() override;

    std::unique_ptr<IStoreRequestHandler> ConstructStoreRequestHandler() override;
    std::unique_ptr<IFindRequestHandler> ConstructFindRequestHandler() override;
    std::unique_ptr<IWorklistRequestHandler> ConstructWorklistRequestHandler() override;
    std::unique_ptr<IMoveRequestHandler> ConstructMoveRequestHandler() override;
    std::unique_ptr<IGetRequestHandler> ConstructGetRequestHandler() override;

    // The shared handlers: each does what an association's own does (the
    // worklist handler's Find is the one without a model).
    std::uint16_t Handle(const PeerInfo& peer) override;
    std::uint16_t Handle(DICOMDataObject& dataSet, const PeerInfo& peer) override;
    std::uint16_t Find(DICOMDataObject& identifier, const char* model, const PeerInfo& peer,
                       std::unique_ptr<IFindAnswers>& answers) override;
    std::uint16_t Find(DICOMDataObject& identifier, const PeerInfo& peer,
                       std::unique_ptr<IFindAnswers>& answers) override;
    std::uint16_t Retrieve(DICOMDataObject& identifier, const char* model, const PeerInfo& peer,
                           std::unique_ptr<IRetrieveObjects>& objects) override;
    bool LookupDestination(const char* title, const PeerInfo& peer, RemoteNode& node) override;
    GatewayDecision Resolve(const char* destinationTitle, const PeerInfo& peer, RemoteNode& node,
                            std::string& destination) override;

private:
    class StoreService;
    class FindService;
    class WorklistService;
    class RetrieveService;

    // A received object written by `coder` (the association's; null: one
    // made for it).
    std::uint16_t Store(DICOMDataObject& dataSet, const PeerInfo& peer, DICOMCoder* coder);

    DICOMDatabase& database_;
    std::atomic<ModalityWorklist*> worklist_{nullptr};
};

}  // namespace ws
