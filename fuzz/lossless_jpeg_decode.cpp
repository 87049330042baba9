// The lossless JPEG decoder on streams from files and peers: markers,
// Huffman tables, restart intervals, several scans.

#include <cstdint>

#include "ws/dicomcodec/LosslessJpegCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Frames up to 1 MB: large enough for every path, small enough for
    // many runs a second.
    constexpr std::size_t kLargestFrame = 1u << 20;
    ws::LosslessJpegInfo info;
    ws::CodecBuffer samples = ws::LosslessJpegDecode(data, size, &info, nullptr, kLargestFrame);
    if (samples && samples.size() != static_cast<std::size_t>(info.rows) * info.columns * info.components *
                                         (info.precision > 8 ? 2 : 1))
        __builtin_trap();
    return 0;
}
