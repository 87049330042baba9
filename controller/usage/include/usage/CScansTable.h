#pragma once
// One Scans row per scanned plate; the controller only inserts.

#include "ado/CADOConnection.h"
#include "ado/CADOValue.h"

#include <cstdint>
#include <string>

namespace usage {

struct ScanRecord {
    ado::CADODateTime scanned;        // local time, whole seconds
    std::string scannerId;            // at most 32 bytes are kept
    std::string cassetteId;           // at most 32 bytes
    std::string operatorId;           // at most 32 bytes
    int resolutionDpi = 150;          // stored as pixels per mm
    std::string examProtocol;         // at most 192 bytes
    std::string exposureIndexText;    // "0000" when the plate type has none
};

// Pixels per mm stored for a scan resolution: 6, 12, 24, or 0 for others.
int PixelsPerMm(int resolutionDpi);
// The exposure index text read as a decimal number ("0000" gives 0).
int ExposureIndexValue(const std::string& text);

class CScansTable {
public:
    std::int32_t OpenDataSource(const std::string& connectionString);
    std::int32_t OpenForInsert();
    // Writes the row with Reject 0; negative on failure.
    std::int32_t Insert(const ScanRecord& record);

private:
    ado::CADOConnection connection_;
    bool opened_ = false;
    bool readyForInsert_ = false;
};

} // namespace usage
