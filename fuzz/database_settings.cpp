// The study database's settings file "dbaseInf.dat": an XML settings
// document, or (first byte odd) the legacy tagged binary form with its users.

#include <cstdint>
#include <cstdio>
#include <string>

#include "ws/foundation/XML.h"
#include "ws/studydb/DatabaseSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    ws::DatabaseSettings settings;
    if (data[0] & 1) {
        std::FILE* stream = fmemopen(body.data(), body.size() ? body.size() : 1, "rb");
        if (!stream) return 0;
        settings.Serialize(stream, true);
        std::fclose(stream);
    } else {
        ws::XML xml;
        if (xml.Parse(body.c_str(), static_cast<long>(body.size()))) settings.SerializeXML(xml, true);
    }
    ws::XML out;
    settings.SerializeXML(out, false);
    return 0;
}
