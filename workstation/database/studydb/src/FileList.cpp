/*
 * Walks files and folders depth first and hands out one regular file path at a time. First resets
 * the cursor and Next advances it: a stack of open folder levels is used up before the next root
 * is taken. CopyRoots, DeleteFolderFiles and ScanRecords run the same loop, so each starts the
 * walk of the list it reads from the beginning.
 */
#include "ws/studydb/FileList.h"

#include "ws/records/DICOMRecord.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace ws {
namespace {

// lstat does not follow links, so a linked folder below a root is never entered and cannot cause a
// cycle.
bool IsFolderNoLink(const std::string& path) {
    struct stat s;
    return ::lstat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

// stat follows links, so a link to a regular file is listed like the file itself.
bool IsRegularFile(const std::string& path) {
    struct stat s;
    return ::stat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode);
}

}  // namespace

void FileList::AddPath(const char* path) {
    if (path) roots_.emplace_back(path);
}

void FileList::Rewind() {
    levels_.clear();
    current_.clear();
}

void FileList::Clear() {
    Rewind();
    roots_.clear();
    rootIndex_ = -1;
}

const char* FileList::First() {
    rootIndex_ = -1;
    Rewind();
    return Next();
}

bool FileList::EnterFolder(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    Level level;
    level.folder = folder;
    if (level.folder.empty() || level.folder.back() != '/') level.folder += '/';
    while (dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        level.names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    // readdir promises no order; sorting makes repeated walks agree.
    std::sort(level.names.begin(), level.names.end());
    levels_.push_back(std::move(level));
    return true;
}

const char* FileList::Next() {
    for (;;) {
        while (!levels_.empty()) {
            Level& level = levels_.back();
            if (level.next >= level.names.size()) {
                levels_.pop_back();
                continue;
            }
            std::string path = level.folder + level.names[level.next++];
            if (IsFolderNoLink(path)) {
                // The root folder is level 0: with a limit of 0 only its own files are listed,
                // with 1 also those of its direct subfolders. EnterFolder may move the stack, so
                // `level` must not be used after it.
                if (static_cast<int>(levels_.size()) - 1 < depthLimit_) EnterFolder(path);
                continue;
            }
            if (!IsRegularFile(path)) continue;
            // The returned pointer refers to current_ and holds only until the cursor next moves
            // or is reset.
            current_ = path;
            return current_.c_str();
        }
        if (rootIndex_ + 1 >= static_cast<int>(roots_.size())) {
            // Parked past the last root, so further calls keep returning null until First.
            rootIndex_ = static_cast<int>(roots_.size());
            return nullptr;
        }
        const std::string& root = roots_[static_cast<std::size_t>(++rootIndex_)];
        if (IsRegularFile(root)) {
            current_ = root;
            return current_.c_str();
        }
        EnterFolder(root);
    }
}

int FileList::CountFiles() {
    int n = 0;
    for (const char* path = First(); path; path = Next()) ++n;
    return n;
}

void FileList::CopyRoots(FileList& other) {
    Clear();
    std::vector<std::string> files;
    for (const char* path = other.First(); path; path = other.Next()) files.emplace_back(path);
    roots_ = std::move(files);
}

void DeleteFolderFiles(const char* path) {
    if (!path) return;
    FileList list;
    list.AddPath(path);
    // Paths are gathered before anything is removed, so deletion cannot disturb the walk.
    std::vector<std::string> files;
    for (const char* file = list.First(); file; file = list.Next()) files.emplace_back(file);
    for (const std::string& file : files) {
        std::error_code ec;
        if (std::filesystem::remove(file, ec)) continue;
        std::filesystem::permissions(file, std::filesystem::perms::owner_write, std::filesystem::perm_options::add, ec);
        std::filesystem::remove(file, ec);
    }
}

// Progress counts loaded files, while the result counts rows. With perStudy and an empty, owning
// `records`, three files of one study report 1, 2, 3, leave one row whose image count is "3", and
// return 1.
int ScanRecords(FileList& files, Array<DICOMRecord>& records, bool perStudy, const ScanProgress& progress) {
    if (records.Owns()) records.RemoveAll();
    int count = 0;
    for (const char* path = files.First(); path; path = files.Next()) {
        DICOMRecord record;
        if (!record.LoadFromFile(path)) continue;
        ++count;
        if (progress) progress(count);
        if (!perStudy) {
            records.Add(record);
            continue;
        }
        bool known = false;
        for (auto* node = records.First(); node && !known; node = node->next) {
            DICOMRecord& listed = node->element;
            if (std::strcmp(listed.GetField(rec::StInstUID), record.GetField(rec::StInstUID)) != 0) continue;
            listed.SetField(rec::StNumImages, std::to_string(std::atoi(listed.GetField(rec::StNumImages)) + 1));
            known = true;
        }
        if (known) continue;
        record.SetField(rec::StNumImages, "1");
        records.Add(record);
    }
    return static_cast<int>(records.Count());
}

}  // namespace ws
