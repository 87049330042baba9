/*
 * Decides whether a path lies below a folder by comparing resolved paths. PathInsideFolder
 * resolves both sides and returns the remainder, and IsInsideFolder asks only whether that is
 * empty. IsEntryPathInsideFolder first tries a cheaper way, at most one lstat per name, and falls
 * back on full resolution when a name is odd or a link.
 */
#include "platform/InsideFolder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace platform {
namespace {

// Absolute, resolved, without a trailing separator; empty on failure.
std::filesystem::path Resolved(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
    if (error) return {};
    // A trailing slash ends a path in an empty component, which would keep db/ from matching the
    // start of db/x.
    if (!resolved.has_filename() && resolved.has_parent_path() && resolved != resolved.root_path())
        resolved = resolved.parent_path();
    return resolved;
}

}  // namespace

std::filesystem::path PathInsideFolder(const std::filesystem::path& folder, const std::filesystem::path& path) {
    if (folder.empty() || path.empty()) return {};
    const std::filesystem::path base = Resolved(folder), target = Resolved(path);
    if (base.empty() || target.empty()) return {};
    // Whole components are compared, so /r/db2/x is not below /r/db. The folder itself leaves no
    // remainder and so counts as not inside.
    auto [baseEnd, targetAt] = std::mismatch(base.begin(), base.end(), target.begin(), target.end());
    if (baseEnd != base.end()) return {};
    std::filesystem::path below;
    for (; targetAt != target.end(); ++targetAt) below /= *targetAt;
    return below;
}

bool IsInsideFolder(const std::filesystem::path& folder, const std::filesystem::path& path) {
    return !PathInsideFolder(folder, path).empty();
}

bool IsEntryPathInsideFolder(const std::filesystem::path& folder, std::initializer_list<std::string_view> names) {
    if (folder.empty() || names.size() == 0) return false;
    std::filesystem::path path = folder;
    bool plain = true, existing = true;
    for (std::string_view name : names) {
        path /= name;
        // A name with a slash could hold several components. Joining goes on after an odd name
        // because the fallback needs the complete path.
        if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string_view("/\0", 2)) !=
                                                                 std::string_view::npos) {
            plain = false;
            continue;
        }
        if (!existing || !plain) continue;
        // Below a name that does not exist nothing does yet.
        struct stat entry {};
        // ENOENT means no link can follow; another failure, such as ENOTDIR, is left to full
        // resolution.
        if (::lstat(path.c_str(), &entry) != 0) {
            existing = false;
            plain = errno == ENOENT;
        } else if (S_ISLNK(entry.st_mode)) {
            plain = false;
        }
    }
    return plain || IsInsideFolder(folder, path);
}

}  // namespace platform
