#pragma once
// Codec 3, "jpeg", of the dispatch, and the JPEG reader of the image
// import: baseline JPEG through libjpeg below quality 100, lossless JPEG
// (process 14) at 100, and decoding of either from memory.
//
// Below quality 100 the coder takes 8-bit grey or RGB: two-byte grey
// samples are reduced to 8 bits by a scale (kept in `scale`) that maps the
// third largest distinct value of a sampling of the image to 255, so a few
// outliers do not darken the picture. At quality 100 the samples are coded
// losslessly at their own precision (two-byte samples keep every bit).
//
// One object serves one call; its state (the library's error return
// included) is its own: several threads may code at once. Buffers returned
// come from std::malloc and are the caller's.

#include "ws/dicomcodec/PixelFrame.h"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace ws {

class JpegCodec {
public:
    // lastError values.
    static constexpr int kOutOfMemory = 1;
    static constexpr int kTooSmall = 2;       // fewer than 4 rows or 4 columns
    static constexpr int kWrongOutputSize = 4;  // the decoder's output differs from the stream's header
    static constexpr int kMinimumSize = 4;

    // Decoding modes.
    static constexpr int kLosslessOnly = 0;
    static constexpr int kBaselineOnly = 1;
    static constexpr int kBaselineThenLossless = 2;

    // Predictor selection of the lossless coder: 2 the first-order predictor
    // (the syntax .70 every lossless JPEG reader takes), 3 to 8 predictors 2
    // to 7, anything else the cheapest of the seven.
    static constexpr int kAnyPredictor = 9;

    // pixels: rows x columns samples of bytesPerSample bytes (1 grey, 2 grey
    // little-endian, 3 RGB, 4 a pixel of which the first three bytes count).
    // precision: the bits of two-byte samples coded at quality 100 (0: 16).
    // size receives the stream's length; null on failure (lastError, Error()).
    std::uint8_t* Compress(const std::uint8_t* pixels, std::size_t& size, int rows, int columns, int bytesPerSample,
                           int quality, int predictorSelection, int precision = 0);
    // size: in, the data's length; out, the samples'. lossy (optional): true
    // when baseline decoded it (or lossless with a point transform). Sets
    // rows, columns, components (bytes per pixel: 3 for colour) and precision.
    std::uint8_t* Decode(const std::uint8_t* data, std::size_t& size, bool* lossy, int mode,
                         std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

    const CodecError& Error() const { return error_; }

    // The factor that brings count two-byte samples into 8 bits (see above).
    static double ReductionScale(const std::uint8_t* samples, std::size_t count);

    int rows = 0;
    int columns = 0;
    int components = 0;
    int precision = 0;
    int predictorSelection = 0;
    int quality = 0;
    int lastError = 0;
    // 1.0, or the factor two-byte samples were multiplied by to fit 8 bits.
    double scale = 1.0;

private:
    CodecBuffer PrepareSamples(const std::uint8_t* pixels, std::size_t pixelCount, int& bytesPerSample, int target,
                               bool& madeNew);
    CodecBuffer CompressLossless(const std::uint8_t* samples, int bytesPerSample, int precision);
    CodecBuffer DecompressBaseline(const std::uint8_t* data, std::size_t size, std::size_t maxBytes);
    CodecBuffer DecompressLossless(const std::uint8_t* data, std::size_t size, std::size_t maxBytes, bool& lossy);

    CodecError error_;
};

}  // namespace ws
