// A text-interface server's settings, forms, responses and stopping.

#include "ws/stringservers/StringServer.h"

#include "ws/dicomdata/DICOMView.h"
#include "ws/dicomnet/Socket.h"
#include "ws/entities/ApplicationEntityList.h"
#include "ws/foundation/DateTime.h"
#include "ws/foundation/SettingsStream.h"
#include "ws/foundation/XML.h"

#include <arpa/inet.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>

namespace ws {
namespace {

constexpr auto kStopStep = std::chrono::milliseconds(50);
// Steps of 50 ms a stop waits: 2 s for a folder watch, 10 s for the others.
constexpr int kWatchStopSteps = 40, kSocketStopSteps = 200;
// Leaves room for the terminating zero that SendResponse adds, so a text response is at most 1023
// + 1 = 1024 bytes.
constexpr std::size_t kMaxResponseLine = 1023;

// Guards g_lookup, and is held while the lookup itself runs. The lookup must therefore not call
// GetKindName or SetTextLookup, as this mutex is not recursive.
std::mutex g_lookupLock;
std::function<std::string(const char*)> g_lookup;

// Null for a kind outside the four, which LogInterface takes as a reason to write nothing.
const char* InterfaceName(int kind) {
    switch (kind) {
        case kURLServer: return "\nURL interface,";
        case kWorklistServer: return "\nMWL interface,";
        case kFolderWatch: return "\nFile interface,";
        case kOrderListServer: return "\nOL interface,";
        default: return nullptr;
    }
}

std::string Cut(const std::string& text, std::size_t most) { return text.size() > most ? text.substr(0, most) : text; }

}  // namespace

StringServer::StringServer() { Reset(); }

// Copies settings only. The listener, the connections, the stop event and the watching flag keep
// their initial values, so a copy of a running server carries its status but cannot reach its
// thread.
StringServer::StringServer(const StringServer& other) { Assign(other); }

StringServer& StringServer::operator=(const StringServer& other) {
    if (this != &other) Assign(other);
    return *this;
}

StringServer::~StringServer() {
    if (stopEvent_ >= 0) ::close(stopEvent_);
}

// Restores the settings alone; the members that belong to a running thread are left as they are.
// Both load paths start here, so nothing of the previous settings survives a load.
void StringServer::Reset() {
    port = kDefaultPort;
    status.store(kServerStopped);
    folder.clear();
    name = "Server";
    kind = kURLServer;
    archive.Set("", kLoopback, 104, 104, 30, "New Server", "No comments", false, kArchiveNode);
    subfolders = 0;
    watchFolder.clear();
    bindAddress = kLoopback;
    allowedPeers = kLoopback;
}

void StringServer::Assign(const StringServer& other) {
    port = other.port;
    folder = other.folder;
    name = other.name;
    kind = other.kind;
    archive.Assign(other.archive);
    status.store(other.status.load());
    subfolders = other.subfolders;
    watchFolder = other.watchFolder;
    bindAddress = other.bindAddress;
    allowedPeers = other.allowedPeers;
}

// An empty function brings the built-in names back.
void StringServer::SetTextLookup(std::function<std::string(const char*)> lookup) {
    std::lock_guard lock(g_lookupLock);
    g_lookup = std::move(lookup);
}

std::string StringServer::GetKindName(int kind) {
    static const char* const kNames[] = {"URL Server", "Folder Watch", "Modality Worklist", "Order List"};
    // The range is tested before the array is indexed. "Unknown" goes through the lookup as well,
    // so it can be worded like the other names.
    const char* builtIn = kind >= 0 && kind <= 3 ? kNames[kind] : "Unknown";
    std::lock_guard lock(g_lookupLock);
    return g_lookup ? g_lookup(builtIn) : std::string(builtIn);
}

bool StringServer::SerializeXML(XML& xml, bool load, ApplicationEntityList* archives) {
    if (load) Reset();
    std::string title = archive.Title();
    const bool hadPort = xml.ExchangeInt("StrSrv.Port", port, load);
    xml.ExchangeString("StrSrv.Name", name, load);
    xml.ExchangeString("StrSrv.AETitle", title, load);
    xml.ExchangeString("StrSrv.Folder", folder, load);
    xml.ExchangeByte("StrSrv.Format", kind, load);
    // The status is atomic, so it passes through a plain integer; on load it is stored back only
    // at the end.
    std::int32_t state = status.load();
    xml.ExchangeInt("StrSrv.Status", state, load);
    xml.ExchangeString("StrSrv.WatchFolder", watchFolder, load);
    xml.ExchangeInt("StrSrv.MonitorSubfolders", subfolders, load);
    xml.ExchangeString("StrSrv.BindAddress", bindAddress, load);
    xml.ExchangeString("StrSrv.AllowedPeers", allowedPeers, load);
    if (!load) return true;
    name = Cut(name, kMaxName);
    watchFolder = Cut(watchFolder, kMaxWatchFolder);
    // Only the title of the archive is kept in the XML; its other fields come from the refresh, or
    // stay at their defaults when no list is given.
    archive.SetTitle(title.c_str());
    if (archives) archives->Refresh(archive);
    // A saved "stop asked" (1), like any value but 2, loads as stopped.
    status.store(state == kServerRunning ? kServerRunning : kServerStopped);
    return hadPort || !name.empty();
}

// The order of the calls is the layout of the binary form, and the chain ends at the first field
// that fails. The bind address and the allowed peers are not part of this form: after a load both
// are the loopback default from Reset.
bool StringServer::Serialize(std::FILE* stream, bool load) {
    if (load) Reset();
    std::int32_t state = status.load();
    const bool ok = archive.Serialize(stream, load) && SerializeInt(stream, port, load) &&
                    SerializeText(stream, name, load) && SerializeText(stream, folder, load) &&
                    SerializeChar(stream, kind, load) && SerializeInt(stream, state, load);
    if (ok) {
        // Files older than the folder watch end here.
        SerializeText(stream, watchFolder, load);
        // The results of these two are ignored, so a stream that ends before them still loads
        // successfully.
        SerializeLong(stream, subfolders, load);
    }
    if (load) {
        name = Cut(name, kMaxName);
        watchFolder = Cut(watchFolder, kMaxWatchFolder);
        status.store(state == kServerRunning ? kServerRunning : kServerStopped);
    }
    return ok;
}

// Not a pure query: a status of "stop asked" is turned into "stopped", the value WaitForStop looks
// for.
bool StringServer::IsStopped() {
    if (status.load() == kServerRunning) return false;
    status.store(kServerStopped);
    return true;
}

bool StringServer::Wake() {
    Socket socket;
    socket.SetTimeout(5);
    if (!socket.Open(kLoopback, port)) return false;
    socket.Send(&kWakeByte, 1);
    socket.Close();
    return true;
}

// For a socket kind this makes a real connection, which the handlers drop on seeing the wake byte.
// True means that something accepts connections on the port at 127.0.0.1.
bool StringServer::IsListening() {
    if (kind == kFolderWatch) return watching_.load();
    if (kind > kOrderListServer) return false;
    return Wake();
}

// Compares whole words as text, so ranges and host names do not match. An empty list admits
// nobody.
bool StringServer::IsAllowedPeer(const std::string& address) const {
    std::string list = allowedPeers;
    std::replace(list.begin(), list.end(), ',', ' ');
    std::istringstream words(list);
    for (std::string allowed; words >> allowed;)
        if (allowed == address) return true;
    return false;
}

// The set holds plain pointers that Stop interrupts under the same lock, so a connection must be
// taken out before its Socket is destroyed.
void StringServer::Track(Socket* connection, bool add) {
    std::lock_guard lock(runLock_);
    if (add) connections_.insert(connection);
    else connections_.erase(connection);
}

bool StringServer::WaitForStop(int steps) {
    for (int i = 0; i < steps; ++i) {
        if (status.load() == kServerStopped) return true;
        std::this_thread::sleep_for(kStopStep);
    }
    // One more look, for a stop that came during the last sleep.
    return status.load() == kServerStopped;
}

bool StringServer::Stop(bool wait) {
    if (status.load() == kServerStopped) return true;
    if (!wait) {
        status.store(kServerStopped);
        return true;
    }
    // Set before anything is woken: a thread that wakes and still reads "running" would go back to
    // waiting.
    status.store(kServerStopAsked);
    int steps = kSocketStopSteps;
    if (kind == kFolderWatch) {
        std::lock_guard lock(runLock_);
        // WatchFolder resets stopEvent_ under this lock before closing it, so the descriptor stays
        // open for the write, which ends the watch's poll.
        if (stopEvent_ >= 0) {
            const std::uint64_t one = 1;
            [[maybe_unused]] ssize_t n = ::write(stopEvent_, &one, sizeof one);
        }
        steps = kWatchStopSteps;
    } else if (kind <= kOrderListServer) {
        // The listener and every connection are told directly, so a server
        // bound elsewhere than loopback stops as surely; the wake byte is
        // what an older listener waits for.
        {
            // Released before Wake, since Track needs the same lock.
            std::lock_guard lock(runLock_);
            if (listener_) listener_->StopListening();
            for (Socket* c : connections_) c->Interrupt();
        }
        if (!Wake()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            Wake();
        }
    }
    if (WaitForStop(steps)) return true;
    // The wait ran out: the status reads stopped from here on, but the thread may still be at
    // work, which the false result tells the caller.
    status.store(kServerStopped);
    return false;
}

std::string StringServer::ResponseLine(int records, const char* report) const {
    const char* type = kind == kURLServer ? "<responseType=FIND>" : kind == kWorklistServer ? "<responseType=MWL>"
                                                                                             : "<responseType=OL>";
    const std::string status = records < 0 ? "<status=F>" : "<status=S>";
    const std::string count = records < 0 ? "<records=Error>" : "<records=" + std::to_string(records) + ">";
    const std::string stamp = Cut(DateTime::FormatNow(false), 29);
    std::string reportPart = report ? std::string("<report=") + report + ">" : std::string();
    // Captures by reference, so the second call picks up the shortened report. Without a report
    // two blanks stand before the count, as in "<status=S>  <records=3>".
    auto line = [&] { return std::string(type) + " " + status + " " + reportPart + " " + count + " <timestamp=" + stamp + ">\n"; };
    std::string text = line();
    if (text.size() > kMaxResponseLine && !reportPart.empty()) {
        // Only the report gives way, keeping the count and timestamp whole. A line of 1100
        // characters is 77 over, so the report loses its last 77, or vanishes if it is shorter
        // than that.
        const std::size_t over = text.size() - kMaxResponseLine;
        reportPart = reportPart.substr(0, reportPart.size() > over ? reportPart.size() - over : 0);
        text = line();
    }
    return Cut(text, kMaxResponseLine);
}

void StringServer::SendResponse(Socket& connection, int records, const char* report) {
    if (kind != kURLServer && kind != kWorklistServer && kind != kOrderListServer) return;
    if (kind == kOrderListServer) {
        // The report is the HL7 acknowledgement itself.
        if (report) connection.Send(report, std::strlen(report));
    } else {
        const std::string line = ResponseLine(records, report);
        connection.Send(line.c_str(), line.size() + 1);  // with its terminating zero
    }
    if (LogType() == kLogEverything) {
        // For an order the report is left out, so the acknowledgement's HL7 text does not enter
        // the log.
        if (DICOMViewLog* log = ServerLog()) log->ShowLine(ResponseLine(records, kind == kOrderListServer ? nullptr : report).c_str());
    }
}

void StringServer::LogInterface(const char* text) const {
    const char* interface = InterfaceName(kind);
    if (!interface) return;
    const std::string line = std::string(interface) + " " + (text ? text : "") + " " + DateTime::FormatNow(false) + "\n";
    if (DICOMViewLog* log = ServerLog()) log->ShowLine(line.c_str());
}

}  // namespace ws
