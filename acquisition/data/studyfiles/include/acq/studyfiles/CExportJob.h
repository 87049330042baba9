#pragma once
// Exporting images to a folder of a medium ("<medium>/IMAGES/"): each image
// copied as "%08X" (the tick count when its turn comes plus its place in the
// export, so the names of one export never repeat: a media file ID of 8
// characters without an extension, "IMAGES\0019E9DD" in the DICOMDIR), its
// ".pre" presentation state beside it under the same number ("%08X.pre"),
// then the DICOMDIR of the folder in the medium and, for the CD/DVD writer,
// the viewer program. Without presentation files each image is rendered with
// its presentation first and the rendered copy is exported.
//
// The job runs on a worker thread of its own and reads the images' records,
// which must stay unchanged until it has ended. Every copy is checked, and
// an image goes with its state or not at all: an image whose file or state
// cannot be found or read is skipped (no copy of it is left on the medium),
// the others go on; a copy that cannot be written ends the export there,
// without a DICOMDIR.
// The export succeeds only when every image, the DICOMDIR and the viewer
// made it; otherwise the outcome names each study that is not (wholly) on
// the medium.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace records {
class CImageRecord;
class CStudy;
}

namespace studyfiles {

struct ExportSettings {
    std::filesystem::path destination;  // the medium's image folder, created when missing
    // Copy each image's file and its ".pre"; false: export rendered copies.
    bool presentationFiles = true;
    // The viewer program's folder, copied into `viewerDestination` after
    // the DICOMDIR; empty: no viewer.
    std::filesystem::path viewerSource;
    std::filesystem::path viewerDestination;
    // Milliseconds since start-up, 32 bits (the default); tests fix it.
    std::function<std::uint32_t()> tickCount;
};

struct ExportCallbacks {
    // Before each image (its file name, its place from 1, the number of
    // images), then "DICOMDIR" and "VIEWER" for the last steps (place 0).
    std::function<void(const std::string& status, int index, int count)> progress;
    // An image whose DICOM file does not exist (it is skipped).
    std::function<void(const std::filesystem::path& file)> missingFile;
    // Without presentation files: the image rendered with its presentation
    // to a temporary DICOM file, which the job deletes after the copy; an
    // empty path when it could not be rendered.
    std::function<std::filesystem::path(records::CImageRecord& image)> render;
    // Writes the DICOMDIR of the image folder; true when written. Default:
    // the DICOM file utility's.
    std::function<bool(const std::filesystem::path& folder)> writeDicomDir;
};

struct ExportOutcome {
    bool ok = false;
    bool cancelled = false;
    int exported = 0;  // images copied
    // One line per study not wholly exported, then what else failed.
    std::vector<std::string> failures;
};

class CExportJob {
public:
    CExportJob(std::vector<records::CImageRecord*> images, ExportSettings settings, ExportCallbacks callbacks);
    ~CExportJob();
    CExportJob(const CExportJob&) = delete;
    CExportJob& operator=(const CExportJob&) = delete;

    // `finished` runs on the worker once the export has ended.
    void Start(std::function<void()> finished = {});
    // Stops before the next image; the export then has no DICOMDIR.
    void Cancel() { cancel_.store(true); }
    void Join();
    bool Finished() const { return finished_.load(); }
    // After the worker.
    ExportOutcome Result() const;

    // The copy's name for tick count `ticks` and the image's place from 0.
    static std::string ExportName(std::uint32_t ticks, int position);

private:
    struct StudyTally;
    void Run(std::function<void()> finished);
    bool ExportImage(records::CImageRecord& image, const std::string& base, StudyTally& tally);
    void Fail(StudyTally& tally, const std::string& why);
    void Progress(const std::string& status, int index, int count) const;

    std::vector<records::CImageRecord*> images_;
    ExportSettings settings_;
    ExportCallbacks callbacks_;
    std::thread worker_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> finished_{false};
    bool stopped_ = false;  // a copy could not be written
    mutable std::mutex mutex_;
    ExportOutcome outcome_;
};

}  // namespace studyfiles
