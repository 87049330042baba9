#pragma once
// The DICOM RLE encoding of one frame (transfer syntax 1.2.840.10008.1.2.5,
// DICOM PS3.5 Annex G): a 64-byte header with the segment count and offsets,
// then one PackBits-coded segment per byte plane: for each sample of a pixel
// in turn, its bytes from the most significant one down.
//
// Decoding never writes outside its output: a segment that would fill more
// than its plane stops at the plane's end, and a segment that ends before
// its plane is full (a stream cut short) fails.

#include "ws/dicomcodec/PixelFrame.h"

#include <cstddef>
#include <cstdint>

namespace ws {

class RleCodec {
public:
    // Size of the frame header: the segment count and 15 offsets.
    static constexpr std::size_t kHeaderSize = 64;
    static constexpr int kMaxSegments = 15;

    // One frame of grey samples (one or two bytes each) or of 8-bit RGB
    // pixels; colour with two-byte samples is refused.
    CodecBuffer Encode(const std::uint8_t* pixels, int rows, int columns, bool twoByteSamples, bool colour);
    // Any frame format with at most 15 byte planes.
    CodecBuffer Encode(const std::uint8_t* pixels, const FrameFormat& format);

    // The byte planes one after the other (the segments' order), which
    // together make expectedSize bytes; each segment must fill an equal share.
    CodecBuffer Decode(const std::uint8_t* data, std::size_t size, std::size_t expectedSize);
    // The frame as interleaved samples of `format` (little-endian), the form
    // the other codecs give; the segment count must match the format.
    CodecBuffer DecodeFrame(const std::uint8_t* data, std::size_t size, const FrameFormat& format);

    // Codes `count` bytes of one plane; runs and literals never cross the end
    // of a row of rowLength bytes. Returns the segment's length, padded to
    // even; `out` must hold WorstSegmentSize(count) bytes.
    static std::size_t EncodeSegment(const std::uint8_t* plane, std::size_t count, std::size_t rowLength,
                                     std::uint8_t* out);
    // Room a segment of `count` bytes can need: a one-byte literal costs two.
    static std::size_t WorstSegmentSize(std::size_t count) { return 2 * count + 1; }
    // Decodes one segment into count bytes at out, out + stride, ...; false
    // when the segment ends before all of them are filled.
    static bool DecodeSegment(const std::uint8_t* segment, std::size_t length, std::uint8_t* out, std::size_t stride,
                              std::size_t count);

    // Why the last Encode or Decode failed.
    const CodecError& Error() const { return error_; }

private:
    struct Header;
    bool ReadHeader(const std::uint8_t* data, std::size_t size, Header& header);
    CodecBuffer Fail(const char* why);

    CodecError error_;
};

}  // namespace ws
