#pragma once
// The toolkit's own lossless adaptive arithmetic coder: every sample is one
// symbol of a single adaptive frequency model (257 symbols for 8-bit samples,
// 65 537 for 16-bit ones) coded with a 31-bit arithmetic coder. No DICOM
// transfer syntax names it; the codec dispatch reaches it by number only.
//
// Stream: "ARITHME", rows and columns (16-bit little-endian), a colour flag,
// an 8-bit flag and a high-byte-first flag (one byte each), then the coded
// bits, most significant first, the last byte padded with 0 bits.
//
// The model is updated after every symbol and never rescaled; cumulative
// counts come from a binary indexed tree, which gives the same numbers as a
// running sum in logarithmic time.

#include "ws/dicomcodec/PixelFrame.h"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace ws {

class ArithmeticCodec {
public:
    static constexpr std::size_t kHeaderSize = 14;
    static constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

    // The header and coded bytes of rows x columns pixels (three samples each
    // for colour), one byte per sample when eightBit, else two (high byte
    // first when asked). Null for images larger than the header can name or
    // than the coder's 31 bits can count.
    CodecBuffer Encode(const std::uint8_t* pixels, int rows, int columns, bool colour, bool eightBit,
                       bool highByteFirst);
    // The samples, laid out as they were given to Encode. Null for another
    // signature, a stream that ends before its last sample, or an image of
    // more than maxBytes.
    CodecBuffer Decode(const std::uint8_t* data, std::size_t size, std::size_t maxBytes = kNoLimit);

    // The image the last Decode read (rows and columns 0 before).
    int Rows() const { return rows_; }
    int Columns() const { return columns_; }
    bool IsColour() const { return colour_; }
    bool IsEightBit() const { return eightBit_; }

    const CodecError& Error() const { return error_; }

private:
    CodecBuffer Fail(const char* why);

    int rows_ = 0, columns_ = 0;
    bool colour_ = false, eightBit_ = true;
    CodecError error_;
};

}  // namespace ws
