#pragma once
// Plain samples back into a data set, compressed frame by frame with a
// codec and quality of the dispatch (ImageCodec.h), the frame offsets in the
// compression marker (7FE0,000F), and the attributes the compression
// changes rewritten: bits, Rescale Slope (divided by the scale when baseline
// JPEG reduced two-byte samples to 8 bits) and, for lossy coding, Lossy
// Image Compression with its ratio and method, Image Type DERIVED and a new
// SOP Instance UID. DICOMObject::Recompress codes with Encode (after
// decoding with the values kept); the series code saves its pixels with
// Allocate, Append and CompressFrames.
//
// Lossy coding is never used where its error breaks the image: PALETTE
// COLOR indices, and signed samples under JPEG-LS (which would wrap them
// round at the ends of their range) or baseline JPEG, are coded losslessly
// by the same codec instead, whatever the options or the override ask.

#include "ws/dicomcodec/PixelFrame.h"
#include "ws/dicomcodec/RawPixelCodec.h"

#include <cstddef>
#include <cstdint>

namespace ws {

class RawPixelEncoder : public RawPixelCodec {
public:
    // Codes the data set's native pixel data. Quality 0 or below, or pixel
    // data already compressed (the marker present): nothing to do, true. A
    // frame the codec cannot take (baseline JPEG of fewer than 4 rows)
    // leaves the data set as it was, also true. False, with the data set
    // as it was, when it holds no image, or for the arithmetic and ZIP
    // codecs, whose frames no transfer syntax names; `error` says why.
    bool Encode(DICOMObject& dataSet, int quality, int codec, std::string* error = nullptr);

    // A zeroed buffer of size bytes for frames of columns x rows samples of
    // bits bits (24: 8-bit RGB); frames = size / (bytes per sample x
    // columns x rows). False when a size is 0, bits <= 0, no whole frame
    // fits or the memory cannot be had.
    bool Allocate(std::size_t size, int columns, int rows, int bits);
    // Copies what fits of the data at the write offset and returns the bytes
    // copied; with blocks > 1 and the whole length copied, the order of the
    // blocks is reversed (blocks = rows turns a frame upside down).
    std::size_t Append(const std::uint8_t* data, std::size_t length, int blocks);
    // Compresses every frame of the buffer into the pixel data element and
    // the marker's offset table. bitsStored, bitsAllocated, quality and codec:
    // in, the request; out, what was used (8 bits after baseline JPEG).
    // Quality 0 or below puts the buffer in the pixel data as it is; so does
    // a frame that cannot be compressed (the marker then stays empty).
    void CompressFrames(VR* pixelData, VR* marker, int& bitsStored, int& bitsAllocated, int& quality, int& codec);

    std::size_t writeOffset = 0;
    std::size_t totalSize = 0;
    // The mean over the frames of the factor baseline JPEG multiplied
    // two-byte samples by (1.0 when it did not).
    double averageScale = 1.0;
    // Set by Encode: the samples are signed, the precision coded (High Bit
    // + 1 when the samples sit in the top bits), and lossless coding is
    // required whatever the request.
    bool isSigned = false;
    int codedPrecision = 0;
    bool losslessOnly = false;

private:
    CodecBuffer ReduceForBaseline(FrameFormat& format, int& quality, int& codec, double& scale) const;
};

}  // namespace ws
