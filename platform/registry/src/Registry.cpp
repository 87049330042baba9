/*
 * Serves registry calls as complete passes over a hive file: a read splits the key path, parses
 * the whole file into a Node tree and looks the key up, while a change also prepares the folder,
 * takes a lock, edits the tree and writes the file anew. Read and Modify hold these two sequences,
 * and the public methods hand them a lambda for the part that differs. No tree outlives its call,
 * so separate Registry objects share nothing but the file. Writers exclude one another through the
 * lock file; readers take no lock and rely on the rename to show them a whole hive, old or new.
 */
#include "platform/Registry.h"

#include "HiveTree.h"
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform::registry {

namespace fs = std::filesystem;
using detail::Fold;
using detail::Node;

namespace {

constexpr mode_t kHiveFileMode = 0600;   // hives may hold secrets (passwords are settings)
constexpr char kLocalMachineFolder[] = "/etc/norvik";
constexpr char kCurrentUserFileName[] = "HKEY_CURRENT_USER.reg";
constexpr char kLocalMachineFileName[] = "HKEY_LOCAL_MACHINE.reg";

// Without the variables, the user's own home from the account database; never
// a shared folder such as /tmp, where anyone could have planted a hive.
fs::path CurrentUserFolder() {
    // A variable that is set but empty counts as unset, here and in the next two checks, so an
    // empty HOME still leads to the account database.
    if (const char* dir = std::getenv(kCurrentUserFolderVariable); dir && *dir) return dir;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return fs::path(xdg) / "norvik";
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".config" / "norvik";
    passwd entry{};
    passwd* found = nullptr;
    std::string buffer(16384, '\0');
    // getpwuid_r returns 0 even when the account has no entry, so found is tested as well. pw_dir
    // points into buffer, which must live until the path has been built.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir)
        return fs::path(found->pw_dir) / ".config" / "norvik";
    return {};  // no home: no current-user hive
}

fs::path LocalMachineFolder() {
    if (const char* dir = std::getenv(kLocalMachineFolderVariable); dir && *dir) return dir;
    return kLocalMachineFolder;
}

// A hive file or folder is trusted only when nobody but this user (or root)
// can have written it: a hive names the libraries that are loaded.
bool Trusted(const struct stat& info) {
    // Only the write bits count: mode 0644 passes and 0664 fails, even when root owns the file.
    return (info.st_uid == geteuid() || info.st_uid == 0) && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// kSuccess for a folder that is missing or trusted.
long CheckFolder(const fs::path& file) {
    struct stat info {};
    // A missing folder passes so that Load can go on to report an empty hive and PrepareFolder is
    // not tripped by it.
    if (::stat(file.parent_path().c_str(), &info) != 0) return errno == ENOENT ? kSuccess : kAccessDenied;
    return S_ISDIR(info.st_mode) && Trusted(info) ? kSuccess : kAccessDenied;
}

// The root may be used only when status is zero; the bare tests of status and rc in this code
// count on kSuccess being zero.
struct Loaded {
    long status = kSuccess;  // kAccessDenied: not trusted; kInvalidData: unreadable or damaged
    Node root;
};

// A missing file is an empty hive. The file is opened without following a
// link and checked on the open descriptor, so what is checked is what is read.
Loaded Load(const fs::path& file) {
    if (file.empty()) return {kAccessDenied, {}};
    if (const long rc = CheckFolder(file)) return {rc, {}};
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return {};
        // O_NOFOLLOW makes a link fail with ELOOP, which is reported as a refusal like EACCES.
        // Other failures, such as running out of descriptors, count as unreadable.
        return {errno == ELOOP || errno == EACCES ? kAccessDenied : kInvalidData, {}};
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !Trusted(info)) {
        ::close(fd);
        return {kAccessDenied, {}};
    }
    std::string text;
    char buffer[65536];
    // Reads until read returns 0 at the end of the file. A call interrupted by a signal is
    // repeated; another error drops the text gathered so far, so half a hive never reaches the
    // parser.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return {kInvalidData, {}};
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    auto root = detail::ParseHive(text);
    if (!root) return {kInvalidData, {}};
    return {kSuccess, std::move(*root)};
}

// The hive goes to a temporary file beside it and is renamed over it; a hive
// is private whatever rights an older file had.
long Save(const fs::path& file, const Node& root) {
    const AtomicWriteResult result =
        WriteFileAtomically(file, detail::FormatHive(root), {.mode = kHiveFileMode, .keepMode = false});
    if (result) return kSuccess;
    const bool refused = result.error == EACCES || result.error == EROFS || result.error == EPERM;
    // A permission or read-only error means denied access only while no temporary file exists yet;
    // a later failure, or one such as a full disk, is a write fault.
    return !result.temporaryCreated && refused ? kAccessDenied : kWriteFault;
}

// Holds an exclusive advisory lock on "<hive>.lock" for a read-modify-write.
class HiveLock {
public:
    // The lock sits on a file of its own because Save replaces the hive: a lock on the hive would
    // stay with the old file, and the next writer would lock the new one at once. flock waits for
    // the holder and belongs to this open call, so it also keeps apart two threads that each build
    // a HiveLock.
    explicit HiveLock(const fs::path& file) {
        const fs::path lock = file.string() + ".lock";
        fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kHiveFileMode);
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
            ::close(fd_);
            // With -1, Held reports the failure and the destructor does not close the descriptor a
            // second time.
            fd_ = -1;
        }
    }
    ~HiveLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    // A copy would close the same descriptor twice and release the lock while the other object
    // still counts on it.
    HiveLock(const HiveLock&) = delete;
    HiveLock& operator=(const HiveLock&) = delete;
    bool Held() const { return fd_ >= 0; }
    int Error() const { return errno; }

private:
    int fd_ = -1;
};

// The hive's own folder is made private; folders above it as the umask says.
long PrepareFolder(const fs::path& file) {
    if (file.empty()) return kAccessDenied;
    const fs::path folder = file.parent_path();
    std::error_code ec;
    fs::create_directories(folder.parent_path(), ec);
    // The last folder is made by mkdir, not by create_directories, so that it gets mode 0700 from
    // the start. One that exists keeps its mode, and CheckFolder below decides whether it is
    // acceptable.
    if (!ec && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        ec = std::error_code(errno, std::generic_category());
    if (!ec) return CheckFolder(file);
    return ec == std::errc::permission_denied || ec == std::errc::read_only_file_system ||
                   ec == std::errc::operation_not_permitted
               ? kAccessDenied
               : kWriteFault;
}

// Runs `change` on the current hive under the lock and saves when it succeeds.
template <typename Change>
long Modify(const fs::path& file, Change change) {
    // The order matters: the lock file lies in the folder, so the folder comes first, and the hive
    // is loaded only under the lock, or another writer's change could land between load and save
    // and be lost.
    if (const long rc = PrepareFolder(file)) return rc;
    HiveLock lock(file);
    if (!lock.Held()) return kAccessDenied;
    Loaded loaded = Load(file);
    if (loaded.status) return loaded.status;  // never overwrite a hive we could not read or trust
    bool changed = false;
    // On an error the edited tree is simply dropped and the file stays as it was. A change that
    // leaves `changed` false costs no write.
    if (const long rc = change(loaded.root, changed)) return rc;
    return changed ? Save(file, loaded.root) : kSuccess;
}

// An empty list of names yields the root itself. The pointer is valid only as long as the tree is.
const Node* Find(const Node& root, const std::vector<std::string>& names) {
    const Node* node = &root;
    for (const std::string& name : names) {
        auto it = node->children.find(Fold(name));
        if (it == node->children.end()) return nullptr;
        node = &it->second;
    }
    return node;
}

// Adds what is missing on the way: for A\B\C with A present, it inserts B and C. `created` is only
// ever set to true, so the caller must start it at false.
Node* Make(Node& root, const std::vector<std::string>& names, bool& created) {
    Node* node = &root;
    for (const std::string& name : names) {
        auto [it, inserted] = node->children.try_emplace(Fold(name));
        if (inserted) {
            it->second.name = name;
            created = true;
        }
        node = &it->second;
    }
    return node;
}

// Reads the key at `path`; `use` gets the node.
template <typename Use>
long Read(const fs::path& file, std::string_view path, Use use) {
    // The path is checked before the file is touched, so a malformed path gives kInvalidParameter
    // even on a damaged hive.
    auto names = detail::SplitKeyPath(path);
    if (!names) return kInvalidParameter;
    const Loaded loaded = Load(file);
    if (loaded.status) return loaded.status;
    const Node* node = Find(loaded.root, *names);
    return node ? use(*node) : kNotFound;
}

bool ValidValueName(std::string_view name) {
    // The bytes are taken as unsigned so that those from 0x80 up, as in UTF-8 names, pass; as
    // negative chars they would fall below 0x20. An empty name passes too, being the default
    // value.
    for (const unsigned char c : name)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

}  // namespace

Value Value::FromString(std::string_view text) { return {ValueType::String, {text.begin(), text.end()}}; }

// Stores the low byte first whatever the machine's byte order: 10 becomes 0A 00 00 00.
Value Value::FromDword(std::uint32_t value) {
    return {ValueType::Dword,
            {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
             static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)}};
}

Value Value::FromBinary(std::vector<std::uint8_t> bytes) { return {ValueType::Binary, std::move(bytes)}; }

std::string Value::AsString() const { return std::string(data.begin(), data.end()); }

// Accepts data of any length: bytes 34 12 give 0x1234, no bytes give 0, and bytes after the fourth
// are ignored.
std::uint32_t Value::AsDword() const {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4 && i < data.size(); ++i) value |= static_cast<std::uint32_t>(data[i]) << (8 * i);
    return value;
}

fs::path HiveFile(Hive hive) {
    if (hive == Hive::LocalMachine) return LocalMachineFolder() / kLocalMachineFileName;
    const fs::path folder = CurrentUserFolder();
    // The empty folder is passed on as an empty path, which Load and PrepareFolder refuse; joined
    // with the file name it would become a relative path in the working directory.
    return folder.empty() ? fs::path() : folder / kCurrentUserFileName;
}

Registry::Registry(fs::path hiveFile) : file_(std::move(hiveFile)) {}

long Registry::CreateKey(std::string_view key, bool* created) {
    auto names = detail::SplitKeyPath(key);
    if (!names || names->empty()) return kInvalidParameter;
    bool made = false;
    const long rc = Modify(file_, [&](Node& root, bool& changed) {
        Make(root, *names, made);
        changed = made;
        return kSuccess;
    });
    // `made` is already true when the save fails, hence the test of rc.
    if (created) *created = rc == kSuccess && made;
    return rc;
}

bool Registry::KeyExists(std::string_view key) const {
    // Every failure reads as false, a damaged or refused hive included; GetValue tells these
    // apart.
    return Read(file_, key, [](const Node&) { return kSuccess; }) == kSuccess;
}

long Registry::DeleteTree(std::string_view key) {
    auto names = detail::SplitKeyPath(key);
    if (!names || names->empty()) return kInvalidParameter;
    // The last name is split off because a key is erased from its parent's map, taking its subtree
    // along. For a top-level key the remaining list is empty and Find returns the root.
    const std::string leaf = Fold(names->back());
    names->pop_back();
    return Modify(file_, [&](Node& root, bool& changed) {
        // The cast is legal because Modify passes a tree that is not const.
        Node* parent = const_cast<Node*>(Find(root, *names));
        if (!parent || parent->children.erase(leaf) == 0) return kNotFound;
        changed = true;
        return kSuccess;
    });
}

long Registry::SetValue(std::string_view key, std::string_view name, const Value& value) {
    auto names = detail::SplitKeyPath(key);
    if (!names || names->empty() || !ValidValueName(name)) return kInvalidParameter;
    return Modify(file_, [&](Node& root, bool& changed) {
        bool created = false;
        Node* node = Make(root, *names, created);
        auto& slot = node->values[Fold(name)];
        // Only a new slot takes the name, so later writes in another case keep the first spelling.
        // The default value's name stays empty.
        if (slot.first.empty()) slot.first = std::string(name);
        slot.second = value;
        changed = true;
        return kSuccess;
    });
}

long Registry::SetString(std::string_view key, std::string_view name, std::string_view text) {
    return SetValue(key, name, Value::FromString(text));
}

long Registry::SetDword(std::string_view key, std::string_view name, std::uint32_t value) {
    return SetValue(key, name, Value::FromDword(value));
}

long Registry::SetBinary(std::string_view key, std::string_view name, std::vector<std::uint8_t> bytes) {
    return SetValue(key, name, Value::FromBinary(std::move(bytes)));
}

// `value` is written only on success; a missing key and a missing value both give kNotFound.
long Registry::GetValue(std::string_view key, std::string_view name, Value& value) const {
    return Read(file_, key, [&](const Node& node) {
        auto it = node.values.find(Fold(name));
        if (it == node.values.end()) return kNotFound;
        value = it->second.second;
        return kSuccess;
    });
}

long Registry::DeleteValue(std::string_view key, std::string_view name) {
    auto names = detail::SplitKeyPath(key);
    // An empty path is allowed here, unlike in SetValue, and means the root's own values.
    if (!names) return kInvalidParameter;
    return Modify(file_, [&](Node& root, bool& changed) {
        Node* node = const_cast<Node*>(Find(root, *names));
        if (!node || node->values.erase(Fold(name)) == 0) return kNotFound;
        changed = true;
        return kSuccess;
    });
}

long Registry::SubKeys(std::string_view key, std::vector<std::string>& names) const {
    return Read(file_, key, [&](const Node& node) {
        // The list is cleared only once the key is found, so a failed call leaves it alone. The
        // names come in the order of their folded forms but in their stored spelling.
        names.clear();
        for (const auto& [folded, child] : node.children) names.push_back(child.name);
        return kSuccess;
    });
}

long Registry::ValueNames(std::string_view key, std::vector<std::string>& names) const {
    return Read(file_, key, [&](const Node& node) {
        names.clear();
        for (const auto& [folded, entry] : node.values) names.push_back(entry.first);
        return kSuccess;
    });
}

}  // namespace platform::registry
