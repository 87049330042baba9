/*
 * Turns a ScanRecord into one parameterised INSERT into the Scans table. The calls must come in
 * the order OpenDataSource, OpenForInsert, Insert, since each of the first two sets the flag that
 * the next one checks. On the way, texts are cut to a byte limit and empty ones become NULL, and
 * the resolution and exposure index are converted to numbers.
 */
#include "usage/CScansTable.h"

#include <cstdlib>

namespace usage {

using ado::CADOException;
using ado::CADOValue;

namespace {

constexpr std::int32_t kE_FAIL = std::int32_t(0x80004005);
constexpr std::int32_t kE_NOINTERFACE = std::int32_t(0x80004002); // the rowset allows no inserts
// Sizes of the record buffer's texts, without the terminating zero.
constexpr size_t kIdBytes = 32;
constexpr size_t kProtocolBytes = 192;

// Cut to at most `bytes` bytes without splitting a UTF-8 character.
std::string Fit(const std::string& text, size_t bytes) {
    if (text.size() <= bytes)
        return text;
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back until it stands
    // before a character's first byte. With a limit of 32 and a two-byte character at indexes 31
    // and 32, end goes from 32 to 31 and the whole character is dropped.
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

CADOValue TextOrNull(const std::string& text) {
    return text.empty() ? CADOValue::Null() : CADOValue::Text(text);
}

} // namespace

int PixelsPerMm(int resolutionDpi) {
    switch (resolutionDpi) {
    case 150: return 6;
    case 300: return 12;
    case 600: return 24;
    default: return 0;
    }
}

int ExposureIndexValue(const std::string& text) {
    // atoi stops at the first character that is not a digit, and a text without leading digits,
    // such as an empty one, gives 0.
    return std::atoi(text.c_str());
}

std::int32_t CScansTable::OpenDataSource(const std::string& connectionString) {
    try {
        connection_.Open(connectionString, 0);
        opened_ = true;
        return 0;
    } catch (const CADOException& e) {
        return std::int32_t(e.Code());
    }
}

std::int32_t CScansTable::OpenForInsert() {
    if (!opened_)
        return kE_FAIL;
    try {
        // The condition matches no row, so the check fetches no data however large the table is.
        connection_.Execute("SELECT * FROM Scans WHERE 1 = 0", {}); // the table is there to insert into
        readyForInsert_ = true;
        return 0;
    } catch (const CADOException& e) {
        return std::int32_t(e.Code());
    }
}

std::int32_t CScansTable::Insert(const ScanRecord& r) {
    if (!readyForInsert_)
        return kE_NOINTERFACE;
    try {
        // Values are bound by position and must stay in the order of the column list. A null scan
        // time is replaced by the current time, and a resolution unknown to PixelsPerMm is stored
        // as 0.
        connection_.Execute(
            "INSERT INTO Scans (Date_Time_Scanned, Scanner_ID, Cassette_ID, Operator_ID, Resolution, "
            "Body_Part_View_Position, Exposure_Index, Reject) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            {CADOValue::Date(r.scanned.IsNull() ? ado::CADODateTime::Now() : r.scanned),
             TextOrNull(Fit(r.scannerId, kIdBytes)), TextOrNull(Fit(r.cassetteId, kIdBytes)),
             TextOrNull(Fit(r.operatorId, kIdBytes)), CADOValue::Int16(std::int16_t(PixelsPerMm(r.resolutionDpi))),
             TextOrNull(Fit(r.examProtocol, kProtocolBytes)), CADOValue::Int32(ExposureIndexValue(r.exposureIndexText)),
             CADOValue::Int16(0)});
        return 0;
    } catch (const CADOException& e) {
        return std::int32_t(e.Code());
    }
}

} // namespace usage
