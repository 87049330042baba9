/*
 * Works out how much free space an export or archive needs in the storage folder and compares it
 * with what the file system offers. CheckTransferSpace asks SameFileSystem about the destination,
 * feeds the answer to SpaceNeeded and measures the storage folder.
 */
#include "acq/studyfiles/ExportSpace.h"

#include "acq/studyfiles/FileCopy.h"

#include <sys/stat.h>
#include <sys/statfs.h>

#include <optional>

namespace studyfiles {

namespace {

// The path itself, or the nearest folder above it that exists.
std::filesystem::path ExistingPart(std::filesystem::path path) {
    std::error_code error;
    path = std::filesystem::absolute(path, error).lexically_normal();
    // A destination may not be made yet, and stat would fail on it, so the walk climbs: if only
    // /media/x exists, /media/x/IMAGES ends at /media/x. The root check ends the loop, since the
    // root is its own parent.
    while (!path.empty() && !std::filesystem::exists(path, error)) {
        if (path == path.root_path())
            break;
        path = path.parent_path();
    }
    return path;
}

struct FileSystemId {
    dev_t device;
    fsid_t fsid;
};

std::optional<FileSystemId> IdOf(const std::filesystem::path& path) {
    const std::filesystem::path existing = ExistingPart(path);
    struct stat status {};
    struct statfs system {};
    if (existing.empty() || ::stat(existing.c_str(), &status) != 0 || ::statfs(existing.c_str(), &system) != 0)
        return std::nullopt;
    return FileSystemId{status.st_dev, system.f_fsid};
}

}  // namespace

// With 100 MiB of images and a reserve of 30 MiB, an export without presentation files on one file
// system needs 2 * (100 + 15) = 230 MiB; on two file systems it needs 130.
std::uint64_t SpaceNeeded(TransferKind kind, bool presentationFiles, bool sameFileSystem, std::uint64_t imageBytes) {
    if (kind == TransferKind::Archive)
        return presentationFiles ? kSpaceReserve : imageBytes + kSpaceReserve;
    if (presentationFiles)
        return sameFileSystem ? imageBytes + kSpaceReserve : kSpaceReserve;
    return sameFileSystem ? 2 * (imageBytes + kHalfSpaceReserve) : imageBytes + kSpaceReserve;
}

// A path whose file system cannot be determined counts as different.
bool SameFileSystem(const std::filesystem::path& a, const std::filesystem::path& b) {
    const std::optional<FileSystemId> first = IdOf(a), second = IdOf(b);
    // The device number names the mounted file system; the file system's
    // own identity guards against a device number reused by another mount.
    return first && second && first->device == second->device &&
           first->fsid.__val[0] == second->fsid.__val[0] && first->fsid.__val[1] == second->fsid.__val[1];
}

std::uint64_t FileBytes(const std::vector<std::filesystem::path>& files) {
    std::uint64_t bytes = 0;
    for (const std::filesystem::path& file : files) {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(file, error);
        // A file whose size cannot be read adds nothing and does not stop the sum.
        if (!error)
            bytes += size;
    }
    return bytes;
}

SpaceCheck CheckTransferSpace(TransferKind kind, bool presentationFiles, const std::filesystem::path& storageFolder,
                              const std::filesystem::path& destination, std::uint64_t imageBytes) {
    SpaceCheck check;
    std::error_code error;
    if (storageFolder.empty() || !std::filesystem::is_directory(storageFolder, error)) {
        check.storageMissing = true;
        return check;
    }
    // For an archive the comparison is skipped, so its destination may be empty.
    const bool same = kind == TransferKind::Export && SameFileSystem(storageFolder, destination);
    check.needed = SpaceNeeded(kind, presentationFiles, same, imageBytes);
    const std::filesystem::space_info space = std::filesystem::space(storageFolder, error);
    if (error)
        return check;
    check.available = space.available;
    // Having exactly the needed amount is not enough.
    check.ok = check.available > check.needed;
    return check;
}

}  // namespace studyfiles
