#pragma once
// The reader and cassette rows: lifetime scan and erase counters. Each
// object opens its own connection. Counters change in one UPDATE statement
// (Scans = Scans + 1), so that a scan and an erase counted at the same
// moment on two connections both stay counted.

#include "ado/CADOConnection.h"

#include <cstdint>
#include <string>

namespace usage {

// Status codes of the table operations (HRESULT values; negative is failure).
constexpr std::int32_t kS_OK = 0;
constexpr std::int32_t kE_FAIL = std::int32_t(0x80004005);

class CCounterTable {
public:
    // Opens the connection; negative on failure.
    std::int32_t OpenDataSource(const std::string& connectionString);
    // Reads the row whose key equals the ID (a bound value). E_FAIL for an
    // empty ID, without a query.
    std::int32_t OpenByID(const std::string& id);
    bool HasRow() const { return hasRow_; }
    int Scans() const { return scans_; }
    int Erases() const { return erases_; }

    // Adds 1 to Scans and to Erases of the row. 0 when there is no row;
    // E_FAIL when nothing is open; otherwise the status of the write.
    std::int32_t CountScan();
    // Adds 1 to Erases of the row; the same results.
    std::int32_t CountErase();

protected:
    CCounterTable(const char* table, const char* keyColumn) : table_(table), key_(keyColumn) {}
    std::int32_t Change(const std::string& assignments);

    const char* table_;
    const char* key_;
    ado::CADOConnection connection_;
    bool opened_ = false;
    bool hasRow_ = false;
    std::string id_;
    int scans_ = 0;
    int erases_ = 0;
};

class CScannersTable : public CCounterTable {
public:
    CScannersTable() : CCounterTable("Scanners", "Scanner_ID") {}
    std::int32_t Open(const std::string& connectionString, const std::string& scannerId);
    // At connection: Scans becomes the reader's own count, Erases keeps its
    // distance from Scans; a reader without a row gets one (count, count, 0).
    std::int32_t SyncWithReader(int readerScanCount);
};

class CCassettesTable : public CCounterTable {
public:
    CCassettesTable() : CCounterTable("Cassettes", "Cassette_ID") {}
};

} // namespace usage
