#pragma once
// Copying the image files between the image storage folder and the backup
// folder: every regular file at the top level except the database backup,
// each written to a temporary name beside its destination, flushed and
// renamed over it, so an existing file is either the old or the new one.
// Subfolders are not part of the image storage: they are skipped, and
// named, never copied half.

#include "acq/backup/DatabaseBackup.h"

#include <filesystem>
#include <string>
#include <vector>

namespace backup {

struct CopyResult {
    bool ok = false;
    bool cancelled = false;
    std::string error;
    int copied = 0;
    std::vector<std::filesystem::path> skipped;  // subfolders and other non-files
};

// A missing or empty source is no failure. Stops at the first file that
// cannot be copied.
CopyResult CopyFolderFiles(const std::filesystem::path& source, const std::filesystem::path& destination,
                           const Progress& progress);

}  // namespace backup
