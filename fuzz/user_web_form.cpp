// What a web page sends about an account (its personal texts), and the web
// form written back.

#include <cstdint>
#include <string>

#include "ws/foundation/XML.h"
#include "ws/users/User.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    ws::XML xml;
    if (!xml.Parse(text.c_str(), static_cast<long>(text.size()))) return 0;
    ws::User user = ws::User::Guest();
    user.FromWebXML(xml);
    ws::XML out;
    user.ToWebXML(out, "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    out.Serialise();
    user.StatisticsLine(false);
    return 0;
}
