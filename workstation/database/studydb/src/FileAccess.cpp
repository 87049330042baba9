#include "FileAccess.h"

#include "platform/FolderSync.h"

#include <sys/stat.h>
#include <unistd.h>

namespace ws {

void RestrictFileAccess(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::permissions(path, std::filesystem::perms::group_write | std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove, ec);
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
