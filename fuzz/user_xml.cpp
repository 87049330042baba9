// The accounts' form in the database settings file ("Users", one node per
// account): read, written back, and the account's login used on the same
// text as a study access list.

#include <cstdint>
#include <string>

#include "ws/foundation/XML.h"
#include "ws/users/User.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    ws::XML xml;
    if (!xml.Parse(text.c_str(), static_cast<long>(text.size()))) return 0;
    ws::User user;
    if (user.SerializeXML(xml, true)) {
        ws::XML out;
        user.SerializeXML(out, false);
        out.Serialise();
        user.StatisticsLine(false);
        user.IsValid();
        user.IsActive();
    }
    int rights = 0;
    std::string list = text;
    user.FindInAccessList(list.c_str(), rights);
    user.WriteAccessEntry(list, 2048, ws::kAccessEntry);
    user.RemoveAccessEntry(list);
    return 0;
}
