#pragma once
// What the acceptor asks of whoever composes it, one narrow interface per
// DIMSE service. Each call carries the peer (address, calling and called AE
// title) and answers with a DICOM status; the acceptor turns that into its
// responses. The network layer never sees a database, a node list or a
// right: an implementation over the study database, a test's stand-in or a
// tool's fills these in. Calls come from the association's own thread.
// A handler given as is serves every association and must be safe for
// several at once; one a factory makes serves one association only, so its
// own state needs no lock (as Orthanc's IStoreRequestHandlerFactory).

#include "ws/dicomdata/DICOMObject.h"
#include "ws/dicomnet/PDU_Service.h"
#include "ws/dicomnet/PeerPolicy.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ws {

// DIMSE status codes the services answer with.
namespace status {
inline constexpr std::uint16_t kSuccess = 0x0000;
inline constexpr std::uint16_t kPending = 0xFF00;
inline constexpr std::uint16_t kPendingOptionalKeys = 0xFF01;
inline constexpr std::uint16_t kCancelled = 0xFE00;
inline constexpr std::uint16_t kElementsDiscarded = 0xB006;
inline constexpr std::uint16_t kSubOperationsFailed = 0xB000;  // warning: some sub-operations failed
inline constexpr std::uint16_t kSOPClassNotSupported = 0x0122;
inline constexpr std::uint16_t kNotAuthorized = 0x0124;
inline constexpr std::uint16_t kOutOfResources = 0xA700;
inline constexpr std::uint16_t kCannotCalculateMatches = 0xA701;
inline constexpr std::uint16_t kCannotPerformSubOperations = 0xA702;
inline constexpr std::uint16_t kMoveDestinationUnknown = 0xA801;
inline constexpr std::uint16_t kIdentifierMismatch = 0xA900;
// The same code answers a C-STORE whose data set is not the object its
// request names.
inline constexpr std::uint16_t kDataSetMismatch = 0xA900;
inline constexpr std::uint16_t kCannotProcess = 0xC001;
// C-STORE answers by cause: stored with values changed (a warning); the
// object cannot be taken as it is; this side failed for its own reason.
inline constexpr std::uint16_t kCoercion = 0xB000;
inline constexpr std::uint16_t kCannotUnderstand = 0xC000;
inline constexpr std::uint16_t kProcessingFailure = 0x0110;
}  // namespace status

// The class of a status: success, warning (done, with a reservation),
// failure (not done), pending (more responses follow), or cancelled.
enum class StatusClass { Success, Warning, Failure, Pending, Cancelled };
StatusClass ClassifyStatus(std::uint16_t code);

class IEchoRequestHandler {
public:
    virtual ~IEchoRequestHandler() = default;
    virtual std::uint16_t Handle(const PeerInfo& peer) = 0;
};

// A received object, not relayed: success only once it is durable (file
// and record); any failure status is answered as it is.
class IStoreRequestHandler {
public:
    virtual ~IStoreRequestHandler() = default;
    virtual std::uint16_t Handle(DICOMDataObject& dataSet, const PeerInfo& peer) = 0;
};

// The matches of one C-FIND, read one by one; destroyed when the query ends
// (finished, cancelled or stopped at the limit).
class IFindAnswers {
public:
    virtual ~IFindAnswers() = default;
    // The next match into `match` (empty on entry); false when there is none.
    virtual bool Next(DICOMDataObject& match) = 0;
};

// A query/retrieve C-FIND.
class IFindRequestHandler {
public:
    virtual ~IFindRequestHandler() = default;
    // `model` is the request's affected SOP class (a query/retrieve model).
    // Success with the answers to send (null: no match), or a failure
    // status answered at once.
    virtual std::uint16_t Find(DICOMDataObject& identifier, const char* model, const PeerInfo& peer,
                               std::unique_ptr<IFindAnswers>& answers) = 0;
};

// A C-FIND of the modality worklist model: the acceptor sends it here, not
// to the query/retrieve handler.
class IWorklistRequestHandler {
public:
    virtual ~IWorklistRequestHandler() = default;
    virtual std::uint16_t Find(DICOMDataObject& identifier, const PeerInfo& peer,
                               std::unique_ptr<IFindAnswers>& answers) = 0;
};

// The objects of one C-MOVE or C-GET. Their SOP classes and transfer
// syntaxes are known before the first is read, so that the association
// that carries them proposes exactly those.
class IRetrieveObjects {
public:
    struct Kind {
        std::string sopClass;
        std::string transferSyntax;
    };
    virtual ~IRetrieveObjects() = default;
    // What Next gave.
    enum class Fetched {
        Object,      // the next object, whole
        Unreadable,  // the next match, which could not be read: a failed sub-operation
                     // (`object` then holds what is known of it, its SOP instance UID)
        End,
    };
    // Every match, readable or not.
    virtual std::uint32_t Count() const = 0;
    // Of the matches that could be read.
    virtual std::vector<Kind> Kinds() const = 0;
    virtual Fetched Next(DICOMDataObject& object) = 0;
};

class IGetRequestHandler {
public:
    virtual ~IGetRequestHandler() = default;
    virtual std::uint16_t Retrieve(DICOMDataObject& identifier, const char* model, const PeerInfo& peer,
                                   std::unique_ptr<IRetrieveObjects>& objects) = 0;
};

class IMoveRequestHandler : public IGetRequestHandler {
public:
    // The node a C-MOVE sends to; false answers "move destination unknown".
    virtual bool LookupDestination(const char* title, const PeerInfo& peer, RemoteNode& node) = 0;
};

// Requests that name a gateway destination in (0000,1234).
enum class GatewayDecision {
    Local,    // not a destination this side relays to: answered here
    Relay,    // forwarded to `node`, naming `destination` there when it is reached through a provider
    Refused,  // the peer may not have requests relayed: answered with "not authorized"
};

class IGatewayResolver {
public:
    virtual ~IGatewayResolver() = default;
    virtual GatewayDecision Resolve(const char* destinationTitle, const PeerInfo& peer, RemoteNode& node,
                                    std::string& destination) = 0;
};

// What makes each association its own handler of a service, called on
// that association's thread when it is accepted; the handler lives as long
// as the association.
class IStoreRequestHandlerFactory {
public:
    virtual ~IStoreRequestHandlerFactory() = default;
    virtual std::unique_ptr<IStoreRequestHandler> ConstructStoreRequestHandler() = 0;
};

class IFindRequestHandlerFactory {
public:
    virtual ~IFindRequestHandlerFactory() = default;
    virtual std::unique_ptr<IFindRequestHandler> ConstructFindRequestHandler() = 0;
};

class IWorklistRequestHandlerFactory {
public:
    virtual ~IWorklistRequestHandlerFactory() = default;
    virtual std::unique_ptr<IWorklistRequestHandler> ConstructWorklistRequestHandler() = 0;
};

class IMoveRequestHandlerFactory {
public:
    virtual ~IMoveRequestHandlerFactory() = default;
    virtual std::unique_ptr<IMoveRequestHandler> ConstructMoveRequestHandler() = 0;
};

class IGetRequestHandlerFactory {
public:
    virtual ~IGetRequestHandlerFactory() = default;
    virtual std::unique_ptr<IGetRequestHandler> ConstructGetRequestHandler() = 0;
};

// Everything an acceptor serves with; a null service is answered "SOP class
// not supported" (verification without a handler succeeds). Where a
// service has a factory, each association gets a handler of its own from
// it instead of the shared one.
struct RequestHandlers {
    IApplicationEntityFilter* filter = nullptr;
    IEchoRequestHandler* echo = nullptr;
    IStoreRequestHandler* store = nullptr;
    IFindRequestHandler* find = nullptr;
    IWorklistRequestHandler* worklist = nullptr;
    IMoveRequestHandler* move = nullptr;
    IGetRequestHandler* get = nullptr;
    IGatewayResolver* gateway = nullptr;

    IStoreRequestHandlerFactory* storeFactory = nullptr;
    IFindRequestHandlerFactory* findFactory = nullptr;
    IWorklistRequestHandlerFactory* worklistFactory = nullptr;
    IMoveRequestHandlerFactory* moveFactory = nullptr;
    IGetRequestHandlerFactory* getFactory = nullptr;
};

// The handlers of one association: those its factories made for it, the
// shared ones for the rest. Made on the association's thread, kept as long
// as it is served.
class AssociationHandlers {
public:
    explicit AssociationHandlers(const RequestHandlers& shared);
    AssociationHandlers(const AssociationHandlers&) = delete;
    AssociationHandlers& operator=(const AssociationHandlers&) = delete;
    const RequestHandlers& Handlers() const { return handlers_; }

private:
    RequestHandlers handlers_;
    std::unique_ptr<IStoreRequestHandler> store_;
    std::unique_ptr<IFindRequestHandler> find_;
    std::unique_ptr<IWorklistRequestHandler> worklist_;
    std::unique_ptr<IMoveRequestHandler> move_;
    std::unique_ptr<IGetRequestHandler> get_;
};

}  // namespace ws
