#pragma once
// JPEG 2000 (ISO/IEC 15444-1) through OpenJPEG: codec 4, "jpeg2", of the
// dispatch, and the transfer syntaxes 1.2.840.10008.1.2.4.90 (reversible
// 5/3 wavelet, lossless) and .91 (irreversible 9/7 wavelet, lossy).
//
// The encoder writes a bare codestream (it starts FF 4F FF 51), which is
// what DICOM puts in each fragment: a JP2 file wrapped in boxes is not
// valid pixel data under .90 or .91, and DCMTK-based peers and GDCM reject
// or misread it. The decoder takes a codestream or a JP2 file. A stream is
// lossy only when some component was coded with the irreversible wavelet.
//
// Colour images are coded with the multiple component transform (RCT when
// reversible, ICT when not), so a data set names them YBR_RCT or YBR_ICT;
// the decoder undoes the transform and gives RGB.
//
// Every call keeps its state to itself: several threads may code at once.

#include "ws/dicomcodec/PixelFrame.h"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace ws {

// What the decoder read from a stream's header.
struct Jpeg2000Info {
    int rows = 0;
    int columns = 0;
    // Components in the result: 3 for colour, else 1 (component 0).
    int components = 0;
    int precision = 0;
    bool isSigned = false;
    // Every component coded with the reversible 5/3 wavelet.
    bool reversible = false;
    // The stream's multiple component transform (colour only).
    bool componentTransform = false;
};

// Codes a frame of 1 or 3 components (precision 1 to 16; the bits above it
// are left out on the way in, the caller's buffer never changes; signed
// formats are coded as signed components). Quality 100 or more: reversible
// and lossless. Below: irreversible, at quality / 100 of the frame's size in
// bits (quality 8 gives about 8 % of it). Null with `error` on failure.
CodecBuffer Jpeg2000EncodeFrame(const std::uint8_t* samples, const FrameFormat& format, int quality,
                                CodecError* error = nullptr);

// Decodes a codestream or a JP2 file into interleaved samples: three
// components of equal size and precision give colour pixels, anything else
// component 0; one byte per sample up to 8 bits, else two little-endian
// bytes, signed components as two's complement over the whole sample. Null
// with `error` for a stream that is corrupt or cut short (partial streams
// never pass for the image), above 16 bits, or holding more than maxBytes.
CodecBuffer Jpeg2000DecodeFrame(const std::uint8_t* data, std::size_t size, Jpeg2000Info* info = nullptr,
                                CodecError* error = nullptr,
                                std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

// The dispatch's forms. Encode: grey samples of bitsStored bits (one byte
// each up to 8, else two) or 8-bit RGB pixels with colour; size receives
// the stream's length. Decode: size in, the data's length; out, the
// samples'; lossy (optional) tells whether the stream was irreversible.
// Both give a std::malloc block the caller frees, or null. Data of 9 bytes
// or less are refused before the library sees them.
std::uint8_t* Jpeg2000Encode(const std::uint8_t* pixels, int rows, int columns, int bitsStored, std::size_t& size,
                             int quality, bool colour);
std::uint8_t* Jpeg2000Decode(const std::uint8_t* data, std::size_t& size, bool* lossy);

}  // namespace ws
