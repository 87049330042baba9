// The worklist file: entries as XML items, completed and purged as they
// are read, and written back.

#include <cstdint>

#include "TempInput.h"
#include "ws/worklist/ModalityWorklist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path path = fuzzsupport::WriteInput(data, size, "mwl.dat");
    ws::ModalityWorklist worklist;
    if (!worklist.SerializeFile(true, path)) return 0;
    worklist.SerializeFile(false, fuzzsupport::InputFolder() / "mwl-out.dat");
    return 0;
}
