// The JPEG-LS decoder on streams from files and peers: frame, preset
// parameters, restart intervals, scans in every interleave mode.

#include <cstdint>

#include "ws/dicomcodec/JpegLSCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Frames up to 1 MB: large enough for every path, small enough for
    // many runs a second (a stream of a few bytes can fill any frame).
    constexpr std::size_t kLargestFrame = 1u << 20;
    ws::JpegLSCodec codec;
    ws::CodecBuffer samples = codec.Decode(data, size, kLargestFrame);
    if (samples && samples.size() != codec.Info().format.Bytes()) __builtin_trap();
    return 0;
}
