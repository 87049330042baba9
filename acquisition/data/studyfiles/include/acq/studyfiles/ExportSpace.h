#pragma once
// Whether the image storage has room for an archive or an export of images.
// The archive and the export use space on the image storage's file system
// beyond the files themselves (prepared copies, rendered copies, or the
// copies themselves when the destination shares that file system); the
// table below is how much. "The same file system" is decided by the file
// systems the two folders are on, never by how their paths are spelled.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace studyfiles {

// 15 MiB: half of the 30 MiB reserve (kSpaceReserve, FileCopy.h).
inline constexpr std::uint64_t kHalfSpaceReserve = 15728640;

enum class TransferKind { Export, Archive };

// Bytes the image storage's file system must have more than free, for
// images of `imageBytes`:
//   export, presentation files:    S + 30 MiB on the same file system, 30 MiB on another
//   export, rendered copies:       2 × (S + 15 MiB) on the same, S + 30 MiB on another
//   archive, presentation files:   30 MiB
//   archive, rendered copies:      S + 30 MiB
std::uint64_t SpaceNeeded(TransferKind kind, bool presentationFiles, bool sameFileSystem, std::uint64_t imageBytes);

// Whether the two paths lie on one file system; a path that does not exist
// yet counts by the nearest folder above it that does. False when either
// cannot be examined.
bool SameFileSystem(const std::filesystem::path& a, const std::filesystem::path& b);

// The sum of the files' sizes; a file that cannot be read counts 0.
std::uint64_t FileBytes(const std::vector<std::filesystem::path>& files);

struct SpaceCheck {
    bool ok = false;
    bool storageMissing = false;  // the image storage folder does not exist
    std::uint64_t needed = 0;
    std::uint64_t available = 0;  // on the image storage's file system
};

// The check of an archive (no destination) or an export to `destination`:
// passes when the image storage folder exists and its file system has more
// than SpaceNeeded free.
SpaceCheck CheckTransferSpace(TransferKind kind, bool presentationFiles, const std::filesystem::path& storageFolder,
                              const std::filesystem::path& destination, std::uint64_t imageBytes);

}  // namespace studyfiles
