// The JPEG 2000 decoder (OpenJPEG behind the toolkit's glue) on codestreams
// and JP2 files from files and peers: a stream cut short or broken must
// fail, never pass for a picture, and never give more than the frame holds.

#include <cstdint>

#include "ws/dicomcodec/Jpeg2000Codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Frames up to 1 MB: large enough for every path, small enough for
    // many runs a second.
    constexpr std::size_t kLargestFrame = 1u << 20;
    ws::Jpeg2000Info info;
    ws::CodecBuffer samples = ws::Jpeg2000DecodeFrame(data, size, &info, nullptr, kLargestFrame);
    if (samples) {
        const std::size_t bytes = info.precision > 8 ? 2 : 1;
        if (samples.size() != static_cast<std::size_t>(info.rows) * info.columns * info.components * bytes)
            __builtin_trap();
    }
    return 0;
}
