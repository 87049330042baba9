// The workstation's XML reader: settings documents, list files and messages
// arrive as text; also the hexadecimal form of a document.

#include <cstdint>
#include <string>

#include "ws/foundation/XML.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool stripComments = data[0] & 1;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    ws::XML xml;
    if (xml.Parse(text.c_str(), static_cast<long>(text.size()), stripComments)) xml.Serialise();
    ws::XML fromHex;
    fromHex.ParseHex(text.c_str());
    return 0;
}
