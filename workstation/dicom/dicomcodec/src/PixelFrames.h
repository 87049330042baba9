#pragma once
// What the coders of data sets share inside this module: the image a data
// set describes, the decoding of one compressed frame by its transfer
// syntax, and the attributes written beside coded pixel data.

#include "ws/dicomcodec/PixelDataCodec.h"
#include "ws/dicomcodec/PixelFrame.h"
#include "ws/dicomdata/DICOMObject.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace ws {

// The image attributes of a data set (group 0028) as the coders use them.
struct ImageLayout {
    int rows = 0, columns = 0, frames = 1, samples = 1;
    int bitsAllocated = 0, bitsStored = 0, highBit = -1, planar = 0;
    bool isSigned = false;
    std::string photometric;

    // Whether High Bit lies where the samples fit: from Bits Stored - 1 up
    // to the top of the allocated bits.
    bool HighBitFits() const { return highBit >= bitsStored - 1 && highBit < bitsAllocated; }
    // The samples sit in bits High Bit - Bits Stored + 1 to High Bit: the
    // coders keep every bit up to High Bit (the unused ones below the
    // samples included, as DCMTK does) and the sign sits at High Bit.
    FrameFormat Format() const;
    std::size_t FrameBytes() const { return Format().Bytes(); }
};

// False with `error` when the data set holds no image the coders take.
bool ReadImageLayout(DICOMObject& dataSet, ImageLayout& image, CodecError* error);

// What decoding told about the frames beside their samples.
struct DecodedNotes {
    // The samples are not the original ones (a lossy syntax, JPEG-LS with
    // NEAR above 0, lossless JPEG with a point transform, irreversible JPEG
    // 2000), whatever the data set says.
    bool lossy = false;
    // The decoder turned the stream's colour coding into RGB.
    bool rgb = false;
};

// One compressed frame into the image's native layout (samples of Bits
// Allocated, pixel by pixel, signed ones extended from High Bit).
CodecBuffer DecodeCompressedFrame(const SyntaxCodec& codec, const std::uint8_t* data, std::size_t size,
                                  const ImageLayout& image, DecodedNotes& notes, CodecError* error);

// Elements written beside coded pixel data (text values padded as their VR
// wants; a tag already there is replaced).
void PushText(DICOMObject& dataSet, std::uint16_t group, std::uint16_t element, char a, char b,
              const std::string& text);
void PushUShort(DICOMObject& dataSet, std::uint16_t element, std::uint16_t value);
// A lossy copy is no longer the original image: the first value of Image
// Type becomes DERIVED, the others stay.
void MarkDerived(DICOMObject& dataSet);
// The Lossy Image Compression Method (0028,2114) of a codec number.
const char* LossyMethod(int codec);

}  // namespace ws
