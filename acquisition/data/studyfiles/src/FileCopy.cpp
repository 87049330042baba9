/*
 * Copies files so that the destination name appears only once its content is complete and flushed.
 * Both copy functions go through WriteTemporary, which fills a randomly named file beside the
 * destination; they differ in the last step, where link keeps an existing destination and rename
 * replaces it. The temporary file has to be in the destination's folder because neither call works
 * across file systems. CopyFolderTree applies the replacing copy to a whole tree.
 */
#include "acq/studyfiles/FileCopy.h"

#include "platform/FolderSync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

namespace studyfiles {

namespace {

// Owns a descriptor and closes it at the end of the scope. Copying is deleted because two owners
// would close the same number twice.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Reports a failed close, which the destructor would swallow, because some file systems
    // deliver a write error only then. fd_ is reset first so that the destructor does not close
    // the number again.
    bool CloseChecked() {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// write may take fewer bytes than asked, so the loop moves on by what was taken: 4096 of 65536
// written leaves 61440 for the next round. A call interrupted by a signal is repeated.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= size_t(written);
    }
    return true;
}

// Ok, or which side failed: a source that cannot be read is no full medium.
CopyResult CopyContents(int from, int to) {
    char buffer[1 << 16];
    for (;;) {
        ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return CopyResult::SourceUnreadable;
        if (got == 0)
            return CopyResult::Ok;
        if (!WriteAll(to, buffer, size_t(got)))
            return CopyResult::WriteFailed;
    }
}

// One generator per thread avoids locking. A name that is already taken is not overwritten,
// because WriteTemporary opens it with O_EXCL.
std::filesystem::path TemporaryBeside(const std::filesystem::path& destination) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    std::filesystem::path temporary = destination;
    temporary += ".copy" + std::to_string(random() % 1000000000) + "~";
    return temporary;
}

// Writes the source's bytes to a new temporary file beside `destination`
// and flushes it.
CopyResult WriteTemporary(const std::filesystem::path& source, const std::filesystem::path& destination,
                          std::filesystem::path& temporary, CopyRights rights) {
    Fd from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (from.get() < 0)
        return CopyResult::SourceUnreadable;
    temporary = TemporaryBeside(destination);
    // The umask still reduces the mode: 0666 under umask 022 becomes 0644, while 0600 stays with
    // the owner.
    Fd to(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                 rights == CopyRights::Private ? 0600 : 0666));
    if (to.get() < 0)
        return CopyResult::WriteFailed;
    CopyResult result = CopyContents(from.get(), to.get());
    // Flushed before the caller gives the file its final name; otherwise a power loss could leave
    // that name on incomplete data.
    if (result == CopyResult::Ok && ::fsync(to.get()) != 0)
        result = CopyResult::WriteFailed;
    // The close comes first in the condition so that it runs in either case; its failure counts
    // only if nothing failed earlier, which keeps the first cause.
    if (!to.CloseChecked() && result == CopyResult::Ok)
        result = CopyResult::WriteFailed;
    if (result != CopyResult::Ok)
        ::unlink(temporary.c_str());
    return result;
}

}  // namespace

CopyResult CopyFileNoReplace(const std::filesystem::path& source, const std::filesystem::path& destination,
                             CopyRights rights) {
    std::error_code error;
    // An early answer that saves a useless copy. An unreadable source is reported ahead of the
    // existing destination.
    if (std::filesystem::exists(destination, error))
        return ::access(source.c_str(), R_OK) == 0 ? CopyResult::DestinationExists : CopyResult::SourceUnreadable;
    std::filesystem::path temporary;
    if (CopyResult written = WriteTemporary(source, destination, temporary, rights); written != CopyResult::Ok)
        return written;
    // link() refuses an existing name, so a file that appeared meanwhile is
    // never replaced.
    if (::link(temporary.c_str(), destination.c_str()) != 0) {
        // Saved at once, since the unlink that follows may change errno.
        int cause = errno;
        ::unlink(temporary.c_str());
        return cause == EEXIST ? CopyResult::DestinationExists : CopyResult::WriteFailed;
    }
    ::unlink(temporary.c_str());
    platform::SyncFolderOf(destination);
    return CopyResult::Ok;
}

// rename swaps the name in one step, so another process sees either the old file or the complete
// new one, and a failed copy leaves the old file in place.
CopyResult CopyFileReplacing(const std::filesystem::path& source, const std::filesystem::path& destination,
                             CopyRights rights) {
    std::filesystem::path temporary;
    if (CopyResult written = WriteTemporary(source, destination, temporary, rights); written != CopyResult::Ok)
        return written;
    if (::rename(temporary.c_str(), destination.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return CopyResult::WriteFailed;
    }
    platform::SyncFolderOf(destination);
    return CopyResult::Ok;
}

// Copies the contents of `source`, not the folder itself: source/bin/a becomes destination/bin/a.
// A file that cannot be copied makes the result false, but the walk goes on with the others.
bool CopyFolderTree(const std::filesystem::path& source, const std::filesystem::path& destination) {
    std::error_code error;
    if (!std::filesystem::is_directory(source, error))
        return false;
    std::filesystem::create_directories(destination, error);
    if (!std::filesystem::is_directory(destination, error))
        return false;
    bool ok = true;
    std::filesystem::recursive_directory_iterator it(source, error), end;
    for (; !error && it != end; it.increment(error)) {
        const std::filesystem::path target = destination / it->path().lexically_relative(source);
        if (it->is_directory(error)) {
            std::filesystem::create_directories(target, error);
            ok = std::filesystem::is_directory(target, error) && ok;
            error.clear();
        } else if (it->is_regular_file(error)) {
            ok = CopyFileReplacing(it->path(), target) == CopyResult::Ok && ok;
        }
    }
    return ok && !error;
}

// The reserve is added on top of `bytes`, and a folder that is missing or cannot be measured
// counts as having no room.
bool HasRoomFor(const std::filesystem::path& folder, std::uint64_t bytes) {
    std::error_code error;
    if (folder.empty() || !std::filesystem::is_directory(folder, error))
        return false;
    std::filesystem::space_info space = std::filesystem::space(folder, error);
    if (error)
        return false;
    return space.available > bytes + kSpaceReserve;
}

}  // namespace studyfiles
