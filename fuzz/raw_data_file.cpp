// The raw scan data file "<UID>.dat" read back for reprocessing: the file is
// whatever is on disk under the storage folder, the size comes from the
// image's attributes (the first eight bytes here), so a short file or a
// size that does not fit must be refused without reading past the file or
// allocating for samples the file cannot hold.

#include <cstdint>
#include <cstring>

#include "TempInput.h"
#include "rawdata/CRawDataFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    std::int32_t width = 0, height = 0;
    std::memcpy(&width, data, 4);
    std::memcpy(&height, data + 4, 4);
    const char* uid = "1.2.826.0.1.3680043.2.1143.1";
    const auto path = fuzzsupport::WriteInput(data + 8, size - 8, "1.2.826.0.1.3680043.2.1143.1.dat");
    rawdata::CRawDataFile raw(path.parent_path());
    raw.Read(uid, width, height);
    return 0;
}
