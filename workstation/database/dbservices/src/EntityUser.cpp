/*
 * Sends verification, storage, query and retrieve requests to nodes of the database's archive
 * list. Methods taking an index copy that entry and pass it to their entity counterpart, which
 * answers from the local database, refuses, or lets Resolve build the address for the matching
 * node call. Operations also turn into one another: a move may run as a store of local matches or
 * as a get, and a get may run as a move. Entries are copied out of the list, so no exchange runs
 * while it is locked. A request refused beforehand returns a default result, with exchanged false.
 */
#include "ws/dbservices/EntityUser.h"

#include "ws/entities/ApplicationEntityList.h"
#include "ws/records/DICOMRecord.h"
#include "ws/studydb/DICOMDatabase.h"

#include <string>

namespace ws {
namespace {

// What a local answer gives when it went through: the database answered.
DimseResult LocalResult(bool ok, std::uint32_t matches = 0) {
    DimseResult result;
    result.exchanged = ok;
    result.status = ok ? status::kSuccess : status::kProcessingFailure;
    result.matches = matches;
    return result;
}

// Fits a count into the 16-bit result fields by saturating instead of wrapping: 70000 becomes
// 65535, where a plain cast would give 4464, and a negative number becomes 0.
std::uint16_t Clamp16(long long n) { return static_cast<std::uint16_t>(n > 0xFFFF ? 0xFFFF : n < 0 ? 0 : n); }

}  // namespace

EntityUser::EntityUser(DICOMDatabase& database, int logChannel)
    : SCUser(logChannel), database_(database), services_(database) {}

// Copies under the lock so that callers never keep a pointer into the list. An index without an
// entry gives false and leaves entity untouched; after Unlock the pointer is only compared with
// null, not followed.
bool EntityUser::CopyEntry(int index, ApplicationEntity& entity) {
    ApplicationEntityList& list = database_.Archives();
    list.Lock();
    ApplicationEntity* entry = list.GetAt(index);
    if (entry) entity.Assign(*entry);
    list.Unlock();
    return entry != nullptr;
}

// Compares titles only, and is false when the list has no local entry.
bool EntityUser::IsLocal(const ApplicationEntity& entity) {
    ApplicationEntityList& list = database_.Archives();
    list.Lock();
    ApplicationEntity* local = list.GetLocalEntity();
    bool same = local && local->HasSameTitle(entity);
    list.Unlock();
    return same;
}

// Find and get ask this, so the setting can send them over the network even to the workstation's
// own entry. Store and move ask IsLocal alone and do not depend on the setting.
bool EntityUser::AnsweredLocally(const ApplicationEntity& entity) {
    return IsLocal(entity) && !database_.Settings().useDICOMForLocalAccess;
}

// Gives the address to connect to, and in gatewayTitle the destination to name there, left empty
// for a direct connection. If BEHIND is reached through PROVIDER, the node carries PROVIDER's
// title, host and port, and gatewayTitle is "BEHIND".
RemoteNode EntityUser::Resolve(const ApplicationEntity& entity, std::string& gatewayTitle) {
    ApplicationEntityList& list = database_.Archives();
    ApplicationEntity target(entity);
    gatewayTitle.clear();
    list.Lock();
    ApplicationEntity* resolved = list.ResolveGateway(&target);
    // Reached through the provider: the destination names itself there. A
    // destination without a provider is an ordinary node again.
    if (resolved && resolved != &target) {
        // Taken from entity because the next line overwrites target with the provider.
        gatewayTitle = entity.Title();
        target.Assign(*resolved);
    }
    // The lock is still held here, since both resolved and local may point into the list; the node
    // receives copies of what it needs.
    ApplicationEntity* local = list.GetLocalEntity();
    RemoteNode node;
    node.title = target.Title();
    node.host = target.GetIPName();
    node.port = target.clientPort;
    node.callingTitle = local ? local->Title() : std::string();
    node.timeoutSeconds = target.timeout;
    list.Unlock();
    return node;
}

// --- verification ---

DimseResult EntityUser::EchoAt(int index) {
    ApplicationEntity entity;
    if (!CopyEntry(index, entity)) return {};
    return EchoEntity(entity);
}

DimseResult EntityUser::EchoEntity(const ApplicationEntity& entity) {
    std::string gateway;
    RemoteNode node = Resolve(entity, gateway);
    DimseResult result = EchoNode(node, gateway.empty() ? nullptr : gateway.c_str());
    // A gateway's answer is the destination's: a failure there is one here.
    if (!gateway.empty() && result.exchanged && result.Class() == StatusClass::Failure) result.exchanged = false;
    return result;
}

// --- storage ---

DimseResult EntityUser::StoreAt(int index, DICOMDataObject& dataSet, bool fromQuery, std::uint16_t priority) {
    ApplicationEntity entity;
    if (!CopyEntry(index, entity)) return {};
    return StoreEntity(entity, dataSet, fromQuery, priority);
}

DimseResult EntityUser::StoreEntity(const ApplicationEntity& entity, DICOMDataObject& dataSet, bool fromQuery,
                                    std::uint16_t priority) {
    // Tested before fromQuery, so a query's matches are not sent back to the workstation either.
    if (IsLocal(entity)) {
        Log("ERROR: C-Store cannot store data to itself");
        return {};
    }
    // With fromQuery set, dataSet is a query identifier and not an object to send, so the UID
    // checks below would not apply to it.
    if (fromQuery) return StoreMatches(entity, dataSet, priority);
    // A DICOM UID has at most 64 characters; the extra one holds the terminator.
    char sopClass[65] = {}, sopInstance[65] = {};
    if (!dataSet.GetSOPClassUID(sopClass, false)) {
        Log("ERROR: C-Store request is missing SOP");
        return {};
    }
    // Checked before a connection is opened for an object that cannot go.
    if (!dataSet.GetSOPInstanceUID(sopInstance) || !*sopInstance) {
        Log("ERROR: C-Store Request missing SOP information");
        return {};
    }
    std::string gateway;
    RemoteNode node = Resolve(entity, gateway);
    DimseResult result = StoreNode(node, dataSet, priority, gateway.empty() ? nullptr : gateway.c_str());
    // A single store is reported as one operation, completed or failed, in the same fields
    // StoreMatches fills. Without an exchange neither is counted.
    if (result.exchanged) {
        result.completed = result.Succeeded() ? 1 : 0;
        result.failed = result.Succeeded() ? 0 : 1;
    }
    return result;
}

// Every match is sent, one association each, and counted: a store that
// stopped part way must never look like one that sent everything.
DimseResult EntityUser::StoreMatches(const ApplicationEntity& entity, DICOMDataObject& identifier,
                                     std::uint16_t priority) {
    DimseResult result;
    QueryCursor* cursor = database_.QueryObject(identifier, kQueryObjects, nullptr);
    if (!cursor) {
        // A null cursor means either a failed query or no match. Only the failure is an error; it
        // keeps exchanged false.
        if (DICOMDatabase::QueryFailed()) {
            Log("ERROR: C-Ctore Request is unable to calculate matches");
            result.status = status::kCannotCalculateMatches;
            return result;
        }
        result.exchanged = true;  // nothing matched: nothing to send
        result.status = status::kSuccess;
        return result;
    }
    long long completed = 0, failed = 0;
    DICOMRecord row;
    while (database_.Next(cursor, row) == kNextMatch) {
        // A row whose file is gone or unreadable is a failed match, never
        // passed over: the peer would take a study with a hole for whole.
        DICOMDataObject object;
        if (!object.LoadFile(row.GetField(rec::Filename), false)) {
            ++failed;
            continue;
        }
        row.ApplyToObject(object);
        // Passing false for fromQuery sends this one object; true would lead back into
        // StoreMatches.
        DimseResult one = StoreEntity(entity, object, false, priority);
        one.Succeeded() ? ++completed : ++failed;
    }
    database_.EndQuery(cursor);
    // Set even if every single store failed, because the query itself ran. Callers must read the
    // status and the counts to learn how the stores went.
    result.exchanged = true;
    result.completed = Clamp16(completed);
    result.failed = Clamp16(failed);
    // Chosen from the unclamped counts. With 5 stored and 0 failed it is success, with 1 and 1 it
    // is kSubOperationsFailed, and with 0 and 2 it is kCannotPerformSubOperations.
    result.status = failed == 0 ? status::kSuccess
                    : completed > 0 ? status::kSubOperationsFailed
                                    : status::kCannotPerformSubOperations;
    if (failed > 0) {
        const std::string line = "WARNING: C-Store of matches: " + std::to_string(completed) + " stored, " +
                                 std::to_string(failed) + " failed";
        Log(line.c_str());
    }
    return result;
}

// The file is loaded before the index is looked up; a null path or an unreadable file gives the
// default result.
DimseResult EntityUser::StoreFileAt(int index, const char* path) {
    DICOMDataObject dataSet;
    if (!path || !dataSet.LoadFile(path, false)) return {};
    return StoreAt(index, dataSet, false, 0);
}

// --- query ---

DimseResult EntityUser::FindAt(int index, DICOMDataObject& identifier, Results& results, int model,
                               std::uint16_t priority) {
    ApplicationEntity entity;
    if (!CopyEntry(index, entity)) return {};
    return FindEntity(entity, identifier, results, model, priority);
}

// A local answer uses neither model nor priority; they matter only to the network query.
DimseResult EntityUser::FindEntity(const ApplicationEntity& entity, DICOMDataObject& identifier, Results& results,
                                   int model, std::uint16_t priority) {
    if (AnsweredLocally(entity)) {
        database_.FindObjects(identifier, results);
        // An empty result list could mean no match or a failed query, so the failure flag decides.
        // Rows gathered before a failure are dropped rather than passed off as the full answer.
        if (DICOMDatabase::QueryFailed()) {
            results.clear();
            return LocalResult(false);
        }
        return LocalResult(true, static_cast<std::uint32_t>(results.size()));
    }
    std::string gateway;
    RemoteNode node = Resolve(entity, gateway);
    return FindNode(node, identifier, model, results, priority, gateway.empty() ? nullptr : gateway.c_str());
}

// --- retrieve ---

DimseResult EntityUser::MoveAt(int source, DICOMDataObject& identifier, const char* destination, int model,
                               std::uint16_t priority) {
    ApplicationEntity entity;
    if (!CopyEntry(source, entity)) return {};
    return MoveEntity(entity, identifier, destination, model, priority);
}

// Turns the destination index into a title, because MoveEntity takes its destination by title and
// looks it up in the list again.
DimseResult EntityUser::MoveAtTo(int source, DICOMDataObject& identifier, int destination, int model,
                                 std::uint16_t priority) {
    ApplicationEntity target;
    if (!CopyEntry(destination, target)) return {};
    return MoveAt(source, identifier, target.Title().c_str(), model, priority);
}

// The destination must be listed even though a remote source receives only its title. The tests
// then run in order: a local source stores its matches to the target, a local target is served by
// a get, and the rest is a true move request.
DimseResult EntityUser::MoveEntity(const ApplicationEntity& source, DICOMDataObject& identifier,
                                   const char* destination, int model, std::uint16_t priority) {
    ApplicationEntity target;
    if (!destination || !database_.Archives().CopyByTitle(destination, target)) {
        const std::string line = std::string("ERROR: Unknown C-Move destination <") + (destination ? destination : "") + ">";
        Log(line.c_str());
        return {};
    }
    if (IsLocal(source)) return StoreEntity(target, identifier, true, priority);
    // The flag test also keeps this from looping: GetEntity turns a get from a flagged source into
    // a move to the local title, which must not become a get again.
    if (!source.useMoveAsGet && IsLocal(target)) return GetEntity(source, identifier, model, priority);
    std::string gateway;
    RemoteNode node = Resolve(source, gateway);
    return MoveNode(node, identifier, target.Title().c_str(), model, priority,
                    gateway.empty() ? nullptr : gateway.c_str());
}

DimseResult EntityUser::GetAt(int index, DICOMDataObject& identifier, int model, std::uint16_t priority) {
    ApplicationEntity entity;
    if (!CopyEntry(index, entity)) return {};
    return GetEntity(entity, identifier, model, priority);
}

DimseResult EntityUser::GetEntity(const ApplicationEntity& entity, DICOMDataObject& identifier, int model,
                                  std::uint16_t priority) {
    if (AnsweredLocally(entity)) return LocalResult(database_.OpenObject(identifier));
    if (entity.useMoveAsGet) {
        // The title is copied while the list is locked, as MoveEntity runs after the lock is
        // released.
        std::string local;
        ApplicationEntityList& list = database_.Archives();
        list.Lock();
        if (ApplicationEntity* here = list.GetLocalEntity()) local = here->Title();
        list.Unlock();
        return MoveEntity(entity, identifier, local.c_str(), model, priority);
    }
    std::string gateway;
    RemoteNode node = Resolve(entity, gateway);
    // In a C-GET the objects come back on the same association, so services_, built over the same
    // database, is handed along to take them in.
    return GetNode(node, identifier, model, &services_, priority, gateway.empty() ? nullptr : gateway.c_str());
}

}  // namespace ws
