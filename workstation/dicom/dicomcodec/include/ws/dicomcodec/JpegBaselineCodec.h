#pragma once
// Baseline and extended 8-bit JPEG (ITU-T T.81 processes 1 and 2, SOF0 and
// SOF1, Huffman coded) through libjpeg: transfer syntax
// 1.2.840.10008.1.2.4.50. Streams are decoded from any sender; they are
// written only where a caller asks for lossy coding (a lossy compression
// choice, the command-line override, the JPEG export), never for a peer.
//
// Every call keeps its state (the library's error return included) to
// itself: several threads may code at once.

#include "ws/dicomcodec/PixelFrame.h"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace ws {

struct JpegBaselineInfo {
    int rows = 0;
    int columns = 0;
    int components = 0;
};

// How the three components of a colour stream are coded: YCbCr (the
// photometric interpretations YBR_FULL and YBR_FULL_422), RGB as they are,
// or as the stream's own JFIF or Adobe markers say (without a data set).
enum class JpegColour { YCbCr, RGB, AsMarked };

// Decodes one stream into grey samples or interleaved RGB pixels, one byte
// each. Null with `error` set for a stream that is not 8-bit baseline or
// extended JPEG, is corrupt, ends early (never a picture padded from where
// the data stopped), or holds more than maxBytes.
CodecBuffer JpegBaselineDecode(const std::uint8_t* data, std::size_t size, JpegColour colour,
                               JpegBaselineInfo* info = nullptr, CodecError* error = nullptr,
                               std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

// Lowest and highest quality libjpeg is given (its scale of 1 to 100).
inline constexpr int kJpegBaselineLowestQuality = 10;
inline constexpr int kJpegBaselineHighestQuality = 100;

// Codes 8-bit grey samples or interleaved RGB pixels (format: one byte per
// sample, 1 or 3 components, at least 1 row and column) as a baseline
// stream at the quality (clamped to 10 to 100). Colour is coded as YCbCr
// with the chroma halved horizontally, so a data set names it YBR_FULL_422.
// Null with `error` set on failure.
CodecBuffer JpegBaselineEncode(const std::uint8_t* samples, const FrameFormat& format, int quality,
                               CodecError* error = nullptr);

}  // namespace ws
