#pragma once
// The index in four ODBC tables (Pat, St, Ser, Img), through unixODBC:
// SQLite (the file "DCMDBase.db" in the database folder) or a PostgreSQL
// server. Changes go through one connection, under the connection lock; a
// record is stored in one transaction, so a failed store leaves the tables
// as they were. Records stored by several threads at once share one
// commit (group commit: one sync of the log for all of them); a failed one
// is undone alone.
//
// Queries (query cursors, counts, the rows of an object, the alias and
// name checks) run on read connections of their own, opened as they are
// needed, so that they wait neither for the writer's lock nor for its
// commit's sync (SQLite in write-ahead-log mode reads beside the writer):
// each sees what was committed when it began. The thread that holds the
// write connection for a transaction queries on it, and sees its own
// changes. Query cursors hold their rows, read when the query begins (no
// more than a limited query asks for).

#include "platform/odbc/Connection.h"
#include "ws/odbcdb/ODBCRecord.h"
#include "ws/studydb/GroupCommit.h"
#include "ws/studydb/StudyIndex.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ws {

class SQLIndex : public StudyIndex {
public:
    explicit SQLIndex(DICOMDatabase& database);
    ~SQLIndex() override;

    // Opens the connection and makes the tables when they are missing;
    // false (logged) when either fails.
    bool Connect(const std::string& connection, int timeoutSeconds);
    platform::odbc::Engine Engine() const;
    bool UpdateStudySummary(const std::string& studyUID);

    int Kind() const override { return kKindODBC; }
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
    bool HasPatientNameConflict(DICOMRecord& record) override;
    bool SetStudyAccessList(const char* studyUID, const std::string& list) override;
    bool ExecuteSQL(const char* text) override;

    // Read connections opened at most at once.
    static constexpr std::size_t kReadConnections = 4;

private:
    class ReadConnections;
    class Writing;
    // A statement on the write connection.
    platform::odbc::Result Run(const std::string& sql, const std::vector<platform::odbc::Value>& values = {});
    // A query: on a read connection, or on the write connection when this
    // thread holds it for a transaction (or no read connection opens).
    platform::odbc::Result Read(const std::string& sql, const std::vector<platform::odbc::Value>& values);
    bool CreateTables();
    // Inserts (2) or updates (1) the row of one level; 0 failed, -1 the key
    // belongs to another parent. An image row that named another file lists
    // that file in `superseded`. `unarchive` empties a stored study row's
    // archive (in the same update).
    int Store(int level, DICOMRecord& record, int countDelta, std::vector<std::string>& superseded,
              bool unarchive = false);
    bool StoreLevels(DICOMRecord& record, bool replace, bool& changed, std::vector<std::string>& superseded);
    // The series, study and patient rows of a record whose image row was
    // stored (`image`: 2 added, 1 updated), as StoreLevels goes on.
    bool StoreUpperLevels(DICOMRecord& record, int image, bool& changed, std::vector<std::string>& superseded,
                          bool replace = false);
    bool DeleteRow(const DICOMRecord& row, bool removeFile = true);
    void LogFailure(const char* what, const std::exception& error);
    template <typename Change>
    bool InTransaction(const char* what, Change change, bool deferred = false, bool checkpoint = true);
    // SQLite in write-ahead-log mode: the log copied into the database once
    // enough commits went into it (a passive checkpoint: readers and the
    // writer go on meanwhile). Arrivals' commits leave it to the next
    // durability point (MakeDurable, on its own thread); every other
    // durable change runs it, as SQLite's own automatic checkpoint would.
    void CheckpointIfDue();
    struct PendingStore;
    struct Group;
    bool Store(DICOMRecord& record, bool replace, bool deferred, std::vector<std::string>& superseded,
               ArrivalRow* arrival = nullptr);
    // A group's statements in one transaction, on the thread that leads
    // it; the commit is left to whichever of that thread and the members'
    // files ends last (FinishGroup, on that thread).
    void BeginGroup(const std::vector<PendingStore*>& group);
    void FinishGroup(Group& group);
    // One store in a transaction of its own, its file's answer known.
    void StoreAlone(PendingStore& store);
    // How the next commit reaches the disk: deferred (committed, synced
    // later) or at once. SQLite: the write connection's synchronous level,
    // set before the transaction begins and only when it changes;
    // PostgreSQL: the transaction's own synchronous_commit, once begun.
    void BeforeBegin(bool deferred);
    void AfterBegin(bool deferred);
    // Notes a commit of that kind (under the write lock).
    void Committed(bool deferred, const std::string& instance, std::size_t rows = 1);
    // The level rows of a group's stores, in the order they came, as
    // StoreLevels one store after another would leave them: a run of new
    // images into one stored series of one stored study updates that series
    // and that study once. False at the first store that fails.
    bool StoreGroupLevels(const std::vector<PendingStore*>& group);

    // The write connection's lock: recursive for the thread that holds it,
    // and handed from thread to thread with a group's transaction.
    class WriteLock {
    public:
        void lock();
        void unlock();
        // The outermost hold given up by this thread but kept held, until
        // a thread adopts it (no other takes the lock meanwhile).
        void Detach();
        void Adopt();

    private:
        std::mutex state_;
        std::condition_variable free_;
        std::thread::id owner_;
        int depth_ = 0;
        bool held_ = false;
    };

    std::unique_ptr<platform::odbc::Connection> connection_;
    WriteLock lock_;
    // The thread inside a transaction on the write connection (Writing).
    std::atomic<std::thread::id> writer_{};
    int writingDepth_ = 0;  // under lock_
    std::unique_ptr<ReadConnections> readers_;
    // The query of an object's rows by its instance UID (RowsOfObject).
    std::string objectRowsText_;
    // The last name check's answer.
    std::mutex conflictLock_;
    std::string conflictID_, conflictName_;
    bool conflictAnswer_ = false;
    // Stores at the same moment share one commit.
    GroupCommit<PendingStore> groups_;
    // Under lock_: SQLite's write connection is at synchronous NORMAL; a
    // deferred commit came after the last durable one, and the image row
    // it wrote last (what MakeDurable writes again, durably).
    bool synchronousNormal_ = false;
    // Whether the engine's unsynced commits keep the tables whole after a
    // power cut (set when connected).
    bool deferrable_ = false;
    bool deferredSinceDurable_ = false;
    std::string lastDeferredInstance_;
    // Under lock_: checkpoints are this index's (SQLite's automatic one is
    // off on the write connection), and the rows committed since the last
    // one. About a dozen log pages an arrival's row: 64 of them are near
    // SQLite's own 1 000 pages.
    static constexpr std::size_t kRowsPerCheckpoint = 64;
    bool ownCheckpoints_ = false;
    std::size_t rowsSinceCheckpoint_ = 0;
};

}  // namespace ws
