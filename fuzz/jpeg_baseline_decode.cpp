// The baseline JPEG decoder (libjpeg behind the toolkit's glue) on streams
// from files and peers: cut-short and corrupt data must fail, never pass
// for a picture, and the library's error return must leave nothing behind.

#include <cstdint>

#include "ws/dicomcodec/JpegBaselineCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Frames up to 1 MB: large enough for every path, small enough for
    // many runs a second.
    constexpr std::size_t kLargestFrame = 1u << 20;
    for (ws::JpegColour colour : {ws::JpegColour::YCbCr, ws::JpegColour::AsMarked}) {
        ws::JpegBaselineInfo info;
        ws::CodecBuffer samples = ws::JpegBaselineDecode(data, size, colour, &info, nullptr, kLargestFrame);
        if (samples && samples.size() != static_cast<std::size_t>(info.rows) * info.columns * info.components)
            __builtin_trap();
    }
    return 0;
}
