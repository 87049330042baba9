#include "FileAccess.h"

#include "platform/FolderSync.h"

#include <sys/stat.h>
#include <unistd.h>

namespace ws {

void RestrictFileAccess(const std::filesystem::path& path) {
    // Changed only when it must be: every arrival asks it of its study
    // folder, and a chmod that changes nothing still costs a system call
    // and dirties the folder's inode.
    struct stat now {};
    if (::stat(path.c_str(), &now) != 0 || (now.st_mode & (S_IWGRP | S_IWOTH)) == 0) return;
    ::chmod(path.c_str(), now.st_mode & 07777 & ~static_cast<mode_t>(S_IWGRP | S_IWOTH));
}

bool MakePrivateFolder(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return true;
    if (!path.parent_path().empty() && path.parent_path() != path && !MakePrivateFolder(path.parent_path()))
        return false;
    if (::mkdir(path.c_str(), 0750) != 0 && !std::filesystem::is_directory(path, ec)) return false;
    RestrictFileAccess(path);
    return true;
}

bool SyncFile(std::FILE* file) { return file && std::fflush(file) == 0 && ::fsync(fileno(file)) == 0; }

bool ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return false;
    platform::SyncFolderOf(to);
    return true;
}

}  // namespace ws
