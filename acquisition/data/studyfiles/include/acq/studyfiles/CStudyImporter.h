#pragma once
// Importing DICOM files into the image storage and the database: the engine
// behind the import dialog. Each file is read again, its SOP instance UID
// checked before it names the stored file ("<uid>.dcm" inside the storage
// folder), the file and its ".pre" companion copied without replacing
// anything, and the rows added; an image the database already holds is not
// imported again. A failure leaves no copied file behind.
//
// CImportJob runs a list of files on a worker thread of its own, with its
// own database connection, and hands the imported record trees back for the
// user-interface thread to merge into its loaded patients.

#include "acq/dataaccess/CDataAccess.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace records {
class CPatient;
}

namespace studyfiles {

struct ImportOutcome {
    bool ok = false;
    std::string reason;  // why the file was not imported
    // The imported image's patient, study and series, the image made through
    // the application's image factory under its stored name.
    std::unique_ptr<records::CPatient> tree;
};

class CStudyImporter {
public:
    CStudyImporter(std::filesystem::path storageFolder, dataaccess::CDataAccess& access);
    ImportOutcome ImportFile(const std::filesystem::path& source);

private:
    std::string StoredOwnerConflict(const records::CPatient& file);
    std::filesystem::path storageFolder_;
    dataaccess::CDataAccess& access_;
};

// The bytes of the files the images of a list of trees name (what an import
// of them will copy).
std::uint64_t ImportSize(const std::vector<const records::CPatient*>& patients);

class CImportJob {
public:
    // The worker reports each file before importing it: its path, its
    // position from 1, and the number of files.
    using Progress = std::function<void(const std::filesystem::path& file, int index, int count)>;

    // An empty connection string takes the data layer's default.
    CImportJob(std::vector<std::filesystem::path> sources, std::filesystem::path storageFolder,
               std::string connectionString = {});
    ~CImportJob();
    CImportJob(const CImportJob&) = delete;
    CImportJob& operator=(const CImportJob&) = delete;

    // `finished` runs on the worker once every file has been tried.
    void Start(Progress progress = {}, std::function<void()> finished = {});
    bool Finished() const { return finished_.load(); }
    // Waits for the worker.
    void Join();

    // After the worker: whether every file was imported, the trees of the
    // imported images (taken once) and the files that failed with why.
    bool AllImported() const;
    dataaccess::PatientList TakeImported();
    std::vector<std::string> Failures() const;

private:
    void Run(Progress progress, std::function<void()> finished);

    std::vector<std::filesystem::path> sources_;
    std::filesystem::path storageFolder_;
    std::string connectionString_;
    std::thread worker_;
    std::atomic<bool> finished_{false};
    mutable std::mutex mutex_;
    dataaccess::PatientList imported_;
    std::vector<std::string> failures_;
};

}  // namespace studyfiles
