#pragma once
// What the controller records in the acquisition database: after each
// scanned plate, after each finished erase, and when a reader connects.
// Database errors never stop the scan pipeline: each step is skipped or
// logged, nothing is thrown.

#include "usage/CScansTable.h"

#include <functional>
#include <string>

namespace usage {

// Receives the forced log lines ("Image Processing Done: ... failed (%x)").
using LogLine = std::function<void(const std::string& text, bool forced)>;

// After a scanned plate. An empty connection string switches the scan
// records off. In calibration only the counters change, no Scans row.
void RecordScan(const std::string& connectionString, const ScanRecord& record, const LogLine& log,
                bool calibration = false);

// After a finished erase: Erases of the cassette row, then of the reader row.
void UpdateUsageForErase(const std::string& connectionString, const std::string& scannerId,
                         const std::string& cassetteId, const LogLine& log);

// When the reader connects: returns the scanner ID (the serial number in
// decimal) and synchronises its row with the reader's own scan count.
std::string SyncReaderAtConnection(const std::string& connectionString, unsigned serialNumber,
                                   int readerScanCount);

} // namespace usage
