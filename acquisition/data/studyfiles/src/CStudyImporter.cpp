/*
 * Brings DICOM files into the image storage and the database, one at a time, and runs a list of
 * them on a worker thread. For each file the checks that can refuse it come first, then the
 * copies, then the database row, so a refusal needs no cleaning up and a row is added after its
 * files are in place. Copies are held by a guard that deletes them on any return before the row is
 * in. The worker collects imported trees and failure texts under a mutex, from which other threads
 * fetch them.
 */
#include "acq/studyfiles/CStudyImporter.h"

#include "ado/CADOEnvironment.h"
#include "acq/records/CImageRecord.h"
#include "acq/records/CPatient.h"
#include "acq/records/CSeries.h"
#include "acq/records/CStudy.h"
#include "acq/records/StoredFiles.h"
#include "acq/studyfiles/DicomRecordReader.h"
#include "acq/studyfiles/FileCopy.h"
#include "platform/InsideFolder.h"

#include <system_error>

namespace studyfiles {

using records::CImageRecord;
using records::CPatient;

namespace {

// Takes the path by value, so the caller's path is unchanged. What follows the last dot is
// replaced: 1.2.3.dcm becomes 1.2.3.pre, with the dots of the UID left alone.
std::filesystem::path WithExtension(std::filesystem::path path, const char* extension) {
    return path.replace_extension(extension);
}

ImportOutcome Failed(std::string reason) {
    ImportOutcome outcome;
    outcome.reason = std::move(reason);
    return outcome;
}

// Removes the files copied for an import that did not complete.
class CopiedFiles {
public:
    void Add(const std::filesystem::path& path) { paths_.push_back(path); }
    void Keep() { paths_.clear(); }
    // Runs on every way out of the import; after Keep the list is empty and nothing is removed.
    // Errors are ignored, since a destructor has no one to report them to.
    ~CopiedFiles() {
        for (const auto& path : paths_) {
            std::error_code error;
            std::filesystem::remove(path, error);
        }
    }

private:
    std::vector<std::filesystem::path> paths_;
};

const char* Describe(CopyResult result) {
    switch (result) {
    case CopyResult::SourceUnreadable: return "the file cannot be read";
    case CopyResult::DestinationExists: return "another file already has its name in the image storage";
    case CopyResult::WriteFailed: return "the copy cannot be written";
    default: return "";
    }
}

}  // namespace

// Why the file's patient or study cannot join what is stored; "" when it can.
std::string CStudyImporter::StoredOwnerConflict(const CPatient& file) {
    // An empty patient is given just the file's ID for LoadPatient to look up. A difference in
    // either the last or the first name is a conflict, but a stored patient with both names empty
    // is not held against the file.
    CPatient stored;
    stored.SetPatientID(file.GetPatientID());
    if (!access_.LoadPatient(&stored) &&
        (stored.GetLastName() != file.GetLastName() || stored.GetFirstName() != file.GetFirstName()) &&
        !(stored.GetLastName().empty() && stored.GetFirstName().empty()))
        return "its Patient ID " + file.GetPatientID() + " is stored for " + stored.GetLastName() + ", " +
               stored.GetFirstName();
    const std::string studyUid = file.Studies().front()->GetStudyInstanceUID();
    const std::optional<std::string> studyOwner = access_.StudyPatientId(studyUid);
    // No value means the lookup failed and refuses the file; an empty string names no owner and
    // lets it pass.
    if (!studyOwner)
        return "the database cannot be read";
    if (!studyOwner->empty() && *studyOwner != file.GetPatientID())
        return "its study is stored for patient ID " + *studyOwner;
    return {};
}

CStudyImporter::CStudyImporter(std::filesystem::path storageFolder, dataaccess::CDataAccess& access)
    : storageFolder_(std::move(storageFolder)), access_(access) {}

ImportOutcome CStudyImporter::ImportFile(const std::filesystem::path& source) {
    std::unique_ptr<CPatient> tree = LoadDicomFile(source);
    if (!tree)
        return Failed("not a readable DICOM file");
    // The study would belong to no patient that can be opened, and one
    // engine would take it where the other refuses it.
    if (tree->GetPatientID().empty())
        return Failed("it has no Patient ID");
    // LoadDicomFile gives one study with one series and one image, so the front elements exist and
    // are the file's own.
    records::CSeries* series = tree->Studies().front()->SeriesList().front().get();
    // A copy, not a reference: the record it comes from is removed from the series further down,
    // while the UID is still needed for the stored image.
    const std::string uid = series->Images().front()->GetSOPInstanceUID();

    // The file's own UID names the stored file: only after the UID check,
    // and only inside the storage folder.
    const std::string name = records::StoredFileName(uid);
    if (name.empty())
        return Failed("its SOP Instance UID is not a valid UID");
    const std::filesystem::path destination = storageFolder_ / name;
    if (!platform::IsInsideFolder(storageFolder_, destination))
        return Failed("its stored name would lie outside the image storage");
    std::optional<bool> stored = access_.HasImage(uid);
    // An answer that could not be had is kept apart from a plain no; otherwise a failing database
    // would let the file through to be copied.
    if (!stored)
        return Failed("the database cannot be read");
    if (*stored)
        return Failed("the image is already in the database");
    // Nothing stored is changed by an import: a file whose patient ID or
    // study belongs to someone else would be filed under that patient.
    if (std::string owner = StoredOwnerConflict(*tree); !owner.empty())
        return Failed(owner);

    CopiedFiles copied;
    if (CopyResult result = CopyFileNoReplace(source, destination, CopyRights::Private); result != CopyResult::Ok)
        return Failed(Describe(result));
    // Added after the copy has succeeded. Were it added before, a refusal because the name is
    // taken would delete the file that already has that name.
    copied.Add(destination);
    std::filesystem::path presentation = WithExtension(source, ".pre");
    std::error_code error;
    if (std::filesystem::is_regular_file(presentation, error)) {
        std::filesystem::path target = WithExtension(destination, ".pre");
        // A failure here also removes the image copied above, through the guard. A source without
        // a presentation state skips this block and is imported alone.
        if (CopyResult result = CopyFileNoReplace(presentation, target, CopyRights::Private); result != CopyResult::Ok)
            return Failed(std::string("presentation state: ") + Describe(result));
        copied.Add(target);
    }

    // The tree now names the stored copy, as the application's image object.
    std::unique_ptr<CImageRecord> image = records::MakeImage(name);
    image->SetSOPInstanceUID(uid);
    image->SetImportPath(source);
    // The new record joins the series before the one read from the source is removed. The raw
    // pointer is kept for the database call, since the unique_ptr has been moved away.
    CImageRecord* added = series->AddImage(std::move(image));
    series->RemoveImage(series->Images().front().get());
    if (!access_.AddImage(added))
        return Failed("Unable to add image to database.");
    // From here on the files belong to the database row. Called any earlier, a failed AddImage
    // would leave them behind in the storage.
    copied.Keep();
    ImportOutcome outcome;
    outcome.ok = true;
    outcome.tree = std::move(tree);
    return outcome;
}

std::uint64_t ImportSize(const std::vector<const CPatient*>& patients) {
    std::uint64_t total = 0;
    for (const CPatient* patient : patients)
        for (const auto& study : patient->Studies())
            for (const auto& series : study->SeriesList())
                for (const auto& image : series->Images()) {
                    std::error_code error;
                    std::uintmax_t size = std::filesystem::file_size(image->GetFilePath(), error);
                    // On an error file_size returns the largest value of its type, which would
                    // wrap the total, so such a file adds 0.
                    total += error ? 0 : size;
                }
    return total;
}

CImportJob::CImportJob(std::vector<std::filesystem::path> sources, std::filesystem::path storageFolder,
                       std::string connectionString)
    : sources_(std::move(sources)), storageFolder_(std::move(storageFolder)),
      connectionString_(std::move(connectionString)) {}

// Run has no way to stop early, so this waits until each remaining file has been tried.
CImportJob::~CImportJob() {
    Join();
}

// Start needs a worker that is not joinable, as assigning over a running std::thread terminates
// the program.
void CImportJob::Start(Progress progress, std::function<void()> finished) {
    worker_ = std::thread(&CImportJob::Run, this, std::move(progress), std::move(finished));
}

// Not to be called from the progress or finished callback: those run on the worker, and a thread
// cannot join itself.
void CImportJob::Join() {
    if (worker_.joinable())
        worker_.join();
}

void CImportJob::Run(Progress progress, std::function<void()> finished) {
    // The worker's own connection: a data access object belongs to the
    // thread that made it.
    std::unique_ptr<dataaccess::CDataAccess> access =
        connectionString_.empty() ? std::make_unique<dataaccess::CDataAccess>()
                                  : std::make_unique<dataaccess::CDataAccess>(connectionString_);
    bool open = access->Open();
    // The importer keeps a reference to the connection, which is declared before it and so
    // outlives it.
    CStudyImporter importer(storageFolder_, *access);
    const int count = int(sources_.size());
    for (int i = 0; i < count; ++i) {
        const std::filesystem::path& source = sources_[size_t(i)];
        if (progress)
            progress(source, i + 1, count);
        // When the database did not open, each file is still reported and listed with that reason,
        // so the failures cover the whole list.
        ImportOutcome outcome = open ? importer.ImportFile(source) : Failed("the database cannot be opened");
        // Taken after the import and released at the end of each round, so readers do not wait for
        // a file being copied, and the progress callback runs without the lock.
        std::lock_guard lock(mutex_);
        if (outcome.ok) {
            MergePatientTree(imported_, std::move(outcome.tree));
        } else {
            ado::WriteLog("Failed to import file: " + source.string(), false);
            failures_.push_back(source.string() + ": " + outcome.reason);
        }
    }
    // Set before the callback, so that AllImported can already answer true inside it. The mutex is
    // free by then, and the callback may take the trees and failures.
    finished_.store(true);
    if (finished)
        finished();
}

bool CImportJob::AllImported() const {
    std::lock_guard lock(mutex_);
    // Without the flag, a job still running without failures would pass for complete. An empty
    // list of sources counts as all imported once the worker has ended.
    return finished_.load() && failures_.empty();
}

dataaccess::PatientList CImportJob::TakeImported() {
    std::lock_guard lock(mutex_);
    return std::move(imported_);
}

std::vector<std::string> CImportJob::Failures() const {
    std::lock_guard lock(mutex_);
    return failures_;
}

}  // namespace studyfiles
