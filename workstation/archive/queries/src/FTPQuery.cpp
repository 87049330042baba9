/*
 * Reads and writes a saved file-tree query in its XML and stream forms, and names it through its
 * DICOM record. Both forms handle the record first, directly in place, then pass the file settings
 * through local copies that reach the object only when the checked reads have succeeded. The name
 * travels inside the record, so neither form stores it separately.
 */
#include "ws/queries/FTPQuery.h"

#include "ws/foundation/SettingsStream.h"
#include "ws/foundation/XML.h"
#include "ws/queries/QueryList.h"

namespace ws {

namespace {
// Longest file-name mask kept on loading, in both forms.
constexpr std::size_t kMaxMask = 255;
}

// An exact, case-sensitive match: "? Search" is built in, "? search" is an ordinary name.
bool IsBuiltInQueryName(const std::string& name) {
    return name == QueryPresetSearchName() || name == QueryPresetLast2DaysName();
}

FTPQuery::FTPQuery() { Record.SetField(rec::Filename, "New Query"); }

// A record without the name field gives an empty string, not null.
std::string FTPQuery::GetName() const { return QueryNameOf(Record); }

void FTPQuery::SetName(const std::string& name) { Record.SetField(rec::Filename, name); }

bool FTPQuery::SerializeXML(XML& xml, bool load) {
    XML scratch;
    if (load) {
        if (xml.ExchangeTree(scratch, "DICOMQuery", true) != 2) return false;
        // The record is loaded in place, so it may already be new when a later key fails and the
        // settings below stay old.
        if (!Record.SerializeXML(scratch, true)) return false;
    } else {
        Record.SerializeXML(scratch, false);
        xml.ExchangeTree(scratch, "DICOMQuery", false);
    }
    bool useDICOM = UseDICOM, subfolders = SearchSubfolders;
    std::uint8_t sizeType = FSizeType;
    std::uint32_t size = FileSize;
    std::string mask = FileName;
    if (!xml.ExchangeBool("FTPQuery.UseDICOM", useDICOM, load) ||
        !xml.ExchangeBool("FTPQuery.SearchSubfolders", subfolders, load) ||
        !xml.ExchangeByte("FTPQuery.FSizeType", sizeType, load) ||
        !xml.ExchangeUnsigned("FTPQuery.FileSize", size, load))
        return false;
    // The result is not checked, so the mask, unlike the four keys above, cannot fail the load.
    xml.ExchangeString("FTPQuery.FileName", mask, load);
    if (load) {
        if (mask.size() > kMaxMask) mask.resize(kMaxMask);
        UseDICOM = useDICOM;
        SearchSubfolders = subfolders;
        FSizeType = sizeType;
        FileSize = size;
        // An empty mask is stored back as "*", so a loaded query never has an empty one.
        FileName = mask.empty() ? "*" : mask;
    }
    return true;
}

bool FTPQuery::Serialize(std::FILE* stream, bool load) {
    std::uint8_t sizeType = FSizeType;
    std::uint32_t size = FileSize;
    std::string mask = FileName;
    bool useDICOM = UseDICOM, subfolders = SearchSubfolders;
    // The operands run left to right and stop at the first failure, so their order is the stream
    // layout and must stay as it is.
    if (!Record.Serialize(stream, load) || !SerializeBool(stream, useDICOM, load) ||
        !SerializeBool(stream, subfolders, load) || !SerializeChar(stream, sizeType, load) ||
        !SerializeUnsigned(stream, size, load) || !SerializeText(stream, mask, load, false, kMaxMask))
        return false;
    if (load) {
        UseDICOM = useDICOM;
        SearchSubfolders = subfolders;
        FSizeType = sizeType;
        FileSize = size;
        FileName = mask.empty() ? "*" : mask;
    }
    return true;
}

}  // namespace ws
