// The adaptive arithmetic decoder on streams from files: its header names
// the image, the coded bits drive the model.

#include <cstdint>

#include "ws/dicomcodec/ArithmeticCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Every sample costs a model search: keep each input within the time
    // limit of a run.
    constexpr std::size_t kLargestFrame = 256u << 10;
    ws::ArithmeticCodec codec;
    ws::CodecBuffer samples = codec.Decode(data, size, kLargestFrame);
    if (samples && samples.size() > kLargestFrame) __builtin_trap();
    return 0;
}
