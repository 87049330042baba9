#pragma once
// The study database in four ODBC tables (Pat, St, Ser, Img), through
// unixODBC: SQLite by default (the file "DCMDBase.db" in the database
// folder, nothing to administer) or a PostgreSQL server for a clinic's
// shared database. When no connection can be made the flat record file of
// DICOMDatabase takes over, and every slot hands its call there, so the rest
// of the workstation never sees which kind is in use.
//
// One connection serves every thread: statements run under the connection
// lock, query cursors hold their rows (read when the query begins, no more
// than a limited query asks for),
// and a record is stored in one transaction, so a failed store leaves the
// tables as they were.

#include "platform/odbc/Connection.h"
#include "ws/odbcdb/ODBCRecord.h"
#include "ws/studydb/DICOMDatabase.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ws {

class ODBCDatabase : public DICOMDatabase {
public:
    // The SQLite file in the database folder.
    static constexpr const char* kDatabaseFileName = "DCMDBase.db";

    ODBCDatabase();
    ~ODBCDatabase() override;

    // The ODBC connection string; empty (the default) means the SQLite file
    // in the database folder. It may hold a password: it is never logged or
    // shown unscrubbed.
    void SetConnectionString(const std::string& connection) { connectionString_ = connection; }
    // Connects (and makes the tables when they are missing); on failure the
    // flat record file takes over. True when connected.
    bool Connect();
    platform::odbc::Engine Engine() const;

    QueryCursor* BeginQuery(DICOMRecord& query, int mode) override;
    QueryCursor* BeginLimitedQuery(DICOMRecord& query, int mode, std::size_t limit) override;
    long long CountMatches(DICOMRecord& query, int mode) override;
    void EndQuery(QueryCursor* cursor) override;
    bool AddObject(DICOMObject& dataSet, DICOMCoder* association, bool notify) override;
    bool AddRecord(DICOMRecord& record, bool replace) override;
    bool Open(const char* folder, OpenedCallback opened, ProgressCallback progress) override;
    int NextObject(QueryCursor* cursor, DICOMObject& dataSet) override;
    int Next(QueryCursor* cursor, DICOMRecord& record) override;
    int Delete(DICOMRecord& query) override;
    int DeleteAll() override;
    int AutoDelete(bool check) override;
    long long GetFreeDiskSpace(double* percent) override;
    void ClearRecords() override;
    bool IsStudyAlias(DICOMRecord& record) override;
    bool ExecuteSQL(const char* text) override;
    bool HasPatientNameConflict(DICOMRecord& record) override;
    bool SetStudyAccessList(const char* studyUID, const std::string& list) override;

    bool UpdateStudySummary(const std::string& studyUID);

protected:
    bool AddArrivalRecord(DICOMRecord& record, std::vector<std::string>& superseded) override;
    bool RestoreRows(const DICOMRecord& record, const std::vector<DICOMRecord>& previous) override;
    bool ReplaceRow(const DICOMRecord& old, DICOMRecord& replacement) override;

private:
    bool Flat() const { return Kind() == kKindFlatFile; }
    platform::odbc::Result Run(const std::string& sql, const std::vector<platform::odbc::Value>& values = {});
    bool CreateTables();
    // Inserts (2) or updates (1) the row of one level; 0 failed, -1 the key
    // belongs to another parent. An image row that named another file lists
    // that file in `superseded`.
    int Store(int level, DICOMRecord& record, int countDelta, std::vector<std::string>& superseded);
    bool StoreRecord(DICOMRecord& record, bool replace, bool& changed, std::vector<std::string>& superseded);
    // The record stored in one transaction; the files its rows no longer
    // name are listed in `superseded`, not removed.
    bool CommitRecord(DICOMRecord& record, bool replace, std::vector<std::string>& superseded);
    bool DeleteRow(const DICOMRecord& row, bool removeFile = true);
    void LogFailure(const char* what, const std::exception& error);
    template <typename Change>
    bool InTransaction(const char* what, Change change);

    std::unique_ptr<platform::odbc::Connection> connection_;
    std::string connectionString_;
    std::recursive_mutex lock_;
    int lowSpaceMessages_ = 0;
    std::string conflictID_, conflictName_;
    bool conflictAnswer_ = false;
};

}  // namespace ws
