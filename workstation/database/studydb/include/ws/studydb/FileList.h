#pragma once
// Walks a set of files and folders, descending into subfolders, and yields
// one full file path at a time: the command line, dropped files, folder
// scans, imports and exports all go through it. Entries of a folder come in
// name order; links to folders are not followed (no walk can loop); folders
// that cannot be read are skipped.

#include "ws/foundation/Array.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ws {

class DICOMRecord;

class FileList {
public:
    // An unlimited walk.
    static constexpr int kNoDepthLimit = 1000000;

    FileList() = default;
    virtual ~FileList() = default;

    void AddPath(const char* path);
    void Rewind();
    void Clear();
    // The first file of the walk, then the next; null at the end. The text
    // stays valid until the next call.
    const char* First();
    const char* Next();
    int CountFiles();
    void CopyRoots(FileList& other);
    // 0: only the roots' own entries.
    void SetDepthLimit(int depth) { depthLimit_ = depth; }
    const std::vector<std::string>& Roots() const { return roots_; }

private:
    struct Level {
        std::string folder;  // ends with "/"
        std::vector<std::string> names;
        std::size_t next = 0;
    };
    bool EnterFolder(const std::string& folder);

    std::vector<std::string> roots_;
    std::vector<Level> levels_;
    int depthLimit_ = kNoDepthLimit;
    int rootIndex_ = -1;
    std::string current_;
};

// Removes every file of a file or folder tree.
void DeleteFolderFiles(const char* path);

// The records of the files of a walk (headers only); with perStudy one record
// per study whose StNumImages counts its files. The number of records.
using ScanProgress = std::function<void(int count)>;
int ScanRecords(FileList& files, Array<DICOMRecord>& records, bool perStudy, const ScanProgress& progress);

}  // namespace ws
