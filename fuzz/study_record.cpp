// A study record from outside: the one-line text form of the web link, the
// tagged binary form of the flat record file and saved queries, and the XML
// form; the first byte picks the form.

#include <cstdint>
#include <cstdio>
#include <string>

#include "ws/foundation/XML.h"
#include "ws/records/DICOMRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    ws::DICOMRecord record;
    switch (data[0] % 3) {
        case 0: record.FromText(body.c_str()); break;
        case 1: {
            std::FILE* stream = fmemopen(body.data(), body.size() ? body.size() : 1, "rb");
            if (!stream) return 0;
            while (record.Serialize(stream, true)) {
            }
            std::fclose(stream);
            break;
        }
        default: {
            ws::XML xml;
            if (xml.Parse(body.c_str(), static_cast<long>(body.size()))) record.SerializeXML(xml, true);
            break;
        }
    }
    char text[4096];
    std::size_t length = sizeof text;
    record.ToText(text, length);
    record.GetDescription(64, true);
    return 0;
}
