#include "platform/AtomicFile.h"

#include "platform/FolderSync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace platform {
namespace {

// A temporary name left by a crashed process whose id has come round again
// is skipped rather than failing the write.
constexpr int kTemporaryNameTries = 100;

std::atomic<unsigned> g_sequence{0};

struct Temporary {
    int fd = -1;
    std::string name;
};

Temporary CreateTemporary(const std::filesystem::path& path, mode_t mode) {
    Temporary temp;
    for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
        temp.name = path.string() + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(g_sequence++);
        temp.fd = ::open(temp.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (temp.fd >= 0 || errno != EEXIST) break;
    }
    return temp;
}

// The bits to give the new file before any data goes in; nothing: keep the
// bits it was created with.
std::optional<mode_t> TargetMode(const std::filesystem::path& path, const AtomicWriteOptions& options) {
    struct stat existing {};
    if (options.keepMode && ::stat(path.c_str(), &existing) == 0) return existing.st_mode & 07777;
    return options.mode;
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

AtomicWriteResult Failed(bool temporaryCreated, int error) { return {false, temporaryCreated, error}; }

}  // namespace

AtomicWriteResult WriteFileAtomically(const std::filesystem::path& path, std::string_view data,
                                      const AtomicWriteOptions& options) {
    // The rename would put a plain file in place of whatever stands there:
    // a device such as /dev/null, a pipe or a folder is never replaced.
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode))
        return Failed(false, S_ISDIR(existing.st_mode) ? EISDIR : EEXIST);
    Temporary temp = CreateTemporary(path, options.mode.value_or(0666));
    if (temp.fd < 0) return Failed(false, errno);
    const std::optional<mode_t> mode = TargetMode(path, options);
    bool ok = (!mode || ::fchmod(temp.fd, *mode) == 0) && WriteAll(temp.fd, data) && ::fsync(temp.fd) == 0;
    int error = ok ? 0 : errno;
    if (::close(temp.fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temp.name.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp.name.c_str());
        return Failed(true, error);
    }
    SyncFolderOf(path);
    return {true, true, 0};
}

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view data) {
    return WriteFileAtomically(path, data, AtomicWriteOptions{}).ok;
}

}  // namespace platform
