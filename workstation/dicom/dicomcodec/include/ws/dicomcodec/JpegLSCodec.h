#pragma once
// JPEG-LS (ISO/IEC 14495-1, ITU-T T.87): LOCO-I context modelling with
// Golomb coding and run mode, lossless (NEAR 0) or near-lossless. Transfer
// syntaxes 1.2.840.10008.1.2.4.80 (lossless) and .81 (near-lossless).
//
// The writer makes standard streams: SOF55 frame header (0xFFF7), a preset
// parameter segment (LSE) only when the thresholds or reset value differ
// from the defaults, one scan per component or one interleaved scan. The
// reader takes what standard writers make: interleave modes 0, 1 and 2,
// preset parameters, restart intervals; and the frame marker 0xFFF0 that
// earlier versions of this toolkit wrote in place of 0xFFF7, so that stored
// files stay readable.

#include "ws/dicomcodec/PixelFrame.h"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace ws {

struct JpegLSParameters {
    // Largest difference between a sample and its decoded value; 0 lossless.
    int near = 0;
    // 0: one scan per component; 1: lines of the components in turn;
    // 2: samples of each pixel in turn. Grey images always use 0.
    int interleave = 0;
    // Coding thresholds and the context reset interval; 0 means the
    // standard's default for the sample range and NEAR.
    int threshold1 = 0, threshold2 = 0, threshold3 = 0, reset = 0;
};

// What the decoder read from a stream.
struct JpegLSInfo {
    FrameFormat format;           // rows, columns, components, bytes per sample, precision
    JpegLSParameters parameters;  // of the last scan, defaults filled in
    int maxValue = 0;             // MAXVAL
    bool lossy = false;           // some scan had NEAR above 0
};

class JpegLSCodec {
public:
    static constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

    // A frame of 1 to 4 components, precision 2 to 16 (samples above it are
    // left out, see MaskedCopy).
    CodecBuffer Encode(const std::uint8_t* pixels, const FrameFormat& format, const JpegLSParameters& parameters = {});
    // Grey samples of bitsStored bits, or 8-bit RGB pixels.
    CodecBuffer Encode(const std::uint8_t* pixels, int rows, int columns, int bitsStored, bool colour, int near);

    // Interleaved samples: one byte each for precision up to 8, else two
    // little-endian bytes. Null for a stream that is not JPEG-LS, uses what
    // the reader does not take (mapping tables, subsampling), is corrupt or
    // cut short, or decodes to more than maxBytes.
    CodecBuffer Decode(const std::uint8_t* data, std::size_t size, std::size_t maxBytes = kNoLimit);

    // The stream the last Decode read.
    const JpegLSInfo& Info() const { return info_; }
    bool Lossy() const { return info_.lossy; }
    const CodecError& Error() const { return error_; }

private:
    JpegLSInfo info_;
    CodecError error_;
};

}  // namespace ws
