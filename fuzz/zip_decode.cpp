// The ZIP codec's reader (minizip over memory) on what a peer sends as a
// compressed data set: entry 0 of an archive, never more than the caller
// allows, checked against its CRC.

#include <cstdint>
#include <cstdlib>

#include "ws/dicomcodec/ImageCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kLargestEntry = 1u << 20;
    ws::ImageCodec codec;
    std::size_t length = size;
    std::uint8_t* entry = codec.Decompress(data, length, nullptr, ws::kCodecZip, kLargestEntry);
    if (entry) {
        if (length > kLargestEntry) __builtin_trap();
        std::free(entry);
    }
    return 0;
}
