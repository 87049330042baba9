// The flat record file: cursors over snapshots, appends, rewrites and the
// per-study summary.

#include "FlatFileIndex.h"

#include "FileAccess.h"
#include "ws/dicomdata/DICOMObject.h"
#include "ws/foundation/TextHelpers.h"
#include "ws/studydb/DICOMDatabase.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include "platform/StdioFile.h"

namespace ws {
namespace {

constexpr const char* kRecordFileName = "dbaseRec.dat";
constexpr const char* kRewriteFileName = "db_tmp";

using platform::FileCloser;
using platform::FilePtr;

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

bool WriteRecord(DICOMRecord& record, std::FILE* file) {
    return record.Serialize(file, false) && std::fflush(file) == 0 && SyncFile(file);
}

}  // namespace

FlatFileIndex::FlatFileIndex(DICOMDatabase& database) : StudyIndex(database) {}

FlatFileIndex::~FlatFileIndex() {
    std::lock_guard lock(lock_);
    if (file_) std::fclose(file_);
}

bool FlatFileIndex::Attach(const std::filesystem::path& folder) {
    {
        std::lock_guard lock(lock_);
        path_ = folder / kRecordFileName;
        rewritePath_ = folder / kRewriteFileName;
    }
    return Open('t');
}

// --- the record file ---

bool FlatFileIndex::Open(char mode) {
    if (path_.empty()) return false;
    lock_.lock();
    if (file_) {
        lock_.unlock();
        return false;
    }
    const char* how = mode == 'a' ? "ab" : mode == 'r' ? "rb" : mode == 'w' ? "wb" : nullptr;
    if (mode == 't') {
        file_ = std::fopen(path_.c_str(), "rb");
        if (!file_) file_ = std::fopen(path_.c_str(), "wb");
        bool ok = file_ != nullptr;
        if (ok) RestrictFileAccess(path_);
        Close(nullptr);
        return ok;
    }
    if (how) file_ = std::fopen(path_.c_str(), how);
    if (file_) return true;
    lock_.unlock();
    return false;
}

bool FlatFileIndex::Close(const char* replacement) {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    bool replaced = true;
    if (replacement) {
        replaced = ReplaceFile(replacement, path_);
        RestrictFileAccess(path_);
    }
    lock_.unlock();
    return replaced;
}

void FlatFileIndex::Clear() {
    std::lock_guard lock(lock_);
    if (path_.empty()) return;
    FilePtr emptied(std::fopen(path_.c_str(), "wb"));
    if (emptied) SyncFile(emptied.get());
    emptied.reset();
    offsets_.Replace({}, path_);
    summarized_.store(false);
    ClearAliasCache();
}

int FlatFileIndex::Rewrite(DICOMRecord& query, const DICOMRecord* values, bool byFile, bool withFile,
                           std::vector<std::string>* keptFiles, const std::vector<DICOMRecord>* appended,
                           const RowEdit* edit) {
    if (!Open('r')) return -1;
    summarized_.store(false);
    ClearAliasCache();
    std::error_code ec;
    std::filesystem::remove(rewritePath_, ec);
    FilePtr copy(std::fopen(rewritePath_.c_str(), "wb"));
    if (!copy) {
        Close(nullptr);
        return -1;
    }
    int matches = 0;
    bool written = true;
    FlatIndex::Rows rows;
    // A row is written where the copy stands, which the new index notes.
    auto keep = [&rows, &copy](DICOMRecord& row) {
        FlatIndex::Note(rows, row.GetField(rec::ImgSOPInstUID), std::ftell(copy.get()));
        return row.Serialize(copy.get(), false);
    };
    DICOMRecord stored;
    while (written && stored.Serialize(file_, true)) {
        bool match = byFile ? std::strcmp(stored.GetField(rec::Filename), query.GetField(rec::Filename)) == 0
                            : stored.Compare(query, false) == 0;
        if (match) ++matches;
        if (match && values) stored.UpdateFrom(*values, withFile);
        if (match && edit) (*edit)(stored);
        if (match && !values && !edit) {
            if (keptFiles) keptFiles->push_back(stored.GetField(rec::Filename));
            else if (DICOMDatabase::DeletionRemovesFiles()) RemoveFile(stored.GetField(rec::Filename));
            StudyRemoved(stored);
            continue;
        }
        written = keep(stored);
    }
    if (appended) {
        for (const DICOMRecord& row : *appended) {
            DICOMRecord added(row);
            written = written && keep(added);
        }
    }
    written = written && SyncFile(copy.get());
    copy.reset();
    if (!written) {
        std::filesystem::remove(rewritePath_, ec);
        Close(nullptr);
        return -1;
    }
    std::lock_guard lock(lock_);  // the index changes with the file
    if (Close(rewritePath_.c_str())) {
        offsets_.Replace(std::move(rows), path_);
        unsyncedAppends_ = false;  // the new file, synced, holds them
    } else {
        offsets_.Invalidate();
    }
    return matches;
}

void FlatFileIndex::Summarize() {
    std::lock_guard lock(lock_);
    std::vector<DICOMRecord> records;
    if (!Open('r')) return;
    DICOMRecord stored;
    while (stored.Serialize(file_, true)) records.push_back(stored);
    Close(nullptr);
    if (records.empty()) {
        summarized_.store(true);
        return;
    }
    std::stable_sort(records.begin(), records.end(), [](const DICOMRecord& a, const DICOMRecord& b) {
        int c = std::strcmp(a.GetField(rec::StInstUID), b.GetField(rec::StInstUID));
        return c != 0 ? c < 0 : std::strcmp(a.GetField(rec::SerInstUID), b.GetField(rec::SerInstUID)) < 0;
    });
    auto joinDistinct = [](std::string& list, const char* value, const char* separator) {
        if (!IsDefinite(value)) return;
        for (std::size_t at = 0; (at = list.find(value, at)) != std::string::npos; ++at) {
            std::size_t end = at + std::strlen(value);
            bool startsEntry = at == 0 || list.compare(at - std::strlen(separator), std::strlen(separator), separator) == 0;
            if (startsEntry && (end == list.size() || list.compare(end, std::strlen(separator), separator) == 0)) return;
        }
        if (!list.empty()) list += separator;
        list += value;
    };
    for (std::size_t study = 0; study < records.size();) {
        std::size_t studyEnd = study;
        while (studyEnd < records.size() &&
               std::strcmp(records[studyEnd].GetField(rec::StInstUID), records[study].GetField(rec::StInstUID)) == 0)
            ++studyEnd;
        std::string modalities, bodyParts, descriptions;
        DateTimeSegment studyDate;
        for (std::size_t series = study; series < studyEnd;) {
            std::size_t seriesEnd = series;
            while (seriesEnd < studyEnd && std::strcmp(records[seriesEnd].GetField(rec::SerInstUID),
                                                       records[series].GetField(rec::SerInstUID)) == 0)
                ++seriesEnd;
            for (std::size_t i = series; i < seriesEnd; ++i)
                records[i].SetField(rec::SerNumImages, std::to_string(seriesEnd - series));
            series = seriesEnd;
        }
        for (std::size_t i = study; i < studyEnd; ++i) {
            joinDistinct(modalities, records[i].GetField(rec::SerModality), ",");
            joinDistinct(bodyParts, records[i].GetField(rec::SerBodyPart), ",");
            std::string description = records[i].GetField(rec::StDescr);
            if (description.size() + descriptions.size() + 1 < 2045)
                joinDistinct(descriptions, description.c_str(), "\n");
            if (studyDate.IsEmpty() && !records[i].studyDate.IsEmpty()) studyDate = records[i].studyDate;
        }
        for (std::size_t i = study; i < studyEnd; ++i) {
            records[i].SetField(rec::StNumImages, std::to_string(studyEnd - study));
            records[i].SetField(rec::StModalities, modalities);
            records[i].SetField(rec::StBodyParts, bodyParts);
            records[i].SetField(rec::StDescr, descriptions);
            records[i].studyDate = studyDate;
        }
        study = studyEnd;
    }
    FilePtr copy(std::fopen(rewritePath_.c_str(), "wb"));
    if (!copy) return;
    bool written = true;
    FlatIndex::Rows rows;
    for (DICOMRecord& r : records) {
        FlatIndex::Note(rows, r.GetField(rec::ImgSOPInstUID), std::ftell(copy.get()));
        written = written && r.Serialize(copy.get(), false);
    }
    written = written && SyncFile(copy.get());
    copy.reset();
    std::error_code ec;
    if (!written || !Open('r')) {
        std::filesystem::remove(rewritePath_, ec);
        return;
    }
    if (Close(rewritePath_.c_str())) offsets_.Replace(std::move(rows), path_);
    else offsets_.Invalidate();
    summarized_.store(true);
}

// --- query cursor ---

QueryCursor* FlatFileIndex::BeginQuery(DICOMRecord& query, int mode, std::size_t) {
    SetQueryFailed(false);
    if (!summarized_.load()) Summarize();
    bool asked[4] = {!query.birthDate.IsEmpty(), !query.birthTime.IsEmpty(), !query.studyDate.IsEmpty(),
                     !query.studyTime.IsEmpty()};
    query.NormalizeDates();
    query.PrepareQuery();
    auto cursor = std::make_unique<FlatCursor>();
    {
        std::lock_guard lock(lock_);
        cursor->file = path_.empty() ? nullptr : std::fopen(path_.c_str(), "rb");
        // No record file yet is an empty database; any other failure means
        // the rows could not be read.
        if (!cursor->file) {
            SetQueryFailed(!path_.empty() && errno != ENOENT);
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

long long FlatFileIndex::CountMatches(DICOMRecord& query, int mode) {
    QueryCursor* cursor = BeginQuery(query, mode, 0);
    if (!cursor) return DICOMDatabase::QueryFailed() ? -1 : 0;
    long long count = 0;
    DICOMRecord row;
    while (Next(cursor, row) == kNextMatch) ++count;
    delete cursor;
    return count;
}

int FlatFileIndex::Next(QueryCursor* base, DICOMRecord& out) {
    auto* cursor = dynamic_cast<FlatCursor*>(base);
    out.Clear();
    if (!cursor) return kNextEnd;
    // A row is read straight into the answer (a read sets the level, the
    // ranges and every stored field), so a match is not copied again.
    while (cursor->ReadNext(out)) {
        if (out.Compare(cursor->query, false) != 0 || !cursor->HasAskedRanges(out)) continue;
        int level = cursor->distinctLevel;
        if (level >= kLevelPatient && level <= kLevelImage) {
            // A set of the keys returned: the rows of one study need not
            // stand together in the file.
            if (!cursor->keysSeen.insert(out.GetField(DICOMRecord::KeyFieldOfLevel(level))).second) continue;
            if (level <= kLevelSeries) out.SetLevel(level);
            else out.SetLevelValue(level);
        }
        return kNextMatch;
    }
    out.Clear();
    return kNextEnd;
}

int FlatFileIndex::NextObject(QueryCursor* base, DICOMObject& dataSet) {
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

// --- rows ---

// The rows of an instance, where the index says they lie in the open
// record file; `visit` answers whether to go on.
template <typename Visit>
void FlatFileIndex::ForEachIndexedRow(const char* instance, Visit visit) {
    offsets_.Refresh(file_, path_);
    DICOMRecord stored;
    for (long offset : offsets_.RowsOf(instance)) {
        if (std::fseek(file_, offset, SEEK_SET) != 0 || !stored.Serialize(file_, true)) {
            offsets_.Invalidate();
            continue;
        }
        if (!visit(static_cast<const DICOMRecord&>(stored))) return;
    }
}

// The rows are read where the index says they lie (a query would
// summarise the file first, at every arrival).
bool FlatFileIndex::RowsOfObject(const DICOMRecord& record, std::vector<DICOMRecord>& rows) {
    const std::string instance = record.GetField(rec::ImgSOPInstUID);
    std::lock_guard lock(lock_);
    errno = 0;
    if (!Open('r')) return errno == ENOENT;  // no file yet: no rows
    ForEachIndexedRow(instance.c_str(), [&](const DICOMRecord& stored) {
        if (instance == stored.GetField(rec::ImgSOPInstUID)) rows.push_back(stored);
        return true;
    });
    Close(nullptr);
    return true;
}

struct FlatFileIndex::PendingStore {
    DICOMRecord* row = nullptr;
    std::vector<std::string>* superseded = nullptr;
    bool deferred = false;
    bool changed = false, stored = false, done = false;
};

// Rows stored at the same moment share one append and one sync: the first
// store to find no commit running commits every store waiting by then, its
// own with them; the others wait for the commit that holds theirs, each
// told its own result.
bool FlatFileIndex::StoreRecord(DICOMRecord& record, bool, std::vector<std::string>& superseded) {
    return Store(record, false, superseded);
}

// The file is durable before the row is looked at, and the row is stored
// by whichever side ends last, on its own thread: waiting for the file
// inside a group (under the record file's lock, one member after another)
// cost eight senders more than the overlap saved one.
void FlatFileIndex::StoreArrivalRecord(ArrivalRow& row) {
    if (row.awaitingFile) row.awaitingFile();
    row.WhenFileEnds([this, &row](bool durable) {
        if (durable && row.committing) row.committing();
        bool changed = false;
        const bool stored = durable && StoreRow(row.record, true, row.superseded, changed);
        row.End(stored, changed);
    });
}

// A rewrite syncs the whole file it makes, so only appends wait for this.
bool FlatFileIndex::MakeDurable() {
    std::lock_guard lock(lock_);
    if (!unsyncedAppends_) return true;
    if (!Open('a')) return false;
    const bool synced = SyncFile(file_);
    Close(nullptr);
    if (synced) unsyncedAppends_ = false;
    return synced;
}

bool FlatFileIndex::Store(DICOMRecord& record, bool deferred, std::vector<std::string>& superseded) {
    bool changed = false;
    if (!StoreRow(record, deferred, superseded, changed)) return false;
    Stored(record, changed);
    return true;
}

bool FlatFileIndex::StoreRow(DICOMRecord& record, bool deferred, std::vector<std::string>& superseded,
                             bool& changed) {
    if (!record.HasAllKeys(true) || IsStudyAlias(record)) return false;
    PendingStore mine;
    mine.row = &record;
    mine.superseded = &superseded;
    mine.deferred = deferred;
    groups_.Join(mine, [this](const std::vector<PendingStore*>& group) { CommitGroup(group); });
    changed = mine.changed;
    return mine.stored;
}

// The stores in the order they came, as if one by one: new rows gather
// for one append, and a store that finds an earlier row of its object
// (in the file, or among those gathered) has the gathered rows written
// first, then changes the file as a single store would.
void FlatFileIndex::CommitGroup(const std::vector<PendingStore*>& group) {
    std::lock_guard lock(lock_);
    std::vector<PendingStore*> appends;
    for (PendingStore* store : group) StoreOne(*store, appends);
    AppendGroup(appends);
}

void FlatFileIndex::StoreOne(PendingStore& store, std::vector<PendingStore*>& appends) {
    DICOMRecord& record = *store.row;
    const char* instance = record.GetField(rec::ImgSOPInstUID);
    for (const PendingStore* gathered : appends) {
        if (std::strcmp(gathered->row->GetField(rec::ImgSOPInstUID), instance) == 0) {
            AppendGroup(appends);
            break;
        }
    }
    bool sameKeys = false, sameFile = false;
    if (Open('r')) {
        ForEachIndexedRow(instance, [&](const DICOMRecord& stored) {
            if (!stored.MatchesKeys(record)) return true;
            sameKeys = true;
            sameFile = std::strcmp(stored.GetField(rec::Filename), record.GetField(rec::Filename)) == 0;
            return !sameFile;
        });
        Close(nullptr);
    }
    if (!sameKeys) {
        appends.push_back(&store);
        return;
    }
    DICOMRecord keys;
    keys.CopyKeys(record, true);
    if (sameFile && Database().IsInDatabaseFolder(record.GetField(rec::Filename))) {
        store.stored = UpdateRows(keys, record, false) >= 0;
        return;
    }
    // One rewrite replaces the rows of the earlier copy with this one;
    // their files go only once the caller has the new one in place.
    const std::vector<DICOMRecord> replacement{record};
    store.stored = Rewrite(keys, nullptr, false, false, store.superseded, &replacement) >= 0;
    store.changed = store.stored;
}

// The gathered rows appended and synced once (flushed only, when every
// one of them may wait for MakeDurable). Should that fail, the file is cut
// back to where it ended and each row is appended on its own, so that a
// failure stays its own.
void FlatFileIndex::AppendGroup(std::vector<PendingStore*>& appends) {
    if (appends.empty()) return;
    std::vector<PendingStore*> group;
    group.swap(appends);
    auto alone = [this](PendingStore& store) { store.changed = store.stored = Append(*store.row, store.deferred); };
    const bool deferred =
        std::all_of(group.begin(), group.end(), [](const PendingStore* store) { return store->deferred; });
    if (group.size() == 1 || !Open('a')) {
        for (PendingStore* store : group) alone(*store);
        return;
    }
    std::fseek(file_, 0, SEEK_END);
    const long start = std::ftell(file_);
    std::vector<std::pair<std::string, long>> rows;
    bool written = start >= 0;
    for (PendingStore* store : group) {
        if (!written) break;
        rows.emplace_back(store->row->GetField(rec::ImgSOPInstUID), std::ftell(file_));
        written = store->row->Serialize(file_, false);
    }
    written = written && std::fflush(file_) == 0 && (deferred || SyncFile(file_));
    if (!written && start >= 0 && ::ftruncate(fileno(file_), start) == 0) SyncFile(file_);
    Close(nullptr);
    summarized_.store(false);
    if (!written) {
        offsets_.Invalidate();
        for (PendingStore* store : group) alone(*store);
        return;
    }
    unsyncedAppends_ = unsyncedAppends_ || deferred;
    offsets_.Appended(rows, start, path_);
    for (PendingStore* store : group) store->changed = store->stored = true;
}

bool FlatFileIndex::Append(DICOMRecord& record, bool deferred) {
    if (!Open('a')) return false;
    std::fseek(file_, 0, SEEK_END);
    const long offset = std::ftell(file_);
    bool written = deferred ? record.Serialize(file_, false) && std::fflush(file_) == 0 : WriteRecord(record, file_);
    if (written && deferred) unsyncedAppends_ = true;
    // A row cut short would end every later read of the file at it.
    if (!written && offset >= 0 && ::ftruncate(fileno(file_), offset) == 0) SyncFile(file_);
    Close(nullptr);
    if (written) offsets_.Appended(record.GetField(rec::ImgSOPInstUID), offset, path_);
    else offsets_.Invalidate();
    // The per-study counts are made again before the next query.
    summarized_.store(false);
    return written;
}

bool FlatFileIndex::RestoreRows(const DICOMRecord& record, const std::vector<DICOMRecord>& previous) {
    std::lock_guard lock(lock_);
    DICOMRecord query;
    query.SetField(rec::ImgSOPInstUID, record.GetField(rec::ImgSOPInstUID));
    std::vector<std::string> untouched;
    return Rewrite(query, nullptr, false, false, &untouched, &previous) >= 0;
}

bool FlatFileIndex::ReplaceRow(const DICOMRecord& old, DICOMRecord& replacement) {
    if (!replacement.HasAllKeys(true)) return false;
    std::lock_guard lock(lock_);
    DICOMRecord query;
    query.CopyKeys(old, true);
    query.SetField(rec::Filename, old.GetField(rec::Filename));
    std::vector<std::string> untouched;
    const std::vector<DICOMRecord> appended{replacement};
    return Rewrite(query, nullptr, false, false, &untouched, &appended) >= 0;
}

int FlatFileIndex::UpdateRows(DICOMRecord& query, const DICOMRecord& values, bool withFile) {
    return Rewrite(query, &values, false, withFile);
}

int FlatFileIndex::Delete(DICOMRecord& query) { return Rewrite(query, nullptr, false, false); }

// Every row of the study gets the list exactly: an emptied list too, which
// an update from values would leave as it was.
bool FlatFileIndex::SetStudyAccessList(const char* studyUID, const std::string& list) {
    if (!IsDefinite(studyUID)) return false;
    DICOMRecord query;
    query.SetField(rec::StInstUID, studyUID);
    RowEdit edit = [&list](DICOMRecord& row) { row.SetField(rec::StAdmin, list); };
    ClearAliasCache();
    return Rewrite(query, nullptr, false, false, nullptr, nullptr, &edit) > 0;
}

bool FlatFileIndex::IsStudyAlias(DICOMRecord& record) {
    if (!Settings().merge) return false;
    bool alias = false;
    if (AliasCacheDecides(record, alias)) return alias;
    DICOMRecord query;
    for (int i : {rec::PatID, rec::StID, rec::StAccessionNum}) query.SetField(i, record.GetField(i));
    query.studyDate = record.studyDate;
    query.SetLevelValue(kLevelStudy);
    QueryCursor* cursor = BeginQuery(query, kQueryDistinct, 1);
    DICOMRecord found;
    const bool any = cursor && Next(cursor, found) == kNextMatch;
    delete cursor;
    if (!any) return false;
    RememberAlias(found);
    return std::strcmp(found.GetField(rec::StInstUID), record.GetField(rec::StInstUID)) != 0;
}

}  // namespace ws
