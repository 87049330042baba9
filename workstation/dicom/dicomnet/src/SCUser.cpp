/*
 * Sends DICOM requests to a peer and collects the answers. The methods addressed to a node open an
 * association, run the matching plain method on it and release it; the plain ones work on an
 * association that is already open, so several requests can share it. Each builds a command, sends
 * it and reads until a status that is not pending arrives. The result counts as exchanged only
 * then, so callers test that before the status. During a C-GET the objects arrive as C-STORE
 * requests on the same association, and an SCProvider answers them.
 */
#include "ws/dicomnet/SCUser.h"

#include "ws/dicomnet/SCProvider.h"

#include "ws/dicomdata/SOPClass.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

namespace ws {

namespace {

constexpr const char* kVerification = "1.2.840.10008.1.1";
// The position is the model number callers pass: 0 patient root, 1 study root, 2 patient/study
// only, 3 worklist. The move and get tables follow the same order and have no worklist, which can
// only be queried.
constexpr const char* kFindModels[] = {"1.2.840.10008.5.1.4.1.2.1.1", "1.2.840.10008.5.1.4.1.2.2.1",
                                       "1.2.840.10008.5.1.4.1.2.3.1", "1.2.840.10008.5.1.4.31"};
constexpr const char* kMoveModels[] = {"1.2.840.10008.5.1.4.1.2.1.2", "1.2.840.10008.5.1.4.1.2.2.2",
                                       "1.2.840.10008.5.1.4.1.2.3.2"};
constexpr const char* kGetModels[] = {"1.2.840.10008.5.1.4.1.2.1.3", "1.2.840.10008.5.1.4.1.2.2.3",
                                      "1.2.840.10008.5.1.4.1.2.3.3"};

// The message ID of the last request cancelled, shared by every requestor,
// so that a request is cancelled once.
std::atomic<std::uint16_t> g_lastCancelled{0};

// The two pending codes of a query; the second says that some optional keys were not supported.
// Every other status ends the exchange.
bool IsPending(std::uint16_t status) { return status == 0xFF00 || status == 0xFF01; }

void StripTags(DICOMObject& set, const std::vector<std::uint32_t>& tags) {
    set.WalkAndRestore([&](VR* e) {
        // Group and element form one number, the group in the upper half: (0010,0020) becomes
        // 0x00100020. The list of tags must be built the same way.
        const std::uint32_t tag = (static_cast<std::uint32_t>(e->group) << 16) | e->element;
        return std::find(tags.begin(), tags.end(), tag) == tags.end();
    });
}

// The request every service starts from.
void StartCommand(DICOMObject& command, const char* sopClass, std::uint16_t field, std::uint16_t messageID,
                  bool withData, int priority) {
    PutText(command, 0x0000, cmd::kAffectedSOPClass, sopClass, vr::UI);
    PutUShort(command, 0x0000, cmd::kCommandField, field);
    PutUShort(command, 0x0000, cmd::kMessageID, messageID);
    // A negative priority leaves the element out, as Echo needs: a C-ECHO request has no priority.
    if (priority >= 0) PutUShort(command, 0x0000, cmd::kPriority, static_cast<std::uint16_t>(priority));
    PutUShort(command, 0x0000, cmd::kDataSetType, withData ? command::kDataSetFollows : command::kNoDataSet);
}

}  // namespace

// A number outside the table selects study root instead of reading past the end.
const char* SCUser::FindModel(int model) { return model >= 0 && model <= 3 ? kFindModels[model] : kFindModels[1]; }
// Valid numbers end at 2 here and in GetModel. The worklist number 3 has no counterpart and, like
// any other outside the range, gives the last entry.
const char* SCUser::MoveModel(int model) { return model >= 0 && model <= 2 ? kMoveModels[model] : kMoveModels[2]; }
const char* SCUser::GetModel(int model) { return model >= 0 && model <= 2 ? kGetModels[model] : kGetModels[2]; }

// Called for each response, so the numbers of a pending one are replaced by those of the next and
// the caller ends up with the final ones.
void SCUser::ReadCounts(DICOMObject& response, DimseResult& result) {
    result.status = response.GetUShort(0x0000, cmd::kStatus);
    result.remaining = response.GetUShort(0x0000, cmd::kRemaining);
    result.completed = response.GetUShort(0x0000, cmd::kCompleted);
    result.failed = response.GetUShort(0x0000, cmd::kFailed);
    result.warnings = response.GetUShort(0x0000, cmd::kWarnings);
}

// Asks the caller once per response whether to cancel; a request is
// cancelled at most once.
bool SCUser::PollCancel(PDU_Service& association, std::uint16_t messageID) {
    if (g_lastCancelled.load() == messageID) return false;
    // Zero from the callback means to carry on; any other value asks for the cancel.
    if (CallProgress(progress::kPollCancel, messageID) == 0) return false;
    if (!Cancel(association, messageID)) return false;
    // Noted only once the cancel has gone out. If sending failed, the caller is asked again at the
    // next response.
    g_lastCancelled.store(messageID);
    return true;
}

// A C-CANCEL has no response of its own. The request it names still ends with a final response, so
// the receiving loops read on after this call.
bool SCUser::Cancel(PDU_Service& association, std::uint16_t messageID) {
    DICOMCommandObject command;
    PutUShort(command, 0x0000, cmd::kCommandField, command::kCancel);
    PutUShort(command, 0x0000, cmd::kRespondedMessageID, messageID);
    PutUShort(command, 0x0000, cmd::kDataSetType, command::kNoDataSet);
    bool ok = SendMessage(association, &command, nullptr, ">C-Cancel Request");
    CallProgress(progress::kCancelSent, 0);
    Log(">C-Cancel Request completed");
    return ok;
}

DimseResult SCUser::Echo(PDU_Service& association, const char* gatewayTitle) {
    // Returned as it is when sending or receiving fails, which the caller sees from exchanged not
    // being set.
    DimseResult result;
    const std::uint16_t id = NextMessageID();
    DICOMCommandObject command;
    StartCommand(command, kVerification, command::kEcho, id, false, -1);
    AddGatewayDestination(command, gatewayTitle, association);
    CallProgress(progress::kSending, 0);
    if (!SendMessage(association, &command, nullptr, ">C-Echo Request")) return result;
    CallProgress(progress::kSent, 0);
    DICOMCommandObject response;
    DICOMDataObject none;
    if (!ReceiveResponse(association, response, none, command::kEcho | command::kResponseBit, id, ">C-Echo Request"))
        return result;
    result.exchanged = true;
    result.status = response.GetUShort(0x0000, cmd::kStatus);
    Log(">C-Echo Request completed");
    CallProgress(progress::kCompleted, 0);
    return result;
}

DimseResult SCUser::Store(PDU_Service& association, DICOMDataObject& dataSet, std::uint16_t priority,
                          const char* originatorTitle, std::uint16_t originatorMessageID, const char* gatewayTitle) {
    DimseResult result;
    // A DICOM UID has at most 64 characters; one more is for the terminating null.
    char sopClass[65] = {}, sopInstance[65] = {};
    if (!dataSet.GetSOPClassUID(sopClass, false) || !dataSet.GetSOPInstanceUID(sopInstance)) {
        Log("ERROR: C-Store Request missing SOP information");
        return result;
    }
    const std::uint16_t id = NextMessageID();
    DICOMCommandObject command;
    StartCommand(command, sopClass, command::kStore, id, true, priority);
    PutText(command, 0x0000, cmd::kAffectedSOPInstance, sopInstance, vr::UI);
    std::size_t originator = originatorTitle ? std::strlen(originatorTitle) : 0;
    // A title outside 2 to 16 characters is left out, not cut. The provider's retrieval passes the
    // requester's title here for a C-MOVE and null for a C-GET.
    if (originator >= 2 && originator <= 16) PutText(command, 0x0000, cmd::kMoveOriginatorTitle, originatorTitle, vr::AE);
    if (originatorMessageID) PutUShort(command, 0x0000, cmd::kMoveOriginatorMessageID, originatorMessageID);
    AddGatewayDestination(command, gatewayTitle, association);
    // Codes 1 and 2 bracket the sending; the second follows a failed send as well.
    NotifyMainWindow(1);
    bool sent = SendMessage(association, &command, &dataSet, ">C-Store Request");
    NotifyMainWindow(2);
    if (!sent) return result;
    DICOMCommandObject response;
    DICOMDataObject ignored;
    if (!ReceiveResponse(association, response, ignored, command::kStore | command::kResponseBit, id, ">C-Store Request"))
        return result;
    // Set even when the peer refused the object: it tells that an answer came, and the status
    // tells which.
    result.exchanged = true;
    result.status = response.GetUShort(0x0000, cmd::kStatus);
    Log(">C-Store Request completed");
    return result;
}

DimseResult SCUser::Find(PDU_Service& association, DICOMDataObject& identifier, const char* model,
                         std::vector<std::unique_ptr<DICOMDataObject>>& results, std::uint16_t priority,
                         const char* gatewayTitle) {
    DimseResult result;
    const std::uint16_t id = NextMessageID();
    DICOMCommandObject command;
    StartCommand(command, model, command::kFind, id, true, priority);
    // The hidden-keys element is this toolkit's own: a peer gets the keys
    // it lists, as query keys, but never the element; the answers lose the
    // keys again. A gateway of this toolkit strips them itself.
    std::vector<std::uint32_t> hidden;
    if (!AddGatewayDestination(command, gatewayTitle, association)) {
        // The tags are collected while the element that lists them is still in the identifier.
        // They are needed again below to strip the same keys from each match.
        hidden = identifier.HiddenKeyTags();
        identifier.WalkAndRestore([](VR* e) { return !(e->group == kHiddenKeysGroup && e->element == kHiddenKeysElement); });
    }
    CallProgress(progress::kSending, id);
    if (!SendMessage(association, &command, &identifier, ">C-Find Request")) return result;
    CallProgress(progress::kSent, 0);
    // Cleared only after the request went out, so a failed send leaves the caller's vector as it
    // was.
    results.clear();
    bool cancelled = false;
    for (;;) {
        if (!cancelled && PollCancel(association, id)) cancelled = true;
        DICOMCommandObject response;
        // A new object each round, because a match that is kept moves into the results.
        auto match = std::make_unique<DICOMDataObject>();
        int got = ReceiveResponse(association, response, *match, command::kFind | command::kResponseBit, id,
                                  ">C-Find Request");
        // The exchange broke off. Matches received so far stay in the results, but without
        // exchanged being set they cannot be taken for the whole answer.
        if (got == 0) return result;
        std::uint16_t status = response.GetUShort(0x0000, cmd::kStatus);
        if (!IsPending(status)) {
            result.exchanged = true;
            result.status = status;
            break;
        }
        // After a cancel the remaining answers are read and dropped, so
        // that the association is in step for its next request.
        if (got == 2 && !cancelled) {
            if (!hidden.empty()) StripTags(*match, hidden);
            results.push_back(std::move(match));
        }
        // Reaching the limit cancels the query on the peer. The loop still runs to the final
        // response, and from then on matches are read but not kept.
        if (!cancelled && results.size() >= kMaxFindResults && Cancel(association, id)) cancelled = true;
    }
    result.matches = static_cast<std::uint32_t>(results.size());
    Log(">C-Find Request completed");
    CallProgress(progress::kCompleted, 0);
    return result;
}

DimseResult SCUser::Move(PDU_Service& association, DICOMDataObject& identifier, const char* model,
                         const char* destination, std::uint16_t priority, const char* gatewayTitle) {
    DimseResult result;
    const std::uint16_t id = NextMessageID();
    DICOMCommandObject command;
    StartCommand(command, model, command::kMove, id, true, priority);
    // A null destination is sent as an empty title.
    PutText(command, 0x0000, cmd::kMoveDestination, destination ? destination : "", vr::AE);
    bool gateway = AddGatewayDestination(command, gatewayTitle, association);
    // The hidden keys stay in only for a gateway, which handles them itself; another peer must not
    // see them.
    if (!gateway) identifier.RemoveHiddenKeys();
    if (relay_) relay_->EnsureLock();
    CallProgress(progress::kSending, id);
    if (!SendMessage(association, &command, &identifier, ">C-Move Request")) return result;
    CallProgress(progress::kSent, 0);
    bool cancelled = false;
    for (;;) {
        if (!cancelled && PollCancel(association, id)) cancelled = true;
        DICOMCommandObject response;
        DICOMDataObject data;
        if (!ReceiveResponse(association, response, data, command::kMove | command::kResponseBit, id,
                             ">C-Move Request"))
            return result;
        // A broken exchange later in the loop returns the counts of the last pending response,
        // with exchanged still unset.
        ReadCounts(response, result);
        if (!IsPending(result.status)) break;
    }
    result.exchanged = true;
    Log(">C-Move Request completed");
    CallProgress(progress::kCompleted, 0);
    return result;
}

DimseResult SCUser::Get(PDU_Service& association, DICOMDataObject& identifier, const char* model,
                        IStoreRequestHandler* store, std::uint16_t priority, const char* gatewayTitle) {
    DimseResult result;
    const std::uint16_t id = NextMessageID();
    DICOMCommandObject command;
    StartCommand(command, model, command::kGet, id, true, priority);
    if (!AddGatewayDestination(command, gatewayTitle, association)) identifier.RemoveHiddenKeys();
    // The stores in the loop below use the relay association, so its lock is ensured before the
    // request that sets them off goes out.
    if (relay_) relay_->EnsureLock();
    CallProgress(progress::kSending, id);
    if (!SendMessage(association, &command, &identifier, ">C-Get Req")) return result;
    CallProgress(progress::kSent, 0);
    // Only the store handler is set. Without a filter each incoming C-STORE is allowed, and
    // without a gateway handler none is sent elsewhere by its title. When a relay association is
    // connected, the provider forwards the objects to it and the store handler is not asked.
    RequestHandlers handlers;
    handlers.store = store;
    SCProvider provider(logChannel_, handlers);
    provider.SetRelayAssociation(relay_);
    bool cancelled = false;
    for (;;) {
        if (!cancelled && PollCancel(association, id)) cancelled = true;
        DICOMCommandObject incoming;
        // The general receive is needed here, because C-GET responses and C-STORE requests come
        // mixed and only the command field tells them apart.
        if (!ReceiveMessage(association, &incoming, nullptr, ">C-Get Response or C-Store Request")) return result;
        std::uint16_t field = incoming.GetUShort(0x0000, cmd::kCommandField);
        if (field == (command::kGet | command::kResponseBit)) {
            if (incoming.GetUShort(0x0000, cmd::kRespondedMessageID) != id)
                Log("WARNING: C-Get Response invalid response message ID");
            // A response may bring a data set, such as the list of failed objects. It is not used,
            // but left unread it would be taken for the next command.
            if (incoming.GetUShort(0x0000, cmd::kDataSetType) != command::kNoDataSet) {
                DICOMDataObject data;
                if (!ReceiveMessage(association, nullptr, &data, ">C-Get Response")) return result;
            }
            ReadCounts(incoming, result);
            if (!IsPending(result.status)) break;
        } else if (field == command::kStore) {
            // False means that the data set or the response did not get through, which ends the
            // C-GET. An object refused with a status was answered and the loop goes on.
            if (!provider.Store(association, incoming)) return result;
        } else {
            return result;
        }
    }
    result.exchanged = true;
    Log(">C-Get Request completed");
    CallProgress(progress::kCompleted, 0);
    return result;
}

// --- addressed to a node ---

DimseResult SCUser::EchoNode(const RemoteNode& node, const char* gatewayTitle) {
    CallProgress(progress::kConnecting, 0);
    PDU_Service association(logChannel_);
    if (!association.ConnectNode(node, kVerification)) {
        Log("ERROR: C-Echo Request failed to connect");
        CallProgress(progress::kConnectFailed, 0);
        // An empty result: the caller sees a failed connection as a request that was never
        // exchanged.
        return {};
    }
    DimseResult result = Echo(association, gatewayTitle);
    association.Release();
    return result;
}

DimseResult SCUser::StoreNode(const RemoteNode& node, DICOMDataObject& dataSet, std::uint16_t priority,
                              const char* gatewayTitle) {
    char sopClass[65] = {};
    // Tested before connecting, because the class is what the association has to propose; an
    // object without one costs no connection.
    if (!dataSet.GetSOPClassUID(sopClass, false)) {
        Log("ERROR: C-Store request is missing SOP");
        return {};
    }
    PDU_Service association(logChannel_);
    association.AddAbstractSyntax(sopClass);
    // Compressed frames travel as they are stored: their syntax is offered.
    if (dataSet.HasCompressedFrames()) {
        // Null means that the syntax of the frames could not be told; then only the class is
        // proposed, with no syntax added for it.
        if (const char* frames = DICOMCoder::SyntaxOfCompressedFrames(dataSet))
            association.AddProposedTransferSyntax(sopClass, frames);
    }
    CallProgress(progress::kConnecting, 0);
    if (!association.ConnectNode(node)) {
        Log("ERROR: C-Store request failed to connect");
        CallProgress(progress::kConnectFailed, 0);
        return {};
    }
    DimseResult result = Store(association, dataSet, priority, nullptr, 0, gatewayTitle);
    association.Release();
    return result;
}

DimseResult SCUser::FindNode(const RemoteNode& node, DICOMDataObject& identifier, int model,
                             std::vector<std::unique_ptr<DICOMDataObject>>& results, std::uint16_t priority,
                             const char* gatewayTitle) {
    CallProgress(progress::kConnecting, 0);
    PDU_Service association(logChannel_);
    // The model negotiated here must be the one named in the command, so the same number goes
    // through FindModel both times. MoveNode does likewise with its table.
    if (!association.ConnectNode(node, FindModel(model))) {
        Log("ERROR: C-Find Request failed to connect");
        CallProgress(progress::kConnectFailed, 0);
        return {};
    }
    DimseResult result = Find(association, identifier, FindModel(model), results, priority, gatewayTitle);
    association.Release();
    return result;
}

DimseResult SCUser::MoveNode(const RemoteNode& node, DICOMDataObject& identifier, const char* destination, int model,
                             std::uint16_t priority, const char* gatewayTitle) {
    CallProgress(progress::kConnecting, 0);
    PDU_Service association(logChannel_);
    if (!association.ConnectNode(node, MoveModel(model))) {
        Log("ERROR: C-Move Request  failed to connect");
        CallProgress(progress::kConnectFailed, 0);
        return {};
    }
    DimseResult result = Move(association, identifier, MoveModel(model), destination, priority, gatewayTitle);
    association.Release();
    return result;
}

DimseResult SCUser::GetNode(const RemoteNode& node, DICOMDataObject& identifier, int model,
                            IStoreRequestHandler* store, std::uint16_t priority, const char* gatewayTitle) {
    CallProgress(progress::kConnecting, 0);
    PDU_Service association(logChannel_);
    // The objects come back on this association in whatever classes they
    // have (presentation states, reports, key objects, documents as much
    // as images): every storage class that fits the association is offered.
    association.AddAbstractSyntax(GetModel(model));
    // DICOM allows at most 128 presentation contexts on an association. The retrieve model was
    // added first, since the request itself could not be sent without it; the storage classes
    // share what is left.
    association.AddStandardStorageSyntaxes();
    for (const char* uid : RetrievableStorageClasses()) association.AddAbstractSyntax(uid);
    if (!association.ConnectNode(node)) {
        Log("ERROR: C-Get Request failed to connect");
        CallProgress(progress::kConnectFailed, 0);
        return {};
    }
    // The store handler may be null if a relay association was set, as in the provider's relayed
    // C-GET.
    DimseResult result = Get(association, identifier, GetModel(model), store, priority, gatewayTitle);
    association.Release();
    return result;
}

}  // namespace ws
