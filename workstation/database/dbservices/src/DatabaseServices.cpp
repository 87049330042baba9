#include "ws/dbservices/DatabaseServices.h"

#include "platform/Uid.h"
#include "ws/dicomdata/DICOMCoder.h"
#include "ws/dicomdata/DataSetUtilities.h"
#include "ws/dicomdata/DICOMView.h"
#include "ws/dicomnet/SCProvider.h"
#include "ws/foundation/UID.h"
#include "ws/records/DICOMRecord.h"
#include "ws/studydb/DICOMDatabase.h"
#include "ws/worklist/ModalityWorklist.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace ws {
namespace {

// The matches of a C-FIND, read as they are sent: one more than the
// acceptor answers at most, so that it can tell there were more.
class CursorAnswers : public IFindAnswers {
public:
    static constexpr std::uint32_t kLimit = SCProvider::kMaxFindMatches + 1;

    CursorAnswers(DICOMDatabase& database, QueryCursor* cursor, DICOMDataObject& identifier)
        : database_(database), cursor_(cursor) {
        keys_.Copy(identifier);
    }
    ~CursorAnswers() override { database_.EndQuery(cursor_); }
    // The answer holds the keys the peer asked for, with the values stored.
    bool Next(DICOMDataObject& match) override {
        if (read_ >= kLimit || database_.NextIdentifier(cursor_, match, &keys_) != kNextMatch) return false;
        ++read_;
        return true;
    }

private:
    DICOMDatabase& database_;
    QueryCursor* cursor_;
    DICOMDataObject keys_;
    std::uint32_t read_ = 0;
};

// The answers of a worklist C-FIND: the entries of the worklist that match,
// one step of the search at a time.
class WorklistAnswers : public IFindAnswers {
public:
    WorklistAnswers(ModalityWorklist& worklist, MWLRecord* search) : worklist_(worklist), search_(search) {}
    ~WorklistAnswers() override { worklist_.DeleteSearch(search_); }
    bool Next(DICOMDataObject& match) override { return worklist_.NextMatch(search_, match) == 2; }

private:
    ModalityWorklist& worklist_;
    MWLRecord* search_;
};

// The objects of a retrieve: the matching rows, read when the request came,
// each loaded whole when its turn comes. A row whose file is missing or can
// no longer be read is a failed sub-operation, never passed over: the peer
// must not take a study with a hole in it for the whole study.
class StoredObjects : public IRetrieveObjects {
public:
    // `matches`: every match, of which `rows` are the ones to send.
    StoredObjects(std::vector<DICOMRecord> rows, std::vector<Kind> kinds, std::uint32_t matches)
        : rows_(std::move(rows)), kinds_(std::move(kinds)), matches_(matches) {}
    std::uint32_t Count() const override { return matches_; }
    std::vector<Kind> Kinds() const override { return kinds_; }
    Fetched Next(DICOMDataObject& object) override {
        if (next_ >= rows_.size()) return Fetched::End;
        const DICOMRecord& row = rows_[next_++];
        object.Reset();
        if (!object.LoadFile(row.GetField(rec::Filename), false)) {
            // What the row knows names the object in the failure list.
            object.Reset();
            row.ApplyToObject(object);
            return Fetched::Unreadable;
        }
        row.ApplyToObject(object);
        return Fetched::Object;
    }

private:
    std::vector<DICOMRecord> rows_;
    std::vector<Kind> kinds_;
    std::uint32_t matches_;
    std::size_t next_ = 0;
};

// The whole value of an element, without its padding.
std::string WholeText(DICOMDataObject& set, std::uint16_t group, std::uint16_t element) {
    VR* value = set.Find(group, element);
    std::string text = value && value->data ? std::string(reinterpret_cast<const char*>(value->data), value->length)
                                            : std::string();
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

void AddKind(std::vector<IRetrieveObjects::Kind>& kinds, const char* sopClass, const char* transferSyntax) {
    for (const auto& k : kinds)
        if (k.sopClass == sopClass && k.transferSyntax == transferSyntax) return;
    kinds.push_back({sopClass, transferSyntax});
}

// A retrieve names what it sends by the unique key of its level: one value
// or a list of them, each definite. An empty or wildcard key would select by
// matching, up to every object of every patient, so such an identifier (or
// one without a level) does not fit the retrieve models.
bool NamesItsObjects(DICOMDataObject& identifier) {
    struct LevelKey {
        const char* level;
        std::uint16_t group, element;
    };
    static constexpr LevelKey kKeys[] = {{"PATIENT", 0x0010, 0x0020},
                                         {"STUDY", 0x0020, 0x000D},
                                         {"SERIES", 0x0020, 0x000E},
                                         {"IMAGE", 0x0008, 0x0018}};
    auto text = [&identifier](std::uint16_t group, std::uint16_t element) {
        VR* value = identifier.Find(group, element);
        return value && value->data ? std::string(reinterpret_cast<const char*>(value->data), value->length)
                                    : std::string();
    };
    auto trimmed = [](std::string s) {
        const std::size_t first = s.find_first_not_of(std::string(" \0", 2));
        if (first == std::string::npos) return std::string();
        return s.substr(first, s.find_last_not_of(std::string(" \0", 2)) + 1 - first);
    };
    const std::string level = trimmed(text(0x0008, 0x0052));
    for (const LevelKey& key : kKeys) {
        if (level != key.level) continue;
        const std::string values = text(key.group, key.element);
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = values.find('\\', start);
            const std::string value = trimmed(values.substr(start, end - start));
            if (value.empty() || value.find_first_of("*?") != std::string::npos) return false;
            if (end == std::string::npos) return true;
            start = end + 1;
        }
    }
    return false;
}

// An identifier the database cannot hold as it came is refused, never cut
// (a list cut after a "\\" once matched every patient) nor read as
// universal (a date key "abc"): `tooLong` answers a key beyond what a
// field holds, `invalid` a date or time key that is none.
bool KeysFit(DICOMDataObject& identifier, const PeerInfo& peer, const char* service, std::uint16_t tooLong,
             std::uint16_t invalid, std::uint16_t& status) {
    std::string why;
    const IdentifierCheck check = DICOMRecord::CheckIdentifier(identifier, &why);
    if (check == IdentifierCheck::Fits) return true;
    status = check == IdentifierCheck::TooLong ? tooLong : invalid;
    const std::string line = std::string("ERROR: ") + service + " from " + peer.callingTitle + " refused: " + why;
    if (DICOMViewLog* log = ServerLog()) log->ShowLine(line.c_str());
    return false;
}

std::uint32_t RightOf(DimseRequest request) {
    switch (request) {
        case DimseRequest::Store: return kRightStore;
        case DimseRequest::Find: return kRightQuery;
        case DimseRequest::Move:
        case DimseRequest::Get: return kRightRetrieve;
        default: return 0;
    }
}

}  // namespace

// The handlers an association gets of its own. The store handler keeps the
// coder that writes the association's files, reused object after object
// without a lock; the others keep nothing yet between requests.
class DatabaseServices::StoreService : public IStoreRequestHandler {
public:
    explicit StoreService(DatabaseServices& owner) : owner_(owner) {}
    std::uint16_t Handle(DICOMDataObject& dataSet, const PeerInfo& peer) override {
        return owner_.Store(dataSet, peer, &coder_);
    }

private:
    DatabaseServices& owner_;
    DICOMCoder coder_;
};

class DatabaseServices::FindService : public IFindRequestHandler {
public:
    explicit FindService(DatabaseServices& owner) : owner_(owner) {}
    std::uint16_t Find(DICOMDataObject& identifier, const char* model, const PeerInfo& peer,
                       std::unique_ptr<IFindAnswers>& answers) override {
        return owner_.Find(identifier, model, peer, answers);
    }

private:
    DatabaseServices& owner_;
};

class DatabaseServices::WorklistService : public IWorklistRequestHandler {
public:
    explicit WorklistService(DatabaseServices& owner) : owner_(owner) {}
    std::uint16_t Find(DICOMDataObject& identifier, const PeerInfo& peer,
                       std::unique_ptr<IFindAnswers>& answers) override {
        return owner_.Find(identifier, peer, answers);
    }

private:
    DatabaseServices& owner_;
};

class DatabaseServices::RetrieveService : public IMoveRequestHandler {
public:
    explicit RetrieveService(DatabaseServices& owner) : owner_(owner) {}
    std::uint16_t Retrieve(DICOMDataObject& identifier, const char* model, const PeerInfo& peer,
                           std::unique_ptr<IRetrieveObjects>& objects) override {
        return owner_.Retrieve(identifier, model, peer, objects);
    }
    bool LookupDestination(const char* title, const PeerInfo& peer, RemoteNode& node) override {
        return owner_.LookupDestination(title, peer, node);
    }

private:
    DatabaseServices& owner_;
};

RequestHandlers DatabaseServices::Handlers() {
    RequestHandlers handlers;
    handlers.filter = this;
    handlers.echo = this;
    handlers.store = this;
    handlers.find = this;
    handlers.worklist = this;
    handlers.move = this;
    handlers.get = this;
    handlers.gateway = this;
    handlers.storeFactory = this;
    handlers.findFactory = this;
    handlers.worklistFactory = this;
    handlers.moveFactory = this;
    handlers.getFactory = this;
    return handlers;
}

std::unique_ptr<IStoreRequestHandler> DatabaseServices::ConstructStoreRequestHandler() {
    return std::make_unique<StoreService>(*this);
}

std::unique_ptr<IFindRequestHandler> DatabaseServices::ConstructFindRequestHandler() {
    return std::make_unique<FindService>(*this);
}

std::unique_ptr<IWorklistRequestHandler> DatabaseServices::ConstructWorklistRequestHandler() {
    return std::make_unique<WorklistService>(*this);
}

std::unique_ptr<IMoveRequestHandler> DatabaseServices::ConstructMoveRequestHandler() {
    return std::make_unique<RetrieveService>(*this);
}

std::unique_ptr<IGetRequestHandler> DatabaseServices::ConstructGetRequestHandler() {
    return std::make_unique<RetrieveService>(*this);
}

AssociationVerdict DatabaseServices::CheckAssociation(const PeerInfo& peer) {
    PeerDecision decision = database_.Archives().CheckPeer(peer.calledTitle.c_str(), peer.callingTitle.c_str(),
                                                           peer.remoteAddress.c_str());
    switch (decision.check) {
        case PeerCheck::Accepted: return AssociationVerdict::Accept();
        case PeerCheck::CalledTitleWrong: return AssociationVerdict::CalledTitleNotRecognized();
        default: return AssociationVerdict::CallingTitleNotRecognized();
    }
}

bool DatabaseServices::IsAllowedRequest(const PeerInfo& peer, DimseRequest request) {
    PeerDecision decision = database_.Archives().CheckPeer(peer.calledTitle.c_str(), peer.callingTitle.c_str(),
                                                           peer.remoteAddress.c_str());
    if (decision.check != PeerCheck::Accepted) return false;
    return request == DimseRequest::Echo || (decision.rights & RightOf(request)) != 0;
}

int DatabaseServices::PreferredQueryRoot() {
    ApplicationEntity* entry = database_.Archives().GetLocalEntity();
    return entry ? entry->root : kStudyRoot;
}

std::uint16_t DatabaseServices::Handle(const PeerInfo&) { return status::kSuccess; }

// A received object is answered by what its arrival came to: a resource
// that may come back (0xA700), the object itself (0xC000: not a UID, or it
// conflicts with what is stored), or this side's own failure (0x0110).
std::uint16_t DatabaseServices::Handle(DICOMDataObject& dataSet, const PeerInfo& peer) {
    return Store(dataSet, peer, nullptr);
}

std::uint16_t DatabaseServices::Store(DICOMDataObject& dataSet, const PeerInfo& peer, DICOMCoder* coder) {
    const std::string instance = WholeText(dataSet, 0x0008, 0x0018);
    if (!platform::IsValidUid(instance)) {
        const std::string line = "ERROR: C-Store from " + peer.callingTitle + " refused: the SOP Instance UID \"" +
                                 instance.substr(0, 80) + "\" is not a UID";
        if (DICOMViewLog* log = ServerLog()) log->ShowLine(line.c_str());
        return status::kCannotUnderstand;
    }
    if (database_.AddObject(dataSet, coder, true))
        return DICOMDatabase::LastArrival() == ArrivalResult::StoredChanged ? status::kCoercion : status::kSuccess;
    switch (DICOMDatabase::LastArrival()) {
        case ArrivalResult::NoSpace: return status::kOutOfResources;
        case ArrivalResult::Refused: return status::kCannotUnderstand;
        default: return status::kProcessingFailure;
    }
}

std::uint16_t DatabaseServices::Find(DICOMDataObject& identifier, const char*, const PeerInfo& peer,
                                     std::unique_ptr<IFindAnswers>& answers) {
    answers.reset();
    std::uint16_t refusal = status::kSuccess;
    if (!KeysFit(identifier, peer, "C-FIND", status::kOutOfResources, status::kIdentifierMismatch, refusal))
        return refusal;
    DICOMDataObject keys;
    keys.Copy(identifier);
    QueryCursor* cursor = database_.QueryObject(identifier, kQueryDistinct, nullptr, CursorAnswers::kLimit);
    if (!cursor && DICOMDatabase::QueryFailed()) return status::kCannotProcess;
    if (cursor) answers = std::make_unique<CursorAnswers>(database_, cursor, keys);
    return status::kSuccess;
}

std::uint16_t DatabaseServices::Find(DICOMDataObject& identifier, const PeerInfo&,
                                     std::unique_ptr<IFindAnswers>& answers) {
    answers.reset();
    ModalityWorklist* worklist = worklist_.load();
    if (!worklist) return status::kSOPClassNotSupported;
    if (MWLRecord* search = worklist->StartSearch(identifier))
        answers = std::make_unique<WorklistAnswers>(*worklist, search);
    return status::kSuccess;
}

std::uint16_t DatabaseServices::Retrieve(DICOMDataObject& identifier, const char*, const PeerInfo& peer,
                                         std::unique_ptr<IRetrieveObjects>& objects) {
    objects.reset();
    std::uint16_t refusal = status::kSuccess;
    if (!KeysFit(identifier, peer, "retrieve", status::kCannotCalculateMatches, status::kIdentifierMismatch, refusal))
        return refusal;
    if (!NamesItsObjects(identifier)) return status::kIdentifierMismatch;
    // The rows (and file headers) of the objects the acceptor sends, no
    // more; beyond them only their number is asked.
    constexpr std::size_t kSent = SCProvider::kMaxRetrieveObjects;
    QueryCursor* cursor = database_.QueryObject(identifier, kQueryAll, nullptr, kSent + 1);
    // Left without objects, the retrieve answers that the matches could not
    // be counted rather than "nothing to send".
    if (!cursor && DICOMDatabase::QueryFailed()) return status::kSuccess;
    std::vector<DICOMRecord> rows;
    std::vector<IRetrieveObjects::Kind> kinds;
    bool more = false;
    DICOMRecord row;
    while (cursor && database_.Next(cursor, row) == kNextMatch) {
        if (rows.size() == kSent) {
            more = true;
            break;
        }
        rows.push_back(row);
        DICOMDataObject header;
        if (!header.LoadFile(row.GetField(rec::Filename), true)) continue;  // fails when its turn comes
        char sopClass[65];
        header.GetSOPClassUID(sopClass, false);
        const char* syntax = *header.TransferSyntaxUID() ? header.TransferSyntaxUID() : "1.2.840.10008.1.2";
        AddKind(kinds, sopClass, syntax);
    }
    if (cursor) database_.EndQuery(cursor);
    long long matches = static_cast<long long>(rows.size());
    if (more) {
        DICOMRecord query;
        query.LoadFromObject(identifier, "*");
        const long long counted = database_.CountMatches(query, kQueryAll);
        matches = counted > matches ? counted : matches + 1;
    }
    const std::uint32_t count = static_cast<std::uint32_t>(std::min<long long>(matches, 0xFFFF));
    objects = std::make_unique<StoredObjects>(std::move(rows), std::move(kinds), count);
    return status::kSuccess;
}

bool DatabaseServices::LookupDestination(const char* title, const PeerInfo&, RemoteNode& node) {
    ApplicationEntity entity;
    ApplicationEntityList& list = database_.Archives();
    if (!title || list.FindByTitle(title) <= 0 || !list.CopyByTitle(title, entity)) return false;
    node.title = entity.Title();
    node.host = entity.GetIPName();
    node.port = entity.clientPort;
    ApplicationEntity* local = list.GetLocalEntity();
    node.callingTitle = local ? local->Title() : std::string();
    node.timeoutSeconds = entity.timeout;
    return true;
}

GatewayDecision DatabaseServices::Resolve(const char* destinationTitle, const PeerInfo& peer, RemoteNode& node,
                                          std::string& destination) {
    ApplicationEntityList& list = database_.Archives();
    ApplicationEntity entity;
    if (!destinationTitle || list.FindByTitle(destinationTitle) <= 0 || !list.CopyByTitle(destinationTitle, entity) ||
        entity.type != kGatewayDestination)
        return GatewayDecision::Local;
    PeerDecision caller = list.CheckPeer(peer.calledTitle.c_str(), peer.callingTitle.c_str(), peer.remoteAddress.c_str());
    if (caller.check != PeerCheck::Accepted || (caller.rights & kRightRelay) == 0) return GatewayDecision::Refused;
    int provider = list.FindGatewayProvider();
    if (provider <= 0) return GatewayDecision::Local;
    ApplicationEntity relay;
    list.CopyByTitle(list.GetAt(provider)->Title().c_str(), relay);
    node.title = relay.Title();
    node.host = relay.GetIPName();
    node.port = relay.clientPort;
    ApplicationEntity* local = list.GetLocalEntity();
    node.callingTitle = local ? local->Title() : std::string();
    node.timeoutSeconds = relay.timeout;
    destination = entity.Title();
    return GatewayDecision::Relay;
}

}  // namespace ws
