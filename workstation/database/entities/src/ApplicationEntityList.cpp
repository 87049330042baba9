/*
 * Finds, edits, checks and stores the nodes, with the position in the list carrying meaning
 * because entry 0 is the workstation. Loading tries XML and then the binary form, merges entries
 * by title through Store and lastly repairs the gateway types; saving tries the two forms in the
 * same order. The gateway methods aim at one provider at most, never entry 0, and at destinations
 * only where a provider exists. CheckPeer judges callers from the same entries, with host lookups
 * cached apart under a lock of their own.
 */
#include "ws/entities/ApplicationEntityList.h"

#include "ws/foundation/SettingsStream.h"
#include "ws/foundation/XML.h"

#include "platform/AtomicFile.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>
#include "platform/StdioFile.h"

namespace ws {
namespace {

// The list's lock for one operation.
class Locked {
public:
    // Operations nest, as when FindEntry holds the lock and FindByTitle takes it again, so the
    // list's lock must let the same thread in repeatedly.
    explicit Locked(ApplicationEntityList& list) : list_(list) { list_.Lock(); }
    ~Locked() { list_.Unlock(); }
    // A copy would unlock the list a second time.
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    ApplicationEntityList& list_;
};

using platform::FileCloser;

// Titles arrive padded in association requests: "KESTRUM" followed by nine blanks must equal the
// stored "KESTRUM". The view points into text, which must outlive it and not be null.
std::string_view WithoutTrailingBlanks(const char* text) {
    std::string_view v(text);
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    return v;
}

// Addresses of host names, kept a while: the check runs for every request
// of an association.
constexpr auto kKeptFor = std::chrono::seconds(60);

// The time is from the steady clock, so setting the system clock does not change how long an entry
// is kept.
struct Resolved {
    std::vector<std::string> addresses;
    std::chrono::steady_clock::time_point at;
};

// Guards g_resolved only; it is not held during a lookup, so one slow name does not block the
// others.
std::mutex g_lock;
std::map<std::string, Resolved> g_resolved;

// An answer serves for less than 60 seconds: at 59 it is reused, at 60 the name is looked up
// again. Two threads may look up the same name at once, and the later result stays. A failed
// lookup is stored as an empty list, so for that minute the name matches no address and the name
// server is not asked again.
std::vector<std::string> Resolve(const std::string& host) {
    {
        std::lock_guard lock(g_lock);
        auto found = g_resolved.find(host);
        if (found != g_resolved.end() && std::chrono::steady_clock::now() - found->second.at < kKeptFor)
            return found->second.addresses;
    }
    std::vector<std::string> addresses;
    addrinfo hints{};
    hints.ai_family = AF_INET;  // the acceptor names its peers by dotted IPv4 addresses
    // Without a socket type, getaddrinfo may return the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) == 0) {
        for (addrinfo* a = list; a; a = a->ai_next) {
            char text[INET_ADDRSTRLEN] = {};
            // The cast holds because the hints ask for AF_INET alone.
            const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
            if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) addresses.emplace_back(text);
        }
        ::freeaddrinfo(list);
    }
    std::lock_guard lock(g_lock);
    g_resolved[host] = {addresses, std::chrono::steady_clock::now()};
    return addresses;
}

// Whether a dotted IPv4 address is the host's: the same text, or one of the
// IPv4 addresses its name resolves to.
bool IsAddressOf(const char* address, const std::string& host) {
    // Without a peer address there is no match, so a node bound to its host is then refused.
    if (!address || !*address) return false;
    if (host == address) return true;
    in_addr numeric{};
    // A numeric host that differs from the address is settled here and never reaches the name
    // lookup.
    if (::inet_pton(AF_INET, host.c_str(), &numeric) == 1) return false;  // another address
    for (const std::string& resolved : Resolve(host))
        if (resolved == address) return true;
    return false;
}

}  // namespace

ApplicationEntityList::ApplicationEntityList() : ArrayTS<ApplicationEntity>(1) {}

// Nothing is written when LoadFile was never given a file, as path is then empty.
ApplicationEntityList::~ApplicationEntityList() { SaveFile(); }

// Calling titles are not updated when entry 0 changes; they are brought up to date here as entries
// are handed out. The caller holds the lock.
void ApplicationEntityList::RefreshCallingTitle(ApplicationEntity& entity) {
    if (ApplicationEntity* local = At(0)) entity.SetCallingTitle(local->Title().c_str());
}

ApplicationEntity* ApplicationEntityList::GetAt(int index) {
    Locked lock(*this);
    // The sign is tested before the cast, which would turn -1 into 4294967295.
    ApplicationEntity* entity = index >= 0 ? At(static_cast<std::uint32_t>(index)) : nullptr;
    if (entity) RefreshCallingTitle(*entity);
    return entity;
}

// An empty or blank title gives -1, so entries without a title cannot be found this way. Of equal
// titles the first wins.
int ApplicationEntityList::FindByTitle(const char* title) {
    if (!title) return -1;
    std::string_view wanted = WithoutTrailingBlanks(title);
    if (wanted.empty()) return -1;
    Locked lock(*this);
    int index = 0;
    for (auto* node = First(); node; node = node->next, ++index)
        if (node->element.Title() == wanted) return index;
    return -1;
}

// Three full passes, from the strongest sign to the weakest: a title match at entry 5 beats an
// equal host at entry 2, and an equal name counts only when both fail.
int ApplicationEntityList::FindEntry(const ApplicationEntity& entity) {
    Locked lock(*this);
    int index = FindByTitle(entity.Title().c_str());
    if (index >= 0) return index;
    int i = 0;
    for (auto* node = First(); node; node = node->next, ++i)
        if (std::strcmp(node->element.GetIPName(), entity.GetIPName()) == 0) return i;
    i = 0;
    for (auto* node = First(); node; node = node->next, ++i)
        if (node->element.Name() == entity.Name()) return i;
    return -1;
}

// The lock is held from the search to the copy, so the index cannot go stale between them. GetAt
// also gives the copy the current calling title.
bool ApplicationEntityList::CopyByTitle(const char* title, ApplicationEntity& entity) {
    Locked lock(*this);
    int index = FindByTitle(title);
    if (index < 0) return false;
    entity.Assign(*GetAt(index));
    return true;
}

// Returns false and leaves the entity as it was when its title is no longer listed.
bool ApplicationEntityList::Refresh(ApplicationEntity& entity) {
    std::string title = entity.Title();
    return CopyByTitle(title.c_str(), entity);
}

ApplicationEntity* ApplicationEntityList::AddOrUpdate(const ApplicationEntity& entity) {
    return Store(entity, true);
}

// A file's entries keep their types as written: of two providers in a file
// the first stays (CheckGatewayTypes), where an entry added by hand takes the
// part over.
ApplicationEntity* ApplicationEntityList::Store(const ApplicationEntity& entity, bool promoteProvider) {
    Locked lock(*this);
    int index = FindByTitle(entity.Title().c_str());
    ApplicationEntity* stored = nullptr;
    if (index >= 0) {
        stored = At(static_cast<std::uint32_t>(index));
        // Updated in place, so the entry keeps its position; this matters above all for entry 0.
        stored->Assign(entity);
    } else {
        stored = &Add(entity)->element;
        index = LastIndex();
    }
    // Done last because the provider is chosen by index, which a new entry has only once it is
    // added.
    if (promoteProvider && entity.type == kGatewayProvider) SetGatewayProvider(index);
    return stored;
}

// Later entries move down by one, so indices held by callers shift, and removing entry 0 makes the
// next entry the workstation's own.
bool ApplicationEntityList::Remove(int index) {
    Locked lock(*this);
    return index >= 0 && Array<ApplicationEntity>::Remove(static_cast<std::uint32_t>(index));
}

void ApplicationEntityList::RemoveAll() {
    Locked lock(*this);
    Array<ApplicationEntity>::RemoveAll();
}

bool ApplicationEntityList::GetName(int index, std::string* text) {
    if (!text) return false;
    Locked lock(*this);
    ApplicationEntity* entity = index >= 0 ? At(static_cast<std::uint32_t>(index)) : nullptr;
    if (!entity) return false;
    *text = entity->Name();
    return true;
}

bool ApplicationEntityList::SetCurrent(int index) {
    Locked lock(*this);
    if (index < 0 || index >= static_cast<int>(Count())) return false;
    current = index;
    return true;
}

// The index is both start and result, and the caller must step it on. With marks at 2 and 4,
// starting at 0 returns entry 2, passing 3 returns entry 4, and passing 5 returns null.
ApplicationEntity* ApplicationEntityList::NextMarked(int& index) {
    Locked lock(*this);
    if (index < 0) index = 0;
    for (; index < static_cast<int>(Count()); ++index) {
        ApplicationEntity* entity = At(static_cast<std::uint32_t>(index));
        if (index == 0) {
            entity->properties &= ~kForwardArrivals;  // the workstation never forwards to itself
            continue;
        }
        if (entity->properties & kForwardArrivals) return entity;
    }
    return nullptr;
}

// The state belongs to the port, so entries that share it are marked together.
void ApplicationEntityList::SetListening(int port, std::uint8_t value) {
    Locked lock(*this);
    for (auto* node = First(); node; node = node->next) {
        RefreshCallingTitle(node->element);
        if (node->element.serverPort == port) node->element.listening = value;
    }
}

// Opens no port; it brings the entries sharing this port to one state. If one of them is already
// listening, all get 1, otherwise all get 0. The first pass must finish before the second starts
// to overwrite the flags.
bool ApplicationEntityList::StartListening(int index) {
    Locked lock(*this);
    ApplicationEntity* entity = index >= 0 ? At(static_cast<std::uint32_t>(index)) : nullptr;
    if (!entity) return false;
    int port = entity->serverPort;
    bool served = false;
    for (auto* node = First(); node; node = node->next)
        served |= node->element.serverPort == port && node->element.listening;
    for (auto* node = First(); node; node = node->next)
        if (node->element.serverPort == port) node->element.listening = served ? 1 : 0;
    return true;
}

// Returns true when no surplus provider and no stranded destination was found. Surplus providers
// are turned into archives even without repair; that flag only decides whether destinations
// lacking a provider are changed or reported. Provider, provider, destination after entry 0 become
// provider, archive, destination, with false returned.
bool ApplicationEntityList::CheckGatewayTypes(bool repair) {
    Locked lock(*this);
    if (Count() == 0) return true;
    First()->element.type = kArchiveNode;
    bool clean = true;
    bool provider = false;
    for (auto* node = First()->next; node; node = node->next) {
        ApplicationEntity& e = node->element;
        if (e.type != kGatewayProvider) continue;
        if (provider) {
            e.type = kArchiveNode;
            clean = false;
        } else {
            provider = true;
            e.useMoveAsGet = false;
        }
    }
    // A second pass, because the provider may stand behind its destinations in the list.
    for (auto* node = First(); node; node = node->next) {
        ApplicationEntity& e = node->element;
        if (e.type != kGatewayDestination) continue;
        e.useMoveAsGet = false;
        if (provider) continue;
        if (!repair) return false;
        e.type = kArchiveNode;
        clean = false;
    }
    return clean;
}

// Entry 0 is made an archive first, so the result is -1 or at least 1.
int ApplicationEntityList::FindGatewayProvider() {
    Locked lock(*this);
    if (Count() == 0) return -1;
    First()->element.type = kArchiveNode;
    int index = 0;
    for (auto* node = First(); node; node = node->next, ++index) {
        RefreshCallingTitle(node->element);
        if (node->element.type == kGatewayProvider) {
            node->element.useMoveAsGet = false;
            return index;
        }
    }
    return -1;
}

bool ApplicationEntityList::SetGatewayProvider(int index) {
    Locked lock(*this);
    if (index <= 0 || index >= static_cast<int>(Count())) return false;
    int i = 0;
    // One pass appoints the new provider and demotes the former one; destinations keep their type
    // and are now served by the new provider.
    for (auto* node = First(); node; node = node->next, ++i) {
        ApplicationEntity& e = node->element;
        if (i == index) {
            e.type = kGatewayProvider;
            e.useMoveAsGet = false;
        } else if (i == 0 || e.type == kGatewayProvider) {
            e.type = kArchiveNode;
        }
    }
    return true;
}

// Gives the node to contact: the provider for a gateway destination, otherwise the entity itself,
// null included.
ApplicationEntity* ApplicationEntityList::ResolveGateway(ApplicationEntity* entity) {
    if (!entity || entity->type != kGatewayDestination) return entity;
    Locked lock(*this);
    int provider = FindGatewayProvider();
    if (provider > 0) return GetAt(provider);
    // The entity may be the caller's copy, so its type is changed here and the list's own entries
    // are repaired separately.
    entity->type = kArchiveNode;
    CheckGatewayTypes(true);
    return entity;
}

PeerDecision ApplicationEntityList::CheckPeer(const char* calledTitle, const char* callingTitle,
                                              const char* address) {
    PeerDecision decision;
    // The host is copied out because the peer pointer must not be used once the lock is released.
    std::string boundTo;
    {
        Locked lock(*this);
        ApplicationEntity* local = At(0);
        if (!local || !calledTitle || WithoutTrailingBlanks(calledTitle) != local->Title()) {
            decision.check = PeerCheck::CalledTitleWrong;
            return decision;
        }
        int index = FindByTitle(callingTitle);
        if (index <= 0) return decision;  // unknown, or posing as the workstation itself
        ApplicationEntity* peer = At(static_cast<std::uint32_t>(index));
        if (peer->checkAddress) boundTo = peer->GetIPName();
        // Granted ahead of the address check and taken back if that fails. Such a refusal keeps
        // the initial reason, calling title unknown.
        decision.rights = peer->rights;
    }
    // The name is looked up outside the list's lock: a slow name server
    // must not hold up every other association.
    if (!boundTo.empty() && !IsAddressOf(address, boundTo)) {
        decision.rights = 0;
        return decision;
    }
    decision.check = PeerCheck::Accepted;
    return decision;
}

bool ApplicationEntityList::LoadFile(const char* file) {
    Locked lock(*this);
    if (!file) {
        SetDefault();
        return false;
    }
    // Kept even if loading fails, so a later SaveFile can create the file.
    path = file;
    Array<ApplicationEntity>::RemoveAll();
    current = 0;
    // LoadXML fails only before it stores an entry, so the binary attempt starts from an empty
    // list.
    bool ok = LoadXML(path) || LoadBinary(path);
    // A readable file without usable entries also ends in the default list, while the result stays
    // true.
    if (Count() == 0) SetDefault();
    if (current < 0 || current >= static_cast<int>(Count())) current = 0;
    CheckGatewayTypes(true);
    return ok;
}

bool ApplicationEntityList::LoadXML(const std::string& file) {
    XML xml;
    if (!xml.SerializeFile(file, true)) return false;
    std::uint32_t index = 0, size = 0;
    xml.ExchangeUnsigned("m_CurrentIndex", index, true);
    xml.ExchangeUnsigned("size", size, true);
    // Limited so that the cast cannot turn negative; LoadFile then resets an index beyond the end
    // to 0.
    current = static_cast<int>(std::min<std::uint32_t>(index, 0x7FFFFFFF));
    for (std::uint32_t i = 0; i < size; ++i) {
        XML item;
        if (!xml.GetListItemTree(item, nullptr, static_cast<int>(i))) break;
        ApplicationEntity entity;
        if (!entity.SerializeXML(item, true)) break;
        // Entries with the same title merge, the later values taking the earlier place: A, B, A
        // gives two entries from a size of 3.
        Store(entity, false);
    }
    return true;
}

// True as soon as the file opens, whatever it holds; a broken entry ends the loop and the ones
// before it are kept.
bool ApplicationEntityList::LoadBinary(const std::string& file) {
    std::unique_ptr<std::FILE, FileCloser> stream(std::fopen(file.c_str(), "rb"));
    if (!stream) return false;
    std::uint32_t index = 0, size = 0;
    if (!SerializeUnsigned(stream.get(), index, true)) index = 0;
    if (!SerializeUnsigned(stream.get(), size, true)) size = 0;
    current = static_cast<int>(std::min<std::uint32_t>(index, 0x7FFFFFFF));
    for (std::uint32_t i = 0; i < size; ++i) {
        ApplicationEntity entity;
        if (!entity.Serialize(stream.get(), true)) break;
        Store(entity, false);
    }
    return true;
}

bool ApplicationEntityList::SaveFile() {
    Locked lock(*this);
    if (path.empty()) return false;
    // The binary form is written only when the XML could not be.
    return SaveXML() || SaveBinary();
}

bool ApplicationEntityList::SaveXML() {
    XML xml;
    std::uint32_t index = static_cast<std::uint32_t>(current), size = 0;
    xml.ExchangeUnsigned("m_CurrentIndex", index, false);
    for (auto* node = First(); node; node = node->next)
        if (!node->element.temporary) ++size;
    xml.ExchangeUnsigned("size", size, false);
    // Numbers the written entries without gaps: if the second of three is temporary, the others
    // become items 0 and 1, in line with size.
    int item = 0;
    for (auto* node = First(); node; node = node->next) {
        if (node->element.temporary) continue;
        XML entry;
        node->element.SerializeXML(entry, false);
        xml.SetListItemTree(entry, nullptr, &item, false);
        ++item;
    }
    return xml.SerializeFile(path, false);
}

bool ApplicationEntityList::SaveBinary() {
    std::string text;
    // The entries are first written to a temporary stream and read back as bytes, so a failure
    // while writing them leaves the present file untouched.
    std::unique_ptr<std::FILE, FileCloser> stream(std::tmpfile());
    if (!stream) return false;
    std::uint32_t index = static_cast<std::uint32_t>(current), size = 0;
    for (auto* node = First(); node; node = node->next)
        if (!node->element.temporary) ++size;
    bool ok = SerializeUnsigned(stream.get(), index, false) && SerializeUnsigned(stream.get(), size, false);
    for (auto* node = First(); ok && node; node = node->next) ok = node->element.Serialize(stream.get(), false);
    if (!ok || std::fflush(stream.get()) != 0) return false;
    // After the last write the position equals the length. The rewind is needed before reading, as
    // C requires repositioning between writing and reading a stream.
    long length = std::ftell(stream.get());
    std::rewind(stream.get());
    text.resize(static_cast<std::size_t>(length > 0 ? length : 0));
    if (std::fread(text.data(), 1, text.size(), stream.get()) != text.size()) return false;
    return platform::WriteFileAtomically(path, text);
}

void ApplicationEntityList::SetDefault() {
    Locked lock(*this);
    Array<ApplicationEntity>::RemoveAll();
    // The move-as-get flag survives only because the type is kArchiveNode; Set clears it for the
    // others.
    Add(ApplicationEntity("AET", "test", 104, 104, 30, "Remote", "Your remote DICOM server", true, kArchiveNode));
    current = Count() > 1 ? 1 : 0;
    CheckGatewayTypes(true);
}

}  // namespace ws
