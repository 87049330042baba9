// "wlist.dat", the study browser's file-tree archives, groups and options:
// the same bytes through the XML reader and the tagged stream reader. The
// local archive must always be there afterwards, exactly once.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <unistd.h>

#include "ws/sources/SourceLists.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Sealed passwords in the input open against a key of the harness's own.
    static std::string folder = [] {
        std::string pattern = "/tmp/wlist_fuzzXXXXXX";
        return mkdtemp(pattern.data()) ? pattern : std::string("/tmp");
    }();
    setenv("NORVIK_SECRET_KEY_FILE", (folder + "/secret.key").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (int form = 0; form < 2; ++form) {
        ws::SourceLists lists;
        if (form == 0) lists.LoadXMLText(bytes);
        else lists.LoadStreamBytes(bytes);
        int locals = 0;
        for (const auto& archive : lists.Archives) locals += archive->IsLocal() ? 1 : 0;
        if (locals != 1) std::abort();
    }
    return 0;
}
