#pragma once
// Lossless JPEG (ITU-T T.81 process 14, SOF3): predictive coding with
// Huffman tables, sample precision 2 to 16 bits, one to four components.
// Transfer syntaxes 1.2.840.10008.1.2.4.57 (any predictor) and
// 1.2.840.10008.1.2.4.70 (predictor 1).
//
// Every call keeps its state to itself: several threads may code at once.

#include "ws/dicomcodec/PixelFrame.h"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace ws {

// What the decoder read from a stream's frame and first scan.
struct LosslessJpegInfo {
    int rows = 0;
    int columns = 0;
    int components = 0;
    int precision = 0;
    int predictor = 0;       // selection value Ss of the first scan, 1 to 7
    int pointTransform = 0;  // Pt of the first scan
    bool lossy = false;      // some scan had a point transform above 0 (its low bits are gone)
};

// Predictor selection of LosslessJpegEncode: 2 to 8 uses predictor
// selection - 1; any other value tries the seven predictors and keeps the one
// that codes to the fewest bits (the lower predictor on equal counts).
inline constexpr int kLosslessJpegTryAll = 9;

// Codes a frame of 1 to 4 components with precision = format.precision
// (2 to 16; samples above it are left out, see MaskedCopy). Each component
// gets a Huffman table optimised for the chosen predictor; a given predictor
// whose differences the standard's default table (T.81 Table K.3) covers is
// coded with that table instead. Null with `error` set on failure.
CodecBuffer LosslessJpegEncode(const std::uint8_t* samples, const FrameFormat& format, int selection,
                               CodecError* error = nullptr);

// Decodes a SOF3 stream (restart intervals and several scans included) into
// interleaved samples: one byte each for precision up to 8, else two
// little-endian bytes. Null with `error` set for a stream that is not
// lossless JPEG, is corrupt or ends early, or holds more than maxBytes.
CodecBuffer LosslessJpegDecode(const std::uint8_t* data, std::size_t size, LosslessJpegInfo* info = nullptr,
                               CodecError* error = nullptr,
                               std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

}  // namespace ws
