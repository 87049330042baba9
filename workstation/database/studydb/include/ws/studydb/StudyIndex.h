#pragma once
// The study database's index: where the rows live. One interface, two
// kinds: the flat record file of the database folder (FlatFileIndex, this
// module) and four tables over ODBC (SQLIndex, ws_odbcdb). The index knows
// rows only; files, the folder, the quota and imports are the storage's
// (StudyStorage), and DICOMDatabase is the facade the workstation uses.
//
// An index is used by many threads at once (associations, the browser, the
// web, maintenance): each implementation keeps its own locks, and none of
// them is held across a call into the storage.

#include "ws/records/DICOMRecord.h"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ws {

class DICOMDatabase;
class DICOMObject;
class DatabaseSettings;

// Query modes.
inline constexpr int kQueryObjects = 1;
inline constexpr int kQueryAll = 2;
inline constexpr int kQueryDistinct = 3;
// Results of the "next" operations.
inline constexpr int kNextEnd = 0, kNextSkipped = 1, kNextMatch = 2;
// Database kinds: rows over ODBC, or the flat record file.
inline constexpr int kKindODBC = 0;
inline constexpr int kKindFlatFile = 3;

// A query's position; made by BeginQuery and freed by EndQuery.
class QueryCursor {
public:
    virtual ~QueryCursor() = default;
};

// An arrival's row change made beside its file, on two threads: the
// storage's row side (the arrival's queries, then StoreArrivalRecord, on a
// kept thread) and the arrival's own thread, which writes, seals and syncs
// the file and then tells how that went (FileEnded). Whichever of the two
// ends last commits, on its own thread: for a lone sender the file's sync
// is the longer, so its arrival commits the moment that sync returns, and
// no thread waits to be woken for it (on a virtual machine a wake-up costs
// tens of microseconds). One per arrival, made by the storage, kept until
// the change has ended (StudyIndex::AwaitArrivalRecord).
class ArrivalRow {
public:
    ArrivalRow(DICOMRecord& record, std::vector<std::string>& superseded) : record(record), superseded(superseded) {}
    ArrivalRow(const ArrivalRow&) = delete;
    ArrivalRow& operator=(const ArrivalRow&) = delete;

    DICOMRecord& record;
    std::vector<std::string>& superseded;
    // The storage hears of two moments, on whichever thread reaches them:
    // the change made, its commit waiting for the file; the file durable,
    // the commit next.
    std::function<void()> awaitingFile, committing;

    // The file's side, once: whether its bytes and sealed name are
    // durable. Whatever waited for the answer (the commit, when the change
    // is made already) runs on this thread before the call returns.
    void FileEnded(bool durable);
    // For the index: `next` given the file's answer, on this thread now
    // when the file has answered, else on the file's thread when it does.
    void WhenFileEnds(std::function<void(bool durable)> next);
    // For the index or the row side: the change has ended, kept or not.
    // Nothing of the arrival is touched by its caller after it.
    void End(bool stored, bool changed);
    // Waits for End: whether the change was kept, and whether it changed
    // more than the image's row.
    bool Wait(bool& changed);

    // What the index keeps of the change until its end.
    std::shared_ptr<void> state;

private:
    std::mutex lock_;
    int fileAnswer_ = -1;  // unknown, false, true
    std::function<void(bool)> next_;
    std::condition_variable endedSignal_;
    bool ended_ = false, stored_ = false, changed_ = false;
};

class StudyIndex {
public:
    explicit StudyIndex(DICOMDatabase& database) : database_(database) {}
    virtual ~StudyIndex() = default;
    StudyIndex(const StudyIndex&) = delete;
    StudyIndex& operator=(const StudyIndex&) = delete;

    virtual int Kind() const = 0;

    // A cursor over the rows matching `query` (prepared as every query is:
    // the caller's record changes), at most `limit` of them read (0: all);
    // null when nothing matches or the query could not run (QueryFailed).
    virtual QueryCursor* BeginQuery(DICOMRecord& query, int mode, std::size_t limit) = 0;
    virtual int Next(QueryCursor* cursor, DICOMRecord& record) = 0;
    virtual int NextObject(QueryCursor* cursor, DICOMObject& dataSet) = 0;
    // -1 when the query cannot run.
    virtual long long CountMatches(DICOMRecord& query, int mode) = 0;

    // Every row of the record's SOP instance as stored; false when they
    // could not be read.
    virtual bool RowsOfObject(const DICOMRecord& record, std::vector<DICOMRecord>& rows) = 0;
    // A record's rows stored in one change; the files of the rows it
    // replaced are listed in `superseded` (the caller removes them once the
    // new file has its name).
    virtual bool StoreRecord(DICOMRecord& record, bool replace, std::vector<std::string>& superseded) = 0;
    // StoreRecord (replace off) for an arrival whose file keeps its sealed
    // name until its row is on disk (StudyStorage): the change is committed
    // whole and outlives a killed process, but need not be on disk before
    // the next MakeDurable or durable change (a power cut may lose it; the
    // next start makes it again from the sealed file). Called on the row's
    // thread while the arrival's own thread makes the file durable; as much
    // of the change is made as may be before the file is, and the rest is
    // done by whichever side ends last (ArrivalRow). The change is kept only
    // once the file's answer is true; when it is false nothing of the
    // change is kept. May return before the change has ended; the row ends
    // (ArrivalRow::End) in every case.
    virtual void StoreArrivalRecord(ArrivalRow& row) = 0;
    // Waits for an arrival's change to end (StoreArrivalRecord, or the row
    // side's own End): true when it was kept.
    bool AwaitArrivalRecord(ArrivalRow& row);
    // Every change committed before the call is on disk once it answers
    // true. Every other change of rows is durable when its call returns.
    virtual bool MakeDurable() = 0;
    // The rows of an arrival's object put back as they were before its row
    // change (`previous`, as RowsOfObject read them); no file is touched.
    virtual bool RestoreRows(const DICOMRecord& record, const std::vector<DICOMRecord>& previous) = 0;
    // The row of one object (its four keys) replaced by another in one
    // change: both or neither; no file is touched.
    virtual bool ReplaceRow(const DICOMRecord& old, DICOMRecord& replacement) = 0;
    // The matching rows given `values`; the number written.
    virtual int UpdateRows(DICOMRecord& query, const DICOMRecord& values, bool withFile) = 0;
    // The matching rows removed, their files with them unless the thread
    // keeps them (DICOMDatabase::DeletionRemovesFiles); -1 on failure.
    virtual int Delete(DICOMRecord& query) = 0;
    virtual void Clear() = 0;
    virtual bool IsStudyAlias(DICOMRecord& record) = 0;
    virtual bool HasPatientNameConflict(DICOMRecord& record) = 0;
    // A study's access list as given (an empty one too), on all its rows.
    virtual bool SetStudyAccessList(const char* studyUID, const std::string& list) = 0;
    virtual bool ExecuteSQL(const char* text) = 0;

protected:
    // What an index tells its database and asks of it.
    void Stored(const DICOMRecord& record, bool studyChanged);
    void StudyRemoved(const DICOMRecord& row);
    bool RemoveFile(const char* path);
    int Progress(int percent, const char* text);
    DatabaseSettings& Settings();
    void ClearAliasCache();
    bool AliasCacheDecides(const DICOMRecord& record, bool& alias);
    void RememberAlias(const DICOMRecord& found);
    static void SetQueryFailed(bool failed);
    DICOMDatabase& Database() { return database_; }

private:
    DICOMDatabase& database_;
};

}  // namespace ws
