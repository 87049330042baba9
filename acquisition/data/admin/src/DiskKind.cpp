#include "DiskKind.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <string>
#include <system_error>

namespace admin {

namespace {

// File-system types that live on another machine.
bool IsNetworkFileSystem(long type) {
    switch (static_cast<unsigned long>(type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x65735546:  // FUSE (sshfs and the like)
    case 0x01021997:  // 9P
    case 0x5346414F:  // AFS
    case 0x73757245:  // CODA
    case 0x564C:      // NCP
        return true;
    default:
        return false;
    }
}

// The block device's own "removable" flag, or its parent's for a partition.
bool IsRemovableDevice(dev_t device) {
    const std::string base = "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
    for (const char* candidate : {"/removable", "/../removable"}) {
        std::ifstream flag(base + candidate);
        int value = 0;
        if (flag >> value)
            return value != 0;
    }
    return false;
}

}  // namespace

bool IsOnFixedDisk(const std::filesystem::path& folder) {
    struct statfs fs {};
    struct stat st {};
    if (folder.empty() || ::statfs(folder.c_str(), &fs) != 0 || ::stat(folder.c_str(), &st) != 0)
        return false;
    return !IsNetworkFileSystem(long(fs.f_type)) && !IsRemovableDevice(st.st_dev);
}

std::uint64_t FileSystemGigabytes(const std::filesystem::path& folder) {
    std::error_code error;
    if (folder.empty() || !std::filesystem::is_directory(folder, error))
        return 0;
    std::filesystem::space_info space = std::filesystem::space(folder, error);
    return error ? 0 : space.capacity >> 30;
}

}  // namespace admin
