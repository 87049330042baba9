#pragma once
// Whether a folder lies on a fixed local disk: backup, restore and the
// automatic deletion of old images are offered only there (not on network
// shares or removable media).

#include <cstdint>
#include <filesystem>

namespace admin {

bool IsOnFixedDisk(const std::filesystem::path& folder);
// The size of the folder's own file system in GB (2^30 bytes); 0 when the
// folder does not exist.
std::uint64_t FileSystemGigabytes(const std::filesystem::path& folder);

}  // namespace admin
