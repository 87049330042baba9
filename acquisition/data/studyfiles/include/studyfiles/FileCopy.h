#pragma once
// Copying image files into the image storage durably and without ever
// replacing a file that is there: the copy is written to a temporary name in
// the destination folder, flushed, then linked to its name (which fails when
// the name exists) and the folder flushed.

#include <cstdint>
#include <filesystem>
#include <string>

namespace studyfiles {

// Bytes that must stay free on the destination's file system beyond the
// files copied there: 30 MiB.
inline constexpr std::uint64_t kSpaceReserve = 31457280;

enum class CopyResult { Ok, SourceUnreadable, DestinationExists, WriteFailed };

// The copy gets owner read and write rights (a read-only source is not
// copied read-only).
CopyResult CopyFileNoReplace(const std::filesystem::path& source, const std::filesystem::path& destination);

// True when the folder exists and its own file system has more than
// `bytes` + kSpaceReserve available.
bool HasRoomFor(const std::filesystem::path& folder, std::uint64_t bytes);

}  // namespace studyfiles
