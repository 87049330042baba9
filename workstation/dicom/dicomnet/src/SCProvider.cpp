/*
 * Answers the DICOM requests a peer sends on an association: verification, storage, query and
 * retrieve. Dispatch picks the service by command field; a service reads the request's data set if
 * it has one, resolves the gateway and the permission, and then answers from a local handler or by
 * passing the request to another node through SCUser. Queries and retrieves send pending responses
 * before the final one and look for a C-CANCEL between them. C-GET and C-MOVE share one retrieval
 * loop and differ in the association the objects go to. A refusal is an answered request, so the
 * service still returns true.
 */
#include "ws/dicomnet/SCProvider.h"

#include "ws/dicomnet/SCUser.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>

namespace ws {

namespace {

// The worklist query model. It is matched as a prefix: rfind with position 0 gives 0 only when the
// request's model starts with this text.
constexpr const char* kWorklistModel = "1.2.840.10008.5.1.4.31";
// Scheduling priorities (nice values) of a thread serving a request of
// high or low priority.
constexpr int kHighNice = -5, kLowNice = 10;

// Copies the listed request elements into the response ((0000,0110) as
// (0000,0120)) and sets its command field. False when one was missing.
bool ResponseFrom(DICOMObject& request, DICOMObject& response, std::uint16_t field,
                  std::initializer_list<std::uint16_t> elements) {
    // A missing element does not stop the copying. Those that are present still reach the
    // response, so an incomplete request can be answered, and the callers only log the false
    // result.
    bool complete = true;
    for (std::uint16_t e : elements) {
        VR* from = request.Find(0x0000, e);
        if (!from) {
            complete = false;
            continue;
        }
        auto* copy = new VR();
        copy->Copy(*from);
        // Only the element number changes, the value stays: the peer finds the request a response
        // belongs to by this ID.
        if (e == cmd::kMessageID) copy->element = cmd::kRespondedMessageID;
        response.Push(copy);
    }
    PutUShort(response, 0x0000, cmd::kCommandField, field);
    return complete;
}

// Marks the response as having no data set. A caller that does send one with the final response
// must set the data set type again after this call, as RunRetrieval does for its list of failed
// objects.
void SetFinal(DICOMObject& response, std::uint16_t status) {
    PutUShort(response, 0x0000, cmd::kDataSetType, command::kNoDataSet);
    PutUShort(response, 0x0000, cmd::kStatus, status);
}

// The kernel's ID of the calling thread. On Linux, setpriority with PRIO_PROCESS and this ID
// changes the one thread and leaves the other threads of the process alone.
pid_t ThreadID() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

}  // namespace

// True only when the nice value was really changed, which tells Dispatch whether there is
// something to restore. DICOM codes high as 1 and low as 2, so 1 gives nice -5 and 2 gives nice
// 10; medium (0) and other values leave the thread as it is.
bool SetThreadPriorityFromCommand(DICOMObject& request) {
    std::uint16_t priority = request.GetUShort(0x0000, cmd::kPriority);
    if (priority != 1 && priority != 2) return false;
    // Raising needs a privilege the service may not have: then it stays.
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(ThreadID()), priority == 1 ? kHighNice : kLowNice) == 0;
}

void RestoreThreadPriority() { ::setpriority(PRIO_PROCESS, static_cast<id_t>(ThreadID()), 0); }

// --- dispatch ---

bool SCProvider::Dispatch(PDU_Service& association, DICOMCommandObject& request,
                          CancelSlot* cancelSlot) {
    // False is returned only for an unidentified command field. What the services return is not
    // passed on, so true means that the request was recognised, not that its answer reached the
    // peer.
    const std::uint16_t field = request.GetUShort(0x0000, cmd::kCommandField);
    LogObject(request);
    // A cancel noted for an earlier request must not stop this one, which may carry the same
    // message ID. A C-CANCEL itself starts no answer and leaves the slot alone.
    if (cancelSlot && field != command::kCancel) cancelSlot->Clear();
    // Stays false for C-FIND and C-ECHO, which run at the thread's own priority, and where the
    // nice value could not be changed.
    bool changedPriority = false;
    switch (field) {
        case command::kStore:
            Log("Server request identified as C-Store");
            changedPriority = SetThreadPriorityFromCommand(request);
            Store(association, request);
            break;
        case command::kGet:
            Log("Server request identified as C-Get");
            changedPriority = SetThreadPriorityFromCommand(request);
            Get(association, request, cancelSlot);
            break;
        case command::kFind:
            Log("Server request identified as C-Find");
            Find(association, request, cancelSlot);
            break;
        case command::kMove:
            Log("Server request identified as C-Move");
            changedPriority = SetThreadPriorityFromCommand(request);
            Move(association, request, cancelSlot);
            break;
        case command::kEcho:
            Log("Server request identified as C-Echo");
            Echo(association, request);
            break;
        case command::kCancel:
            // Requests on one association are answered one at a time, so a
            // C-CANCEL read here came after its request ended (peers send
            // one late when the final response crossed it): nothing to stop.
            Log("Server request identified as C-Cancel");
            Log("WARNING: C-Cancel matches no running request; dropped");
            break;
        default:
            Log("ERROR: Server request UNIDENTIFIED");
            return false;
    }
    if (changedPriority) RestoreThreadPriority();
    return true;
}

// Without a filter every request is allowed. The filter judges the peer and the kind of request;
// it is not shown the request's contents.
bool SCProvider::Allowed(PDU_Service& association, DimseRequest request) {
    return !handlers_.filter || handlers_.filter->IsAllowedRequest(association.Peer(), request);
}

// Decides whether a request is served here, relayed or refused. For a relay, the handler gets node
// and destination to fill in: node is where to connect, and a destination that is not empty goes
// along as the gateway title of the relayed request, so that the next node can resolve it in turn.
GatewayDecision SCProvider::Gateway(DICOMCommandObject& request, PDU_Service& association, RemoteNode& node,
                                    std::string& destination) {
    std::string title = GetText(request, 0x0000, cmd::kGatewayDestination);
    if (title.empty()) return GatewayDecision::Local;
    // A longer title is cut, not refused: one of 25 characters is looked up by its first 19.
    if (title.size() > 19) title.resize(19);
    // With no gateway handler the named destination is ignored and the request is served locally.
    if (!handlers_.gateway) return GatewayDecision::Local;
    GatewayDecision decision = handlers_.gateway->Resolve(title.c_str(), association.Peer(), node, destination);
    if (decision == GatewayDecision::Refused) Log("WARNING: Gateway request refused for this caller");
    return decision;
}

// A C-CANCEL reaches a running answer as the next message on its own
// association, naming the running request; any other is dropped.
bool SCProvider::CancelRequested(PDU_Service& association, std::uint16_t messageID, CancelSlot* cancelSlot) {
    // The slot comes first, because a cancel already noted there needs no read from the
    // association.
    if (cancelSlot && cancelSlot->Cancelled(messageID)) return true;
    // Reading only when a message is waiting keeps a silent peer from holding up the running
    // answer, which calls this before each match or object.
    if (!association.MessageWaiting()) return false;
    DICOMCommandObject incoming;
    if (!association.ReceiveObject(&incoming)) return false;
    if (incoming.GetUShort(0x0000, cmd::kCommandField) != command::kCancel) {
        Log("WARNING: Request received while another was answered; ignored");
        return false;
    }
    // While request 7 is being answered, a cancel naming 5 belongs to another request. It has been
    // read off the association and is dropped, and the answer to 7 goes on.
    if (incoming.GetUShort(0x0000, cmd::kRespondedMessageID) != messageID) {
        Log("WARNING: C-Cancel names another request than the running one; dropped");
        return false;
    }
    // Noted so that a later check for the same request gives true from the slot, now that the
    // message itself has been consumed.
    if (cancelSlot) cancelSlot->Cancel(messageID);
    return true;
}

// The data may be null. The command's data set type must already agree with it, since the peer
// decides by that element whether to read a data set after the command.
bool SCProvider::SendResponse(PDU_Service& association, DICOMObject& response, DICOMDataObject* data,
                              const char* label) {
    return SendMessage(association, &response, data, label);
}

// --- verification ---

bool SCProvider::Echo(PDU_Service& association, DICOMCommandObject& request) {
    RemoteNode node;
    std::string destination;
    GatewayDecision gateway = Gateway(request, association, node, destination);
    DICOMCommandObject response;
    if (!ResponseFrom(request, response, command::kEcho | command::kResponseBit,
                      {cmd::kAffectedSOPClass, cmd::kMessageID}) &&
        (!request.Find(0x0000, cmd::kAffectedSOPClass) || !request.Find(0x0000, cmd::kMessageID)))
        Log("WARNING: C-Echo Response is missing mandatory data");
    std::uint16_t status = status::kSuccess;
    // Refusals are tested before the relay and the local handler, so a caller without permission
    // never causes a connection to another node. The other services keep the same rule.
    if (!Allowed(association, DimseRequest::Echo) || gateway == GatewayDecision::Refused) {
        status = status::kNotAuthorized;
    } else if (gateway == GatewayDecision::Relay) {
        SCUser user(1);
        // The other node's own status is not handed on: whatever keeps its echo from succeeding, a
        // failed connection included, becomes kCannotProcess here.
        if (!user.EchoNode(node, destination.empty() ? nullptr : destination.c_str()).Succeeded())
            status = status::kCannotProcess;
    } else if (handlers_.echo) {
        // Without an echo handler the success set above stands, because verification only asks
        // whether this side answers.
        status = handlers_.echo->Handle(association.Peer());
    }
    SetFinal(response, status);
    if (!SendResponse(association, response, nullptr, ">C-Echo Response")) return false;
    Log(gateway == GatewayDecision::Relay ? ">C-Echo Gateway: Response completed" : ">C-Echo Response completed");
    return true;
}

// --- storage ---

namespace {

// The response confirms the object its request names: a data set that is
// another object, or names none, would be confirmed under a UID it does not
// carry (and stored under one the sender never hears of).
bool DataSetIsTheRequested(DICOMCommandObject& request, DICOMDataObject& dataSet) {
    const std::string sopClass = GetText(dataSet, 0x0008, 0x0016);
    const std::string sopInstance = GetText(dataSet, 0x0008, 0x0018);
    // The tests for empty text are needed: if the UID were absent from both the request and the
    // data set, the two empty strings would compare as equal.
    return !sopClass.empty() && !sopInstance.empty() && GetText(request, 0x0000, cmd::kAffectedSOPClass) == sopClass &&
           GetText(request, 0x0000, cmd::kAffectedSOPInstance) == sopInstance;
}

}  // namespace

std::uint16_t SCProvider::DispatchStore(PDU_Service& association, DICOMDataObject& dataSet) {
    // With a connected relay association the object goes on to that peer as a C-STORE of its own
    // and the local handler is not asked. This is how the objects of a relayed C-GET reach the
    // original requester.
    if (relay_ && relay_->IsConnected()) {
        SCUser user(1);
        DimseResult forwarded = user.Store(*relay_, dataSet);
        // The status means something only after a complete exchange. The peer's own code, warnings
        // included, then goes back to the sender unchanged.
        return forwarded.exchanged ? forwarded.status : status::kCannotProcess;
    }
    if (!handlers_.store) return status::kSOPClassNotSupported;
    return handlers_.store->Handle(dataSet, association.Peer());
}

bool SCProvider::Store(PDU_Service& association, DICOMCommandObject& request) {
    // No response is sent for a request without a data set, nor below for one whose data set
    // cannot be read. The false result reports it: SCUser::Get, which also calls this, then gives
    // up its exchange.
    if (!HasData(request)) {
        Log("ERROR: C-Store Request does not contain data object");
        return false;
    }
    // Codes 3 and 4 bracket the receiving of an object, as 1 and 2 bracket the sending in
    // SCUser::Store. Code 4 follows a failed read too, so that the pair is complete.
    NotifyMainWindow(3);
    DICOMDataObject dataSet;
    bool received = ReceiveMessage(association, nullptr, &dataSet, ">C-Store Response");
    NotifyMainWindow(4);
    if (!received) {
        Log("ERROR: Couldn't read C-Store Request data object");
        return false;
    }
    // The coder reads a file cut short after its pixel data (old files
    // are); an object sent over the network must arrive whole.
    const bool whole = association.errorCode == kCoderNoError;
    RemoteNode node;
    std::string destination;
    GatewayDecision gateway = Gateway(request, association, node, destination);
    std::uint16_t status;
    // By now the data set has been read even for a refused request. Left unread, it would stand
    // where the next command is expected. The cases are ordered so that only a permitted, whole
    // and matching object is relayed or handed to DispatchStore.
    if (!Allowed(association, DimseRequest::Store) || gateway == GatewayDecision::Refused) {
        status = status::kNotAuthorized;
    } else if (!whole) {
        Log("ERROR: C-Store data object does not parse to its end; refused");
        status = status::kCannotUnderstand;
    } else if (!DataSetIsTheRequested(request, dataSet)) {
        Log("ERROR: C-Store data object is not the one its request names");
        status = status::kDataSetMismatch;
    } else if (gateway == GatewayDecision::Relay) {
        SCUser user(1);
        DimseResult relayed = user.StoreNode(node, dataSet, 0, destination.empty() ? nullptr : destination.c_str());
        // A relayed object keeps the destination's status, so a warning such as a changed element
        // reaches the sender as a warning and not as a failure.
        status = relayed.exchanged ? relayed.status : status::kCannotProcess;
        if (!relayed.Succeeded()) Log("ERROR: Failed to relay CStore to the destination");
    } else {
        status = DispatchStore(association, dataSet);
    }
    DICOMCommandObject response;
    // Unlike the other responses this one also repeats the instance UID, because it confirms one
    // particular object.
    if (!ResponseFrom(request, response, command::kStore | command::kResponseBit,
                      {cmd::kAffectedSOPClass, cmd::kMessageID, cmd::kAffectedSOPInstance}))
        Log("WARNING: C-Store Response is missing mandatory data");
    SetFinal(response, status);
    if (!SendResponse(association, response, nullptr, ">C-Store Response")) {
        Log("ERROR: C-Store failed to send response");
        return false;
    }
    Log(gateway == GatewayDecision::Relay ? ">C-Store Gateway: Response completed" : ">C-Store Response completed");
    return true;
}

// --- query ---

bool SCProvider::RelayFind(PDU_Service& association, DICOMCommandObject& response, DICOMDataObject& identifier,
                           DICOMCommandObject& request, const RemoteNode& node, const std::string& destination,
                           CancelSlot* cancelSlot) {
    // The query runs to its end on the other node before the first match is passed on. The
    // requester's C-CANCEL is therefore looked for while the collected results are sent, not
    // during the remote search.
    const std::uint16_t messageID = request.GetUShort(0x0000, cmd::kMessageID);
    bool worklist = GetText(request, 0x0000, cmd::kAffectedSOPClass).rfind(kWorklistModel, 0) == 0;
    std::vector<std::unique_ptr<DICOMDataObject>> results;
    SCUser user(1);
    // Index 3 selects the worklist entry of SCUser's find models; for the others QueryRoot derives
    // the index from the request.
    DimseResult found = user.FindNode(node, identifier, worklist ? 3 : QueryRoot(request), results, 0,
                                      destination.empty() ? nullptr : destination.c_str());
    // Matches collected before an exchange broke off are still sent on. The final kCannotProcess
    // then tells the requester that they may not be all.
    std::uint16_t status = found.exchanged ? found.status : status::kCannotProcess;
    for (auto& result : results) {
        if (CancelRequested(association, messageID, cancelSlot)) {
            status = status::kCancelled;
            break;
        }
        // Each pending response is a copy that carries the SOP class and message ID; the original
        // stays untouched for the final status.
        DICOMCommandObject pending(response);
        PutUShort(pending, 0x0000, cmd::kDataSetType, command::kDataSetFollows);
        PutUShort(pending, 0x0000, cmd::kStatus, status::kPending);
        if (!SendResponse(association, pending, result.get(), ">C-Find Response")) return false;
    }
    SetFinal(response, status);
    if (!SendResponse(association, response, nullptr, ">C-Find Response")) return false;
    Log(">C-Find Gateway: Response completed");
    return true;
}

bool SCProvider::Find(PDU_Service& association, DICOMCommandObject& request, CancelSlot* cancelSlot) {
    // Without an identifier there is nothing to search for, and the request ends without a
    // response. Get and Move do the same.
    if (!HasData(request)) return false;
    const std::string model = GetText(request, 0x0000, cmd::kAffectedSOPClass);
    const bool worklist = model.rfind(kWorklistModel, 0) == 0;
    DICOMDataObject identifier;
    if (!ReceiveMessage(association, nullptr, &identifier, ">C-Find Response")) return false;
    RemoteNode node;
    std::string destination;
    GatewayDecision gateway = Gateway(request, association, node, destination);
    DICOMCommandObject response;
    if (!ResponseFrom(request, response, command::kFind | command::kResponseBit,
                      {cmd::kAffectedSOPClass, cmd::kMessageID}))
        Log("WARNING: C-Find Response is missing mandatory data");
    // A relay that the filter forbids falls through to the local part, where the same test sets
    // kNotAuthorized before a handler is asked.
    if (gateway == GatewayDecision::Relay && Allowed(association, DimseRequest::Find))
        return RelayFind(association, response, identifier, request, node, destination, cancelSlot);

    const std::uint16_t messageID = request.GetUShort(0x0000, cmd::kMessageID);
    // The level asked for, which every match repeats.
    const std::string level = GetText(identifier, 0x0008, 0x0052);
    std::uint16_t status = status::kSuccess;
    std::unique_ptr<IFindAnswers> answers;
    // A worklist query has a handler of its own.
    if (!Allowed(association, DimseRequest::Find) || gateway == GatewayDecision::Refused) status = status::kNotAuthorized;
    else if (worklist && handlers_.worklist) status = handlers_.worklist->Find(identifier, association.Peer(), answers);
    else if (worklist || !handlers_.find) status = status::kSOPClassNotSupported;
    else status = handlers_.find->Find(identifier, model.c_str(), association.Peer(), answers);
    // The loop runs only on success with an answers object. A handler that reports success and
    // gives none yields a final success without matches.
    for (std::uint32_t sent = 0; status == status::kSuccess && answers;) {
        // Asked before the next match is fetched, so that after a cancel the query does no more
        // work.
        if (CancelRequested(association, messageID, cancelSlot)) {
            status = status::kCancelled;
            break;
        }
        DICOMDataObject match;
        if (!answers->Next(match)) break;
        // Only a match beyond the limit stops the answers: exactly as many
        // as the limit are all answered.
        if (sent >= kMaxFindMatches) {
            Log("WARNING: C-Find answers stopped at the match limit");
            status = status::kOutOfResources;
            break;
        }
        // Elements the handler left out are filled in and those it set are kept: the query level,
        // the title to retrieve from and the availability. If the identifier names no level, STUDY
        // is used. The title is the one the peer called, which is known to reach this service.
        // Worklist items are scheduled work, not stored objects, and get none of this.
        if (!worklist) {
            if (!match.Find(0x0008, 0x0052)) PutText(match, 0x0008, 0x0052, level.empty() ? "STUDY" : level.c_str(), vr::CS);
            if (!match.Find(0x0008, 0x0054)) PutText(match, 0x0008, 0x0054, association.Request().calledTitle, vr::AE);
            if (!match.Find(0x0008, 0x0056)) PutText(match, 0x0008, 0x0056, "ONLINE", vr::CS);
        }
        DICOMCommandObject pending(response);
        PutUShort(pending, 0x0000, cmd::kDataSetType, command::kDataSetFollows);
        PutUShort(pending, 0x0000, cmd::kStatus, status::kPending);
        // After a failed send the final response is still tried, and whether that one goes out
        // decides the return value.
        if (!SendResponse(association, pending, &match, ">C-Find Response")) {
            status = status::kCannotProcess;
            break;
        }
        ++sent;
    }
    answers.reset();  // the query ends before the final response
    SetFinal(response, status);
    if (!SendResponse(association, response, nullptr, ">C-Find Response")) return false;
    Log(">C-Find Response completed");
    return true;
}

// --- retrieve ---

struct SCProvider::Retrieval {
    // Gathers what Get and Move set up differently for RunRetrieval. The response is held by
    // reference and must outlive this object.
    explicit Retrieval(DICOMCommandObject& final) : response(final) {}
    DICOMCommandObject& response;  // the final response, copied for each pending one
    // Compared with the ID in a C-CANCEL and, for a C-MOVE, also sent with each C-STORE as the
    // originating message.
    std::uint16_t messageID = 0;
    std::uint16_t priority = 0;
    // Not owned. For a C-GET it is the requester's own association, for a C-MOVE a second one that
    // Move keeps open until the retrieval has ended.
    PDU_Service* target = nullptr;  // where the C-STOREs go
    std::string originatorTitle;    // C-MOVE: the requester
    std::unique_ptr<IRetrieveObjects> objects;
    const char* label = "";
};

// Sends every object as a C-STORE sub-operation with a pending response
// after each, then the final response with the counts.
bool SCProvider::RunRetrieval(PDU_Service& association, Retrieval& r, CancelSlot* cancelSlot) {
    // The objects must exist here; both callers check that first. The count is taken once and is
    // the base for the remaining number in every response.
    const std::uint32_t total = r.objects->Count();
    std::uint16_t completed = 0, failed = 0, warnings = 0;
    std::uint16_t status = status::kSuccess;
    std::vector<std::string> failedInstances;  // for the final response's Failed SOP Instance UID List
    // An object that could not be read may have no UID to report. It is still counted, so the list
    // can be shorter than the failed count.
    auto failedOne = [&](DICOMDataObject& object) {
        ++failed;
        const std::string uid = GetText(object, 0x0008, 0x0018);
        if (!uid.empty()) failedInstances.push_back(uid);
    };
    // Stops at 0 if more objects come than were counted. With 5 announced and 6 done, the plain
    // difference would wrap and reach the peer as 65535.
    auto remaining = [&] {
        std::uint32_t done = std::uint32_t{completed} + failed + warnings;
        return static_cast<std::uint16_t>(total > done ? total - done : 0);
    };
    auto counts = [&](DICOMObject& response) {
        PutUShort(response, 0x0000, cmd::kRemaining, remaining());
        PutUShort(response, 0x0000, cmd::kCompleted, completed);
        PutUShort(response, 0x0000, cmd::kFailed, failed);
        PutUShort(response, 0x0000, cmd::kWarnings, warnings);
    };
    for (;;) {
        // Checked between objects, so a C-STORE already under way is completed and counted, and
        // the remaining count covers those never sent.
        if (CancelRequested(association, r.messageID, cancelSlot)) {
            status = status::kCancelled;
            break;
        }
        const std::uint32_t done = std::uint32_t{completed} + failed + warnings;
        // Stops only when more objects are outstanding: a retrieve of exactly kMaxRetrieveObjects
        // objects runs to its normal end.
        if (done >= kMaxRetrieveObjects && total > done) {
            Log("WARNING: Retrieve stopped at the object limit");
            status = status::kSubOperationsFailed;  // a warning, with the remaining count
            break;
        }
        DICOMDataObject object;
        const IRetrieveObjects::Fetched fetched = r.objects->Next(object);
        if (fetched == IRetrieveObjects::Fetched::End) break;
        // One unreadable object costs one failure and the loop goes on with the next.
        if (fetched == IRetrieveObjects::Fetched::Unreadable) {
            Log("ERROR: Retrieve could not read a matching object");
            failedOne(object);
        } else {
            SCUser user(logChannel_);
            DimseResult stored = user.Store(*r.target, object, r.priority,
                                            r.originatorTitle.empty() ? nullptr : r.originatorTitle.c_str(),
                                            r.originatorTitle.empty() ? 0 : r.messageID);
            // A store without a complete exchange has no status from the peer and counts as a
            // failure. So does every status class other than success and warning.
            switch (stored.exchanged ? stored.Class() : StatusClass::Failure) {
                case StatusClass::Success: ++completed; break;
                case StatusClass::Warning: ++warnings; break;
                default: failedOne(object); break;
            }
        }
        // Starts from the bare response again for each object, so the counts in it are those of
        // this moment.
        DICOMCommandObject pending(r.response);
        PutUShort(pending, 0x0000, cmd::kDataSetType, command::kNoDataSet);
        PutUShort(pending, 0x0000, cmd::kStatus, status::kPending);
        counts(pending);
        if (!SendResponse(association, pending, nullptr, r.label)) {
            status = status::kCannotPerformSubOperations;
            break;
        }
    }
    // The retrieval's source is let go before the final response tells the peer that it is over.
    r.objects.reset();
    // Nothing done is a failure; some done with failures a warning.
    if (status == status::kSuccess && failed > 0)
        status = completed + warnings == 0 ? status::kCannotPerformSubOperations : status::kSubOperationsFailed;
    // With 3 completed and 2 failed the status is now kSubOperationsFailed, with 0 completed and 5
    // failed kCannotPerformSubOperations; a cancel or the object limit keeps its own status. This
    // call must come before the list below, which replaces the mark for no data set.
    SetFinal(r.response, status);
    counts(r.response);
    // The peer learns which objects did not arrive.
    DICOMDataObject failures;
    if (!failedInstances.empty()) {
        std::string list;
        // DICOM separates the values of one element by a backslash, so it goes before each UID
        // except the first.
        for (const std::string& uid : failedInstances) list.append(list.empty() ? "" : "\\").append(uid);
        PutText(failures, 0x0008, 0x0058, list.c_str(), vr::UI);
        PutUShort(r.response, 0x0000, cmd::kDataSetType, command::kDataSetFollows);
    }
    if (!SendResponse(association, r.response, failedInstances.empty() ? nullptr : &failures, r.label)) return false;
    Log(std::string(r.label).append(" completed").c_str());
    return true;
}

bool SCProvider::Get(PDU_Service& association, DICOMCommandObject& request, CancelSlot* cancelSlot) {
    if (!HasData(request)) return false;
    DICOMDataObject identifier;
    if (!ReceiveMessage(association, nullptr, &identifier, ">C-Get Response")) return false;
    RemoteNode node;
    std::string destination;
    GatewayDecision gateway = Gateway(request, association, node, destination);
    DICOMCommandObject response;
    if (!ResponseFrom(request, response, command::kGet | command::kResponseBit,
                      {cmd::kAffectedSOPClass, cmd::kMessageID}))
        Log("WARNING: C-Get Response is missing mandatory data");
    const std::string model = GetText(request, 0x0000, cmd::kAffectedSOPClass);
    const std::uint16_t priority = request.GetUShort(0x0000, cmd::kPriority);
    std::uint16_t status = status::kSuccess;
    Retrieval r(response);
    if (!Allowed(association, DimseRequest::Get) || gateway == GatewayDecision::Refused) {
        status = status::kNotAuthorized;
    } else if (gateway == GatewayDecision::Relay) {
        // The destination's objects come back on the relay's association
        // and go on to this requester as sub-operations of its C-GET.
        association.EnsureLock();
        SCUser user(1);
        // SCUser::Get gives this association to a provider of its own, whose DispatchStore
        // forwards each arriving object over it. That is why GetNode is called without a store
        // handler.
        user.SetRelayAssociation(&association);
        DimseResult relayed = user.GetNode(node, identifier, QueryRoot(request), nullptr, priority,
                                           destination.empty() ? nullptr : destination.c_str());
        status = relayed.exchanged ? relayed.status : status::kCannotProcess;
        SetFinal(response, status);
        if (!SendResponse(association, response, nullptr, ">C-Get Response")) return false;
        Log(">C-Get Gateway: Response completed");
        return true;
    } else if (!handlers_.get) {
        status = status::kSOPClassNotSupported;
    } else {
        status = handlers_.get->Retrieve(identifier, model.c_str(), association.Peer(), r.objects);
        if (status == status::kSuccess && !r.objects) Log("ERROR: C-Get Response cannot calculate matches");
    }
    if (status != status::kSuccess || !r.objects) {
        // Success without an objects object would claim a finished retrieve, so it is answered as
        // kCannotCalculateMatches; a failure status from the handler goes out as it is.
        SetFinal(response, status == status::kSuccess ? status::kCannotCalculateMatches : status);
        if (!SendResponse(association, response, nullptr, ">C-Get Response")) return false;
        Log(">C-Get Response completed");
        return true;
    }
    r.messageID = request.GetUShort(0x0000, cmd::kMessageID);
    r.priority = priority;
    // A C-GET returns the objects on the association it came on. The originator title stays empty,
    // so the C-STOREs name no move originator.
    r.target = &association;
    r.label = ">C-Get Response";
    return RunRetrieval(association, r, cancelSlot);
}

bool SCProvider::Move(PDU_Service& association, DICOMCommandObject& request, CancelSlot* cancelSlot) {
    if (!HasData(request)) return false;
    DICOMDataObject identifier;
    if (!ReceiveMessage(association, nullptr, &identifier, ">C-Move Response")) return false;
    RemoteNode node;
    std::string destination;
    GatewayDecision gateway = Gateway(request, association, node, destination);
    // An application entity title has at most 16 characters in DICOM; what goes beyond is cut
    // before the lookup.
    std::string moveDestination = GetText(request, 0x0000, cmd::kMoveDestination).substr(0, 16);
    DICOMCommandObject response;
    if (!ResponseFrom(request, response, command::kMove | command::kResponseBit,
                      {cmd::kAffectedSOPClass, cmd::kMessageID}) ||
        moveDestination.empty())
        Log("WARNING: C-Move Response is missing mandatory data");
    const std::string model = GetText(request, 0x0000, cmd::kAffectedSOPClass);
    const std::uint16_t priority = request.GetUShort(0x0000, cmd::kPriority);
    // Ends the request without any sub-operation. Counts put into the response beforehand are sent
    // along, which the failed connection below relies on. False means only that the response could
    // not be sent.
    auto finish = [&](std::uint16_t status) {
        SetFinal(response, status);
        if (!SendResponse(association, response, nullptr, ">C-Move Response")) return false;
        Log(">C-Move Response completed");
        return true;
    };
    if (!Allowed(association, DimseRequest::Move) || gateway == GatewayDecision::Refused)
        return finish(status::kNotAuthorized);
    if (gateway == GatewayDecision::Relay) {
        SCUser user(1);
        // The other node receives the move destination unchanged and does the sending itself, so
        // the objects do not pass through this service.
        DimseResult relayed = user.MoveNode(node, identifier, moveDestination.c_str(), QueryRoot(request), priority,
                                            destination.empty() ? nullptr : destination.c_str());
        SetFinal(response, relayed.exchanged ? relayed.status : status::kCannotProcess);
        // The counts exist only after a complete exchange; otherwise the response carries just the
        // failure status.
        if (relayed.exchanged) {
            PutUShort(response, 0x0000, cmd::kCompleted, relayed.completed);
            PutUShort(response, 0x0000, cmd::kFailed, relayed.failed);
            PutUShort(response, 0x0000, cmd::kWarnings, relayed.warnings);
        }
        if (!SendResponse(association, response, nullptr, ">C-Move Response")) return false;
        Log(">C-Move Gateway: Response completed");
        return true;
    }
    if (!handlers_.move) return finish(status::kSOPClassNotSupported);
    RemoteNode target;
    // The destination is looked up before the search, so an unknown one costs no query.
    if (!handlers_.move->LookupDestination(moveDestination.c_str(), association.Peer(), target)) {
        Log("ERROR: C-Move Response cannot identify move destination");
        return finish(status::kMoveDestinationUnknown);
    }
    Retrieval r(response);
    std::uint16_t status = handlers_.move->Retrieve(identifier, model.c_str(), association.Peer(), r.objects);
    if (status != status::kSuccess) return finish(status);
    if (!r.objects) {
        Log("ERROR: C-Move Response is unable to calculate matches");
        return finish(status::kCannotCalculateMatches);
    }
    // One association to the destination for every object, proposing the
    // SOP classes and transfer syntaxes the objects really have; this side
    // calls by the title the requester called it.
    PDU_Service sub(1);
    const std::vector<IRetrieveObjects::Kind> kinds = r.objects->Kinds();
    for (const IRetrieveObjects::Kind& kind : kinds) {
        sub.AddAbstractSyntax(kind.sopClass.c_str());
        // A kind without a known transfer syntax still has its class proposed, only with no syntax
        // of its own.
        if (!kind.transferSyntax.empty()) sub.AddProposedTransferSyntax(kind.sopClass.c_str(), kind.transferSyntax.c_str());
    }
    if (target.callingTitle.empty()) target.callingTitle = association.Request().calledTitle;
    // No kinds: every match is unreadable, and each fails without a send.
    // A destination that is known but cannot be reached is no unknown one:
    // none of the sub-operations could be performed.
    if (!kinds.empty() && !sub.ConnectNode(target)) {
        Log("ERROR: C-Move Response cannot connect to destination");
        // The count has 32 bits and the element 16. A count of 70000 is sent as 65535, where a
        // plain cast would make it 4464.
        PutUShort(response, 0x0000, cmd::kFailed, static_cast<std::uint16_t>(std::min<std::uint32_t>(r.objects->Count(), 0xFFFF)));
        PutUShort(response, 0x0000, cmd::kCompleted, 0);
        PutUShort(response, 0x0000, cmd::kWarnings, 0);
        return finish(status::kCannotPerformSubOperations);
    }
    r.messageID = request.GetUShort(0x0000, cmd::kMessageID);
    r.priority = priority;
    r.target = &sub;
    // Lets the destination see who asked for the move; RunRetrieval sends the message ID only
    // together with this title.
    r.originatorTitle = association.Request().callingTitle;
    r.label = ">C-Move Response";
    // Tells whether the requester got its final response. Objects that failed show in the counts
    // and the status, not here.
    bool ok = RunRetrieval(association, r, cancelSlot);
    sub.Release();
    return ok;
}

}  // namespace ws
