/*
 * Keeps a database's list of text servers, runs each started one on a thread of its own and stores
 * the list in the database folder. A slot pairs a server with its thread, and shared pointers keep
 * it alive while it is being stopped. lock_ guards the list and is taken again by nested calls, so
 * it has to be recursive. StopStringServers waits for threads without holding it, because a study
 * change reported meanwhile enters SendResults, which needs it.
 */
#include "ws/stringservers/StringServers.h"

#include "ws/entities/ApplicationEntityList.h"
#include "ws/foundation/SettingsStream.h"
#include "ws/foundation/XML.h"
#include "platform/AtomicFile.h"
#include "ws/studydb/DICOMDatabase.h"
#include "ws/hl7/OrderList.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include "platform/StdioFile.h"

namespace ws {
namespace {

using platform::FileCloser;

bool IsSocketKind(int kind) { return kind == kURLServer || kind == kWorklistServer || kind == kOrderListServer; }

}  // namespace

StringServers::StringServers(ServerServices services) : services_(std::move(services)) {
    if (services_.database)
        listener_ = services_.database->AddStudyChangeListener(
            [this](bool added, const DICOMRecord& record) { return SendResults(added, record); });
}

StringServers::~StringServers() {
    // Unregistered first, since the callback holds this. The threads are joined next, because
    // destroying a std::thread that is still joinable ends the program.
    if (listener_) services_.database->RemoveStudyChangeListener(listener_);
    StopStringServers(-1, false);
}

std::size_t StringServers::Count() {
    std::lock_guard lock(lock_);
    return slots_.size();
}

bool StringServers::Get(std::size_t index, StringServer& server) {
    std::lock_guard lock(lock_);
    if (index >= slots_.size()) return false;
    server.Assign(slots_[index]->server);
    return true;
}

bool StringServers::Set(std::size_t index, const StringServer& server) {
    std::lock_guard lock(lock_);
    // A slot whose thread has not been joined yet is refused, even when that thread has already
    // ended.
    if (index >= slots_.size() || slots_[index]->thread.joinable()) return false;
    slots_[index]->server.Assign(server);
    slots_[index]->server.status.store(kServerStopped);
    return true;
}

// Returns 1 for a port of the node list, 2 for that of a socket server in this list and 0 for
// neither. The node list is searched first, so 1 wins when both hold the port.
int StringServers::FindPortOwner(int port) {
    if (port < 0) return 0;
    if (services_.database) {
        ApplicationEntityList& list = services_.database->Archives();
        list.Lock();
        for (auto* node = list.First(); node; node = node->next) {
            if (node->element.clientPort == port || node->element.serverPort == port) {
                list.Unlock();
                return 1;
            }
        }
        list.Unlock();
    }
    std::lock_guard lock(lock_);
    for (const auto& slot : slots_)
        if (IsSocketKind(slot->server.kind) && slot->server.port == port) return 2;
    return 0;
}

bool StringServers::IsWatchedFolder(const std::string& folder) {
    std::lock_guard lock(lock_);
    for (const auto& slot : slots_)
        if (slot->server.kind == kFolderWatch && slot->server.watchFolder == folder) return true;
    return false;
}

bool StringServers::AddStringServer(const StringServer& server) {
    // Held across check and insertion, so that two callers cannot both find port 8080 free and
    // each add a URL server on it.
    std::lock_guard lock(lock_);
    if (server.kind == kURLServer && FindPortOwner(server.port) > 0) return false;
    if (server.kind == kFolderWatch && IsWatchedFolder(server.watchFolder)) return false;
    auto slot = std::make_shared<Slot>();
    slot->server.Assign(server);
    slots_.push_back(std::move(slot));
    return true;
}

bool StringServers::StopSlot(Slot& slot) {
    // A server loaded as running but never started has nobody to wait for.
    if (!slot.thread.joinable()) return slot.server.Stop(false);
    bool stopped = slot.server.Stop(true);
    if (slot.thread.joinable()) {
        // The thread ends once its listener, connections and watch have;
        // a stop that timed out left the status at 0, which it heeds too.
        slot.server.Stop(true);
        // Joining settles the matter: even when Stop gave up waiting, the slot counts as stopped
        // once its thread has ended.
        slot.thread.join();
        stopped = true;
    }
    return stopped;
}

bool StringServers::StopStringServers(int index, bool remove) {
    std::vector<std::shared_ptr<Slot>> chosen;
    {
        std::lock_guard lock(lock_);
        // A negative index chooses every slot; one past the end chooses none, and the call then
        // returns true.
        for (std::size_t i = 0; i < slots_.size(); ++i)
            if (index < 0 || static_cast<int>(i) == index) chosen.push_back(slots_[i]);
    }
    bool all = true;
    std::vector<std::shared_ptr<Slot>> stopped;
    for (const auto& slot : chosen) {
        if (StopSlot(*slot)) stopped.push_back(slot);
        else all = false;
    }
    if (remove) {
        std::lock_guard lock(lock_);
        // Slots are found again by pointer, not by index, since the list may have changed while
        // unlocked. Those that failed to stop stay.
        for (const auto& slot : stopped) slots_.erase(std::remove(slots_.begin(), slots_.end(), slot), slots_.end());
    }
    return all;
}

bool StringServers::StartStringServer(int index) {
    std::lock_guard lock(lock_);
    if (index < 0) {
        bool any = false;
        // Starts the servers whose status already says running, as after a load. The call stands
        // left of the ||, so an earlier success does not keep later servers from starting.
        for (std::size_t i = 0; i < slots_.size(); ++i)
            if (slots_[i]->server.status.load() == kServerRunning) any = StartStringServer(static_cast<int>(i)) || any;
        return any;
    }
    if (static_cast<std::size_t>(index) >= slots_.size()) return false;
    std::shared_ptr<Slot> slot = slots_[static_cast<std::size_t>(index)];
    if (slot->thread.joinable() && slot->server.status.load() == kServerRunning) return true;
    // Assigning to a std::thread that is still joinable would end the program, so the old one is
    // joined first.
    if (slot->thread.joinable()) slot->thread.join();  // ended on its own
    // Set before the thread exists, so that Run does not meet the stopped status left by an
    // earlier run.
    slot->server.status.store(kServerRunning);
    Slot* running = slot.get();
    slot->thread = std::thread([this, running] { running->server.Run(services_); });
    return true;
}

bool StringServers::IsRunning(std::size_t index) {
    std::lock_guard lock(lock_);
    // Goes by the status, not the thread: a server loaded as running counts even before it is
    // started.
    return index < slots_.size() && slots_[index]->server.status.load() == kServerRunning;
}

int StringServers::SendResults(bool added, const DICOMRecord& record) {
    if (!added || !services_.orders) return 0;
    std::lock_guard lock(lock_);
    for (const auto& slot : slots_)
        if (slot->server.kind == kOrderListServer && slot->server.status.load() == kServerRunning)
            services_.orders->SendResult(record);
    return 0;
}

// --- the list file ---

std::string StringServers::Path() const {
    return services_.database ? (services_.database->Folder() / kFileName).string() : std::string();
}

bool StringServers::SerializeStringServers(bool load) {
    const std::string path = Path();
    if (path.empty()) return false;
    // Done before lock_ is taken, so that no thread is joined under it, and before the clear,
    // which must not destroy a joinable thread.
    if (load) StopStringServers(-1, false);
    std::lock_guard lock(lock_);
    if (load) {
        slots_.clear();
        return LoadXML(path) || LoadBinary(path);
    }
    return SaveXML(path) || SaveBinary(path);
}

bool StringServers::LoadXML(const std::string& path) {
    XML xml;
    if (!xml.SerializeFile(path, true)) return false;
    std::int32_t count = 0;
    xml.ExchangeInt("nServers", count, true);
    ApplicationEntityList* archives = services_.database ? &services_.database->Archives() : nullptr;
    // Reading ends at the first item that fails and keeps those before it: with a count of 5 and a
    // bad third item, two servers are loaded and the result is still true.
    for (int i = 0; i < count; ++i) {
        XML item;
        if (!xml.GetListItemTree(item, nullptr, i)) break;
        auto slot = std::make_shared<Slot>();
        if (!slot->server.SerializeXML(item, true, archives)) break;
        slots_.push_back(std::move(slot));
    }
    return true;
}

bool StringServers::LoadBinary(const std::string& path) {
    slots_.clear();
    std::unique_ptr<std::FILE, FileCloser> stream(std::fopen(path.c_str(), "rb"));
    if (!stream) return false;
    std::int32_t count = 0;
    if (!SerializeInt(stream.get(), count, true)) return false;
    for (int i = 0; i < count; ++i) {
        auto slot = std::make_shared<Slot>();
        if (!slot->server.Serialize(stream.get(), true)) break;
        slots_.push_back(std::move(slot));
    }
    return true;
}

bool StringServers::SaveXML(const std::string& path) {
    XML xml;
    std::int32_t count = static_cast<std::int32_t>(slots_.size());
    xml.ExchangeInt("nServers", count, false);
    int index = 0;
    for (const auto& slot : slots_) {
        XML item;
        slot->server.SerializeXML(item, false);
        xml.SetListItemTree(item, nullptr, &index, false);
        ++index;
    }
    const std::string* text = xml.Serialise();
    return text && platform::WriteFileAtomically(path, *text, platform::kOwnerOnlyWrite).ok;
}

bool StringServers::SaveBinary(const std::string& path) {
    // Serialize writes to a FILE while the atomic write takes a string, so the bytes pass through
    // a temporary file.
    std::unique_ptr<std::FILE, FileCloser> stream(std::tmpfile());
    if (!stream) return false;
    std::int32_t count = static_cast<std::int32_t>(slots_.size());
    bool ok = SerializeInt(stream.get(), count, false);
    for (const auto& slot : slots_) ok = ok && slot->server.Serialize(stream.get(), false);
    // Flushing brings out write errors still hidden in the buffer before the list file is
    // replaced.
    if (!ok || std::fflush(stream.get()) != 0) return false;
    const long length = std::ftell(stream.get());
    std::rewind(stream.get());
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (std::fread(text.data(), 1, text.size(), stream.get()) != text.size()) return false;
    return platform::WriteFileAtomically(path, text, platform::kOwnerOnlyWrite).ok;
}

}  // namespace ws
