#pragma once
// A rename, a new file or a new subfolder lives in its folder's own data:
// until that folder is flushed, a crash can bring back the old entry (or
// none) after the caller was told that the new one is stored. Whatever
// renames a file into place, or makes one that must survive a crash, syncs
// its folder with these afterwards.

#include <filesystem>

namespace platform {

// Flushes `folder` to disk. False when it cannot be opened as a folder or
// the flush fails.
bool SyncFolder(const std::filesystem::path& folder);

// Flushes the folder that holds `path` (the working folder for a bare
// name). False as above.
bool SyncFolderOf(const std::filesystem::path& path);

}  // namespace platform
