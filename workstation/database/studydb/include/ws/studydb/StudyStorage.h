#pragma once
// The study database's storage: the folder and the files in it, over the
// database's index. The arrival road (a received or imported object's file
// and row made durable together), the free-space guard with its disk quota
// and automatic deletion, what a crash left behind, rebuild, imports and
// exports, and the changes that touch a file and its row at once.
//
// Threads: every operation may run on many threads at once. The storage
// holds no lock of the index while it writes or syncs a file.

#include "ws/studydb/StudyIndex.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ws {

class DICOMCoder;
class DICOMDatabase;
class DICOMObject;
struct ArrivalSeal;
class ArrivalGate;
class ArrivalPool;
class ArrivalWorkers;
class FileList;
class FolderSyncs;
class PendingFile;
class SealedArrivals;

// What an arrival (AddObject) came to, so that a sender hears the cause.
enum class ArrivalResult {
    Stored,         // stored as it came
    StoredChanged,  // stored, with values the arrival normalisation changed or added
    NoSpace,        // the drive (or the database's quota) is full: may succeed later
    Refused,        // this object cannot be stored as it is: its instance is stored under
                    // other keys, another instance's file holds its name, it is a study alias
    Failed,         // this station could not write its file or its row
};

// The points of the arrival road where the file or the row has just
// become durable; a crash test stops the process there (OnArrivalStep).
enum class ArrivalPoint {
    FileWritten,   // the file is on disk under its sealed name; no row committed yet
    FilePlaced,    // the file has its final name and its row (still under its sealed name too)
    RowCommitted,  // the row is in; the file is not yet under its final name
    FileSyncing,   // on the arrival's own thread: sealed, its bytes about to be synced
    RowAwaitsFile, // the row's change made, its commit waiting for the file
};

class StudyStorage {
public:
    // Free megabytes of the database's drive and the free percentage.
    using FreeSpaceSource = std::function<long long(double& percent)>;

    explicit StudyStorage(DICOMDatabase& database);
    ~StudyStorage();
    StudyStorage(const StudyStorage&) = delete;
    StudyStorage& operator=(const StudyStorage&) = delete;

    // The folder (made with its parents when missing).
    bool Attach(const std::filesystem::path& folder);
    const std::filesystem::path& Folder() const { return folder_; }
    bool IsInFolder(const char* path) const;
    // Only a file inside the folder; its study folder goes with its last file.
    bool RemoveStoredFile(const char* path) const;

    // The arrival road of a received or imported object; the association's
    // coder writes the file when one is given.
    ArrivalResult Receive(DICOMObject& dataSet, DICOMCoder* association, bool notify);

    // Free space, quota and automatic deletion.
    void SetFreeSpaceSource(FreeSpaceSource source);
    long long MeasureFreeSpace(double* percent, bool& measured);
    long long DiskQuotaLimit(bool reset);
    int AutoDelete(bool check);

    // Every arrival acknowledged so far made durable: its rows on disk,
    // its sealed name gone. Taken before any change other than an arrival,
    // and before the database closes; false when the rows could not be
    // made durable now.
    bool MakeArrivalsDurable();
    // `change` (the index switched) after MakeArrivalsDurable, with none
    // running beside it.
    void SwitchIndex(const std::function<void()>& change);
    // How many acknowledged arrivals keep their sealed names now.
    std::size_t SealedArrivalCount();

    // What a crash left of arrivals in flight: a sealed file known whole
    // takes its name over the row of its own object, or, where no row
    // names that name and its instance is stored nowhere (a power cut lost
    // an acknowledged arrival's row), with its row made again from the
    // file; other pending files go, and a row that names a final name its
    // pending file never took goes too.
    void RecoverInterruptedArrivals();
    int Rebuild();
    int ComputeSize(DICOMRecord& query, double& megabytes);
    // The matching objects changed, each row and file together.
    int ModifyObjects(DICOMRecord& query, const DICOMRecord& values, bool anonymise);

    // Files and folders in and out.
    bool AddFile(const char* path, bool storeCopy);
    int RemoveFile(const char* path);
    int ImportFiles(FileList* files, int mode, bool removeSource);
    int ImportFolder(const char* path, int mode, bool recursive);
    int ExportRecords(DICOMRecord& query, const char* folder, bool move, FileList* createdFiles, int codec,
                      int quality);

private:
    StudyIndex& Index();
    int DeletionPass(const DateTime& before);
    bool IsStudyArchived(const DICOMRecord& study);
    bool ModifyObject(const DICOMRecord& row, const DICOMRecord& values, bool anonymise);
    bool StoredUnderOtherKeys(const DICOMRecord& record, const std::vector<DICOMRecord>& rows);
    struct ArrivalFile;
    struct ArrivalRowSide;
    void WriteArrivalFile(DICOMObject& dataSet, DICOMCoder* association, const std::string& path, ArrivalFile& file);
    void StoreArrival(ArrivalRowSide& side);
    ArrivalResult PlaceArrivalFile(ArrivalRowSide& side, ArrivalFile& file, bool stored);
    void ForgetArrivalFile(ArrivalFile& file);
    bool NameHeldByAnotherInstance(const DICOMRecord& record, bool& orphan);
    ArrivalResult RowFailure(DICOMRecord& record);
    void RemoveSupersededFiles(const std::vector<std::string>& files, const std::string& kept) const;
    void ArrivalValues(DICOMRecord& record);
    std::vector<std::string> RemovePendingFiles(const std::vector<std::string>& kept = {});
    std::vector<std::string> PlaceSealedFiles();
    bool RecoverSealedFile(const std::string& sealed, const std::string& name, bool& keep);
    std::string PoolSealTarget(const std::string& file, const ArrivalSeal& seal);
    void RenewArrivalPool(const std::vector<std::string>& kept);
    void RefuseArrivalPool();
    void Step(ArrivalPoint point);

    DICOMDatabase& database_;
    std::filesystem::path folder_;
    // Arrivals of one SOP instance or one file name change rows and commit
    // files one at a time, so that a failed one puts back exactly the rows
    // it replaced; arrivals of other objects run beside them, and share the
    // syncs of the folders their files go to.
    std::unique_ptr<ArrivalGate> gate_;
    std::unique_ptr<FolderSyncs> folderSyncs_;
    // Acknowledged arrivals whose files keep their sealed names until
    // their rows are surely on disk.
    std::unique_ptr<SealedArrivals> sealed_;
    // Empty files with durable names that arrivals write into (one sync an
    // object); made at the start, kept filled.
    std::unique_ptr<ArrivalPool> pool_;
    // Arrivals' row sides still running on kept threads: one may still be
    // inside the index after its arrival was answered (waiting to wake in
    // the group commit that held it), so the index is switched only once
    // there are none (SwitchIndex).
    std::atomic<int> rowSides_{0};
    std::unique_ptr<ArrivalWorkers> workers_;  // ends first: its tasks use the rest
    std::mutex quotaLock_;
    FreeSpaceSource freeSpace_;
    int autoDeleteSkip_ = 0;
};

}  // namespace ws
