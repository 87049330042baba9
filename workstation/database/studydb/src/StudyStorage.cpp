// The storage: the arrival road, files and rows changed together, the
// free-space guard with automatic deletion, recovery, rebuild and sizes.

#include "ws/studydb/StudyStorage.h"

#include "ArrivalConcurrency.h"
#include "FileAccess.h"
#include "platform/FolderSync.h"
#include "platform/InsideFolder.h"
#include "ws/dicomdata/DICOMCoder.h"
#include "ws/dicomdata/DICOMObject.h"
#include "ws/dicomdata/DICOMView.h"
#include "ws/foundation/FileHelpers.h"
#include "ws/foundation/TextHelpers.h"
#include "ws/records/DataSetFiling.h"
#include "ws/studydb/DICOMDatabase.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <future>
#include <optional>

namespace ws {
namespace {

// Free megabytes above the limit that let the next arrivals skip the
// measurement, and how many they are.
constexpr long long kComfortableMargin = 2 * 200 * 10;
constexpr int kSkippedMeasurements = 10;
constexpr double kSecondsPerDay = 86400.0;

// Lines of the arrival road: in the server log when everything is logged.
void LogArrival(const char* text) { LogVerboseServerMessage(text); }

// A write that failed for want of space may succeed later; any other is
// this station's failure.
ArrivalResult WriteFailure(int error) {
    return error == ENOSPC || error == EDQUOT ? ArrivalResult::NoSpace : ArrivalResult::Failed;
}

// A UID or ID as compared: without the padding a row or a file may keep.
std::string KeyText(const char* text) {
    std::string v(text ? text : "");
    while (!v.empty() && (v.back() == ' ' || v.back() == '\0')) v.pop_back();
    return v.substr(std::min(v.find_first_not_of(' '), v.size()));
}

// Whether a file holds the object a row describes: the same patient,
// study, series and SOP instance.
bool FileHoldsObjectOf(const std::string& file, const DICOMRecord& row) {
    DICOMDataObject header;
    if (!header.LoadFile(file.c_str(), true)) return false;
    DICOMRecord held;
    held.LoadFromObject(header, file.c_str());
    for (int k : {rec::PatID, rec::StInstUID, rec::SerInstUID, rec::ImgSOPInstUID})
        if (KeyText(held.GetField(k)) != KeyText(row.GetField(k))) return false;
    return true;
}

// The limit from the free space: a tenth of it, at least 50 MB, rounded down
// to one significant digit.
long long LimitFromFreeSpace(long long freeMegabytes) {
    long long b = freeMegabytes / 10;
    if (b < 50) return 50;
    for (long long unit : {100000LL, 10000LL, 1000LL, 100LL, 10LL})
        if (b > unit) return b / unit * unit;
    return b;
}

}  // namespace

// An arrival's file on its way to disk, on the arrival's own thread from
// the moment its data set is in hand: written unsynced, given a sealed name
// that carries its length and digest, its bytes and that name made durable.
struct StudyStorage::ArrivalFile {
    PendingFile pending;
    int writeError = 0;  // errno of a failed write
    bool written = false, sealed = false, durable = false;
    // Why it is not durable: a write that failed for want of space may
    // succeed later; anything else is this station's failure.
    ArrivalResult Failure() const { return written ? ArrivalResult::Failed : WriteFailure(writeError); }
};

// An arrival's row side, on a kept thread beside the file: the arrival's
// checks, then as much of the row's change as may come before the file is
// durable; the change is committed by whichever side ends last
// (ArrivalRow).
struct StudyStorage::ArrivalRowSide {
    explicit ArrivalRowSide(DICOMRecord& record) : row(record, superseded) {}
    std::vector<std::string> superseded;
    ArrivalRow row;
    std::vector<DICOMRecord> previous;
    // Held from the checks until the arrival has ended.
    std::optional<ArrivalGate::Pass> pass;
    // What the checks decided: the row's change beside the file, the row
    // changed only once the file is durable (its earlier copy lies under
    // another name), or an answer with no change at all.
    enum class Route { Beside, AfterFile, Answered } route = Route::Answered;
    ArrivalResult answer = ArrivalResult::Failed;
    bool replace = false;  // the file may go over what its name holds
};

StudyStorage::StudyStorage(DICOMDatabase& database)
    : database_(database),
      gate_(std::make_unique<ArrivalGate>()),
      folderSyncs_(std::make_unique<FolderSyncs>()),
      sealed_(std::make_unique<SealedArrivals>([this] { return Index().MakeDurable(); })),
      pool_(std::make_unique<ArrivalPool>()),
      workers_(std::make_unique<ArrivalWorkers>()) {}

StudyStorage::~StudyStorage() = default;

StudyIndex& StudyStorage::Index() { return database_.Index(); }

void StudyStorage::Step(ArrivalPoint point) { database_.OnArrivalStep(point); }

bool StudyStorage::Attach(const std::filesystem::path& folder) {
    folder_ = folder;
    return MakePrivateFolder(folder_);
}

void StudyStorage::SetFreeSpaceSource(FreeSpaceSource source) {
    std::lock_guard lock(quotaLock_);
    freeSpace_ = std::move(source);
}

// --- the arrival road ---

ArrivalResult StudyStorage::Receive(DICOMObject& dataSet, DICOMCoder* association, bool notify) {
    // Objects without pixel data (presentation states, structured reports,
    // key object selections) are stored like any other.
    if (database_.AutoDelete(true) == 0) {
        LogArrival("Failed to AutoDelete");
        return ArrivalResult::NoSpace;
    }
    bool coerced = false;
    dataSet.CompleteIdentity(&coerced);
    DICOMRecord record;
    errno = 0;
    if (!SaveToFolder(dataSet, folder_.c_str(), true, &record, true)) {
        const ArrivalResult failure = WriteFailure(errno);
        LogArrival("Failed to save new object on the disk");
        return failure;
    }
    // The row's side goes to a kept thread and this thread makes the file
    // durable: the sender waits for the slower of the two, and, when that
    // is the file (a lone sender on a disk), for no other thread at all.
    // The record is the row side's until the row has ended.
    const std::string path = record.GetField(rec::Filename);
    ArrivalRowSide side(record);
    side.row.awaitingFile = [this] { Step(ArrivalPoint::RowAwaitsFile); };
    side.row.committing = [this] { Step(ArrivalPoint::FileWritten); };
    // Its end is told through the row, not the task's future.
    rowSides_.fetch_add(1, std::memory_order_relaxed);
    workers_->Run([this, &side] {
        StoreArrival(side);
        // Out of the index now: a switch of the index may go on.
        if (rowSides_.fetch_sub(1, std::memory_order_acq_rel) == 1) rowSides_.notify_all();
        return true;
    });
    ArrivalFile file;
    WriteArrivalFile(dataSet, association, path, file);
    side.row.FileEnded(file.durable);
    const bool stored = Index().AwaitArrivalRecord(side.row);
    // The arrival is answered only once file and row are durable.
    const ArrivalResult result = PlaceArrivalFile(side, file, stored);
    if (result != ArrivalResult::Stored) {
        ForgetArrivalFile(file);
        std::error_code ec;
        // Dumped only where it replaces nothing: that path may hold the
        // stored copy.
        if (LogType() == kLogEverything && !std::filesystem::exists(path, ec) && !ec &&
            dataSet.SaveFile(path.c_str(), true, association, kFilePart10Explicit)) {
            LogArrival("Failed to add new object to DB, dumped into:");
            LogArrival(path.c_str());
        }
        return result;
    }
    if (notify && database_.Settings().displayAfterLoading) {
        Array<DICOMRecord> list;
        list.Add(record);
        database_.NotifyOpened(list, false);
    }
    ++database_.receivedCount_;
    return coerced ? ArrivalResult::StoredChanged : ArrivalResult::Stored;
}

// Into a pool file when one is ready: written, sealed in its attribute,
// and one sync of the file makes it durable. Should anything of that
// fail, the file is written again the way without the pool (which tells a
// failure for want of space).
void StudyStorage::WriteArrivalFile(DICOMObject& dataSet, DICOMCoder* association, const std::string& path,
                                    ArrivalFile& file) {
    DICOMCoder temporary;
    DICOMCoder& coder = association ? *association : temporary;
    const std::string folder = folder_.string() + "/";
    std::string pooled = path.compare(0, folder.size(), folder) == 0 ? pool_->Take() : std::string();
    if (!pooled.empty()) {
        if (coder.WriteFileIntoPool(path.c_str(), pooled, kFilePart10Explicit, &dataSet, true, file.pending)) {
            RestrictFileAccess(std::filesystem::path(path).parent_path());
            file.sealed = file.pending.Seal();
            if (!file.sealed && file.pending.PoolUnsupported()) RefuseArrivalPool();
        }
        if (file.sealed) {
            file.written = true;
            Step(ArrivalPoint::FileSyncing);
            file.durable = file.pending.SyncBytes();
            return;
        }
        // A seal may have gone into the file before its second name
        // failed: its pool name goes durably, as a failed arrival's sealed
        // name does (ForgetArrivalFile).
        const bool written = file.pending.Pooled();
        file.pending.Discard();
        if (written) folderSyncs_->Sync(pooled);
    }
    // Explicit VR: private elements keep the VR they came with.
    errno = 0;
    file.written = coder.WriteFileUnsynced(path.c_str(), kFilePart10Explicit, &dataSet, true, file.pending);
    file.writeError = file.written ? 0 : errno;
    if (!file.written) return;
    // The final name keeps the access the file has now.
    RestrictFileAccess(file.pending.TemporaryPath());
    RestrictFileAccess(std::filesystem::path(path).parent_path());
    file.sealed = file.pending.Seal();
    if (!file.sealed) return;
    // The sealed name's folder synced on a kept thread while this one syncs
    // the bytes: on a journalling file system the two share one commit of
    // the journal, and the sender waits for the longer.
    std::future<bool> name =
        workers_->Run([this, sealed = file.pending.TemporaryPath()] { return folderSyncs_->Sync(sealed); });
    Step(ArrivalPoint::FileSyncing);
    const bool bytes = file.pending.SyncBytes();
    file.durable = name.get() && bytes;
}

// The values an arrival's row gets beyond its data set: the arrival's
// status word, and the flag of a patient ID that already belongs to
// another name (the object keeps the keys it came with: the sender has
// them).
void StudyStorage::ArrivalValues(DICOMRecord& record) {
    std::string word = database_.Settings().StatusWord("ARRIVE");
    if (!word.empty()) record.SetField(rec::StStatus, word);
    if (database_.HasPatientNameConflict(record)) {
        record.SetField(rec::StStatus, "CONFLICT");
        std::string line = std::string("WARNING: patient ID ") + record.GetField(rec::PatID) +
                           " arrived with another patient name (" + record.GetField(rec::PatName) +
                           "): study flagged for review";
        database_.NoteNameConflict(record);
        // The stored patient keeps the name it has.
        record.SetField(rec::PatName, "*");
        if (DICOMViewLog* log = ServerLog()) log->ShowLine(line.c_str());
    }
}

// The row side of an arrival: its checks, then its row's change. An
// earlier copy of the object (the same path, or another one when the
// patient's name was corrected or the object came compressed) keeps its
// row and file until this one is committed, and a file goes under no name
// another instance's row names. Ends the row in every case; nothing of the
// arrival is touched once the index has it (its end may come on another
// thread).
void StudyStorage::StoreArrival(ArrivalRowSide& side) {
    DICOMRecord& record = side.row.record;
    auto answer = [&side](ArrivalResult result) {
        side.answer = result;
        side.route = ArrivalRowSide::Route::Answered;
        side.row.End(false, false);
    };
    // The checks; true when the row's change goes beside the file. Every
    // other way ends the row here.
    auto checks = [&]() -> bool {
        ArrivalValues(record);
        side.pass.emplace(*gate_, std::vector<std::string>{std::string("instance ") +
                                                               record.GetField(rec::ImgSOPInstUID),
                                                           std::string("file ") + record.GetField(rec::Filename)});
        if (!Index().RowsOfObject(record, side.previous)) {
            LogArrival("Failed to add new object to DB");
            answer(ArrivalResult::Failed);
            return false;
        }
        if (StoredUnderOtherKeys(record, side.previous)) {
            answer(ArrivalResult::Refused);
            return false;
        }
        const std::string path = record.GetField(rec::Filename);
        const bool sameFile = std::any_of(side.previous.begin(), side.previous.end(), [&path](const DICOMRecord& row) {
            return path == row.GetField(rec::Filename);
        });
        bool orphan = false;
        if (!sameFile && NameHeldByAnotherInstance(record, orphan)) {
            answer(ArrivalResult::Refused);
            return false;
        }
        side.replace = sameFile || orphan;
        if (!sameFile && !side.previous.empty()) {
            side.route = ArrivalRowSide::Route::AfterFile;
            side.row.End(false, false);
            return false;
        }
        return true;
    };
    // The arrival's thread waits for the row's end: a check that throws
    // (it runs on a kept thread, where nothing else would catch it) still
    // ends it, as a failure, and no sender waits for ever.
    bool beside = false;
    try {
        beside = checks();
    } catch (...) {
        LogArrival("Failed to add new object to DB");
        answer(ArrivalResult::Failed);
        return;
    }
    if (!beside) return;
    // The row's statements run while the file is still being written,
    // sealed and synced, and its commit waits for all of it, on whichever
    // thread ends last: until that commit nothing of the row can outlive
    // a crash.
    side.route = ArrivalRowSide::Route::Beside;
    Index().StoreArrivalRecord(side.row);
}

// The file goes the sealed way whichever route it takes, and the row's
// change is committed only once the file's bytes and sealed name are
// durable: a row on disk always has its file. For a new object and the
// same file again the change's statements ran while the bytes were synced
// (the commit waited for them); a failed sync leaves nothing of the
// change. A new object and the same file again then wait for no other
// sync: their row change is committed but not synced (StoreArrivalRecord),
// the file takes its final name as a second name (a hard link: readable at
// once) and keeps its sealed one until a durability point has the row on
// disk (SealedArrivals). Whatever a crash or a power cut leaves, the next
// start finds a whole sealed file and gives it its name, over its own
// object's row or with that row made again from the file
// (RecoverInterruptedArrivals).
//
// An object whose earlier copy lies under another name (a corrected
// patient name, a compressed copy) commits its row change durably, once
// its file is durable: the change takes the earlier copy's rows away, and
// a restart never makes a sealed file's row again while its instance is
// stored elsewhere. It then takes its name by a rename, as before. The
// file goes under no name another file holds unless that is an orphan no
// row names (`replace`).
ArrivalResult StudyStorage::PlaceArrivalFile(ArrivalRowSide& side, ArrivalFile& file, bool stored) {
    using Route = ArrivalRowSide::Route;
    if (side.route == Route::Answered) return side.answer;
    DICOMRecord& record = side.row.record;
    auto fileFailed = [this, &file] {
        LogArrival("Failed to save new object on the disk");
        ForgetArrivalFile(file);
        return file.Failure();
    };
    const bool rowAfterFile = side.route == Route::AfterFile;
    if (rowAfterFile) {
        if (!file.durable) return fileFailed();
        Step(ArrivalPoint::FileWritten);
        stored = Index().StoreRecord(record, false, side.superseded);
    } else if (!stored && !file.durable) {
        return fileFailed();
    }
    if (!stored) {
        LogArrival("Failed to add new object to DB");
        ForgetArrivalFile(file);
        return RowFailure(record);
    }
    Step(ArrivalPoint::RowCommitted);
    bool placed = false;
    if (rowAfterFile) {
        placed = file.pending.Commit(side.replace, false);
    } else {
        placed = file.pending.Link(side.replace);
        // Without hard links: the row durable first, then the rename.
        if (!placed && file.pending.LinksUnsupported())
            placed = Index().MakeDurable() && file.pending.Commit(side.replace, false);
    }
    if (!placed) {
        const bool taken = file.pending.NameWasTaken();
        LogArrival(taken ? "Failed to save new object: its file name is taken" : "Failed to save new object on the disk");
        // Only this arrival's row change is undone; no file of an earlier
        // copy was touched.
        if (!Index().RestoreRows(record, side.previous))
            LogArrival("Failed to restore the rows the new object replaced");
        ForgetArrivalFile(file);
        return taken ? ArrivalResult::Refused : ArrivalResult::Failed;
    }
    Step(ArrivalPoint::FilePlaced);
    // Its sealed name, and its pool name, stay until a durability point.
    std::vector<std::string> sealedNames = file.pending.ReleaseNames();
    if (!sealedNames.empty()) sealed_->Add(record.GetField(rec::Filename), std::move(sealedNames));
    file.sealed = false;
    RemoveSupersededFiles(side.superseded, record.GetField(rec::Filename));
    return ArrivalResult::Stored;
}

// A sealed name (or a sealed pool file) that may have reached the disk is
// forgotten durably too: over a stored copy, the next start would
// otherwise place it.
void StudyStorage::ForgetArrivalFile(ArrivalFile& file) {
    std::vector<std::string> sealed;
    if (file.sealed) {
        sealed.push_back(file.pending.TemporaryPath());
        // A pool arrival's sealed name is its pool name: its folder once.
        if (file.pending.Pooled() && file.pending.PoolPath() != file.pending.TemporaryPath())
            sealed.push_back(file.pending.PoolPath());
    }
    file.pending.Discard();
    file.sealed = false;
    for (const std::string& name : sealed) folderSyncs_->Sync(name);
}

// The file system refused a pool file its seal or its second name: every
// arrival of this process goes the way without the pool from now on.
void StudyStorage::RefuseArrivalPool() {
    if (!pool_->Disable()) return;
    const std::string line = "WARNING: study database: the file system of " + folder_.string() +
                             " keeps no extended attributes or hard links; every store now syncs its file and its "
                             "folder (two syncs instead of one)";
    if (DICOMViewLog* log = ServerLog()) log->ShowLine(line.c_str());
}

// A row change refused for the object itself (no complete identity, a
// study alias) or failed for this station's own reason.
ArrivalResult StudyStorage::RowFailure(DICOMRecord& record) {
    return !record.HasAllKeys(true) || Index().IsStudyAlias(record) ? ArrivalResult::Refused : ArrivalResult::Failed;
}

// Whether the arrival's file name is the file of another instance's row
// (true, logged); `orphan` tells a file there that no row names.
bool StudyStorage::NameHeldByAnotherInstance(const DICOMRecord& record, bool& orphan) {
    orphan = false;
    const std::string path = record.GetField(rec::Filename);
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return false;
    DICOMRecord query;
    query.SetField(rec::Filename, path);
    Array<DICOMRecord> holders;
    database_.FindRecords(query, holders, kQueryAll, 1);
    if (holders.Count() == 0) {
        orphan = !DICOMDatabase::QueryFailed();
        return false;
    }
    const std::string line = std::string("ERROR: the file of SOP instance ") + record.GetField(rec::ImgSOPInstUID) +
                             " would replace the file of instance " +
                             holders.First()->element.GetField(rec::ImgSOPInstUID) + " (" + path +
                             "); the object is refused";
    if (DICOMViewLog* log = ServerLog()) log->ShowLine(line.c_str());
    return true;
}

void StudyStorage::RemoveSupersededFiles(const std::vector<std::string>& files, const std::string& kept) const {
    for (const std::string& file : files)
        if (file != kept) RemoveStoredFile(file.c_str());
}

// An object whose SOP instance is stored under another patient, study or
// series is refused: it would share the stored copy's file name or rows,
// and the stored patient and study would answer for it. Which one holds
// the instance is for a person to decide.
bool StudyStorage::StoredUnderOtherKeys(const DICOMRecord& record, const std::vector<DICOMRecord>& rows) {
    for (const DICOMRecord& row : rows)
        for (int k : {rec::PatID, rec::StInstUID, rec::SerInstUID})
            if (std::strcmp(row.GetField(k), record.GetField(k)) != 0) {
                const std::string line =
                    std::string("ERROR: SOP instance ") + record.GetField(rec::ImgSOPInstUID) + " is stored for patient " +
                    row.GetField(rec::PatID) + ", study " + row.GetField(rec::StInstUID) + ", series " +
                    row.GetField(rec::SerInstUID) + "; the object that came for patient " + record.GetField(rec::PatID) +
                    ", study " + record.GetField(rec::StInstUID) + ", series " + record.GetField(rec::SerInstUID) +
                    " is refused";
                if (DICOMViewLog* log = ServerLog()) log->ShowLine(line.c_str());
                return true;
            }
    return false;
}

// --- files and rows changed together ---

int StudyStorage::ModifyObjects(DICOMRecord& query, const DICOMRecord& values, bool anonymise) {
    Array<DICOMRecord> rows;
    database_.FindRecords(query, rows, kQueryAll, 0);
    if (DICOMDatabase::QueryFailed()) return -1;
    bool failed = false;
    for (auto* node = rows.First(); node; node = node->next)
        if (!ModifyObject(node->element, values, anonymise)) failed = true;
    return failed ? -1 : static_cast<int>(rows.Count());
}

// One object: the changed file is written under a pending name, the row is
// replaced, then the file takes its name; when a step fails, row and file
// stay as they were. A file that does not load any more goes with its row.
bool StudyStorage::ModifyObject(const DICOMRecord& row, const DICOMRecord& values, bool anonymise) {
    const char* path = row.GetField(rec::Filename);
    DICOMRecord keys;
    keys.CopyKeys(row, true);
    DICOMDataObject dataSet;
    if (!dataSet.LoadFile(path, false)) {
        database_.Delete(keys);
        return false;
    }
    if (anonymise) dataSet.Anonymize();
    values.ApplyToObject(dataSet);
    DICOMRecord changed;
    changed.LoadFromObject(dataSet, path);
    // What only the database keeps (the access list, its private fields)
    // is not in the file: the row keeps it.
    for (int i = 0; i < rec::Filename; ++i)
        if (!DICOMRecord::IsDataSetField(i) && HasNonWildcard(row.GetField(i))) changed.SetField(i, row.GetField(i));
    PendingFile pending;
    DICOMCoder coder;
    if (!coder.WriteFilePending(path, kFilePart10Explicit, &dataSet, false, pending)) return false;
    if (!Index().ReplaceRow(row, changed)) return false;
    if (!pending.Commit(true, true)) {
        DICOMRecord original(row);
        if (!Index().ReplaceRow(changed, original)) LogArrival("Failed to restore the row of a changed object");
        return false;
    }
    database_.SetCurrentRecord(changed);
    return true;
}

bool StudyStorage::IsInFolder(const char* path) const {
    return path && !folder_.empty() && platform::IsInsideFolder(folder_, path);
}

bool StudyStorage::RemoveStoredFile(const char* path) const {
    if (!IsInFolder(path)) return false;
    // Its sealed name first, durably: a restart must not bring it back.
    sealed_->Removing(path);
    std::error_code ec;
    bool removed = std::filesystem::remove(path, ec);
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // Its study folder goes with its last file; never the database folder.
    if (IsInFolder(parent.c_str()) && std::filesystem::is_empty(parent, ec)) std::filesystem::remove(parent, ec);
    return removed;
}

// --- free space, quota and automatic deletion ---

long long StudyStorage::MeasureFreeSpace(double* percent, bool& measured) {
    FreeSpaceSource source;
    {
        std::lock_guard lock(quotaLock_);
        source = freeSpace_;
    }
    double p = 100.0;
    measured = static_cast<bool>(source);
    long long megabytes = measured ? source(p) : 0;
    if (percent) *percent = p;
    return megabytes;
}

long long StudyStorage::DiskQuotaLimit(bool reset) {
    if (reset) {
        database_.Settings().diskQuotaDays = 120;
        database_.Settings().diskQuotaLimit = -1;
    } else if (database_.Settings().diskQuotaLimit > 0) {
        return static_cast<long long>(database_.Settings().diskQuotaLimit) * 11 / 10;
    }
    bool measured = false;
    long long freeMegabytes = MeasureFreeSpace(nullptr, measured);
    if (!measured) freeMegabytes = database_.GetFreeDiskSpace(nullptr);
    database_.Settings().diskQuotaLimit = static_cast<int>(std::min<long long>(LimitFromFreeSpace(freeMegabytes), 1 << 30));
    return static_cast<long long>(database_.Settings().diskQuotaLimit) * 11 / 10;
}

// Whether every object of a study is held by an archive by this station's
// own record (RecordArchived): an object that came after the store to the
// archive is held nowhere else.
bool StudyStorage::IsStudyArchived(const DICOMRecord& study) {
    DICOMRecord query;
    query.SetField(rec::PatID, study.GetField(rec::PatID));
    query.SetField(rec::StInstUID, study.GetField(rec::StInstUID));
    Array<DICOMRecord> rows;
    database_.FindRecords(query, rows, kQueryAll, 0);
    if (rows.Count() == 0 || DICOMDatabase::QueryFailed()) return false;
    for (auto* node = rows.First(); node; node = node->next)
        if (!HasNonWildcard(node->element.GetField(rec::StArchivedTo))) return false;
    return true;
}

// Deletes the archived studies dated on or before a moment: a study with no
// date, or one that this station never stored to an archive, is never
// deleted.
int StudyStorage::DeletionPass(const DateTime& before) {
    DICOMRecord query;
    query.studyDate.End() = before;
    query.SetLevelValue(kLevelStudy);
    Array<DICOMRecord> studies;
    database_.FindRecords(query, studies, kQueryDistinct, 0);
    int deleted = 0;
    for (auto* node = studies.First(); node; node = node->next) {
        const DICOMRecord& study = node->element;
        if (study.studyDate.GetStart().IsEmpty() || !IsStudyArchived(study)) continue;
        DICOMRecord target;
        target.SetField(rec::PatID, study.GetField(rec::PatID));
        target.SetField(rec::StInstUID, study.GetField(rec::StInstUID));
        int n = database_.Delete(target);
        if (n > 0) deleted += n;
    }
    return deleted;
}

int StudyStorage::AutoDelete(bool check) {
    long long limitWithMargin = DiskQuotaLimit(false);
    {
        std::lock_guard lock(quotaLock_);
        --autoDeleteSkip_;
        if (check && autoDeleteSkip_ > 0) return 2;
    }
    long long freeMegabytes = database_.GetFreeDiskSpace(nullptr);
    auto setSkip = [this](int n) {
        std::lock_guard lock(quotaLock_);
        autoDeleteSkip_ = n;
    };
    if (freeMegabytes > limitWithMargin + kComfortableMargin) {
        setSkip(kSkippedMeasurements);
        return 2;
    }
    setSkip(0);
    int days = database_.Settings().diskQuotaDays > 0 ? database_.Settings().diskQuotaDays : 7;
    long long before = freeMegabytes;
    if (freeMegabytes <= limitWithMargin + 1 && database_.Settings().autoDelete) {
        for (int n = 3; n >= 0 && freeMegabytes <= limitWithMargin + 1; --n) {
            if (n == 0 && database_.Settings().diskQuotaDays >= 1) break;
            DateTime cutoff;
            cutoff.SetNow();
            cutoff.AddSeconds(n > 0 ? -n * days * kSecondsPerDay : -4 * 3600.0);
            DeletionPass(cutoff);
            freeMegabytes = database_.GetFreeDiskSpace(nullptr);
        }
        if (freeMegabytes > before) {
            if (DICOMViewLog* log = ServerLog()) {
                log->ShowTimeStamp();
                std::string line = "WARNING: Autodeleted " + std::to_string(freeMegabytes - before) + " MB\n";
                log->ShowLine(line.c_str());
            }
        }
    }
    if (freeMegabytes > limitWithMargin) {
        if (freeMegabytes > limitWithMargin + kComfortableMargin) setSkip(kSkippedMeasurements);
        return 2;
    }
    return freeMegabytes > database_.Settings().diskQuotaLimit ? 1 : 0;
}

// --- rebuild, recovery, sizes ---

int StudyStorage::Rebuild() {
    DICOMRecord everything;
    QueryCursor* cursor = database_.BeginQuery(everything, kQueryAll);
    if (!cursor) return 0;
    database_.ReportProgress(10, "Locating data files...", 0);
    std::vector<std::string> attached;
    DICOMRecord row;
    while (database_.Next(cursor, row) == kNextMatch)
        if (!IsInFolder(row.GetField(rec::Filename))) attached.emplace_back(row.GetField(rec::Filename));
    database_.EndQuery(cursor);
    database_.ReportProgress(20, "Clearing data tables...", 0);
    database_.ClearRecords();
    RemovePendingFiles();
    database_.ReportProgress(30, "Reinserting imported files...", 0);
    ImportFolder(folder_.c_str(), 0, true);
    database_.ReportProgress(60, "Reinserting attached files...", 0);
    for (const std::string& path : attached) AddFile(path.c_str(), false);
    double megabytes = 0;
    DICOMRecord all;
    return ComputeSize(all, megabytes);
}

// Files a crash or a failed store left under a pending name were never
// acknowledged to anyone and may be cut short: they go (but those in
// `kept`). The final names they were meant for that hold no file are
// listed.
std::vector<std::string> StudyStorage::RemovePendingFiles(const std::vector<std::string>& kept) {
    std::error_code ec;
    std::vector<std::filesystem::path> pending;
    for (auto it = std::filesystem::recursive_directory_iterator(folder_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec) && IsPendingFileName(it->path().string()) &&
            std::find(kept.begin(), kept.end(), it->path().string()) == kept.end())
            pending.push_back(it->path());
    }
    std::vector<std::string> neverPlaced;
    for (const std::filesystem::path& path : pending) {
        const std::string name = PendingFileTarget(path.string());
        if (!std::filesystem::exists(std::filesystem::symlink_status(name, ec))) neverPlaced.push_back(name);
        std::filesystem::remove(path, ec);
    }
    return neverPlaced;
}

bool StudyStorage::MakeArrivalsDurable() { return sealed_->Flush(); }

void StudyStorage::SwitchIndex(const std::function<void()>& change) {
    for (int running = rowSides_.load(std::memory_order_acquire); running != 0;
         running = rowSides_.load(std::memory_order_acquire))
        rowSides_.wait(running, std::memory_order_acquire);
    sealed_->Exclusive(change);
}

std::size_t StudyStorage::SealedArrivalCount() { return sealed_->Count(); }

// A whole sealed file may belong to an acknowledged arrival: the rename to
// its final name, or its row, may not have reached the disk (SealedArrivals
// removes the sealed name only once both have). Any other pending file was
// never acknowledged. A power cut can also lose a file's new name while the
// row that names it is on disk and the file is not known whole: the row
// goes with the pending file (nobody heard of the object). Everything else
// a crash leaves is consistent.
void StudyStorage::RecoverInterruptedArrivals() {
    const std::vector<std::string> kept = PlaceSealedFiles();
    RenewArrivalPool(kept);
    for (const std::string& name : RemovePendingFiles(kept)) {
        DICOMRecord query;
        query.SetField(rec::Filename, name);
        if (database_.Delete(query) > 0) {
            const std::string line = "WARNING: study database: the row of " + name +
                                     ", whose file never took its name, was removed";
            if (DICOMViewLog* log = ServerLog()) log->ShowLine(line.c_str());
        }
    }
}

// The sealed files that stay for the next start: their rows could not be
// made now. A pool file whose seal names a place outside the folder stays
// too, unplaced, for a person to look at.
std::vector<std::string> StudyStorage::PlaceSealedFiles() {
    std::error_code ec;
    struct Sealed {
        std::string file, name;
        std::filesystem::file_time_type written;
    };
    std::vector<Sealed> sealed;
    std::vector<std::string> kept;
    for (auto it = std::filesystem::recursive_directory_iterator(folder_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const std::string file = it->path().string();
        std::string name;
        ArrivalSeal seal;
        if (IsWholeSealedFile(file)) {
            name = PendingFileTarget(file);
        } else if (it.depth() == 0 && IsArrivalPoolName(file) && ReadArrivalSeal(file, seal)) {
            // Whole first: the name may be made again from the file's bytes.
            if (!MatchesArrivalSeal(file, seal)) continue;
            name = PoolSealTarget(file, seal);
            if (name.empty()) {
                kept.push_back(file);
                continue;
            }
        }
        if (!name.empty()) sealed.push_back({file, name, std::filesystem::last_write_time(file, ec)});
    }
    // Oldest first: of two copies of one file, the later one ends under its
    // name.
    std::stable_sort(sealed.begin(), sealed.end(),
                     [](const Sealed& a, const Sealed& b) { return a.written < b.written; });
    for (const Sealed& file : sealed) {
        bool keep = false;
        RecoverSealedFile(file.file, file.name, keep);
        if (keep) kept.push_back(file.file);
    }
    return kept;
}

// Where a pool file's seal leads: a name of the form the arrival road
// gives (a study folder and a file in it, plain names, neither a pending
// nor a pool name) that resolves inside the folder. A seal of the present
// form carries only the name's digest: the name is made again from the
// file's own object as the arrival made it (SaveToFolder) and taken only
// when it has that digest; one of the earlier form names it. The seal and
// the file are outside data (anyone who can write the folder can write
// them): anything else is logged and the file never placed (empty).
std::string StudyStorage::PoolSealTarget(const std::string& file, const ArrivalSeal& seal) {
    std::string target = seal.target;
    if (target.empty()) {
        DICOMDataObject set;
        DICOMRecord record;
        const std::string prefix = folder_.string() + "/";
        std::string made;
        // The whole object: a part of it (a header-only read stops after its
        // first ten kilobytes) could miss what the name is made of.
        if (set.LoadFile(file.c_str(), false) && SaveToFolder(set, folder_.c_str(), true, &record, true))
            made = record.GetField(rec::Filename);
        if (made.size() > prefix.size() && made.compare(0, prefix.size(), prefix) == 0 &&
            ArrivalTargetDigest(std::string_view(made).substr(prefix.size())) == seal.targetDigest)
            target = made.substr(prefix.size());
        if (target.empty()) {
            const std::string line = "WARNING: study database: the arrival file " + file +
                                     " holds no object of the name its seal was made for; it is left as it is";
            if (DICOMViewLog* log = ServerLog()) log->ShowLine(line.c_str());
            return {};
        }
    }
    const std::size_t slash = target.find('/');
    const std::string study = target.substr(0, slash);
    const std::string name = slash == std::string::npos ? std::string() : target.substr(slash + 1);
    auto plain = [](const std::string& part) {
        return !part.empty() && part != "." && part != ".." && part.find('/') == std::string::npos &&
               !IsArrivalPoolName(part);
    };
    const std::filesystem::path resolved = folder_ / target;
    if (plain(study) && plain(name) && !IsPendingFileName(resolved.string()) &&
        platform::IsInsideFolder(folder_, resolved))
        return resolved.string();
    const std::string line = "WARNING: study database: the arrival file " + file +
                             " names a place outside the database (" + target + "); it is left as it is";
    if (DICOMViewLog* log = ServerLog()) log->ShowLine(line.c_str());
    return {};
}

// The pool files but those that stay (`kept`) go: empty ones, those cut
// short or changed, those without a seal (none was acknowledged); then a
// fresh pool, whose batch's sync also makes those removals durable.
void StudyStorage::RenewArrivalPool(const std::vector<std::string>& kept) {
    std::error_code ec;
    std::vector<std::string> pool;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
        const std::string file = entry.path().string();
        if (IsArrivalPoolName(file) && std::find(kept.begin(), kept.end(), file) == kept.end()) pool.push_back(file);
    }
    for (const std::string& file : pool) ::unlink(file.c_str());
    // A database opened again in another folder gets a pool there.
    pool_ = std::make_unique<ArrivalPool>();
    if (!pool_->Start(folder_.string())) {
        if (!pool.empty()) platform::SyncFolder(folder_);
        LogArrival("The arrival pool is off: stores sync their file and its folder");
    }
}

namespace {

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

// The sealed file under its final name (a rename, or only the sealed name
// removed where the final one is already this file), durably. A pool
// file's removal from the pool is made durable by the fresh pool's sync.
bool GiveFinalName(const std::string& sealed, const std::string& name) {
    if (SameFile(sealed, name)) return ::unlink(sealed.c_str()) == 0 || errno == ENOENT;
    struct stat existing {};
    if (::lstat(name.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode)) return false;
    return std::rename(sealed.c_str(), name.c_str()) == 0 && platform::SyncFolderOf(name);
}

}  // namespace

// One whole sealed file: true when it took its name (its sealed name then
// gone). `keep` tells a file whose row could not be made now, to be tried
// again at the next start.
bool StudyStorage::RecoverSealedFile(const std::string& sealed, const std::string& name, bool& keep) {
    keep = false;
    DICOMRecord query;
    query.SetField(rec::Filename, name);
    Array<DICOMRecord> holders;
    database_.FindRecords(query, holders, kQueryAll, 1);
    if (DICOMDatabase::QueryFailed()) {
        keep = true;
        return false;
    }
    if (holders.Count() > 0) {
        // Only over the row of its own object: a file is sealed before the
        // arrival's checks have said whether it may take that name.
        if (!FileHoldsObjectOf(sealed, holders.First()->element)) return false;
        const bool already = SameFile(sealed, name);
        if (!GiveFinalName(sealed, name)) return false;
        if (already) return true;
        const std::string line = "WARNING: study database: the file of " + name +
                                 ", stored before the stop, took its name at start-up";
        if (DICOMViewLog* log = ServerLog()) log->ShowLine(line.c_str());
        return true;
    }
    // No row names it: a power cut took the row of an acknowledged arrival
    // (or a crash came before the row went in). Made again as the arrival
    // made it, unless its instance is stored under another name (an earlier
    // copy the arrival never replaced).
    DICOMRecord record;
    if (!record.LoadFromFile(sealed.c_str())) return false;
    record.SetField(rec::Filename, name);
    std::vector<DICOMRecord> rows;
    if (!Index().RowsOfObject(record, rows)) {
        keep = true;
        return false;
    }
    if (!rows.empty()) return false;
    ArrivalValues(record);
    std::vector<std::string> superseded;
    if (!Index().StoreRecord(record, false, superseded)) {
        // An object the arrival would refuse goes; a row this station could
        // not write is tried again.
        keep = record.HasAllKeys(true) && !Index().IsStudyAlias(record);
        return false;
    }
    if (!GiveFinalName(sealed, name)) {
        // The row stays: the next start finds it and the sealed file.
        keep = true;
        return false;
    }
    const std::string line = "WARNING: study database: the row of " + name +
                             ", lost before the stop, was made again from its file at start-up";
    if (DICOMViewLog* log = ServerLog()) log->ShowLine(line.c_str());
    return true;
}

int StudyStorage::ComputeSize(DICOMRecord& query, double& megabytes) {
    megabytes = 0;
    QueryCursor* cursor = database_.BeginQuery(query, kQueryAll);
    if (!cursor) return 0;
    long long bytes = 0;
    int count = 0;
    DICOMRecord row;
    while (database_.Next(cursor, row) == kNextMatch) {
        long long size = GetFileLength(row.GetField(rec::Filename));
        if (size > 0) bytes += size;
        if (++count % 53 == 0) {
            std::string text = "Computing DB size: " + std::to_string(count) + "  ...";
            database_.ReportProgress(count % 90 + 5, text.c_str(), 0);
        }
    }
    database_.EndQuery(cursor);
    database_.ReportProgress(0, "Ready", 0);
    megabytes = static_cast<double>(bytes) / 1048576.0;
    return count;
}

}  // namespace ws
