// The JPEG reader of the image import and the dispatch: libjpeg first, the
// lossless decoder when libjpeg refuses the stream (mode 2). Whatever the
// stream, the samples must match the size the decoder reports.

#include <cstdint>
#include <cstdlib>

#include "ws/dicomcodec/JpegCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kLargestFrame = 1u << 20;
    ws::JpegCodec codec;
    std::size_t length = size;
    bool lossy = false;
    std::uint8_t* samples = codec.Decode(data, length, &lossy, ws::JpegCodec::kBaselineThenLossless, kLargestFrame);
    if (samples) {
        if (length > kLargestFrame ||
            length != static_cast<std::size_t>(codec.rows) * codec.columns * codec.components)
            __builtin_trap();
        std::free(samples);
    }
    return 0;
}
