#pragma once
// The pixel data of a data set moved between native form and the compressed
// transfer syntaxes the toolkit codes itself, frame by frame:
//
//   1.2.840.10008.1.2.5        RLE                      RleCodec
//   1.2.840.10008.1.2.4.80     JPEG-LS lossless         JpegLSCodec, NEAR 0
//   1.2.840.10008.1.2.4.81     JPEG-LS near-lossless    JpegLSCodec, NEAR > 0
//   1.2.840.10008.1.2.4.57     lossless JPEG            any predictor (the cheapest when coding)
//   1.2.840.10008.1.2.4.70     lossless JPEG            first-order predictor only
//   1.2.840.10008.1.2.4.50     baseline JPEG            8-bit samples only, lossy
//   1.2.840.10008.1.2.4.90     JPEG 2000                reversible 5/3 wavelet, lossless
//   1.2.840.10008.1.2.4.91     JPEG 2000                irreversible 9/7 wavelet, lossy
//
// Every other syntax (the extended and hierarchical JPEG processes, JPEG 2000
// Part 2, high-throughput JPEG 2000, MPEG, ...) has no codec here: its
// frames are neither decoded nor written, and never taken for baseline.
// Lossless syntaxes only ever hold lossless streams.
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
};
bool FindSyntaxCodec(const char* transferSyntaxUID, SyntaxCodec& codec);

struct PixelCompression {
    // NEAR of JPEG-LS near-lossless (1.2.840.10008.1.2.4.81).
    int near = 2;
    // JPEG-LS interleave mode of colour images (0, 1 or 2).
    int interleave = 0;
    // Quality of the lossy syntaxes, 1 to 99 (0: the default): baseline
    // JPEG on libjpeg's scale (default 90), JPEG 2000 .91 as the rate
    // quality / 100 of the native size (default 10, about 10:1).
    int quality = 0;
};

// Decodes every frame of compressed pixel data into native pixel data; the
// data set then names explicit VR little endian, and says Lossy Image
// Compression "01" when a stream was coded lossily (baseline JPEG,
// near-lossless JPEG-LS or .81, lossless JPEG with a point transform,
// irreversible JPEG 2000). Colour decoded from baseline JPEG, or from JPEG
// 2000 with its component transform, says RGB. A data set without
// compressed frames is left as it is (true). On failure the data set is
// unchanged and `error` tells why.
bool DecompressPixelData(DICOMObject& dataSet, CodecError* error = nullptr);

// Codes the native pixel data of the data set in `transferSyntaxUID`
// (compressed frames are decoded first). A lossy coding (near-lossless
// JPEG-LS with NEAR above 0, baseline JPEG, JPEG 2000 .91) marks the image
// lossy (Lossy Image Compression, its ratio and method, Image Type DERIVED)
// and gives it a new SOP Instance UID. Refused: lossy coding of PALETTE
// COLOR; near-lossless JPEG-LS and baseline JPEG of signed samples (they
// would wrap round at the ends of their range); baseline JPEG of anything
// but 8-bit samples in 8 bits; lossy colour other than RGB. Colour JPEG 2000
// is coded with the component transform and says YBR_RCT (.90) or YBR_ICT
// (.91), colour baseline JPEG says YBR_FULL_422. On failure the data set is
// unchanged.
bool CompressPixelData(DICOMObject& dataSet, const char* transferSyntaxUID, const PixelCompression& options = {},
                       CodecError* error = nullptr);

// DICOMObject::Recompress with these codecs: compressed frames are decoded
// with their values kept (no display normalisation), then, with quality
// above 0, coded again by RawPixelEncoder::Encode (RawPixelEncoder.h) as the
// codec dispatch chooses for the quality (or quality code) and codec. The
// arithmetic coder and the ZIP codec have no transfer syntax: those fail.
// A failed decoding leaves the data set unchanged; a failed coding leaves it
// decoded.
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
