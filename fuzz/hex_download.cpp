// A firmware image the client names for the reader's microcontroller (low-
// level command type 9): read, checked record by record, and written into an
// emulated reader's controller memory.

#include <cstdint>

#include "TempInput.h"
#include "emulated_reader/EmulatedKit.h"
#include "CUsbLink.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static emulated_reader::EmulatedKit kit;
    static vanto::ScaledClock clock{1000.0};
    static vanto::CUsbLink* link = [] {
        kit.Plug(std::make_shared<emulated_reader::EmulatedReader>());
        auto* opened = new vanto::CUsbLink(kit, clock);
        if (opened->Open(0) != 0) std::abort();
        return opened;
    }();
    link->DownloadHexFile(fuzzsupport::WriteInput(data, size, "firmware.hex").string());
    kit.ClearControlWrites();
    return 0;
}
