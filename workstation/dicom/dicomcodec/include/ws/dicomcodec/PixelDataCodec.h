#pragma once
// The pixel data of a data set moved between native form and the compressed
// transfer syntaxes the toolkit codes itself, frame by frame:
//
//   1.2.840.10008.1.2.5        RLE                      RleCodec
//   1.2.840.10008.1.2.4.80     JPEG-LS lossless         JpegLSCodec, NEAR 0
//   1.2.840.10008.1.2.4.81     JPEG-LS near-lossless    JpegLSCodec, NEAR > 0
//   1.2.840.10008.1.2.4.57     lossless JPEG            any predictor (the cheapest when coding)
//   1.2.840.10008.1.2.4.70     lossless JPEG            first-order predictor only
//
// A compressed data set holds its frames one after another in (7FE0,0010)
// with their start offsets in (7FE0,000F) and names its syntax with
// DICOMObject::TransferSyntaxUID (see dicomdata/DICOMCoder.h); a native one
// holds the samples, little-endian, with its planar configuration.
//
// The samples sit in bits High Bit - Bits Stored + 1 to High Bit: the
// coders keep every bit up to High Bit, and signed samples get their sign
// back from High Bit (extended over Bits Allocated) when decoded. JPEG
// coding is refused when High Bit lies outside Bits Stored - 1 to Bits
// Allocated - 1.

#include "ws/dicomcodec/PixelFrame.h"
#include "ws/dicomdata/DICOMObject.h"

namespace ws {

// How a transfer syntax codes pixel data; false for every syntax no codec
// here writes or reads.
struct SyntaxCodec {
    int codec = 0;           // codec number of the dispatch (ImageCodec.h)
    bool lossless = true;
    int predictorSelection = 0;  // lossless JPEG: 2 (first order) or 0 (any)
    bool decodeOnly = false;     // read, never written (baseline JPEG)
};
bool FindSyntaxCodec(const char* transferSyntaxUID, SyntaxCodec& codec);

struct PixelCompression {
    // NEAR of JPEG-LS near-lossless (1.2.840.10008.1.2.4.81).
    int near = 2;
    // JPEG-LS interleave mode of colour images (0, 1 or 2).
    int interleave = 0;
};

// Decodes every frame of compressed pixel data into native pixel data; the
// data set then names explicit VR little endian, and says Lossy Image
// Compression "01" when a stream was coded lossily (baseline JPEG,
// near-lossless JPEG-LS or .81, lossless JPEG with a point transform). A
// data set without
// compressed frames is left as it is (true). On failure the data set is
// unchanged and `error` tells why.
bool DecompressPixelData(DICOMObject& dataSet, CodecError* error = nullptr);

// Codes the native pixel data of the data set in `transferSyntaxUID`
// (compressed frames are decoded first). Near-lossless JPEG-LS with NEAR
// above 0 marks the image lossy (Lossy Image Compression, its ratio and
// method, Image Type DERIVED) and gives it a new SOP Instance UID; it is
// refused for signed samples and PALETTE COLOR. On failure the data set is
// unchanged.
bool CompressPixelData(DICOMObject& dataSet, const char* transferSyntaxUID, const PixelCompression& options = {},
                       CodecError* error = nullptr);

// DICOMObject::Recompress with these codecs: compressed frames are decoded,
// then, with quality above 0, coded again as the codec dispatch chooses for
// the quality (or quality code) and codec (ImageCodec.h): JPEG-LS lossless
// at quality 100 (.80), near-lossless below (.81, NEAR = 100 - quality;
// lossless .80 for signed samples, which near-lossless coding would wrap,
// and for PALETTE COLOR, whose indices must stay exact);
// RLE; lossless JPEG at quality 100 (.70). Baseline JPEG, JPEG 2000 and ZIP
// are not part of this build and the arithmetic coder has no transfer
// syntax: those fail. A failed decoding leaves the data set unchanged; a
// failed coding leaves it decoded.
bool RecompressPixelData(DICOMObject& dataSet, int quality, int codec, CodecError* error = nullptr);

// The pixel data brought into a transfer syntax without loss: a native
// syntax (implicit, explicit, big endian, deflated) decodes compressed
// frames, a lossless compressed syntax of the table above codes them.
// Lossy syntaxes are refused. On failure the data set is unchanged.
bool TranscodePixelData(DICOMObject& dataSet, const char* transferSyntaxUID, CodecError* error = nullptr);

// Hands these codecs to the data layer (dicomdata/PixelTranscoder.h), for
// DICOMObject::Recompress and for associations whose peer takes another
// syntax than the stored one. Programs call it once at start-up.
void InstallPixelCodecs();

}  // namespace ws
