#pragma once
// The DIMSE acceptor: answers the requests arriving on an accepted
// association (C-ECHO, C-STORE, C-FIND, C-GET, C-MOVE, C-CANCEL) through the
// composer's RequestHandlers, and relays requests that name a gateway
// destination to the node the gateway resolver gives. It holds no policy of
// its own: the filter says what a peer may ask for, the handlers answer.

#include "ws/dicomnet/ServiceClass.h"

#include <cstdint>

namespace ws {

// The C-CANCEL state of one association. A cancel applies only to the
// request running on the association it arrives on; the slot is cleared
// when a request starts, so it never outlives that request.
class CancelSlot {
public:
    void Clear() { cancelled_ = kNone; }
    void Cancel(std::uint16_t messageID) { cancelled_ = messageID; }
    bool Cancelled(std::uint16_t messageID) const { return cancelled_ == messageID; }

private:
    static constexpr std::uint32_t kNone = 0x10000;  // beyond every message ID
    std::uint32_t cancelled_ = kNone;
};

class SCProvider : public ServiceClass {
public:
    // A C-FIND answers at most this many matches (then "out of resources");
    // a C-GET or C-MOVE sends at most this many objects (then a warning
    // with the remaining count).
    static constexpr std::uint32_t kMaxFindMatches = 3000;
    static constexpr std::uint32_t kMaxRetrieveObjects = 5000;

    SCProvider(int logChannel, const RequestHandlers& handlers) : ServiceClass(logChannel), handlers_(handlers) {}

    // Serves one request. cancelSlot: the association's own slot (may be
    // null). False only for a command that is none of the services.
    bool Dispatch(PDU_Service& association, DICOMCommandObject& request, CancelSlot* cancelSlot);

    // Each returns true when its final response was sent.
    bool Echo(PDU_Service& association, DICOMCommandObject& request);
    bool Store(PDU_Service& association, DICOMCommandObject& request);
    bool Find(PDU_Service& association, DICOMCommandObject& request, CancelSlot* cancelSlot);
    bool Get(PDU_Service& association, DICOMCommandObject& request, CancelSlot* cancelSlot);
    bool Move(PDU_Service& association, DICOMCommandObject& request, CancelSlot* cancelSlot);

    // Where a received object goes when its request was not relayed: to
    // the relay association (a relayed C-GET's requester) when one is
    // open, else to the store handler. The C-STORE response's status.
    std::uint16_t DispatchStore(PDU_Service& association, DICOMDataObject& dataSet);

private:
    struct Retrieval;
    bool Allowed(PDU_Service& association, DimseRequest request);
    GatewayDecision Gateway(DICOMCommandObject& request, PDU_Service& association, RemoteNode& node,
                            std::string& destination);
    bool CancelRequested(PDU_Service& association, std::uint16_t messageID, CancelSlot* cancelSlot);
    bool SendResponse(PDU_Service& association, DICOMObject& response, DICOMDataObject* data, const char* label);
    bool RelayFind(PDU_Service& association, DICOMCommandObject& response, DICOMDataObject& identifier,
                   DICOMCommandObject& request, const RemoteNode& node, const std::string& destination,
                   CancelSlot* cancelSlot);
    bool RunRetrieval(PDU_Service& association, Retrieval& retrieval, CancelSlot* cancelSlot);

    RequestHandlers handlers_;
};

// Sets the calling thread's scheduling priority from a request's
// (0000,0700): 1 high, 2 low; true when it changed it. RestoreThreadPriority
// sets it back to normal.
bool SetThreadPriorityFromCommand(DICOMObject& request);
void RestoreThreadPriority();

}  // namespace ws
