#pragma once
// The index in the flat record file "dbaseRec.dat" of the database folder:
// one serialised DICOMRecord after another. Appends go to the end; every
// other change rewrites the file into "db_tmp", syncs it and renames it
// over the record file. Writers hold the record file's lock; a cursor reads
// its own snapshot (the file as it was when the query began: a rewrite
// replaces the file by renaming, so an open file stays what it was) and
// holds no lock, so a slow C-FIND peer never blocks arrivals.

#include "FlatIndex.h"
#include "ws/studydb/GroupCommit.h"
#include "ws/studydb/StudyIndex.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ws {

class FlatFileIndex : public StudyIndex {
public:
    explicit FlatFileIndex(DICOMDatabase& database);
    ~FlatFileIndex() override;

    // The record file in this folder; made (empty) when it is missing.
    bool Attach(const std::filesystem::path& folder);
    const std::filesystem::path& Path() const { return path_; }

    int Kind() const override { return kKindFlatFile; }
    QueryCursor* BeginQuery(DICOMRecord& query, int mode, std::size_t limit) override;
    int Next(QueryCursor* cursor, DICOMRecord& record) override;
    int NextObject(QueryCursor* cursor, DICOMObject& dataSet) override;
    long long CountMatches(DICOMRecord& query, int mode) override;
    bool RowsOfObject(const DICOMRecord& record, std::vector<DICOMRecord>& rows) override;
    bool StoreRecord(DICOMRecord& record, bool replace, std::vector<std::string>& superseded) override;
    void StoreArrivalRecord(ArrivalRow& row) override;
    bool MakeDurable() override;
    bool RestoreRows(const DICOMRecord& record, const std::vector<DICOMRecord>& previous) override;
    bool ReplaceRow(const DICOMRecord& old, DICOMRecord& replacement) override;
    int UpdateRows(DICOMRecord& query, const DICOMRecord& values, bool withFile) override;
    int Delete(DICOMRecord& query) override;
    void Clear() override;
    bool IsStudyAlias(DICOMRecord& record) override;
    bool HasPatientNameConflict(DICOMRecord&) override { return false; }
    bool SetStudyAccessList(const char* studyUID, const std::string& list) override;
    bool ExecuteSQL(const char*) override { return false; }

    // The record file, open between Open and Close under its lock (held
    // from one to the other; re-entrant: a rewrite deletes, a deletion
    // notifies). Modes 'a', 'r', 'w'; 't' only makes sure it exists.
    bool Open(char mode);
    // False when a replacement could not take the record file's place.
    bool Close(const char* replacement);
    std::FILE* File() { return file_; }
    using RowEdit = std::function<void(DICOMRecord& row)>;
    // Rows matching the query updated with `values`, or (null) deleted with
    // their files; with `keptFiles`, the files of deleted rows are listed
    // there instead of removed. `appended` rows are added in the same
    // rewrite, so the file never holds one change without the other. The
    // number of matches, -1 on failure (the file is then as it was).
    // `edit`, when given, changes each matching row instead (nothing is
    // deleted).
    int Rewrite(DICOMRecord& query, const DICOMRecord* values, bool byFile, bool withFile,
                std::vector<std::string>* keptFiles = nullptr, const std::vector<DICOMRecord>* appended = nullptr,
                const RowEdit* edit = nullptr);
    // The per-study counts and lists made again in every row.
    void Summarize();

private:
    template <typename Visit>
    void ForEachIndexedRow(const char* instance, Visit visit);
    struct PendingStore;
    void CommitGroup(const std::vector<PendingStore*>& group);
    void StoreOne(PendingStore& store, std::vector<PendingStore*>& appends);
    bool Store(DICOMRecord& record, bool deferred, std::vector<std::string>& superseded);
    // Store without telling the database (the caller does).
    bool StoreRow(DICOMRecord& record, bool deferred, std::vector<std::string>& superseded, bool& changed);
    void AppendGroup(std::vector<PendingStore*>& appends);
    bool Append(DICOMRecord& record, bool deferred);

    std::filesystem::path path_;
    std::filesystem::path rewritePath_;
    std::recursive_mutex lock_;
    std::FILE* file_ = nullptr;
    std::atomic<bool> summarized_{false};
    // Where each instance's rows lie in the record file (under its lock).
    FlatIndex offsets_;
    // Stores at the same moment share one commit.
    GroupCommit<PendingStore> groups_;
    // Rows appended without a sync since the record file was last synced
    // (under the lock).
    bool unsyncedAppends_ = false;
};

}  // namespace ws
