// The study database's facade: the slots handed to the index and the
// storage, and the operations built on them that both kinds share.

#include "ws/studydb/DICOMDatabase.h"

#include "FlatFileIndex.h"
#include "ws/dicomdata/DICOMObject.h"
#include "ws/dicomdata/DICOMView.h"
#include "ws/foundation/TextHelpers.h"
#include "ws/records/DataSetFiling.h"

#include <cstring>
#include <string>

namespace ws {
namespace {

// The outcomes are kept per thread, so a query or arrival on one thread cannot overwrite what
// another is about to read. QueryFailed and LastArrival therefore have to be asked on the thread
// that made the call, before it makes the next one.
thread_local bool t_queryFailed = false;
thread_local ArrivalResult t_lastArrival = ArrivalResult::Stored;
thread_local bool t_keepFiles = false;

}  // namespace

// The flat file index is made first and kept even while another index answers the queries. index_
// owns nothing: it points at whichever of the two is in charge.
DICOMDatabase::DICOMDatabase()
    : flat_(std::make_unique<FlatFileIndex>(*this)), index_(flat_.get()), storage_(*this) {
    // The toolkit's logs list a data set by its study record from now on.
    UseStudyReports();
    GetDiskQuotaLimit(true);
    currentRecord_.FillSynthetic();
}

// Arrivals acknowledged before their rows were surely on disk are made
// durable before the database closes.
DICOMDatabase::~DICOMDatabase() { storage_.MakeArrivalsDurable(); }

// The database takes ownership of the index, and the assignment destroys the one handed over
// before. Cursors begun on the old index have to be ended first, since Next would pass them to the
// new one. A null index puts the flat file back in charge.
void DICOMDatabase::UseIndex(std::unique_ptr<StudyIndex> index) {
    storage_.SwitchIndex([&] {
        other_ = std::move(index);
        index_.store(other_ ? other_.get() : flat_.get());
    });
}

// The caller gets a copy made under the lock, so it can go on reading it while another thread sets
// a new current record.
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

void DICOMDatabase::NoteNameConflict(const DICOMRecord& record) {
    std::lock_guard lock(stateLock_);
    nameConflicts_.push_back(record);
}

void DICOMDatabase::SetFreeSpaceSource(FreeSpaceSource source) { storage_.SetFreeSpaceSource(std::move(source)); }

long long DICOMDatabase::MeasureFreeSpace(double* percent, bool& measured) {
    return storage_.MeasureFreeSpace(percent, measured);
}

// --- the slots ---

bool DICOMDatabase::QueryFailed() { return t_queryFailed; }

// FindRecords returns true even when no cursor could be had, so this flag is what tells a failed
// query from one without matches. ShareStudies relies on it.
void DICOMDatabase::SetQueryFailed(bool failed) { t_queryFailed = failed; }

QueryCursor* DICOMDatabase::BeginQuery(DICOMRecord& query, int mode) { return Index().BeginQuery(query, mode, 0); }

QueryCursor* DICOMDatabase::BeginLimitedQuery(DICOMRecord& query, int mode, std::size_t limit) {
    return Index().BeginQuery(query, mode, limit);
}

long long DICOMDatabase::CountMatches(DICOMRecord& query, int mode) { return Index().CountMatches(query, mode); }

// Whoever begins a query owns its cursor and passes it here once, also after stopping early. A
// null cursor does no harm.
void DICOMDatabase::EndQuery(QueryCursor* cursor) { delete cursor; }

int DICOMDatabase::Next(QueryCursor* cursor, DICOMRecord& record) { return Index().Next(cursor, record); }

// The response is emptied before the fetch, so at the end of the matches it is left blank and does
// not repeat the previous answer.
int DICOMDatabase::NextIdentifier(QueryCursor* cursor, DICOMObject& response, DICOMObject* templateSet) {
    response.Reset();
    DICOMRecord record;
    if (Next(cursor, record) != kNextMatch) return kNextEnd;
    record.WriteToObject(response, templateSet, 0);
    return kNextMatch;
}

int DICOMDatabase::NextObject(QueryCursor* cursor, DICOMObject& dataSet) { return Index().NextObject(cursor, dataSet); }

bool DICOMDatabase::Find(DICOMRecord& query, Array<DICOMRecord>& list) {
    return FindRecords(query, list, kQueryDistinct, 0);
}

ArrivalResult DICOMDatabase::LastArrival() { return t_lastArrival; }

// Stored and StoredChanged both count as success and every other outcome as failure. The exact
// value stays with the thread for LastArrival, for callers that need the reason.
bool DICOMDatabase::AddObject(DICOMObject& dataSet, DICOMCoder* association, bool notify) {
    t_lastArrival = storage_.Receive(dataSet, association, notify);
    return t_lastArrival == ArrivalResult::Stored || t_lastArrival == ArrivalResult::StoredChanged;
}

// A file its row no longer names goes only once the row change is in: a
// failed change still names it.
bool DICOMDatabase::AddRecord(DICOMRecord& record, bool replace) {
    std::vector<std::string> superseded;
    if (!Index().StoreRecord(record, replace, superseded)) return false;
    // The file that the new record names is spared, because a superseded row may have named the
    // same one. With a.dcm and b.dcm superseded and b.dcm in the record, only a.dcm is removed.
    for (const std::string& file : superseded)
        if (file != record.GetField(rec::Filename)) RemoveStoredFile(file.c_str());
    return true;
}

// Every change but an arrival comes after a durability point of the
// arrivals before it (StudyStorage::MakeArrivalsDurable): no restart then
// makes a row again that it removed or changed.
int DICOMDatabase::Delete(DICOMRecord& query) {
    storage_.MakeArrivalsDurable();
    const int removed = Index().Delete(query);
    // A cached study may be among the removed rows, and AliasCacheDecides would go on answering
    // from it. When nothing was removed the cache is kept.
    if (removed > 0) ClearAliasCache();
    return removed;
}

// A record with no field set serves as the query. Going through Delete brings the durability point
// and the emptied alias cache along.
int DICOMDatabase::DeleteAll() {
    DICOMRecord everything;
    return Delete(everything);
}

void DICOMDatabase::ClearRecords() {
    storage_.MakeArrivalsDurable();
    Index().Clear();
    ClearAliasCache();
}

void DICOMDatabase::NotifyOpened(Array<DICOMRecord>& records, bool force) {
    if (records.Count() == 0 || !opened_) return;
    // The force flag overrides this setting only. Without records or a listener the method has
    // already returned, and no status is written either.
    if (!settings_.displayAfterLoading && !force) return;
    std::string word = settings_.StatusWord("OPEN");
    // The status is written before the listener is called, so the records it gets already carry
    // the word. SetStudyStatus also sorts the list, so the listener may not see the order of the
    // query.
    if (!word.empty()) SetStudyStatus(records, word.c_str());
    opened_(records);
}

bool DICOMDatabase::ExecuteSQL(const char* text) { return Index().ExecuteSQL(text); }

bool DICOMDatabase::HasPatientNameConflict(DICOMRecord& record) { return Index().HasPatientNameConflict(record); }

bool DICOMDatabase::IsStudyAlias(DICOMRecord& record) { return Index().IsStudyAlias(record); }

bool DICOMDatabase::SetStudyAccessList(const char* studyUID, const std::string& list) {
    return Index().SetStudyAccessList(studyUID, list);
}

int DICOMDatabase::ImportFiles(FileList* files, int mode, bool removeSource) {
    storage_.MakeArrivalsDurable();
    return storage_.ImportFiles(files, mode, removeSource);
}

int DICOMDatabase::AutoDelete(bool check) { return storage_.AutoDelete(check); }

long long DICOMDatabase::GetDiskQuotaLimit(bool reset) { return storage_.DiskQuotaLimit(reset); }

// The flat file measures nothing: exactly enough that nothing is deleted.
long long DICOMDatabase::GetFreeDiskSpace(double* percent) {
    bool measured = false;
    long long megabytes = MeasureFreeSpace(percent, measured);
    if (measured) return megabytes;
    // The value is a tenth above the quota, plus 2 to stay above it when the division drops a
    // remainder: a quota of 1000 gives 1102, 5 gives 7 and 0 gives 2. The cast comes first so that
    // the multiplication is not done in int.
    return static_cast<long long>(settings_.diskQuotaLimit) * 11 / 10 + 2;
}

// --- the storage's operations ---

int DICOMDatabase::ModifyObjects(DICOMRecord& query, const DICOMRecord& values, bool anonymise) {
    storage_.MakeArrivalsDurable();
    return storage_.ModifyObjects(query, values, anonymise);
}

bool DICOMDatabase::IsInDatabaseFolder(const char* path) const { return storage_.IsInFolder(path); }

bool DICOMDatabase::RemoveStoredFile(const char* path) const { return storage_.RemoveStoredFile(path); }

bool DICOMDatabase::AddFile(const char* path, bool storeCopy) { return storage_.AddFile(path, storeCopy); }

int DICOMDatabase::RemoveFile(const char* path) { return storage_.RemoveFile(path); }

int DICOMDatabase::ImportFolder(const char* path, int mode, bool recursive) {
    storage_.MakeArrivalsDurable();
    return storage_.ImportFolder(path, mode, recursive);
}

int DICOMDatabase::ExportRecords(DICOMRecord& query, const char* folder, bool move, FileList* createdFiles, int codec,
                                 int quality) {
    storage_.MakeArrivalsDurable();
    return storage_.ExportRecords(query, folder, move, createdFiles, codec, quality);
}

int DICOMDatabase::Rebuild() {
    storage_.MakeArrivalsDurable();
    return storage_.Rebuild();
}

int DICOMDatabase::ComputeSize(DICOMRecord& query, double& megabytes) { return storage_.ComputeSize(query, megabytes); }

void DICOMDatabase::RecoverInterruptedArrivals() { storage_.RecoverInterruptedArrivals(); }

// --- the flat record file ---

bool DICOMDatabase::OpenRecordFile(char mode) { return flat_->Open(mode); }

bool DICOMDatabase::CloseRecordFile(const char* replacement) { return flat_->Close(replacement); }

// The call goes to flat_ and not through Index(), so it works on the record file even while
// another index is in charge.
int DICOMDatabase::RewriteRecordFile(DICOMRecord& query, const DICOMRecord* values, bool byFile, bool withFile,
                                     std::vector<std::string>* keptFiles, const std::vector<DICOMRecord>* appended,
                                     const RowEdit* edit) {
    return flat_->Rewrite(query, values, byFile, withFile, keptFiles, appended, edit);
}

// Unlike the other record file calls, this one does nothing unless the flat file is the index in
// charge.
void DICOMDatabase::SummarizeRecordFile() {
    if (Kind() == kKindFlatFile) flat_->Summarize();
}

// --- study aliases ---

void DICOMDatabase::ClearAliasCache() {
    std::lock_guard lock(stateLock_);
    // The old records stay in the array, but with a count of 0 no lookup reaches them.
    aliasCacheCount_ = 0;
    aliasCacheNext_ = 0;
}

// The return value tells whether the cache could decide, and alias holds the answer only then. On
// false it is left untouched and the caller has to ask the index.
bool DICOMDatabase::AliasCacheDecides(const DICOMRecord& record, bool& alias) {
    std::lock_guard lock(stateLock_);
    // A record of the current study is never an alias, whatever the cache holds.
    if (std::strcmp(record.GetField(rec::StInstUID), currentRecord_.GetField(rec::StInstUID)) == 0) {
        alias = false;
        return true;
    }
    for (int i = 0; i < aliasCacheCount_; ++i) {
        // The walk starts at the newest entry: with two entries and aliasCacheNext_ at 1 it visits
        // slot 1, then slot 0. An empty cache never enters the loop, so there is no division by
        // zero.
        const DICOMRecord& cached = aliasCache_[(aliasCacheNext_ + i) % aliasCacheCount_];
        if (!cached.MatchesStudy(record)) continue;
        // The cached record matches as a study, so a different study UID means that the same study
        // is known under another one.
        alias = std::strcmp(cached.GetField(rec::StInstUID), record.GetField(rec::StInstUID)) != 0;
        return true;
    }
    return false;
}

void DICOMDatabase::RememberAlias(const DICOMRecord& found) {
    std::lock_guard lock(stateLock_);
    // The count grows before it is used as the divisor, so it is at least 1. The first record goes
    // to slot 0, the second to slot 1, and the third to slot 0 again, replacing the older of the
    // two.
    if (aliasCacheCount_ < 2) ++aliasCacheCount_;
    aliasCacheNext_ = (aliasCacheNext_ + 1) % aliasCacheCount_;
    aliasCache_[aliasCacheNext_] = found;
}

// --- operations built on the slots ---

bool DICOMDatabase::FindRecords(DICOMRecord& query, Array<DICOMRecord>& list, int mode, int limit) {
    // A list that does not own its elements is not emptied here. What it already holds then counts
    // towards the limit below.
    if (list.Owns()) list.RemoveAll();
    QueryCursor* cursor = BeginQuery(query, mode);
    if (!cursor) return true;
    for (;;) {
        // The element is made in the list and filled in place, which saves a copy. The fetch that
        // finds no more matches leaves a blank one at the end, and that is taken off again.
        DICOMRecord& record = list.AddNew()->element;
        if (Next(cursor, record) != kNextMatch) {
            list.Remove(list.Count() - 1);
            break;
        }
        // A limit of 0 or less means no limit. Stopping here still passes through EndQuery below,
        // so the cursor is released.
        if (limit > 0 && static_cast<int>(list.Count()) >= limit) break;
    }
    EndQuery(cursor);
    return true;
}

bool DICOMDatabase::Exists(const DICOMRecord& record, int level) {
    DICOMRecord query;
    query.CopyKeys(record, true);
    if (level >= kLevelPatient && level <= kLevelSeries) {
        // The level is moved one step down just for the reset, so that it starts below the level
        // asked about and leaves that level's own keys in the query. Levels outside patient to
        // series skip this and keep all copied keys.
        query.SetLevelValue(level + 1);
        query.ResetFromLevel();
        query.SetLevelValue(level);
    }
    Array<DICOMRecord> found;
    // One match is enough for the answer. A failed query also leaves the list empty and gives
    // false; QueryFailed tells the two apart.
    FindRecords(query, found, kQueryDistinct, 1);
    return found.Count() > 0;
}

// Without a file name the record is loaded with "*" in its place. The caller gets the cursor and
// has to end it.
QueryCursor* DICOMDatabase::QueryObject(DICOMObject& dataSet, int mode, const char* fileName, std::size_t limit) {
    DICOMRecord record;
    record.LoadFromObject(dataSet, fileName ? fileName : "*");
    return limit ? BeginLimitedQuery(record, mode, limit) : BeginQuery(record, mode);
}

// False means that no cursor could be had. A query without matches still returns true, but changes
// no current record and tells no listener.
bool DICOMDatabase::OpenObject(DICOMObject& dataSet) {
    QueryCursor* cursor = QueryObject(dataSet, kQueryObjects, nullptr);
    if (!cursor) return false;
    Array<DICOMRecord> list;
    DICOMRecord record;
    while (Next(cursor, record) == kNextMatch) list.Add(record);
    // The cursor is ended before NotifyOpened, which may write a new status to the very rows that
    // were read.
    EndQuery(cursor);
    if (list.Count() > 0) {
        // The last record is taken before NotifyOpened, because that may sort the list and put
        // another one at the end.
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

void DICOMDatabase::FindObjects(DICOMObject& dataSet, std::vector<std::unique_ptr<DICOMDataObject>>& list) {
    list.clear();
    QueryCursor* cursor = QueryObject(dataSet, kQueryDistinct, nullptr);
    if (!cursor) return;
    for (;;) {
        // The answer joins the list only once it is filled, so the end of the matches leaves
        // nothing to take off again.
        auto answer = std::make_unique<DICOMDataObject>();
        if (NextIdentifier(cursor, *answer, nullptr) < kNextMatch) break;
        list.push_back(std::move(answer));
    }
    EndQuery(cursor);
}

int DICOMDatabase::UpdateRecords(DICOMRecord& query, const DICOMRecord& values, bool withFile) {
    // The cache is emptied whatever the update finds, since new values can change which study a
    // cached record matches.
    ClearAliasCache();
    return Index().UpdateRows(query, values, withFile);
}

// With store set, the record's values go to the row with the same keys; otherwise the row's values
// come into the record. A record that lacks a key is left alone, as its query could reach other
// rows. If no row is found, the record stays as it was.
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

// Action 0 enters the row, 1 files the object from the record's file name, and 2 deletes what the
// record matches. The result is the number of things done, so a negative result of Delete and an
// unknown action both become 0.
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

bool DICOMDatabase::DeletionRemovesFiles() { return !t_keepFiles; }

// The earlier value is kept so that these guards can be nested: the inner one saves true and
// restores true, and only the outer one returns to false. The flag belongs to the thread, so a
// guard has to end on the thread that made it.
DICOMDatabase::KeepFilesWhileDeleting::KeepFilesWhileDeleting() : before_(t_keepFiles) { t_keepFiles = true; }

DICOMDatabase::KeepFilesWhileDeleting::~KeepFilesWhileDeleting() { t_keepFiles = before_; }

void DICOMDatabase::SetStudyStatus(Array<DICOMRecord>& records, const char* statusWord) {
    if (records.Count() == 0 || !statusWord) return;
    std::string word = std::string(statusWord).substr(0, 11);
    // The loop below compares each study only with the one before it, so records of one study have
    // to be neighbours.
    records.Sort([](const DICOMRecord* a, const DICOMRecord* b) { return a->Compare(*b, false); });
    std::string previous;
    for (auto* node = records.First(); node; node = node->next) {
        DICOMRecord& r = node->element;
        std::string study = r.GetField(rec::StInstUID);
        r.SetField(rec::StStatus, word);
        // Each record gets the word, but the rows are updated once per study: for records of
        // studies A, A and B there are two updates. As previous starts empty, leading records
        // without a study UID never become a query with an empty key.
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
    // The UID has to be definite, because a wildcard would mark every study it matches as
    // archived.
    if (!IsDefinite(studyUID) || !HasNonWildcard(archiveTitle)) return 0;
    DICOMRecord query, values;
    query.SetField(rec::StInstUID, studyUID);
    values.SetField(rec::StArchivedTo, archiveTitle);
    return UpdateRecords(query, values, false);
}

int DICOMDatabase::ReportProgress(int percent, const char* text, int flag) {
    return progress_ ? progress_(percent, text, flag) : 0;
}

// --- study notifications and requests ---

int DICOMDatabase::NotifyStudyChange(bool added, const DICOMRecord& record) {
    {
        // The lock covers only the comparison and ends with this block, so listeners are called
        // without it and may call back into the database.
        std::lock_guard lock(stateLock_);
        std::string& last = added ? lastAddedStudy_ : lastRemovedStudy_;
        std::string study = record.GetField(rec::StInstUID);
        // The objects of a study tend to come in a row, and listeners hear of the study once: A,
        // A, B, A gives three calls. Additions and removals are remembered separately.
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
    // The caller already holds stateLock_. Going from the end keeps the indexes still to be
    // visited right after a removal. The oldest entries then go until at most 99 are left, so that
    // the one RememberRequest adds makes 100.
    for (int i = recentRequests_.LastIndex(); i >= 0; --i)
        if (recentRequests_.At(static_cast<std::uint32_t>(i))->MatchesStudy(record))
            recentRequests_.Remove(static_cast<std::uint32_t>(i));
    while (recentRequests_.Count() >= 100) recentRequests_.Remove(0);
}

// A request needs a patient ID, an accession number or a study ID that is more than a wildcard;
// without one, the entry could not be tied to a study.
void DICOMDatabase::RememberRequest(const DICOMRecord& record, bool countUnknown) {
    if (!HasNonWildcard(record.GetField(rec::PatID)) && !HasNonWildcard(record.GetField(rec::StAccessionNum)) &&
        !HasNonWildcard(record.GetField(rec::StID)))
        return;
    std::lock_guard lock(stateLock_);
    // An earlier request for the same study goes first, so there is one entry per study. This
    // comes before the count is checked: an unusable count drops the old entry and adds none.
    ForgetRequestLocked(record);
    std::string count = "*";
    if (!countUnknown) {
        const char* text = record.GetField(record.Level() == kLevelSeries ? rec::SerNumImages : rec::StNumImages);
        char* end = nullptr;
        long n = std::strtol(text, &end, 10);
        // The whole text has to be a number from 1 to 10000, so "12a", "0" and "10001" are all
        // turned down. Writing the number back as text gives one form: "007" becomes "7".
        if (!IsDefinite(text) || *end || n < 1 || n > 10000) return;
        count = std::to_string(n);
    }
    DICOMRecord entry;
    for (int i : {rec::PatID, rec::StAccessionNum, rec::StID}) entry.SetField(i, record.GetField(i));
    entry.studyDate = record.studyDate;
    entry.SetField(rec::StNumImages, count);
    // A patient name of "-" marks a request whose count is not known yet. IsRequestPending looks
    // for exactly this mark.
    entry.SetField(rec::PatName, countUnknown ? "-" : record.GetField(rec::PatName));
    entry.SetLevelValue(kLevelStudy);
    recentRequests_.Add(entry);
}

// With remove set, a match is reported through count alone and the return value is empty, as it is
// when nothing matches. A count of "*" reads as 0, so a pending request also gives 0.
std::optional<DICOMRecord> DICOMDatabase::FindRequest(const DICOMRecord& record, int& count, bool remove) {
    std::lock_guard lock(stateLock_);
    count = 0;
    for (std::uint32_t i = 0; i < recentRequests_.Count(); ++i) {
        DICOMRecord* entry = recentRequests_.At(i);
        if (!entry->MatchesStudy(record)) continue;
        // The count is read before the removal, after which entry no longer points to a live
        // record.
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
