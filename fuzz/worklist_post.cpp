// A worklist post as the worklist server takes it: the text from "<nR="
// read as XML, as a list of entries, and merged into the worklist.

#include <cstdint>
#include <string>

#include "ws/foundation/XML.h"
#include "ws/worklist/ModalityWorklist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size < 15999 ? size : 15999);
    const std::size_t start = text.find("<nR=");
    if (start == std::string::npos || text.find("</MWLRecord>", start) == std::string::npos) return 0;
    const std::string posted = text.substr(start);
    ws::XML xml;
    if (!xml.Parse(posted.c_str(), static_cast<long>(posted.size()))) return 0;
    ws::ModalityWorklist received, worklist;
    if (!received.SerializeXML(xml, true)) return 0;
    worklist.Merge(received);
    ws::XML saved;
    worklist.SerializeXML(saved, false);
    return 0;
}
