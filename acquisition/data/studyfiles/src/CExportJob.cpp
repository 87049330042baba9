/*
 * Copies a list of image records to a destination folder on a worker thread, then has a DICOMDIR
 * written for the folder and, if one is set, a viewer program copied. The worker first groups the
 * images into one tally per study, so that trouble with single images ends as one line per study.
 * A missing or unreadable file costs that image alone, while a failed write ends the run and
 * leaves out the DICOMDIR and the viewer. The outcome is stored under the mutex before the
 * finished flag is set, so a caller that sees the flag can read the complete result.
 */
#include "acq/studyfiles/CExportJob.h"

#include "acq/dicomfiles/CLeadToolsUtil.h"
#include "acq/records/CImageRecord.h"
#include "acq/records/CPatient.h"
#include "acq/records/CStudy.h"
#include "acq/studyfiles/FileCopy.h"

#include <time.h>

#include <cstdio>
#include <map>

namespace studyfiles {

namespace {

std::uint32_t MillisecondsSinceStart() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // The monotonic clock does not follow changes of the wall clock. Example: 5 s and 250000000 ns
    // give 5250. The cast keeps the low 32 bits, so the count starts again at 0 after about 49.7
    // days.
    return std::uint32_t(std::uint64_t(now.tv_sec) * 1000u + std::uint64_t(now.tv_nsec) / 1000000u);
}

bool WriteDicomDir(const std::filesystem::path& folder) {
    return dicomfiles::CLeadToolsUtil({}, {}).CreateDicomDir(folder) == 1;
}

std::string StudyName(const records::CStudy* study) {
    if (study == nullptr)
        return "Images of no study";
    std::string name;
    if (const records::CPatient* patient = study->GetPatient())
        name = patient->GetPatientName() + " (" + patient->GetPatientID() + "), ";
    name += "study of " + study->GetDisplayStudyDate() + " " + study->GetDisplayStudyTime();
    if (!study->GetAccessionNumber().empty())
        name += ", accession " + study->GetAccessionNumber();
    return name;
}

}  // namespace

// How the images of one study fared.
struct CExportJob::StudyTally {
    const records::CStudy* study = nullptr;
    int images = 0;
    int failed = 0;
    std::string firstReason;
};

// The record pointers are borrowed and must stay valid until the worker has ended. The tick count
// and the DICOMDIR writer get defaults here because Run calls both without testing them; the other
// callbacks are tested where they are used.
CExportJob::CExportJob(std::vector<records::CImageRecord*> images, ExportSettings settings,
                       ExportCallbacks callbacks)
    : images_(std::move(images)), settings_(std::move(settings)), callbacks_(std::move(callbacks)) {
    if (!settings_.tickCount)
        settings_.tickCount = MillisecondsSinceStart;
    if (!callbacks_.writeDicomDir)
        callbacks_.writeDicomDir = WriteDicomDir;
}

// The worker uses this object, so it has to end first. A cancel is looked at between images, so
// this can wait for the copy in progress.
CExportJob::~CExportJob() {
    Cancel();
    Join();
}

// Needs a worker that was never started or has been joined: assigning over a joinable std::thread
// terminates the program.
void CExportJob::Start(std::function<void()> finished) {
    worker_ = std::thread(&CExportJob::Run, this, std::move(finished));
}

void CExportJob::Join() {
    if (worker_.joinable())
        worker_.join();
}

ExportOutcome CExportJob::Result() const {
    std::lock_guard lock(mutex_);
    return outcome_;
}

// Names stay distinct within a run even when several images start in the same millisecond, because
// the position rises by one per image; this holds as long as the ticks do not fall. Example: ticks
// 123456 at position 2 give 123458, named 0001E242.
std::string CExportJob::ExportName(std::uint32_t ticks, int position) {
    char name[16];
    std::snprintf(name, sizeof name, "%08X", unsigned(ticks + std::uint32_t(position)));
    return name;
}

void CExportJob::Progress(const std::string& status, int index, int count) const {
    if (callbacks_.progress)
        callbacks_.progress(status, index, count);
}

// Keeps the reason of the first failure; later ones just raise the count. ExportImage calls this
// once before each return of false, so a tally cannot count more failures than images.
void CExportJob::Fail(StudyTally& tally, const std::string& why) {
    if (tally.failed++ == 0)
        tally.firstReason = why;
}

void CExportJob::Run(std::function<void()> finished) {
    ExportOutcome outcome;
    std::vector<StudyTally> tallies;
    std::map<const records::CStudy*, size_t> byStudy;
    std::vector<size_t> tallyOf;
    for (records::CImageRecord* image : images_) {
        const records::CStudy* study = image->GetStudy();
        // The size is the index a new tally is about to get; for a study seen before, the stored
        // index stays. Indices are kept instead of pointers because push_back may move the
        // tallies. Images without a study share the null key.
        auto [at, added] = byStudy.try_emplace(study, tallies.size());
        if (added)
            tallies.push_back(StudyTally{study, 0, 0, {}});
        ++tallies[at->second].images;
        tallyOf.push_back(at->second);
    }

    std::error_code error;
    std::filesystem::create_directories(settings_.destination, error);
    // This test decides, not the error of the call above. Setting stopped_ skips the loop, so each
    // image is then counted as not reached.
    if (!std::filesystem::is_directory(settings_.destination, error)) {
        stopped_ = true;
        outcome.failures.push_back("The folder " + settings_.destination.string() + " cannot be made.");
    }

    const int count = int(images_.size());
    int reached = 0;
    // After a failed write the step still raises reached, so that image is not failed again below;
    // a cancel breaks out before the step, so the image it was about to take is. Example: 5 images
    // of one study with the write failing at index 2 leave reached at 3, and the study reports 3
    // of 5.
    for (; !stopped_ && reached < count; ++reached) {
        if (cancel_.load()) {
            outcome.cancelled = true;
            break;
        }
        records::CImageRecord& image = *images_[size_t(reached)];
        Progress(image.GetFileName(), reached + 1, count);
        const std::string base = ExportName(settings_.tickCount(), reached);
        if (ExportImage(image, base, tallies[tallyOf[size_t(reached)]]))
            ++outcome.exported;
    }
    // What the export did not reach is not on the medium either.
    for (int i = reached; i < count; ++i)
        Fail(tallies[tallyOf[size_t(i)]], "not reached");

    // Single failed images do not hold back the DICOMDIR; a stop or a cancel does. The viewer in
    // turn is copied after a DICOMDIR that was written.
    bool rest = !stopped_ && !outcome.cancelled;
    if (rest) {
        Progress("DICOMDIR", 0, count);
        if (!callbacks_.writeDicomDir(settings_.destination)) {
            outcome.failures.push_back("The DICOMDIR could not be written.");
            rest = false;
        }
    }
    if (rest && !settings_.viewerSource.empty()) {
        Progress("VIEWER", 0, count);
        if (!CopyFolderTree(settings_.viewerSource, settings_.viewerDestination))
            outcome.failures.push_back("The viewer program could not be copied from " +
                                       settings_.viewerSource.string() + ".");
    }

    std::vector<std::string> lines;
    for (const StudyTally& tally : tallies)
        if (tally.failed > 0)
            lines.push_back(StudyName(tally.study) + ": " + std::to_string(tally.failed) + " of " +
                            std::to_string(tally.images) + " images not exported (" + tally.firstReason + ")");
    if (outcome.cancelled)
        lines.push_back("The export was cancelled.");
    // The study lines and the cancel notice go ahead of the folder, DICOMDIR and viewer failures
    // gathered above. Success is read off this list, so adding a line to it is what makes an
    // export fail.
    outcome.failures.insert(outcome.failures.begin(), lines.begin(), lines.end());
    outcome.ok = outcome.failures.empty();
    {
        std::lock_guard lock(mutex_);
        outcome_ = std::move(outcome);
    }
    // The lock is released by now, so the callback can call Result without blocking on it.
    finished_.store(true);
    if (finished)
        finished();
}

// One image under its export name; false when it is not on the medium.
bool CExportJob::ExportImage(records::CImageRecord& image, const std::string& base, StudyTally& tally) {
    const std::filesystem::path source = image.GetFilePath();
    std::error_code error;
    if (source.empty() || !std::filesystem::exists(source, error)) {
        if (callbacks_.missingFile)
            callbacks_.missingFile(source.empty() ? std::filesystem::path(image.GetFileName()) : source);
        Fail(tally, "file missing: " + source.string());
        return false;
    }
    std::filesystem::path copyFrom = source;
    if (!settings_.presentationFiles) {
        // Without a render callback the path stays empty and the image fails as one that cannot be
        // rendered.
        copyFrom = callbacks_.render ? callbacks_.render(image) : std::filesystem::path();
        if (copyFrom.empty()) {
            Fail(tally, "cannot be rendered: " + source.string());
            return false;
        }
    }
    // The image is named by its media file ID alone; its state beside it.
    const std::filesystem::path target = settings_.destination / base;
    CopyResult copied = CopyFileReplacing(copyFrom, target);
    // The rendered file is a temporary and goes whether or not it was copied. In this mode
    // copyFrom is the rendered path, not the stored source.
    if (!settings_.presentationFiles)
        std::filesystem::remove(copyFrom, error);
    std::filesystem::path failed = copied == CopyResult::Ok ? std::filesystem::path() : copyFrom;
    std::filesystem::path failedTarget = target;
    if (copied == CopyResult::Ok && settings_.presentationFiles) {
        // Example: 1.2.3.dcm has its state in 1.2.3.pre, which goes out as 0001E242.pre beside the
        // image 0001E242. An image without a state file is no failure, as copied then stays Ok.
        std::filesystem::path state = source;
        state.replace_extension(".pre");
        failedTarget = settings_.destination / (base + ".pre");
        if (std::filesystem::exists(state, error))
            copied = CopyFileReplacing(state, failedTarget);
        if (copied != CopyResult::Ok) {
            // All or nothing: an image without the state it is shown with
            // is not on the medium, nor in its DICOMDIR.
            failed = state;
            std::filesystem::remove(target, error);
        }
    }
    switch (copied) {
    case CopyResult::Ok:
        return true;
    // An unreadable source concerns this image alone, so stopped_ stays unset and the next image
    // is tried.
    case CopyResult::SourceUnreadable:
        Fail(tally, "cannot be read: " + failed.string());
        return false;
    default:
        // The medium takes no more: the export ends here.
        stopped_ = true;
        Fail(tally, "cannot be written to " + failedTarget.string());
        return false;
    }
}

}  // namespace studyfiles
