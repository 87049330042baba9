#include "DemoOutput.h"

#include "ado/CADOConnection.h"
#include "ado/CADORecordset.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace deskdemo {

bool WriteDisplayTiff(const std::filesystem::path& path, const std::vector<std::uint16_t>& pixels, int width,
                      int height) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 64);
    TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, "KSController scan, 12-bit values stretched to 16 bits");
    std::vector<std::uint16_t> row(static_cast<std::size_t>(width));
    bool ok = true;
    for (int y = 0; y < height && ok; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x];
            row[static_cast<std::size_t>(x)] = static_cast<std::uint16_t>(std::min<std::uint32_t>(v, 4095) * 65535 / 4095);
        }
        ok = TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) == 1;
    }
    TIFFClose(tif);
    return ok;
}

std::string DescribeAttributeBlock(std::span<const std::uint8_t> block) {
    std::string out;
    std::size_t at = 0;
    while (at + 8 <= block.size()) {
        std::uint32_t tag = 0;
        std::uint16_t vr = 0, length = 0;
        std::memcpy(&tag, block.data() + at, 4);
        std::memcpy(&vr, block.data() + at + 4, 2);
        std::memcpy(&length, block.data() + at + 6, 2);
        if (tag == 0 && vr == 0 && length == 0) break;  // zero bytes after the last record
        if (at + 8 + length > block.size()) break;
        const std::uint8_t* value = block.data() + at + 8;
        char head[64];
        std::snprintf(head, sizeof head, "(%04X,%04X) %c%c %3u  ", tag >> 16, tag & 0xFFFF, vr >> 8, vr & 0xFF,
                      static_cast<unsigned>(length));
        out += head;
        if (vr == ('U' << 8 | 'S') && length == 2) out += std::to_string(value[0] | value[1] << 8);
        else if (vr == ('S' << 8 | 'L') && length == 4) {
            std::int32_t v = 0;
            std::memcpy(&v, value, 4);
            out += std::to_string(v);
        } else out.append(reinterpret_cast<const char*>(value), length);
        out += "\n";
        at += 8 + ((length + 7u) & ~7u);
    }
    return out;
}

namespace {

std::string Rows(const ado::CADOConnectionPtr& connection, const std::string& query, int columns, int& count) {
    ado::CADORecordset rs;
    std::string out;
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
        return "database cannot be opened\n";
    }
    int scanners = 0;
    std::string out = "Scans: Scan_Key | Date_Time_Scanned | Scanner_ID | Cassette_ID | Operator_ID | Resolution | "
                      "Body_Part_View_Position | Exposure_Index | Reject\n";
    out += Rows(connection,
                "SELECT Scan_Key, Date_Time_Scanned, Scanner_ID, Cassette_ID, Operator_ID, Resolution, "
                "Body_Part_View_Position, Exposure_Index, Reject FROM Scans ORDER BY Scan_Key",
                9, scansRows);
    out += "Scanners: Scanner_ID | Scans | Erases | Errors\n";
    out += Rows(connection, "SELECT Scanner_ID, Scans, Erases, Errors FROM Scanners", 4, scanners);
    return out;
}

}  // namespace deskdemo
