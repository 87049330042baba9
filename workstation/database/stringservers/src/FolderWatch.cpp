// The folder watch: inotify on the folder (and its subfolders when asked),
// ended by an eventfd that Stop writes. Each batch of changes becomes a
// change list ("a" added, "r" removed) that the database imports.

#include "ws/stringservers/StringServer.h"

#include "ws/foundation/XML.h"
#include "ws/studydb/DICOMDatabase.h"
#include "ws/studydb/Import.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

namespace ws {
namespace {

// What a watch listens for: a file written and closed or moved in counts as
// added (a file is imported once it is whole), removed or moved out as
// removed; folders made or removed too.
constexpr std::uint32_t kWatched =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CREATE | IN_DELETE_SELF | IN_ONLYDIR;
constexpr std::size_t kChangeBuffer = 65535;

class Watch {
public:
    Watch(int inotify, bool subfolders) : inotify_(inotify), subfolders_(subfolders) {}

    bool Add(const std::string& folder) {
        const int wd = ::inotify_add_watch(inotify_, folder.c_str(), kWatched);
        if (wd < 0) return false;
        folders_[wd] = folder;
        if (!subfolders_) return true;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
            if (entry.is_directory(ec) && !entry.is_symlink(ec)) Add(entry.path().string());
        return true;
    }

    // The changes of one read, into `changes`; false when the watch ended.
    void Read(const char* bytes, std::size_t length, XML& changes) {
        for (std::size_t at = 0; at + sizeof(inotify_event) <= length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(bytes + at);
            at += sizeof(inotify_event) + event->len;
            auto found = folders_.find(event->wd);
            if (found == folders_.end() || event->len == 0) {
                if (event->mask & IN_IGNORED) folders_.erase(event->wd);
                continue;
            }
            const std::string path = found->second + "/" + event->name;
            const bool folder = event->mask & IN_ISDIR;
            if (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) {
                changes.SetValue(path.c_str(), "a");
                if (folder && subfolders_) Add(path);
            } else if (event->mask & IN_CREATE) {
                if (!folder) continue;  // a file counts once it is written
                if (subfolders_) Add(path);
                changes.SetValue(path.c_str(), "a");
            } else if (event->mask & (IN_MOVED_FROM | IN_DELETE)) {
                changes.SetValue(path.c_str(), "r");
            }
        }
    }

private:
    int inotify_;
    bool subfolders_;
    std::map<int, std::string> folders_;
};

}  // namespace

void StringServer::WatchFolder(ServerServices& services) {
    if (kind != kFolderWatch) return;
    const int inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    const int stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::string root = watchFolder;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    Watch watch(inotify, subfolders == 1);
    if (inotify < 0 || stop < 0 || !watch.Add(root)) {
        if (inotify >= 0) ::close(inotify);
        if (stop >= 0) ::close(stop);
        status.store(kServerStopped);
        return;
    }
    {
        std::lock_guard lock(runLock_);
        stopEvent_ = stop;
    }
    watching_.store(true);
    std::vector<char> buffer(kChangeBuffer);
    while (status.load() == kServerRunning) {
        pollfd waits[2] = {{inotify, POLLIN, 0}, {stop, POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0 && errno != EINTR) break;
        if (waits[1].revents) break;
        if (!(waits[0].revents & POLLIN)) continue;
        const ssize_t n = ::read(inotify, buffer.data(), buffer.size());
        if (n <= 0) continue;
        XML changes;
        watch.Read(buffer.data(), static_cast<std::size_t>(n), changes);
        if (!changes.Root().HasContent()) continue;
        if (services.folderChanges) services.folderChanges(changes);
        else if (services.database) ImportChangedFiles(*services.database, changes);
    }
    watching_.store(false);
    {
        std::lock_guard lock(runLock_);
        stopEvent_ = -1;
    }
    ::close(stop);
    ::close(inotify);
    status.store(kServerStopped);
}

}  // namespace ws
