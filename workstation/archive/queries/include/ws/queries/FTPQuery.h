#pragma once
// A saved file-tree query: which entries of a folder a listing shows (a
// file-name mask, a size filter, whether sub-folders are searched) and,
// when UseDICOM is set, the DICOM keys the listed files must match. Its
// name is field 40 of its query record.

#include "ws/records/DICOMRecord.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace ws {

class XML;

class FTPQuery {
public:
    FTPQuery();
    virtual ~FTPQuery() = default;
    FTPQuery(const FTPQuery&) = default;
    FTPQuery& operator=(const FTPQuery&) = default;

    std::string GetName() const;
    void SetName(const std::string& name);

    // The XML form: the record under "DICOMQuery", then the "FTPQuery.*"
    // keys; the stream form: record, flags, size filter, mask.
    bool SerializeXML(XML& xml, bool load);
    bool Serialize(std::FILE* stream, bool load);

    bool UseDICOM = false;
    bool SearchSubfolders = false;
    std::uint8_t FSizeType = 0;  // 1 at least FileSize kB, 2 at most, other values keep all
    std::uint32_t FileSize = 0;  // kilobytes
    std::string FileName = "*";  // the file-name mask, Windows rules
    DICOMRecord Record;
};

}  // namespace ws
