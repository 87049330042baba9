#pragma once
// The last check before a name from outside (a file, a peer, a DICOMDIR)
// names a file: the path it gives must stay inside its folder.
//
// The folder always comes first, as in "is this folder's path ... inside",
// so that no caller can read the pair the other way round.

#include <filesystem>
#include <initializer_list>
#include <string_view>

namespace platform {

// True when `path` lies inside `folder` and is not the folder itself, once
// both are made absolute, "." and ".." resolved and the symbolic links of
// their existing parts followed; components are compared whole ("/db2/x" is
// not inside "/db"), a trailing separator of either counts for nothing. An
// empty folder or path, or one that cannot be resolved, is never inside.
bool IsInsideFolder(const std::filesystem::path& folder, const std::filesystem::path& path);

// IsInsideFolder for folder/names[0]/names[1]/..., in the common case for
// a few lstat calls: when every name is a plain entry name (not empty, "."
// or "..", without '/' or NUL) and none of those that exist is a symbolic
// link, the path cannot leave the folder whatever the folder's own parts
// resolve to. Any other path is resolved in full, as IsInsideFolder does.
bool IsEntryPathInsideFolder(const std::filesystem::path& folder, std::initializer_list<std::string_view> names);

// The part of `path` below `folder`, resolved as above (no "." or ".."
// components); empty when `path` is not inside `folder`.
std::filesystem::path PathInsideFolder(const std::filesystem::path& folder, const std::filesystem::path& path);

}  // namespace platform
