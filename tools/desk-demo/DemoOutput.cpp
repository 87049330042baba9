/*
 * Turns the results of a scan into plain text. One part walks the records of an attribute block
 * and formats each value by its VR; the other opens the database, runs two fixed queries and lists
 * their rows. Problems with the database come back as text in the result, not as exceptions or
 * error codes.
 */
#include "DemoOutput.h"

#include "ado/CADOConnection.h"
#include "ado/CADORecordset.h"
#include "dicomutil/ScannedImageAttributes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace deskdemo {

std::string DescribeAttributeBlock(std::span<const std::uint8_t> block) {
    std::string out;
    dicomutil::ForEachAttribute(block, [&](const dicomutil::AttributeRecord& r) {
        if (r.tag == 0 && r.vr == 0 && r.value.empty()) return false;  // zero bytes after the last record
        char head[64];
        std::snprintf(head, sizeof head, "(%04X,%04X) %c%c %3zu  ", r.tag >> 16, r.tag & 0xFFFF, r.vr >> 8,
                      r.vr & 0xFF, r.value.size());
        out += head;
        if (r.vr == ('U' << 8 | 'S') && r.value.size() == 2) {
            // The low byte comes first: bytes 00 02 give 0 | 2 << 8 = 512.
            out += std::to_string(r.value[0] | r.value[1] << 8);
        } else if (r.vr == ('S' << 8 | 'L') && r.value.size() == 4) {
            std::int32_t v = 0;
            std::memcpy(&v, r.value.data(), 4);
            out += std::to_string(v);
        } else {
            out.append(reinterpret_cast<const char*>(r.value.data()), r.value.size());
        }
        out += "\n";
        return true;
    });
    return out;
}

namespace {

std::string Rows(const ado::CADOConnectionPtr& connection, const std::string& query, int columns, int& count) {
    ado::CADORecordset rs;
    std::string out;
    // Set before the query is opened, so a failed query leaves 0 and not an old count.
    count = 0;
    if (!rs.Open(connection, query, ado::CADORecordset::openQuery)) return "  (cannot read)\n";
    for (; !rs.IsEOF(); rs.MoveNext(), ++count) {
        out += " ";
        for (int i = 0; i < columns; ++i) {
            std::string value;
            rs.GetFieldTextByIndex(i, value);
            out += " | " + value;
        }
        out += "\n";
    }
    return out;
}

}  // namespace

std::string DescribeUsageRows(const std::string& connectionString, int& scansRows) {
    auto connection = std::make_shared<ado::CADOConnection>();
    try {
        connection->Open(connectionString, 10);
    } catch (const std::exception&) {
        // scansRows is not touched on this path, so the caller must give it a starting value.
        return "database cannot be opened\n";
    }
    int scanners = 0;
    std::string out = "Scans: Scan_Key | Date_Time_Scanned | Scanner_ID | Cassette_ID | Operator_ID | Resolution | "
                      "Body_Part_View_Position | Exposure_Index | Reject\n";
    // The number after each query must equal its count of selected columns, since Rows reads the
    // fields by index.
    out += Rows(connection,
                "SELECT Scan_Key, Date_Time_Scanned, Scanner_ID, Cassette_ID, Operator_ID, Resolution, "
                "Body_Part_View_Position, Exposure_Index, Reject FROM Scans ORDER BY Scan_Key",
                9, scansRows);
    out += "Scanners: Scanner_ID | Scans | Erases | Errors\n";
    out += Rows(connection, "SELECT Scanner_ID, Scans, Erases, Errors FROM Scanners", 4, scanners);
    return out;
}

}  // namespace deskdemo
