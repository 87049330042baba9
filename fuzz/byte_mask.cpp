// A region mask's raw record (position, size, then the cells), as a mask
// file holds it, followed by the border steps the region tools run on it.

#include <cstdint>
#include <cstdio>

#include "ws/foundation/ByteMask.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::FILE* stream = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (!stream) return 0;
    ws::ByteMask mask;
    if (mask.Serialize(stream, true)) {
        mask.MarkBorder();
        mask.SettleBorder();
        int left, top, right, bottom, bits = 0;
        mask.GetBounds(left, top, right, bottom);
        mask.NeighbourMatchBits(left, top, bits, 127);
        mask.BorderNeighbourBits4(right, bottom, bits, true);
    }
    std::fclose(stream);
    return 0;
}
