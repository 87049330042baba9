/*
 * Runs the database steps for a scanned plate, a finished erase and a connecting reader. Each step
 * creates its own table object and so its own connection, and a failed step does not keep the next
 * one from running. Scans and erases share the template CountStep, which takes the table type and
 * the counting call as parameters and passes a failed write to LogFailure.
 */
#include "usage/CUsageRecords.h"

#include "usage/CCounterTable.h"

#include <cstdio>

namespace usage {

namespace {

void LogFailure(const LogLine& log, const char* format, std::int32_t status) {
    // Calling an empty std::function would throw, so a caller without a log is handled here.
    if (!log)
        return;
    char text[128];
    // Each format must hold exactly one %x, matching the unsigned argument: status 0x80004005 is
    // printed as 80004005. A text longer than 127 characters is cut.
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(status));
    log(text, true);
}

// One counter step: open, find the row, count. A connection or query that
// fails, or a missing row, is skipped silently; a failed write is logged.
template <typename Table, typename Count>
void CountStep(const std::string& connectionString, const std::string& id, const LogLine& log,
               const char* failure, Count count) {
    Table table;
    if (table.OpenDataSource(connectionString) < 0 || table.OpenByID(id) < 0)
        return;
    // For a missing row OpenByID still succeeds; the count then returns 0 without a write, so
    // nothing is logged.
    std::int32_t status = count(table);
    if (status < 0)
        LogFailure(log, failure, status);
}

constexpr const char* kScanFailed = "Image Processing Done: add scan record failed (%x)";
constexpr const char* kCassetteFailed = "Image Processing Done: update cassette usage failed (%x)";
constexpr const char* kReaderFailed = "Image Processing Done: update Reader usage failed (%x)";

} // namespace

void RecordScan(const std::string& connectionString, const ScanRecord& record, const LogLine& log,
                bool calibration) {
    if (connectionString.empty())
        return;
    // The counter steps below run whether or not this row could be inserted.
    if (!calibration) {
        CScansTable scans;
        if (scans.OpenDataSource(connectionString) >= 0 && scans.OpenForInsert() >= 0) {
            std::int32_t status = scans.Insert(record);
            if (status < 0)
                LogFailure(log, kScanFailed, status);
        }
    }
    // The parameter is the base class, so one lambda serves both table types.
    auto countScan = [](CCounterTable& t) { return t.CountScan(); };
    CountStep<CCassettesTable>(connectionString, record.cassetteId, log, kCassetteFailed, countScan);
    CountStep<CScannersTable>(connectionString, record.scannerId, log, kReaderFailed, countScan);
}

void UpdateUsageForErase(const std::string& connectionString, const std::string& scannerId,
                         const std::string& cassetteId, const LogLine& log) {
    auto countErase = [](CCounterTable& t) { return t.CountErase(); };
    CountStep<CCassettesTable>(connectionString, cassetteId, log, kCassetteFailed, countErase);
    CountStep<CScannersTable>(connectionString, scannerId, log, kReaderFailed, countErase);
}

std::string SyncReaderAtConnection(const std::string& connectionString, unsigned serialNumber,
                                   int readerScanCount) {
    std::string scannerId = std::to_string(serialNumber);
    if (connectionString.empty())
        return scannerId;
    CScannersTable table;
    // The ID comes from the serial number alone, so the caller gets it even when the database
    // cannot be opened or the synchronisation fails; that status is dropped.
    if (table.Open(connectionString, scannerId) >= 0)
        table.SyncWithReader(readerScanCount);
    return scannerId;
}

} // namespace usage
