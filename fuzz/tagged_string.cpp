// The web side's request texts (URL queries, tags with a value, elements),
// read for the names the study record asks of them. The first byte chooses
// the form (3: detected).

#include <cstdint>
#include <cstring>
#include <string>

#include "ws/foundation/TaggedStringParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const char* names[] = {"pi", "pn", "pd", "su", "sa", "sd", "si"};
    ws::TaggedStringParser parser;
    parser.SetTags(text.c_str(), {names[0], names[1], names[2], names[3], names[4], names[5], names[6]});
    parser.SetForm(static_cast<std::uint8_t>(data[0] % 4));
    std::size_t total = 0;
    for (const char* name : names) {
        if (const char* value = parser.GetTag(name)) total += std::strlen(value);
    }
    (void)total;
    return 0;
}
