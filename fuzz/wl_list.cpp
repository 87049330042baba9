// The window/level preset list of the application settings: the legacy
// settings stream (first byte odd) or the XML settings form.

#include <cstdint>
#include <cstdio>
#include <string>

#include "ws/foundation/WLList.h"
#include "ws/foundation/XML.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    ws::WLList list;
    if (data[0] & 1) {
        std::FILE* stream = fmemopen(body.data(), body.size() ? body.size() : 1, "rb");
        if (!stream) return 0;
        list.Serialize(stream, true);
        std::fclose(stream);
    } else {
        ws::XML xml;
        if (xml.Parse(body.c_str(), static_cast<long>(body.size()))) list.Exchange(xml, true);
    }
    ws::XML out;
    list.Exchange(out, false);
    int window = 0, level = 0;
    for (int code = -1; code <= 10; ++code) list.GetPreset(code, window, level);
    return 0;
}
