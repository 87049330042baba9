#pragma once
// The study database with its index in four ODBC tables (Pat, St, Ser,
// Img), through unixODBC: SQLite by default (the file "DCMDBase.db" in the
// database folder, nothing to administer) or a PostgreSQL server for a
// clinic's shared database. When no connection can be made the flat record
// file of DICOMDatabase takes over, so the rest of the workstation never
// sees which kind is in use: the index (SQLIndex) answers every slot.

#include "platform/odbc/Connection.h"
#include "ws/odbcdb/ODBCRecord.h"
#include "ws/studydb/DICOMDatabase.h"

#include <atomic>
#include <string>

namespace ws {

class SQLIndex;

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
    // flat record file takes over. True when connected. Only while no other
    // thread uses the database (opening).
    bool Connect();
    platform::odbc::Engine Engine() const;

    bool Open(const char* folder, OpenedCallback opened, ProgressCallback progress) override;
    int DeleteAll() override;
    int AutoDelete(bool check) override;
    long long GetFreeDiskSpace(double* percent) override;

    bool UpdateStudySummary(const std::string& studyUID);

private:
    SQLIndex* Tables() const;

    std::string connectionString_;
    // Arrivals on several associations count the warnings at once.
    std::atomic<int> lowSpaceMessages_{0};
};

}  // namespace ws
