/*
 * Keeps the scan and erase counters of one database row. OpenDataSource has to succeed first;
 * OpenByID then remembers the ID and whether its row exists, and Change relies on both when it
 * builds an UPDATE from the table and key names given to the constructor. SyncWithReader writes
 * its own statements and can also create the row. ADO exceptions are caught in the methods that
 * use the connection and returned as their code.
 */
#include "usage/CCounterTable.h"

namespace usage {

using ado::CADOException;
using ado::CADOValue;

std::int32_t CCounterTable::OpenDataSource(const std::string& connectionString) {
    try {
        connection_.Open(connectionString, 0);
        opened_ = true;
        return kS_OK;
    } catch (const CADOException& e) {
        return std::int32_t(e.Code());
    }
}

std::int32_t CCounterTable::OpenByID(const std::string& id) {
    hasRow_ = false;
    if (id.empty() || !opened_)
        return kE_FAIL;
    try {
        auto result = connection_.Execute(std::string("SELECT Scans, Erases FROM ") + table_ + " WHERE " + key_ + " = ?",
                                          {CADOValue::Text(id)});
        // The ID is kept even when no row matched: SyncWithReader needs it to insert the row, and
        // Change uses it to tell a missing row (0) from nothing opened (E_FAIL).
        id_ = id;
        hasRow_ = !result.rows.empty();
        if (hasRow_) {
            scans_ = int(result.rows[0][0].Integer());
            erases_ = int(result.rows[0][1].Integer());
        }
        return kS_OK;
    } catch (const CADOException& e) {
        return std::int32_t(e.Code());
    }
}

std::int32_t CCounterTable::Change(const std::string& assignments) {
    if (!opened_ || id_.empty())
        return kE_FAIL;
    if (!hasRow_)
        return kS_OK;
    try {
        connection_.Execute(std::string("UPDATE ") + table_ + " SET " + assignments + " WHERE " + key_ + " = ?",
                            {CADOValue::Text(id_)});
        return kS_OK;
    } catch (const CADOException& e) {
        return std::int32_t(e.Code());
    }
}

std::int32_t CCounterTable::CountScan() {
    // Both counters rise together, so the distance Erases - Scans grows only through CountErase.
    return Change("Scans = Scans + 1, Erases = Erases + 1");
}

std::int32_t CCounterTable::CountErase() {
    return Change("Erases = Erases + 1");
}

std::int32_t CScannersTable::Open(const std::string& connectionString, const std::string& scannerId) {
    std::int32_t status = OpenDataSource(connectionString);
    return status < 0 ? status : OpenByID(scannerId);
}

std::int32_t CScannersTable::SyncWithReader(int readerScanCount) {
    if (!opened_ || id_.empty())
        return kE_FAIL;
    try {
        // Example: a row with Scans 10 and Erases 20 and a reader count of 15 gives Erases 15 +
        // (20 - 10) = 25 and Scans 15.
        CADOValue count = CADOValue::Int32(readerScanCount);
        // Both right-hand sides see the row's old values.
        auto changed = connection_.Execute("UPDATE Scanners SET Erases = ? + (Erases - Scans), Scans = ? WHERE Scanner_ID = ?",
                                           {count, count, CADOValue::Text(id_)});
        // An affected count of 0 is taken as a missing row. hasRow_ keeps the value OpenByID gave
        // it, so counting on a row inserted here needs another OpenByID first.
        if (changed.affected == 0)
            connection_.Execute("INSERT INTO Scanners (Scanner_ID, Scans, Erases, Errors) VALUES (?, ?, ?, 0)",
                                {CADOValue::Text(id_), count, count});
        return kS_OK;
    } catch (const CADOException& e) {
        return std::int32_t(e.Code());
    }
}

} // namespace usage
