/*
 * Copies the plain files lying directly in one folder into another: it first collects the whole
 * list, then copies file by file, telling the progress object each name. Subfolders, symbolic
 * links and other entries are not copied but returned as skipped. The first failed copy or a
 * cancel ends the run with ok still false, while copied tells how many files had gone over by
 * then.
 */
#include "acq/backup/FolderCopy.h"

#include "acq/studyfiles/FileCopy.h"

namespace backup {

namespace {

// The backup's own database file and files a copy leaves while it runs.
bool IsOwnFile(const std::string& name) {
    // Finding the name at position 0 is a prefix test, so kBackupFileName with anything appended
    // matches too. Such files are not reported as skipped.
    return name.rfind(kBackupFileName, 0) == 0 || (!name.empty() && name.back() == '~');
}

}  // namespace

CopyResult CopyFolderFiles(const std::filesystem::path& source, const std::filesystem::path& destination,
                           const Progress& progress) {
    CopyResult result;
    std::error_code error;
    // A source folder that does not exist counts as success with nothing copied.
    if (!std::filesystem::is_directory(source, error)) {
        result.ok = true;
        return result;
    }
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(source, error)) {
        const std::string name = entry.path().filename().string();
        if (IsOwnFile(name))
            continue;
        if (entry.is_regular_file(error) && !entry.is_symlink(error))
            files.push_back(entry.path());
        else
            result.skipped.push_back(entry.path());
    }
    // A folder that cannot be opened ends here, before anything is written to the destination.
    if (error) {
        result.error = source.string() + ": " + error.message();
        return result;
    }
    std::filesystem::create_directories(destination, error);
    for (const auto& file : files) {
        if (progress.Cancelled()) {
            result.cancelled = true;
            result.error = "the copy was cancelled";
            return result;
        }
        progress.Say(file.filename().string());
        studyfiles::CopyResult copied = studyfiles::CopyFileReplacing(file, destination / file.filename(), studyfiles::CopyRights::Private);
        if (copied != studyfiles::CopyResult::Ok) {
            result.error = "Copy file error on file: " + file.filename().string() +
                           (copied == studyfiles::CopyResult::SourceUnreadable ? "\nThe file cannot be read."
                                                                                : "\nThe copy cannot be written.");
            return result;
        }
        ++result.copied;
    }
    result.ok = true;
    return result;
}

}  // namespace backup
