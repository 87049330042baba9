// The RLE decoder on frames from files and peers: the segment count and
// offsets of the header and the PackBits items decide where it reads and
// writes.
//
// Input: 4 bytes that say what the data set would say, then the frame.
//   0 rows - 1 (mod 64), 1 columns - 1 (mod 64), 2 samples per pixel
//   (bit 0: 3, else 1) and bytes per sample (bits 1-2: 1, 2 or 4),
//   3 signed (bit 0) and bits stored (bits 1-5, at least 1).

#include <cstdint>

#include "ws/dicomcodec/RleCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kHeader = 4;
    if (size < kHeader) return 0;
    ws::FrameFormat f;
    f.rows = 1 + data[0] % 64;
    f.columns = 1 + data[1] % 64;
    f.components = (data[2] & 1) ? 3 : 1;
    static constexpr int kBytes[] = {1, 2, 4, 1};
    f.bytesPerSample = kBytes[(data[2] >> 1) & 3];
    f.isSigned = data[3] & 1;
    f.precision = 1 + (data[3] >> 1) % (8 * f.bytesPerSample);
    ws::RleCodec codec;
    ws::CodecBuffer frame = codec.DecodeFrame(data + kHeader, size - kHeader, f);
    if (frame && frame.size() != f.Bytes()) __builtin_trap();
    ws::CodecBuffer planes = codec.Decode(data + kHeader, size - kHeader, f.Bytes());
    if (planes && planes.size() != f.Bytes()) __builtin_trap();
    return 0;
}
