#include "acq/records/StoredFiles.h"

#include "dicomutil/CUidSource.h"

#include <algorithm>
#include <system_error>

namespace records {

std::string StoredFileName(std::string_view sopInstanceUid) {
    if (!dicomutil::IsValidUid(sopInstanceUid))
        return {};
    return std::string(sopInstanceUid) + ".dcm";
}

namespace {

// Absolute, resolved, without a trailing separator; empty on failure.
std::filesystem::path Resolved(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
    if (error)
        return {};
    if (!resolved.has_filename() && resolved.has_parent_path() && resolved != resolved.root_path())
        resolved = resolved.parent_path();
    return resolved;
}

} // namespace

bool IsInsideFolder(const std::filesystem::path& folder, const std::filesystem::path& path) {
    if (folder.empty() || path.empty())
        return false;
    std::filesystem::path base = Resolved(folder), target = Resolved(path);
    if (base.empty() || target.empty())
        return false;
    auto [baseEnd, targetAt] = std::mismatch(base.begin(), base.end(), target.begin(), target.end());
    return baseEnd == base.end() && targetAt != target.end();
}

} // namespace records
