#include "rawdata/CRawDataFile.h"

#include "platform/FolderSync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <new>
#include <utility>

#include "platform/Uid.h"

namespace fs = std::filesystem;

namespace rawdata {

namespace {

// Largest image we accept to read back: far above the reader's largest plate
// pair (2 × 4344 × 5256 samples), far below what would exhaust memory.
constexpr std::int64_t kMaxSamples = std::int64_t{1} << 28;

// Bytes written per system call; also the size of the byte-swapping buffer
// on a big-endian host.
constexpr std::size_t kChunkSamples = 1 << 16;

bool WriteAll(int fd, const std::uint16_t* samples, std::size_t count) {
    std::vector<std::uint16_t> swapped;
    for (std::size_t done = 0; done < count;) {
        const std::size_t n = std::min(kChunkSamples, count - done);
        const std::uint16_t* chunk = samples + done;
        if constexpr (std::endian::native == std::endian::big) {
            swapped.assign(chunk, chunk + n);
            for (auto& s : swapped) s = static_cast<std::uint16_t>((s >> 8) | (s << 8));
            chunk = swapped.data();
        }
        const auto* bytes = reinterpret_cast<const char*>(chunk);
        std::size_t left = n * sizeof(std::uint16_t);
        while (left > 0) {
            const ssize_t written = ::write(fd, bytes, left);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            bytes += written;
            left -= static_cast<std::size_t>(written);
        }
        done += n;
    }
    return true;
}

// Moves `from` to `to` unless `to` exists.
bool RenameNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without RENAME_NOREPLACE: a hard link fails on an existing
    // name just the same.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

}  // namespace

CRawDataFile::FileIdentity CRawDataFile::IdentityOf(const struct stat& info) {
    return {info.st_dev, info.st_ino, info.st_size,
            static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec};
}

CRawDataFile::CRawDataFile(fs::path storageFolder) : folder_(std::move(storageFolder)) {}

CRawDataFile::~CRawDataFile() {
    std::lock_guard<std::mutex> lock(lock_);
    if (folder_.empty()) return;
    RemoveIfSame(TempPath(), pending_);
    RemoveIfSame(FirstPlatePath(), firstPlate_);
}

void CRawDataFile::RemoveIfSame(const fs::path& path, const std::optional<FileIdentity>& identity) {
    struct stat info {};
    if (identity && ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && IdentityOf(info) == *identity)
        ::unlink(path.c_str());
}

void CRawDataFile::SetStorageFolder(fs::path folder) {
    std::lock_guard<std::mutex> lock(lock_);
    folder_ = std::move(folder);
    firstPlate_.reset();
    pending_.reset();
}

fs::path CRawDataFile::StorageFolder() const {
    std::lock_guard<std::mutex> lock(lock_);
    return folder_;
}

fs::path CRawDataFile::TempPath() const { return folder_ / kTempName; }

fs::path CRawDataFile::FirstPlatePath() const { return folder_ / (std::string(kFirstPlatePrefix) + std::string(kTempName)); }

void CRawDataFile::RemoveLeftovers(bool keepFirstPlate) {
    pending_.reset();
    if (folder_.empty()) return;
    std::error_code ec;
    fs::remove(TempPath(), ec);
    if (!keepFirstPlate) {
        firstPlate_.reset();
        fs::remove(FirstPlatePath(), ec);
    }
}

void CRawDataFile::StartPlate(bool secondOfPair) {
    std::lock_guard<std::mutex> lock(lock_);
    RemoveLeftovers(secondOfPair);
}

namespace {

// Creates (or empties) `path` and writes the samples, flushed to disk.
// Returns the status of the file written.
std::optional<struct stat> CreateWith(const fs::path& path, const std::uint16_t* samples,
                                                   std::size_t count) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    const bool ok = WriteAll(fd, samples, count) && ::fsync(fd) == 0 && ::fstat(fd, &info) == 0;
    ::close(fd);
    if (!ok) {
        ::unlink(path.c_str());
        return std::nullopt;
    }
    return info;
}

}  // namespace

bool CRawDataFile::WriteSinglePlate(const std::uint16_t* samples, std::size_t count) {
    std::lock_guard<std::mutex> lock(lock_);
    RemoveLeftovers(false);
    if (folder_.empty() || (samples == nullptr && count > 0)) return false;
    const auto id = CreateWith(TempPath(), samples, count);
    if (!id) return false;
    platform::SyncFolder(folder_);
    pending_ = IdentityOf(*id);
    return true;
}

bool CRawDataFile::WriteFirstPlate(const std::uint16_t* samples, std::size_t count) {
    std::lock_guard<std::mutex> lock(lock_);
    RemoveLeftovers(false);
    if (folder_.empty() || (samples == nullptr && count > 0)) return false;
    const auto id = CreateWith(FirstPlatePath(), samples, count);
    if (!id) return false;
    firstPlate_ = IdentityOf(*id);
    return true;
}

bool CRawDataFile::AppendSecondPlate(const std::uint16_t* samples, std::size_t count) {
    std::lock_guard<std::mutex> lock(lock_);
    RemoveLeftovers(true);
    const auto first = std::exchange(firstPlate_, std::nullopt);
    if (!first || folder_.empty() || (samples == nullptr && count > 0)) return false;
    const fs::path path = FirstPlatePath();
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    const bool ours = ::fstat(fd, &info) == 0 && IdentityOf(info) == *first;
    const bool ok = ours && WriteAll(fd, samples, count) && ::fsync(fd) == 0 && ::fstat(fd, &info) == 0;
    ::close(fd);
    if (!ok) {
        if (ours) ::unlink(path.c_str());
        return false;
    }
    if (::rename(path.c_str(), TempPath().c_str()) != 0) return false;
    platform::SyncFolder(folder_);
    // A rename changes the inode's change time: take the identity again.
    struct stat moved {};
    if (::lstat(TempPath().c_str(), &moved) != 0 || moved.st_ino != info.st_ino) return false;
    pending_ = IdentityOf(moved);
    return true;
}

bool CRawDataFile::HasPendingTemporary() const {
    std::lock_guard<std::mutex> lock(lock_);
    return pending_.has_value();
}

std::optional<fs::path> CRawDataFile::FinalPath(const fs::path& folder, std::string_view uid) {
    if (folder.empty() || !platform::IsValidUid(uid)) return std::nullopt;
    const fs::path name = std::string(uid) + std::string(kFinalExtension);
    fs::path path = folder / name;
    // A valid UID has no separator and no "..", so this holds; checked all
    // the same because the name comes from outside.
    if (path.parent_path().lexically_normal() != (folder / "x").parent_path().lexically_normal()) return std::nullopt;
    return path;
}

bool CRawDataFile::GiveFinalName(const std::string& uid) {
    std::lock_guard<std::mutex> lock(lock_);
    const auto pending = std::exchange(pending_, std::nullopt);
    if (!pending) return false;
    const auto target = FinalPath(folder_, uid);
    if (!target) return false;
    struct stat info {};
    if (::lstat(TempPath().c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !(IdentityOf(info) == *pending))
        return false;
    if (!RenameNoReplace(TempPath(), *target)) return false;
    platform::SyncFolder(folder_);
    return true;
}

void CRawDataFile::KeepTemporary() {
    std::lock_guard<std::mutex> lock(lock_);
    pending_.reset();
}

std::optional<std::vector<std::uint16_t>> CRawDataFile::Read(std::string_view uid, std::int64_t width,
                                                             std::int64_t height) const {
    if (width <= 0 || height <= 0 || width > kMaxSamples / height) return std::nullopt;
    const auto path = FinalPath(StorageFolder(), uid);
    if (!path) return std::nullopt;
    std::ifstream in(*path, std::ios::binary);
    if (!in) return std::nullopt;
    const auto count = static_cast<std::size_t>(width * height);
    // The size comes from the image's attributes, not the file: a file too
    // short for it is refused before anything is allocated for it.
    std::error_code error;
    const std::uintmax_t bytes = std::filesystem::file_size(*path, error);
    if (error || bytes < count * sizeof(std::uint16_t)) return std::nullopt;
    std::vector<std::uint16_t> samples;
    try {
        samples.resize(count);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(count * sizeof(std::uint16_t)));
    if (static_cast<std::size_t>(in.gcount()) != count * sizeof(std::uint16_t)) return std::nullopt;
    if constexpr (std::endian::native == std::endian::big) {
        for (auto& s : samples) s = static_cast<std::uint16_t>((s >> 8) | (s << 8));
    }
    return samples;
}

}  // namespace rawdata
