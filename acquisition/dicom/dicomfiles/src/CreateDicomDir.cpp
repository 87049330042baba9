// The DICOMDIR of an export folder (CLeadToolsUtil::CreateDicomDir).

#include <algorithm>
#include <string>
#include <vector>

#include "acq/dicomfiles/CLeadToolsUtil.h"
#include "acq/dicomfiles/MediaFiles.h"
#include "acq/dicomkit/LDicomDir.h"
#include "dicomutil/CUidSource.h"

namespace dicomfiles {

namespace {

// The image files directly in the folder, in name order.
std::vector<std::filesystem::path> ImageFilesIn(const std::filesystem::path& folder, bool& readable) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // A missing path or a plain file gives false here instead of throwing, so the caller gets an
    // empty list with readable false.
    readable = std::filesystem::is_directory(folder, error);
    if (!readable) return files;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (IsExportedImageFile(it->path())) files.push_back(it->path());
    // An iteration error also ends the loop, so this turns a partial listing into a failure. An
    // empty folder still counts as readable.
    readable = !error;
    // Directory iteration has no guaranteed order; sorting makes the insertion order repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

int CLeadToolsUtil::CreateDicomDir(const std::filesystem::path& folder) {
    // "<medium>/IMAGES/" and "<medium>/IMAGES" both give "<medium>".
    std::filesystem::path images = folder;
    // A path ending in a separator has an empty filename. Without this step, "<medium>/IMAGES/"
    // would give "<medium>/IMAGES" as the medium.
    if (!images.has_filename()) images = images.parent_path();
    const std::filesystem::path medium = images.parent_path();

    bool readable = false;
    const std::vector<std::filesystem::path> files = ImageFilesIn(images, readable);
    if (!readable) {
        Log("CreateDicomDir: cannot read the folder " + images.string());
        return 0;
    }
    dicomkit::LDicomDir directory(medium, services_.uids != nullptr ? services_.uids->MakeUID() : std::string());
    for (const std::filesystem::path& file : files) {
        // The first file that fails ends the whole run before SaveDicomDir is called, so no
        // directory is saved that leaves out one of the images.
        if (const int result = directory.InsertDicomFile(file); result != dicomkit::kSuccess) {
            Log("CreateDicomDir: InsertDicomFile returned " + std::to_string(result) + " for " + file.string());
            return 0;
        }
    }
    if (const int result = directory.SaveDicomDir(); result != dicomkit::kSuccess) {
        Log("CreateDicomDir: SaveDicomDir returned " + std::to_string(result) + " in " + medium.string());
        return 0;
    }
    return 1;
}

}  // namespace dicomfiles
