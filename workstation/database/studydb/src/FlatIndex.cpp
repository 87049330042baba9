/*
 * Keeps a map from instance key to row offsets and relies on it only while a stat of the path
 * still gives the device, inode and size that Adopt recorded. Refresh rebuilds the map by reading
 * the whole file, Appended extends it after a write at the recorded end, and Replace swaps in a
 * map made elsewhere. RowsOf makes no check of its own, so Refresh has to run first.
 */
#include "FlatIndex.h"

#include "ws/records/DICOMRecord.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

namespace ws {

std::string FlatIndex::Key(const char* instance) {
    std::string key(instance ? instance : "");
    // Only blanks at the two ends go: " 1.2.A " becomes "1.2.a". A null or all-blank instance
    // gives the empty key.
    const std::size_t first = key.find_first_not_of(' ');
    key = first == std::string::npos ? std::string() : key.substr(first, key.find_last_not_of(' ') + 1 - first);
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return key;
}

bool FlatIndex::Stat(const std::filesystem::path& path, dev_t& device, ino_t& inode, off_t& size) const {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    device = info.st_dev;
    inode = info.st_ino;
    size = info.st_size;
    return true;
}

bool FlatIndex::Describes(const std::filesystem::path& path) const {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    return valid_ && Stat(path, device, inode, size) && device == device_ && inode == inode_ && size == size_;
}

void FlatIndex::Adopt(const std::filesystem::path& path) { valid_ = Stat(path, device_, inode_, size_); }

void FlatIndex::Refresh(std::FILE* file, const std::filesystem::path& path) {
    if (Describes(path)) return;
    rows_.clear();
    ++builds_;
    std::rewind(file);
    DICOMRecord stored;
    // The offset is taken before each read, so it is where that row starts.
    for (long offset = std::ftell(file); stored.Serialize(file, true); offset = std::ftell(file))
        Note(rows_, stored.GetField(rec::ImgSOPInstUID), offset);
    Adopt(path);
}

const std::vector<long>& FlatIndex::RowsOf(const char* instance) const {
    // Static, so that the reference returned for an unknown instance stays valid after the call.
    static const std::vector<long> kNone;
    auto found = rows_.find(Key(instance));
    return found == rows_.end() ? kNone : found->second;
}

void FlatIndex::Appended(const char* instance, long offset, const std::filesystem::path& path) {
    // size_ is still the size before this write: with 1000 recorded, only a row at 1000 continues
    // the indexed file. Any other offset means the map missed something, and the next Refresh
    // reads the file again.
    if (!valid_ || offset != size_) {
        valid_ = false;
        return;
    }
    Note(rows_, instance, offset);
    Adopt(path);
}

void FlatIndex::Appended(const std::vector<std::pair<std::string, long>>& rows, long start,
                         const std::filesystem::path& path) {
    if (!valid_ || start != size_) {
        valid_ = false;
        return;
    }
    for (const auto& [instance, offset] : rows) Note(rows_, instance.c_str(), offset);
    Adopt(path);
}

void FlatIndex::Replace(Rows rows, const std::filesystem::path& path) {
    rows_ = std::move(rows);
    Adopt(path);
}

}  // namespace ws
