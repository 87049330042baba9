#pragma once
// What the database does to the files and folders it writes: they keep the
// normal modes of the process (never wider), lose any group or world write
// bit, and what must survive a crash is flushed to the disk.

#include <cstdio>
#include <filesystem>
#include <string_view>

namespace ws {

// Removes the group and world write bits of a file or folder.
void RestrictFileAccess(const std::filesystem::path& path);
// Makes a folder (and its parents) with mode 0750 under the umask.
bool MakePrivateFolder(const std::filesystem::path& path);
// Flushes a stdio file's data to the disk.
bool SyncFile(std::FILE* file);
// Renames a finished file over another and flushes the folder.
bool ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace ws
