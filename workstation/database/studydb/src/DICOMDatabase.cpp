// The study database's slots in the flat-file kind, and the operations built
// on the slots that both kinds share.

#include "ws/studydb/DICOMDatabase.h"

#include "FileAccess.h"
#include "FlatIndex.h"
#include "platform/FolderSync.h"
#include "platform/InsideFolder.h"
#include "ws/dicomdata/DICOMCoder.h"
#include "ws/dicomdata/DataSetUtilities.h"
#include "ws/dicomdata/DICOMObject.h"
#include "ws/dicomdata/DICOMView.h"
#include "ws/foundation/TextHelpers.h"
#include "ws/records/DataSetFiling.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <set>
#include <string>

namespace ws {
namespace {

// The flat file's cursor: a copy of the query and its own read of the record
// file up to the length it had when the query began. A rewrite replaces the
// file by renaming, so the open file stays the snapshot it was.
class FlatCursor : public QueryCursor {
public:
    ~FlatCursor() override {
        if (file) std::fclose(file);
    }
    bool ReadNext(DICOMRecord& record) {
        if (!file || std::ftell(file) >= end) return false;
        return record.Serialize(file, true);
    }

    // A date or time range of the query asks for rows that have the value
    // (as a condition on a table column does).
    bool HasAskedRanges(const DICOMRecord& stored) const {
        const DateTimeSegment* mine[] = {&stored.birthDate, &stored.birthTime, &stored.studyDate, &stored.studyTime};
        for (int i = 0; i < 4; ++i)
            if (askedRange[i] && mine[i]->IsEmpty()) return false;
        return true;
    }

    DICOMRecord query;
    std::FILE* file = nullptr;
    long end = 0;
    int distinctLevel = 0;
    bool askedRange[4] = {false, false, false, false};
    std::set<std::string> keysSeen;
};

// Lines of the arrival road: in the server log when everything is logged.
void LogArrival(const char* text) { LogVerboseServerMessage(text); }

}  // namespace

DICOMDatabase::DICOMDatabase() : flatIndex_(std::make_unique<FlatIndex>()) {
    // The toolkit's logs list a data set by its study record from now on.
    UseStudyReports();
    GetDiskQuotaLimit(true);
    currentRecord_.FillSynthetic();
}

DICOMDatabase::~DICOMDatabase() {
    std::lock_guard lock(recordFileLock_);
    if (recordFile_) std::fclose(recordFile_);
}

DICOMRecord DICOMDatabase::CurrentRecord() {
    std::lock_guard lock(stateLock_);
    return currentRecord_;
}

void DICOMDatabase::SetCurrentRecord(const DICOMRecord& record) {
    std::lock_guard lock(stateLock_);
    currentRecord_ = record;
}

std::vector<DICOMRecord> DICOMDatabase::NameConflicts() {
    std::lock_guard lock(stateLock_);
    return nameConflicts_;
}

void DICOMDatabase::SetFreeSpaceSource(FreeSpaceSource source) {
    std::lock_guard lock(quotaLock_);
    freeSpace_ = std::move(source);
}

// --- query cursor (flat file) ---

namespace {
thread_local bool t_queryFailed = false;
}  // namespace

bool DICOMDatabase::QueryFailed() { return t_queryFailed; }

void DICOMDatabase::SetQueryFailed(bool failed) { t_queryFailed = failed; }

QueryCursor* DICOMDatabase::BeginQuery(DICOMRecord& query, int mode) {
    SetQueryFailed(false);
    if (!recordFileSummarized_.load()) SummarizeRecordFile();
    bool asked[4] = {!query.birthDate.IsEmpty(), !query.birthTime.IsEmpty(), !query.studyDate.IsEmpty(),
                     !query.studyTime.IsEmpty()};
    query.NormalizeDates();
    query.PrepareQuery();
    auto cursor = std::make_unique<FlatCursor>();
    {
        std::lock_guard lock(recordFileLock_);
        cursor->file = std::fopen(recordFilePath_.c_str(), "rb");
        // No record file yet is an empty database; any other failure means
        // the rows could not be read.
        if (!cursor->file) {
            SetQueryFailed(errno != ENOENT);
            return nullptr;
        }
        std::fseek(cursor->file, 0, SEEK_END);
        cursor->end = std::ftell(cursor->file);
        std::rewind(cursor->file);
    }
    cursor->query = query;
    std::copy(std::begin(asked), std::end(asked), cursor->askedRange);
    cursor->query.SetField(rec::ExtraKey, "");
    cursor->distinctLevel = mode == kQueryDistinct ? query.Level() : 0;
    return cursor.release();
}

// The flat file's cursor reads a row at a time: it holds no more than one,
// whatever the limit.
QueryCursor* DICOMDatabase::BeginLimitedQuery(DICOMRecord& query, int mode, std::size_t) {
    return BeginQuery(query, mode);
}

long long DICOMDatabase::CountMatches(DICOMRecord& query, int mode) {
    QueryCursor* cursor = BeginQuery(query, mode);
    if (!cursor) return QueryFailed() ? -1 : 0;
    long long count = 0;
    DICOMRecord row;
    while (Next(cursor, row) == kNextMatch) ++count;
    EndQuery(cursor);
    return count;
}

void DICOMDatabase::EndQuery(QueryCursor* cursor) { delete cursor; }

int DICOMDatabase::Next(QueryCursor* base, DICOMRecord& out) {
    auto* cursor = dynamic_cast<FlatCursor*>(base);
    out.Clear();
    if (!cursor) return kNextEnd;
    DICOMRecord stored;
    while (cursor->ReadNext(stored)) {
        if (stored.Compare(cursor->query, false) != 0 || !cursor->HasAskedRanges(stored)) continue;
        int level = cursor->distinctLevel;
        if (level >= kLevelPatient && level <= kLevelImage) {
            // A set of the keys returned: the rows of one study need not
            // stand together in the file.
            if (!cursor->keysSeen.insert(stored.GetField(DICOMRecord::KeyFieldOfLevel(level))).second) continue;
            out = stored;
            if (level <= kLevelSeries) out.SetLevel(level);
            else out.SetLevelValue(level);
            return kNextMatch;
        }
        out = stored;
        return kNextMatch;
    }
    return kNextEnd;
}

int DICOMDatabase::NextIdentifier(QueryCursor* cursor, DICOMObject& response, DICOMObject* templateSet) {
    response.Reset();
    DICOMRecord record;
    if (Next(cursor, record) != kNextMatch) return kNextEnd;
    record.WriteToObject(response, templateSet, 0);
    return kNextMatch;
}

int DICOMDatabase::NextObject(QueryCursor* base, DICOMObject& dataSet) {
    auto* cursor = dynamic_cast<FlatCursor*>(base);
    dataSet.Reset();
    if (!cursor) return kNextEnd;
    DICOMRecord stored;
    while (cursor->ReadNext(stored)) {
        if (!stored.MatchesKeys(cursor->query)) continue;
        if (!dataSet.LoadFile(stored.GetField(rec::Filename), false)) continue;
        stored.ApplyToObject(dataSet);
        return kNextMatch;
    }
    return kNextEnd;
}

bool DICOMDatabase::Find(DICOMRecord& query, Array<DICOMRecord>& list) {
    return FindRecords(query, list, kQueryDistinct, 0);
}

// --- the arrival road ---

namespace {

thread_local ArrivalResult t_lastArrival = ArrivalResult::Stored;

bool Refuse(ArrivalResult why, const char* line) {
    t_lastArrival = why;
    if (line) LogArrival(line);
    return false;
}

// A write that failed for want of space may succeed later; any other is
// this station's failure.
ArrivalResult WriteFailure(int error) {
    return error == ENOSPC || error == EDQUOT ? ArrivalResult::NoSpace : ArrivalResult::Failed;
}

// The file the writer made, or why not.
bool Written(std::future<bool>& writing) { return writing.valid() && writing.get(); }

}  // namespace

ArrivalResult DICOMDatabase::LastArrival() { return t_lastArrival; }

bool DICOMDatabase::AddObject(DICOMObject& dataSet, DICOMCoder* association, bool notify) {
    // Objects without pixel data (presentation states, structured reports,
    // key object selections) are stored like any other.
    if (AutoDelete(true) == 0) return Refuse(ArrivalResult::NoSpace, "Failed to AutoDelete");
    bool coerced = false;
    dataSet.CompleteIdentity(&coerced);
    DICOMRecord record;
    errno = 0;
    if (!SaveToFolder(dataSet, folder_.c_str(), true, &record, true))
        return Refuse(WriteFailure(errno), "Failed to save new object on the disk");
    std::string word = settings_.StatusWord("ARRIVE");
    if (!word.empty()) record.SetField(rec::StStatus, word);
    // A patient ID that already belongs to another name: the object keeps
    // the keys it came with (the sender has them), and the study is flagged.
    if (HasPatientNameConflict(record)) {
        record.SetField(rec::StStatus, "CONFLICT");
        std::string line = std::string("WARNING: patient ID ") + record.GetField(rec::PatID) +
                           " arrived with another patient name (" + record.GetField(rec::PatName) +
                           "): study flagged for review";
        {
            std::lock_guard lock(stateLock_);
            nameConflicts_.push_back(record);
        }
        // The stored patient keeps the name it has.
        record.SetField(rec::PatName, "*");
        if (DICOMViewLog* log = ServerLog()) log->ShowLine(line.c_str());
    }
    // The file is written and synced under a temporary name on a second
    // thread while the arrival's rows are looked at (and, for a replaced
    // copy, changed); the arrival is answered only after file and row.
    PendingFile pending;
    const std::string path = record.GetField(rec::Filename);
    int writeError = 0;
    std::future<bool> writing = std::async(std::launch::async, [&dataSet, association, &path, &pending, &writeError] {
        DICOMCoder temporary;
        // Explicit VR: private elements keep the VR they came with.
        errno = 0;
        const bool ok = (association ? *association : temporary)
                            .WriteFilePending(path.c_str(), kFilePart10Explicit, &dataSet, true, pending);
        if (!ok) writeError = errno;
        return ok;
    });
    std::lock_guard arrival(arrivalLock_);
    const ArrivalResult result = StoreArrival(record, pending, writing, writeError);
    if (result != ArrivalResult::Stored) {
        if (writing.valid()) writing.wait();
        pending.Discard();
        std::error_code ec;
        // Dumped only where it replaces nothing: that path may hold the
        // stored copy.
        if (LogType() == kLogEverything && !std::filesystem::exists(path, ec) && !ec &&
            dataSet.SaveFile(path.c_str(), true, association, kFilePart10Explicit)) {
            LogArrival("Failed to add new object to DB, dumped into:");
            LogArrival(path.c_str());
        }
        return Refuse(result, nullptr);
    }
    t_lastArrival = coerced ? ArrivalResult::StoredChanged : ArrivalResult::Stored;
    RestrictFileAccess(path);
    RestrictFileAccess(std::filesystem::path(path).parent_path());
    if (notify && settings_.displayAfterLoading) {
        Array<DICOMRecord> list;
        list.Add(record);
        NotifyOpened(list, false);
    }
    ++receivedCount_;
    return true;
}

// The row and the file of an arrival. An earlier copy of the object (the
// same path, or another one when the patient's name was corrected or the
// object came compressed) keeps its row and file until this one is
// committed, and a file goes under no name another instance's row names.
ArrivalResult DICOMDatabase::StoreArrival(DICOMRecord& record, PendingFile& pending, std::future<bool>& writing,
                                          const int& writeError) {
    std::vector<DICOMRecord> previous;
    std::vector<std::string> superseded;
    if (!RowsOfObject(record, previous)) {
        LogArrival("Failed to add new object to DB");
        return ArrivalResult::Failed;
    }
    if (StoredUnderOtherKeys(record, previous)) return ArrivalResult::Refused;
    const std::string path = record.GetField(rec::Filename);
    const bool sameFile = std::any_of(previous.begin(), previous.end(), [&path](const DICOMRecord& row) {
        return path == row.GetField(rec::Filename);
    });
    bool orphan = false;
    if (!sameFile && NameHeldByAnotherInstance(record, orphan)) return ArrivalResult::Refused;
    const ArrivalResult result =
        sameFile ? ReplaceStoredCopy(record, previous, pending, writing, writeError, superseded)
                 : PlaceNewFile(record, previous, orphan, pending, writing, writeError, superseded);
    if (result == ArrivalResult::Stored) RemoveSupersededFiles(superseded, path);
    return result;
}

// The same file again: its row changes while the file syncs, then the
// file takes the name. A crash between them leaves the stored copy under
// the row; a failed write puts the row back.
ArrivalResult DICOMDatabase::ReplaceStoredCopy(DICOMRecord& record, const std::vector<DICOMRecord>& previous,
                                               PendingFile& pending, std::future<bool>& writing,
                                               const int& writeError, std::vector<std::string>& superseded) {
    if (!AddArrivalRecord(record, superseded)) {
        LogArrival("Failed to add new object to DB");
        return RowFailure(record);
    }
    OnArrivalStep(ArrivalPoint::RowCommitted);
    const bool written = Written(writing);
    if (written) OnArrivalStep(ArrivalPoint::FileWritten);
    if (!written || !pending.Commit(true, true)) {
        LogArrival("Failed to save new object on the disk");
        // Only this arrival's row change is undone; no file of an earlier
        // copy was touched.
        if (!RestoreRows(record, previous)) LogArrival("Failed to restore the rows the new object replaced");
        return written ? ArrivalResult::Failed : WriteFailure(writeError);
    }
    OnArrivalStep(ArrivalPoint::FilePlaced);
    return ArrivalResult::Stored;
}

// A name no row of the object holds: the file takes it first (never over
// another file, unless that is an orphan no row names), then the row names
// it. A crash between them leaves a file nobody was told of, never a row
// without its file; the folder's sync runs beside the row's commit.
ArrivalResult DICOMDatabase::PlaceNewFile(DICOMRecord& record, const std::vector<DICOMRecord>& previous,
                                          bool overOrphan, PendingFile& pending, std::future<bool>& writing,
                                          const int& writeError, std::vector<std::string>& superseded) {
    const std::string path = record.GetField(rec::Filename);
    if (!Written(writing)) {
        LogArrival("Failed to save new object on the disk");
        return WriteFailure(writeError);
    }
    OnArrivalStep(ArrivalPoint::FileWritten);
    if (!pending.Commit(overOrphan, false)) {
        LogArrival(pending.NameWasTaken() ? "Failed to save new object: its file name is taken"
                                          : "Failed to save new object on the disk");
        return pending.NameWasTaken() ? ArrivalResult::Refused : ArrivalResult::Failed;
    }
    auto removeFile = [&path] {
        ::unlink(path.c_str());
        platform::SyncFolderOf(path);
    };
    // An earlier copy elsewhere loses its rows in the row change: the new
    // name is made durable first, so that a crash never leaves the object
    // without either.
    std::future<bool> folderSynced;
    if (!previous.empty()) {
        if (!platform::SyncFolderOf(path)) {
            removeFile();
            return ArrivalResult::Failed;
        }
    } else {
        folderSynced = std::async(std::launch::async, [&path] { return platform::SyncFolderOf(path); });
    }
    OnArrivalStep(ArrivalPoint::FilePlaced);
    if (!AddArrivalRecord(record, superseded)) {
        LogArrival("Failed to add new object to DB");
        if (folderSynced.valid()) folderSynced.wait();
        removeFile();
        return RowFailure(record);
    }
    OnArrivalStep(ArrivalPoint::RowCommitted);
    if (folderSynced.valid() && !folderSynced.get()) {
        LogArrival("Failed to save new object on the disk");
        if (!RestoreRows(record, previous)) LogArrival("Failed to restore the rows the new object replaced");
        removeFile();
        return ArrivalResult::Failed;
    }
    return ArrivalResult::Stored;
}

// A row change refused for the object itself (no complete identity, a
// study alias) or failed for this station's own reason.
ArrivalResult DICOMDatabase::RowFailure(DICOMRecord& record) {
    return !record.HasAllKeys(true) || IsStudyAlias(record) ? ArrivalResult::Refused : ArrivalResult::Failed;
}

// Whether the arrival's file name is the file of another instance's row
// (true, logged); `orphan` tells a file there that no row names.
bool DICOMDatabase::NameHeldByAnotherInstance(const DICOMRecord& record, bool& orphan) {
    orphan = false;
    const std::string path = record.GetField(rec::Filename);
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return false;
    DICOMRecord query;
    query.SetField(rec::Filename, path);
    Array<DICOMRecord> holders;
    FindRecords(query, holders, kQueryAll, 1);
    if (holders.Count() == 0) {
        orphan = !QueryFailed();
        return false;
    }
    const std::string line = std::string("ERROR: the file of SOP instance ") + record.GetField(rec::ImgSOPInstUID) +
                             " would replace the file of instance " +
                             holders.First()->element.GetField(rec::ImgSOPInstUID) + " (" + path +
                             "); the object is refused";
    if (DICOMViewLog* log = ServerLog()) log->ShowLine(line.c_str());
    return true;
}

bool DICOMDatabase::AddRecord(DICOMRecord& record, bool) {
    std::vector<std::string> superseded;
    if (!DICOMDatabase::AddArrivalRecord(record, superseded)) return false;
    RemoveSupersededFiles(superseded, record.GetField(rec::Filename));
    return true;
}

bool DICOMDatabase::AddArrivalRecord(DICOMRecord& record, std::vector<std::string>& superseded) {
    if (!record.HasAllKeys(true) || IsStudyAlias(record)) return false;
    return FlatAddRecord(record, superseded);
}

void DICOMDatabase::RemoveSupersededFiles(const std::vector<std::string>& files, const std::string& kept) const {
    for (const std::string& file : files)
        if (file != kept) RemoveStoredFile(file.c_str());
}

// Every row of the record's SOP instance, as stored; false when they could
// not be read. The flat file's rows are read where its index says they lie
// (a query would summarise the file first, at every arrival).
bool DICOMDatabase::RowsOfObject(const DICOMRecord& record, std::vector<DICOMRecord>& rows) {
    if (Kind() == kKindFlatFile) {
        const std::string instance = record.GetField(rec::ImgSOPInstUID);
        std::lock_guard lock(recordFileLock_);
        errno = 0;
        if (!OpenRecordFile('r')) return errno == ENOENT;  // no file yet: no rows
        ForEachIndexedRow(instance.c_str(), [&](const DICOMRecord& stored) {
            if (instance == stored.GetField(rec::ImgSOPInstUID)) rows.push_back(stored);
            return true;
        });
        CloseRecordFile(nullptr);
        return true;
    }
    DICOMRecord query;
    query.SetField(rec::ImgSOPInstUID, record.GetField(rec::ImgSOPInstUID));
    query.SetLevelValue(kLevelImage);
    Array<DICOMRecord> found;
    FindRecords(query, found, kQueryAll, 0);
    if (QueryFailed()) return false;
    for (auto* node = found.First(); node; node = node->next) rows.push_back(node->element);
    return true;
}

// An object whose SOP instance is stored under another patient, study or
// series is refused: it would share the stored copy's file name or rows,
// and the stored patient and study would answer for it. Which one holds
// the instance is for a person to decide.
bool DICOMDatabase::StoredUnderOtherKeys(const DICOMRecord& record, const std::vector<DICOMRecord>& rows) {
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

bool DICOMDatabase::RestoreRows(const DICOMRecord& record, const std::vector<DICOMRecord>& previous) {
    std::lock_guard lock(recordFileLock_);
    DICOMRecord query;
    query.SetField(rec::ImgSOPInstUID, record.GetField(rec::ImgSOPInstUID));
    std::vector<std::string> untouched;
    return RewriteRecordFile(query, nullptr, false, false, &untouched, &previous) >= 0;
}

// The rows of an instance, where the index says they lie in the open
// record file; `visit` answers whether to go on.
template <typename Visit>
void DICOMDatabase::ForEachIndexedRow(const char* instance, Visit visit) {
    flatIndex_->Refresh(recordFile_, recordFilePath_);
    DICOMRecord stored;
    for (long offset : flatIndex_->RowsOf(instance)) {
        if (std::fseek(recordFile_, offset, SEEK_SET) != 0 || !stored.Serialize(recordFile_, true)) {
            flatIndex_->Invalidate();
            continue;
        }
        if (!visit(static_cast<const DICOMRecord&>(stored))) return;
    }
}

bool DICOMDatabase::FlatAddRecord(DICOMRecord& record, std::vector<std::string>& superseded) {
    std::lock_guard lock(recordFileLock_);
    bool sameKeys = false, sameFile = false;
    if (OpenRecordFile('r')) {
        ForEachIndexedRow(record.GetField(rec::ImgSOPInstUID), [&](const DICOMRecord& stored) {
            if (!stored.MatchesKeys(record)) return true;
            sameKeys = true;
            sameFile = std::strcmp(stored.GetField(rec::Filename), record.GetField(rec::Filename)) == 0;
            return !sameFile;
        });
        CloseRecordFile(nullptr);
    }
    DICOMRecord keys;
    keys.CopyKeys(record, true);
    if (sameKeys) {
        if (sameFile && IsInDatabaseFolder(record.GetField(rec::Filename))) {
            if (UpdateRecords(keys, record, false) < 0) return false;
            SetCurrentRecord(record);
            return true;
        }
        // One rewrite replaces the rows of the earlier copy with this one;
        // their files go only once the caller has the new one in place.
        const std::vector<DICOMRecord> replacement{record};
        if (RewriteRecordFile(keys, nullptr, false, false, &superseded, &replacement) < 0) return false;
        SetCurrentRecord(record);
        NotifyStudyChange(true, record);
        return true;
    }
    if (!OpenRecordFile('a')) return false;
    std::fseek(recordFile_, 0, SEEK_END);
    const long offset = std::ftell(recordFile_);
    bool written = WriteRecord(record, recordFile_);
    // A row cut short would end every later read of the file at it.
    if (!written && offset >= 0 && ::ftruncate(fileno(recordFile_), offset) == 0) SyncFile(recordFile_);
    CloseRecordFile(nullptr);
    if (written) flatIndex_->Appended(record.GetField(rec::ImgSOPInstUID), offset, recordFilePath_);
    else flatIndex_->Invalidate();
    // The per-study counts are made again before the next query.
    recordFileSummarized_.store(false);
    if (!written) return false;
    SetCurrentRecord(record);
    NotifyStudyChange(true, record);
    return true;
}

bool DICOMDatabase::WriteRecord(DICOMRecord& record, std::FILE* file) {
    return record.Serialize(file, false) && std::fflush(file) == 0 && SyncFile(file);
}

int DICOMDatabase::Delete(DICOMRecord& query) { return RewriteRecordFile(query, nullptr, false, false); }

int DICOMDatabase::DeleteAll() {
    DICOMRecord everything;
    return Delete(everything);
}

void DICOMDatabase::NotifyOpened(Array<DICOMRecord>& records, bool force) {
    if (records.Count() == 0 || !opened_) return;
    if (!settings_.displayAfterLoading && !force) return;
    std::string word = settings_.StatusWord("OPEN");
    if (!word.empty()) SetStudyStatus(records, word.c_str());
    opened_(records);
}

bool DICOMDatabase::ExecuteSQL(const char*) { return Kind() != kKindFlatFile; }

bool DICOMDatabase::HasPatientNameConflict(DICOMRecord&) { return false; }

// --- study aliases (flat file) ---

bool DICOMDatabase::IsStudyAlias(DICOMRecord& record) { return FlatIsStudyAlias(record); }

void DICOMDatabase::ClearAliasCache() {
    std::lock_guard lock(stateLock_);
    aliasCacheCount_ = 0;
    aliasCacheNext_ = 0;
}

bool DICOMDatabase::AliasCacheDecides(const DICOMRecord& record, bool& alias) {
    std::lock_guard lock(stateLock_);
    if (std::strcmp(record.GetField(rec::StInstUID), currentRecord_.GetField(rec::StInstUID)) == 0) {
        alias = false;
        return true;
    }
    for (int i = 0; i < aliasCacheCount_; ++i) {
        const DICOMRecord& cached = aliasCache_[(aliasCacheNext_ + i) % aliasCacheCount_];
        if (!cached.MatchesStudy(record)) continue;
        alias = std::strcmp(cached.GetField(rec::StInstUID), record.GetField(rec::StInstUID)) != 0;
        return true;
    }
    return false;
}

void DICOMDatabase::RememberAlias(const DICOMRecord& found) {
    std::lock_guard lock(stateLock_);
    if (aliasCacheCount_ < 2) ++aliasCacheCount_;
    aliasCacheNext_ = (aliasCacheNext_ + 1) % aliasCacheCount_;
    aliasCache_[aliasCacheNext_] = found;
}

bool DICOMDatabase::FlatIsStudyAlias(DICOMRecord& record) {
    if (!settings_.merge) return false;
    bool alias = false;
    if (AliasCacheDecides(record, alias)) return alias;
    DICOMRecord query;
    for (int i : {rec::PatID, rec::StID, rec::StAccessionNum}) query.SetField(i, record.GetField(i));
    query.studyDate = record.studyDate;
    query.SetLevelValue(kLevelStudy);
    Array<DICOMRecord> found;
    FindRecords(query, found, kQueryDistinct, 1);
    if (found.Count() == 0) return false;
    RememberAlias(found.First()->element);
    return std::strcmp(found.First()->element.GetField(rec::StInstUID), record.GetField(rec::StInstUID)) != 0;
}

// --- operations built on the slots ---

bool DICOMDatabase::FindRecords(DICOMRecord& query, Array<DICOMRecord>& list, int mode, int limit) {
    if (list.Owns()) list.RemoveAll();
    QueryCursor* cursor = BeginQuery(query, mode);
    if (!cursor) return true;
    for (;;) {
        DICOMRecord& record = list.AddNew()->element;
        if (Next(cursor, record) != kNextMatch) {
            list.Remove(list.Count() - 1);
            break;
        }
        if (limit > 0 && static_cast<int>(list.Count()) >= limit) break;
    }
    EndQuery(cursor);
    return true;
}

bool DICOMDatabase::Exists(const DICOMRecord& record, int level) {
    DICOMRecord query;
    query.CopyKeys(record, true);
    if (level >= kLevelPatient && level <= kLevelSeries) {
        query.SetLevelValue(level + 1);
        query.ResetFromLevel();
        query.SetLevelValue(level);
    }
    Array<DICOMRecord> found;
    FindRecords(query, found, kQueryDistinct, 1);
    return found.Count() > 0;
}

QueryCursor* DICOMDatabase::QueryObject(DICOMObject& dataSet, int mode, const char* fileName, std::size_t limit) {
    DICOMRecord record;
    record.LoadFromObject(dataSet, fileName ? fileName : "*");
    return limit ? BeginLimitedQuery(record, mode, limit) : BeginQuery(record, mode);
}

bool DICOMDatabase::OpenObject(DICOMObject& dataSet) {
    QueryCursor* cursor = QueryObject(dataSet, kQueryObjects, nullptr);
    if (!cursor) return false;
    Array<DICOMRecord> list;
    DICOMRecord record;
    while (Next(cursor, record) == kNextMatch) list.Add(record);
    EndQuery(cursor);
    if (list.Count() > 0) {
        SetCurrentRecord(list.Last()->element);
        NotifyOpened(list, true);
    }
    return true;
}

void DICOMDatabase::FindObjects(DICOMObject& dataSet, Array<DICOMDataObject>& list) {
    list.RemoveAll();
    QueryCursor* cursor = QueryObject(dataSet, kQueryDistinct, nullptr);
    if (!cursor) return;
    for (;;) {
        DICOMDataObject& answer = list.AddNew()->element;
        if (NextIdentifier(cursor, answer, nullptr) < kNextMatch) {
            list.Remove(list.Count() - 1);
            break;
        }
    }
    EndQuery(cursor);
}

int DICOMDatabase::UpdateRecords(DICOMRecord& query, const DICOMRecord& values, bool withFile) {
    ClearAliasCache();
    if (Kind() == kKindFlatFile) return RewriteRecordFile(query, &values, false, withFile);
    Array<DICOMRecord> rows;
    FindRecords(query, rows, kQueryAll, 0);
    int written = 0;
    for (auto* node = rows.First(); node; node = node->next) {
        node->element.UpdateFrom(values, withFile);
        if (AddRecord(node->element, true)) ++written;
    }
    return written;
}

void DICOMDatabase::SyncRecord(DICOMRecord& record, bool store, bool withFile) {
    if (!record.HasAllKeys(true)) return;
    DICOMRecord query;
    query.CopyKeys(record, true);
    if (store) {
        UpdateRecords(query, record, withFile);
        return;
    }
    Array<DICOMRecord> rows;
    FindRecords(query, rows, kQueryAll, 1);
    if (rows.Count() > 0) record.UpdateFrom(rows.First()->element, withFile);
}

int DICOMDatabase::ApplyRecord(DICOMRecord& record, int action) {
    switch (action) {
        case 0: return AddRecord(record, false) ? 1 : 0;
        case 1: return AddFile(record.GetField(rec::Filename), true) ? 1 : 0;
        case 2: {
            int n = Delete(record);
            return n > 0 ? n : 0;
        }
        default: return 0;
    }
}

namespace {
thread_local bool t_keepFiles = false;
}

bool DICOMDatabase::DeletionRemovesFiles() { return !t_keepFiles; }

DICOMDatabase::KeepFilesWhileDeleting::KeepFilesWhileDeleting() : before_(t_keepFiles) { t_keepFiles = true; }

DICOMDatabase::KeepFilesWhileDeleting::~KeepFilesWhileDeleting() { t_keepFiles = before_; }

int DICOMDatabase::ModifyObjects(DICOMRecord& query, const DICOMRecord& values, bool anonymise) {
    Array<DICOMRecord> rows;
    FindRecords(query, rows, kQueryAll, 0);
    if (QueryFailed()) return -1;
    bool failed = false;
    for (auto* node = rows.First(); node; node = node->next)
        if (!ModifyObject(node->element, values, anonymise)) failed = true;
    return failed ? -1 : static_cast<int>(rows.Count());
}

// One object: the changed file is written under a pending name, the row is
// replaced, then the file takes its name; when a step fails, row and file
// stay as they were. A file that does not load any more goes with its row.
bool DICOMDatabase::ModifyObject(const DICOMRecord& row, const DICOMRecord& values, bool anonymise) {
    const char* path = row.GetField(rec::Filename);
    DICOMRecord keys;
    keys.CopyKeys(row, true);
    DICOMDataObject dataSet;
    if (!dataSet.LoadFile(path, false)) {
        Delete(keys);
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
    if (!ReplaceRow(row, changed)) return false;
    if (!pending.Commit(true, true)) {
        DICOMRecord original(row);
        if (!ReplaceRow(changed, original)) LogArrival("Failed to restore the row of a changed object");
        return false;
    }
    SetCurrentRecord(changed);
    return true;
}

bool DICOMDatabase::ReplaceRow(const DICOMRecord& old, DICOMRecord& replacement) {
    if (!replacement.HasAllKeys(true)) return false;
    std::lock_guard lock(recordFileLock_);
    DICOMRecord query;
    query.CopyKeys(old, true);
    query.SetField(rec::Filename, old.GetField(rec::Filename));
    std::vector<std::string> untouched;
    const std::vector<DICOMRecord> appended{replacement};
    return RewriteRecordFile(query, nullptr, false, false, &untouched, &appended) >= 0;
}

void DICOMDatabase::SetStudyStatus(Array<DICOMRecord>& records, const char* statusWord) {
    if (records.Count() == 0 || !statusWord) return;
    std::string word = std::string(statusWord).substr(0, 11);
    records.Sort([](const DICOMRecord* a, const DICOMRecord* b) { return a->Compare(*b, false); });
    std::string previous;
    for (auto* node = records.First(); node; node = node->next) {
        DICOMRecord& r = node->element;
        std::string study = r.GetField(rec::StInstUID);
        r.SetField(rec::StStatus, word);
        if (study == previous) continue;
        previous = study;
        DICOMRecord query, values;
        query.SetField(rec::StInstUID, study);
        values.SetField(rec::StStatus, word);
        UpdateRecords(query, values, false);
    }
}

int DICOMDatabase::SetStudyDescription(const char* studyUID, const char* text, bool withFile) {
    if (!studyUID || !text) return 0;
    DICOMRecord query, values;
    query.SetField(rec::StInstUID, studyUID);
    values.SetField(rec::StDescr, text);
    if (settings_.updateStudyStatus) values.SetField(rec::StStatus, "READ");
    return UpdateRecords(query, values, withFile);
}

int DICOMDatabase::RecordArchived(const char* studyUID, const char* archiveTitle) {
    if (!IsDefinite(studyUID) || !HasNonWildcard(archiveTitle)) return 0;
    DICOMRecord query, values;
    query.SetField(rec::StInstUID, studyUID);
    values.SetField(rec::StArchivedTo, archiveTitle);
    return UpdateRecords(query, values, false);
}

bool DICOMDatabase::IsInDatabaseFolder(const char* path) const {
    return path && !folder_.empty() && platform::IsInsideFolder(folder_, path);
}

bool DICOMDatabase::RemoveStoredFile(const char* path) const {
    if (!IsInDatabaseFolder(path)) return false;
    std::error_code ec;
    bool removed = std::filesystem::remove(path, ec);
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // Its study folder goes with its last file; never the database folder.
    if (IsInDatabaseFolder(parent.c_str()) && std::filesystem::is_empty(parent, ec)) std::filesystem::remove(parent, ec);
    return removed;
}

int DICOMDatabase::ReportProgress(int percent, const char* text, int flag) {
    return progress_ ? progress_(percent, text, flag) : 0;
}

// --- study notifications and requests ---

int DICOMDatabase::NotifyStudyChange(bool added, const DICOMRecord& record) {
    {
        std::lock_guard lock(stateLock_);
        std::string& last = added ? lastAddedStudy_ : lastRemovedStudy_;
        std::string study = record.GetField(rec::StInstUID);
        if (study == last) return 0;
        last = study.substr(0, 127);
    }
    return TellStudyListeners(added, record);
}

void DICOMDatabase::ForgetRequest(const DICOMRecord& record) {
    std::lock_guard lock(stateLock_);
    ForgetRequestLocked(record);
}

void DICOMDatabase::ForgetRequestLocked(const DICOMRecord& record) {
    for (int i = recentRequests_.LastIndex(); i >= 0; --i)
        if (recentRequests_.At(static_cast<std::uint32_t>(i))->MatchesStudy(record))
            recentRequests_.Remove(static_cast<std::uint32_t>(i));
    while (recentRequests_.Count() >= 100) recentRequests_.Remove(0);
}

void DICOMDatabase::RememberRequest(const DICOMRecord& record, bool countUnknown) {
    if (!HasNonWildcard(record.GetField(rec::PatID)) && !HasNonWildcard(record.GetField(rec::StAccessionNum)) &&
        !HasNonWildcard(record.GetField(rec::StID)))
        return;
    std::lock_guard lock(stateLock_);
    ForgetRequestLocked(record);
    std::string count = "*";
    if (!countUnknown) {
        const char* text = record.GetField(record.Level() == kLevelSeries ? rec::SerNumImages : rec::StNumImages);
        char* end = nullptr;
        long n = std::strtol(text, &end, 10);
        if (!IsDefinite(text) || *end || n < 1 || n > 10000) return;
        count = std::to_string(n);
    }
    DICOMRecord entry;
    for (int i : {rec::PatID, rec::StAccessionNum, rec::StID}) entry.SetField(i, record.GetField(i));
    entry.studyDate = record.studyDate;
    entry.SetField(rec::StNumImages, count);
    entry.SetField(rec::PatName, countUnknown ? "-" : record.GetField(rec::PatName));
    entry.SetLevelValue(kLevelStudy);
    recentRequests_.Add(entry);
}

std::optional<DICOMRecord> DICOMDatabase::FindRequest(const DICOMRecord& record, int& count, bool remove) {
    std::lock_guard lock(stateLock_);
    count = 0;
    for (std::uint32_t i = 0; i < recentRequests_.Count(); ++i) {
        DICOMRecord* entry = recentRequests_.At(i);
        if (!entry->MatchesStudy(record)) continue;
        count = std::atoi(entry->GetField(rec::StNumImages));
        if (!remove) return *entry;
        recentRequests_.Remove(i);
        return std::nullopt;
    }
    return std::nullopt;
}

bool DICOMDatabase::IsRequestPending(const DICOMRecord& record) {
    std::lock_guard lock(stateLock_);
    for (auto* node = recentRequests_.First(); node; node = node->next)
        if (node->element.MatchesStudy(record)) return std::strcmp(node->element.GetField(rec::PatName), "-") == 0;
    return false;
}

}  // namespace ws
