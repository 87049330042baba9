// The tagged binary settings stream ("app.dat" and the list files): the
// input is read as a stream of records in an order the first bytes choose,
// as the settings classes do when a file from another version is loaded.

#include <cstdint>
#include <cstdio>
#include <string>

#include "ws/foundation/SettingsStream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t order = data[0];
    std::FILE* stream = fmemopen(const_cast<std::uint8_t*>(data + 1), size - 1, "rb");
    if (!stream) return 0;
    for (int step = 0; step < 64 && !std::feof(stream); ++step) {
        bool ok = false;
        switch ((order + step) % 8) {
            case 0: { double v = 0; ok = ws::SerializeDouble(stream, v, true); break; }
            case 1: { std::int32_t v = 0; ok = ws::SerializeLong(stream, v, true); break; }
            case 2: { bool v = false; ok = ws::SerializeBool(stream, v, true); break; }
            case 3: { std::uint8_t v = 0; ok = ws::SerializeChar(stream, v, true); break; }
            case 4: { std::int32_t v = 0; ok = ws::SerializeInt(stream, v, true); break; }
            case 5: { std::uint32_t v = 0; ok = ws::SerializeUnsigned(stream, v, true); break; }
            case 6: { std::string v; ok = ws::SerializeText(stream, v, true); break; }
            default: {
                std::uint8_t tag = 0;
                std::size_t count = 0;
                ok = ws::PeekTextRecord(stream, tag, count);
                if (ok) { std::string v; ok = ws::SerializeText(stream, v, true, false, 4096); }
                break;
            }
        }
        // A refused record leaves the stream where it was: skip one byte so
        // the walk goes on, as a reader looking for its next record would.
        if (!ok && std::fgetc(stream) == EOF) break;
    }
    std::fclose(stream);
    return 0;
}
