#pragma once
// Baseline and extended 8-bit JPEG (ITU-T T.81 processes 1 and 2, SOF0 and
// SOF1, Huffman coded), decoded with libjpeg: transfer syntax
// 1.2.840.10008.1.2.4.50. Decoding only: this toolkit never makes lossy
// copies of what it stores or sends.
//
// Every call keeps its state (the library's error return included) to
// itself: several threads may decode at once.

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

}  // namespace ws
