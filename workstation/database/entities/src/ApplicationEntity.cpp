/*
 * Holds one node's settings and saved queries and carries them to and from the XML and binary
 * forms. Set is the common base of the constructors and of Assign: it clears the run-time fields,
 * and Assign then puts the source's values back. Both loaders read the texts and ports into
 * locals, hand them to TakeLoaded, which also empties the query list, add the file's queries and
 * end with FinishLoad. That order keeps the presets made by the constructor from mixing with the
 * stored queries.
 */
#include "ws/entities/ApplicationEntity.h"

#include "ws/foundation/SettingsStream.h"
#include "ws/foundation/XML.h"

#include <cstring>
#include <string_view>

namespace ws {
namespace {

constexpr const char* kQueryList = "AE.QueryList";
constexpr const char* kNewQueryName = "New Query";

// strnlen looks at no more than limit bytes: a name of 40 with the limit 31 keeps its first 31.
// The text must not be null, so callers test that first.
std::string Cut(const char* text, std::size_t limit) { return std::string(text, strnlen(text, limit)); }

bool IsTitleCharacter(char c) { return c != ' ' && !std::strchr("!*/?\\", c); }

// A null name matches no query, so finding finds nothing and removing removes nothing.
bool QueryNamed(const DICOMRecord& query, const char* name) {
    return name && std::strcmp(query.GetField(rec::Filename), name) == 0;
}

}  // namespace

ApplicationEntity::ApplicationEntity() : ApplicationEntity("", "127.0.0.1", 104, 104, 30, "New Server", "No comments", false, kArchiveNode) {}

ApplicationEntity::ApplicationEntity(const char* title, const char* host, int clientPort, int serverPort, int timeout,
                                     const char* name, const char* comments, bool useMoveAsGet,
                                     std::uint8_t type) {
    // The result is dropped: an entry without a host is still built, with an empty host.
    Set(title, host, clientPort, serverPort, timeout, name, comments, useMoveAsGet, type);
    EnsurePresets();
}

// Going through Assign means that temporary is not taken over; the copy is a lasting entry.
ApplicationEntity::ApplicationEntity(const ApplicationEntity& other) { Assign(other); }

ApplicationEntity& ApplicationEntity::operator=(const ApplicationEntity& other) {
    if (this != &other) Assign(other);
    return *this;
}

// Leaves root, rights, checkAddress, temporary and the queries alone. A null name or comment keeps
// the present one.
int ApplicationEntity::Set(const char* titleText, const char* hostText, int client, int server, int seconds,
                           const char* nameText, const char* commentsText, bool moveAsGet, std::uint8_t nodeType) {
    clientPort = client;
    serverPort = server;
    timeout = seconds;
    if (nameText) name = Cut(nameText, kMaxName);
    if (commentsText) comments = Cut(commentsText, kMaxComments);
    type = nodeType;
    // Only an archive node can hold this flag; for both gateway types it is forced to false.
    useMoveAsGet = nodeType == kArchiveNode && moveAsGet;
    callingTitle.clear();
    listening = 0;
    properties = 0;
    rate1 = rate2 = -1.0;
    // SetTitle fails only for null, so a title of nothing but dropped characters becomes empty and
    // the host is still looked at. On a return of 0 the old host stays.
    if (!SetTitle(titleText) || !hostText || !*hostText) return 0;
    host = Cut(hostText, kMaxHost);
    return 1;
}

void ApplicationEntity::Assign(const ApplicationEntity& other) {
    if (this == &other) return;
    // Must come before the copies below, because Set clears the calling title, listening,
    // properties and both rates.
    Set(other.title.c_str(), other.host.c_str(), other.clientPort, other.serverPort, other.timeout,
        other.name.c_str(), other.comments.c_str(), other.useMoveAsGet, other.type);
    host = other.host;  // an entry copied in keeps even an empty host
    callingTitle = other.callingTitle;
    listening = other.listening;
    root = other.root;
    rate1 = other.rate1;
    rate2 = other.rate2;
    properties = other.properties;
    rights = other.rights;
    checkAddress = other.checkAddress;
    temporary = false;
    queries.RemoveAll();
    for (auto* node = other.queries.First(); node; node = node->next) queries.Add(node->element);
}

bool ApplicationEntity::SetTitle(const char* text) {
    if (!text) return false;
    std::string kept;
    // The limit counts kept characters, not read ones: 25 characters of which 6 are blanks still
    // yield all 19 others.
    for (const char* p = text; *p && kept.size() < kMaxTitle; ++p)
        if (IsTitleCharacter(*p)) kept.push_back(*p);
    title = std::move(kept);
    return true;
}

bool ApplicationEntity::SetCallingTitle(const char* text) {
    if (!text) return false;
    // Only cut, not filtered: the list passes in the title of entry 0, which SetTitle has already
    // cleared of refused characters.
    callingTitle = Cut(text, kMaxTitle);
    return true;
}

bool ApplicationEntity::SetName(const char* text) {
    if (!text) return false;
    name = Cut(text, kMaxName);
    return true;
}

bool ApplicationEntity::SetComments(const char* text) {
    if (!text) return false;
    comments = Cut(text, kMaxComments);
    return true;
}

bool ApplicationEntity::SetHost(const char* text) {
    if (!text || !*text) return false;
    host = Cut(text, kMaxHost);
    return true;
}

// Values other than 1 and 2 fall back to 0, so a stray 7 from a file becomes 0.
void ApplicationEntity::SetRoot(int value) { root = value == 1 || value == 2 ? static_cast<std::uint8_t>(value) : 0; }

// The pointer leads to the stored record itself, refreshed in place. It must not be used after
// that query is removed or saved again under the same name.
DICOMRecord* ApplicationEntity::FindQuery(const char* queryName) {
    for (auto* node = queries.First(); node; node = node->next) {
        if (!QueryNamed(node->element, queryName)) continue;
        node->element.RefreshQueryPreset();
        return &node->element;
    }
    return nullptr;
}

void ApplicationEntity::RemoveQueries(const char* queryName) {
    // Runs from the back so that a removal does not shift the indices still to be visited; queries
    // sharing the name all go.
    for (int i = queries.LastIndex(); i >= 0; --i)
        if (QueryNamed(*queries.At(static_cast<std::uint32_t>(i)), queryName)) queries.Remove(static_cast<std::uint32_t>(i));
}

void ApplicationEntity::SaveQuery(const DICOMRecord* query, const char* queryName) {
    // Without a query, an otherwise blank record is stored under the given name, or under "New
    // Query" when that is null too.
    if (!query) {
        const char* n = queryName ? queryName : kNewQueryName;
        RemoveQueries(n);
        DICOMRecord fresh;
        fresh.SetField(rec::Filename, n);
        fresh.RefreshQueryPreset();
        queries.Add(fresh);
        return;
    }
    // Copied before RemoveQueries runs, since the caller may pass a pointer from FindQuery to the
    // very record that is about to be removed.
    DICOMRecord copy(*query);
    copy.RefreshQueryPreset();
    if (queryName) copy.SetField(rec::Filename, queryName);
    std::string n = copy.GetField(rec::Filename);
    RemoveQueries(n.c_str());
    queries.Add(copy);
}

void ApplicationEntity::EnsurePresets() {
    // An existing search preset is kept as the user saved it; only a missing one is added.
    if (!FindQuery(QueryPresetSearchName())) {
        DICOMRecord search;
        search.SetField(rec::Filename, QueryPresetSearchName());
        queries.Add(search);
    }
    // The "last 2 days" preset always stands last with a current range.
    std::string last2Days = QueryPresetLast2DaysName();
    RemoveQueries(last2Days.c_str());
    DICOMRecord recent;
    recent.SetField(rec::Filename, last2Days);
    recent.RefreshQueryPreset();
    queries.Add(recent);
}

// The values read by either form go in through the setters, so a file holds
// no title or text the entry would refuse.
void ApplicationEntity::TakeLoaded(const std::string& t, const std::string& h, const std::string& n,
                                   const std::string& c, int client, int server, int seconds) {
    SetTitle(t.c_str());
    // An empty host is refused by the setter, so a freshly constructed entry keeps its default
    // host when the file gives none.
    SetHost(h.c_str());
    SetName(n.c_str());
    SetComments(c.c_str());
    // The root byte was read straight into the field, so it is passed through the setter here to
    // bring odd values to 0.
    SetRoot(root);
    clientPort = client;
    serverPort = server;
    timeout = seconds;
    // This flag was also read directly, and here gets the same rule as in Set.
    if (type != kArchiveNode) useMoveAsGet = false;
    queries.RemoveAll();
}

// Runs after the file's queries are added, so that the "last 2 days" preset ends up behind them.
// Listening and the calling title belong to the running program and start afresh.
void ApplicationEntity::FinishLoad() {
    EnsurePresets();
    listening = 0;
    callingTitle.clear();
}

bool ApplicationEntity::SerializeXML(XML& xml, bool load) {
    // A temporary entry writes nothing yet reports success; the list leaves it out of its size as
    // well.
    if (!load && temporary) return true;
    std::int32_t client = clientPort, server = serverPort, seconds = timeout;
    std::uint32_t count = queries.Count();
    std::string t = title, h = host, n = name, c = comments;
    xml.ExchangeString("AE.Title", t, load);
    xml.ExchangeString("AE.IPname", h, load);
    xml.ExchangeString("AE.Location", n, load);
    xml.ExchangeString("AE.Comments", c, load);
    xml.ExchangeByte("AE.Type", type, load);
    xml.ExchangeByte("AE.Root", root, load);
    xml.ExchangeInt("AE.PortClient", client, load);
    xml.ExchangeInt("AE.PortServer", server, load);
    xml.ExchangeInt("AE.Timeout", seconds, load);
    xml.ExchangeBool("AE.useMoveAsGet", useMoveAsGet, load);
    xml.ExchangeUnsigned("AE.Properties", properties, load);
    xml.ExchangeUnsigned("AE.Rights", rights, load);
    xml.ExchangeBool("AE.CheckAddress", checkAddress, load);
    xml.ExchangeUnsigned("AE.nQ", count, load);
    if (!load) {
        int index = 0;
        for (auto* node = queries.First(); node; node = node->next, ++index) {
            XML item;
            node->element.SerializeXML(item, false);
            xml.SetListItemTree(item, kQueryList, &index, false);
        }
        return true;
    }
    TakeLoaded(t, h, n, c, client, server, seconds);
    for (std::uint32_t i = 0; i < count; ++i) {
        XML item;
        // A missing or unreadable item ends the query list, but the entry still loads with the
        // queries read so far.
        if (!xml.GetListItemTree(item, kQueryList, static_cast<int>(i))) break;
        DICOMRecord query;
        if (!query.SerializeXML(item, true)) break;
        query.RefreshQueryPreset();
        queries.Add(query);
    }
    FinishLoad();
    return true;
}

bool ApplicationEntity::Serialize(std::FILE* stream, bool load) {
    if (!load && temporary) return true;
    std::string t = title, h = host, n = name, c = comments;
    std::int32_t client = clientPort, server = serverPort, seconds = timeout;
    // The order of these calls is the file layout, and the first failure ends the chain. All four
    // texts may be up to 127 long here; TakeLoaded cuts them to their own limits.
    bool ok = SerializeText(stream, t, load, false, kMaxHost) && SerializeText(stream, h, load, false, kMaxHost) &&
              SerializeText(stream, n, load, false, kMaxHost) && SerializeText(stream, c, load, false, kMaxHost) &&
              SerializeChar(stream, type, load) && SerializeChar(stream, root, load) &&
              SerializeInt(stream, client, load) && SerializeInt(stream, server, load) &&
              SerializeInt(stream, seconds, load) && SerializeBool(stream, useMoveAsGet, load);
    if (!ok) return false;
    // When the properties cannot be read as an unsigned value, a second attempt reads them as a
    // single byte.
    if (!SerializeUnsigned(stream, properties, load)) {
        std::uint8_t byte = 0;
        if (load && SerializeChar(stream, byte, true)) properties = byte;
    }
    std::uint32_t count = queries.Count();
    // On loading, an unreadable count means no saved queries, not a failed entry.
    if (!SerializeUnsigned(stream, count, load)) count = 0;
    if (!load) {
        for (auto* node = queries.First(); node; node = node->next)
            if (!node->element.Serialize(stream, false)) return false;
        return true;
    }
    TakeLoaded(t, h, n, c, client, server, seconds);
    for (std::uint32_t i = 0; i < count; ++i) {
        DICOMRecord query;
        if (!query.Serialize(stream, true)) break;
        queries.Add(query);
    }
    FinishLoad();
    return true;
}

}  // namespace ws
