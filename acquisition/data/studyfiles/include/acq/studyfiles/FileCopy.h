#pragma once
// Copying image files durably: the copy is written to a temporary name in
// the destination folder and flushed, then put in place — linked to its name
// where no file may be replaced (the link fails when the name exists),
// renamed over it where the copy replaces — and the folder flushed.

#include <cstdint>
#include <filesystem>
#include <string>

namespace studyfiles {

// Bytes that must stay free on the destination's file system beyond the
// files copied there: 30 MiB.
inline constexpr std::uint64_t kSpaceReserve = 31457280;

enum class CopyResult { Ok, SourceUnreadable, DestinationExists, WriteFailed };

// Who may read a copy: the station's own folders (storage, backups) keep
// patient data to the account (0600); a folder the user picks for an
// export gets what the user's umask allows (0666 less it).
enum class CopyRights { UsersUmask, Private };

// The copy gets at least owner read and write rights (a read-only source
// is not copied read-only).
CopyResult CopyFileNoReplace(const std::filesystem::path& source, const std::filesystem::path& destination,
                             CopyRights rights = CopyRights::UsersUmask);
// The same, but an existing destination is replaced (by a rename: it is
// either the old or the whole new file).
CopyResult CopyFileReplacing(const std::filesystem::path& source, const std::filesystem::path& destination,
                             CopyRights rights = CopyRights::UsersUmask);

// The contents of `source` (files and subfolders) into `destination`, each
// file copied as CopyFileReplacing does; folders are made as needed. False
// when the source is not a folder or anything could not be copied.
bool CopyFolderTree(const std::filesystem::path& source, const std::filesystem::path& destination);

// True when the folder exists and its own file system has more than
// `bytes` + kSpaceReserve available.
bool HasRoomFor(const std::filesystem::path& folder, std::uint64_t bytes);

}  // namespace studyfiles
