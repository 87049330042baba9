#pragma once
// Where the rows of each SOP instance lie in the flat record file, so that
// an arrival reads those rows and not the whole file. The index describes
// the file as it was when last read or written by this process (its
// device, inode and size); when the file is not that any more (another
// process wrote it, a rewrite failed half-way) the next use reads it again.
// Used under the record file's lock.

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ws {

class FlatIndex {
public:
    using Rows = std::unordered_map<std::string, std::vector<long>>;

    // The key of an instance: its UID without blanks, in lower case (rows
    // are matched ignoring case).
    static std::string Key(const char* instance);
    static void Note(Rows& rows, const char* instance, long offset) { rows[Key(instance)].push_back(offset); }

    // The index of the file at `path`, read from `file` (open for reading)
    // when it does not describe the file as it is now.
    void Refresh(std::FILE* file, const std::filesystem::path& path);
    // The offsets of an instance's rows (none: empty).
    const std::vector<long>& RowsOf(const char* instance) const;
    // A row written at `offset`, the end of the file as indexed.
    void Appended(const char* instance, long offset, const std::filesystem::path& path);
    // Rows written one after another from `start`, the end of the file as
    // indexed: each instance with its row's offset.
    void Appended(const std::vector<std::pair<std::string, long>>& rows, long start,
                  const std::filesystem::path& path);
    // The rows of a file that has just replaced the indexed one.
    void Replace(Rows rows, const std::filesystem::path& path);
    void Invalidate() { valid_ = false; }
    // How often the whole file was read to make the index.
    std::uint64_t Builds() const { return builds_; }

private:
    bool Stat(const std::filesystem::path& path, dev_t& device, ino_t& inode, off_t& size) const;
    bool Describes(const std::filesystem::path& path) const;
    void Adopt(const std::filesystem::path& path);

    Rows rows_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    off_t size_ = 0;
    bool valid_ = false;
    std::uint64_t builds_ = 0;
};

}  // namespace ws
