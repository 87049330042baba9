// The node list "aelist.dat": an XML document, or the legacy tagged binary
// form when the text is no XML; the loaded list is written back, as the
// list's owner does when it goes.

#include <cstdint>

#include "TempInput.h"
#include "ws/entities/ApplicationEntityList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::filesystem::path path = fuzzsupport::WriteInput(data, size, "aelist.dat");
    ws::ApplicationEntityList list;
    list.LoadFile(path.c_str());
    list.CheckPeer("KESTRUM", "PEER", "127.0.0.1");
    return 0;
}
