/*
 * Flushes a folder's own entries to disk, so that a file just created or renamed in it survives a
 * crash; a bare file name means the working folder.
 */
#include "platform/FolderSync.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform {

bool SyncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool SyncFolderOf(const std::filesystem::path& path) {
    return SyncFolder(path.has_parent_path() ? path.parent_path() : std::filesystem::path("."));
}

}  // namespace platform
