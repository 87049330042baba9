#pragma once
// A data set's pixel data, as stored (native, or compressed frame by frame
// by any codec here), as plain samples for the viewer: decompressed, colour
// as interleaved RGB, and, for display, normalised: signed samples moved up
// to unsigned, the stored bits moved down to bit 0, padding pixels set as
// the padding setting says, MONOCHROME1 turned into MONOCHROME2, and a
// display range found. The series code loads its images through it.
//
// Display only: normalised samples are not the stored values (the shift of
// signed data is in `shift`, MONOCHROME1 is inverted), so data sets are
// never recompressed or stored from them; recompression decodes with the
// values kept (PixelDataCodec.h).
//
// Padding pixels are those equal to Pixel Padding Value, or from it to Pixel
// Padding Range Limit when the data set has one: never every sample above
// the padding value.

#include "ws/dicomcodec/PixelFrame.h"
#include "ws/dicomcodec/RawPixelCodec.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace ws {

// Pixel data of k byte planes (plane 0 the most significant bytes, each of
// length / k bytes) as samples of k bytes, the most significant byte last
// when littleEndian. A new std::malloc block, or null when k < 2 or the
// length is not a multiple of k.
std::uint8_t* InterleaveBytePlanes(const std::uint8_t* planes, std::size_t length, int bytesPerSample,
                                   bool littleEndian);

class RawPixelDecoder : public RawPixelCodec {
public:
    // The padding setting ("RawPixelDecoder.ChangePadding"), process-wide.
    static constexpr int kKeepPadding = 0;
    static constexpr int kPaddingToBlack = 1;
    static constexpr int kSubtractPadding = 2;
    static int PaddingMode();
    static void SetPaddingMode(int mode);

    // Fills the decoder from the data set; with normalize the samples are
    // normalised for display and a display range found. The data set is not
    // changed. False (and nothing kept) when the pixel data cannot be read.
    bool Load(DICOMObject& dataSet, bool normalize);
    // Load with normalize, then rewrites the data set to describe the
    // samples: the pixel data becomes the buffer (the frames joined unless
    // joinFrames is false; the series loader takes the frames from the
    // decoder instead), and the image attributes, padding and lossy
    // compression attributes are written again. The data set is changed
    // only when Load succeeded.
    bool Decode(DICOMObject& dataSet, bool joinFrames = true);

    // Copies count pixels from firstPixel on into output (count cut at the
    // end of the image; a first pixel outside it copies nothing and
    // succeeds). kind 1: bytes, kind 2: 16-bit values, both through the
    // window v <= low -> 0, low < v < high -> ((v - low) * factor) >> shift,
    // v >= high -> top (samples copied as they are when low is 0, high is
    // top and the widths agree); kind 3: RGB pixels as blue, green, red.
    // False without a buffer, for samples per pixel other than 1 or 3, or
    // samples of neither 1 nor 2 bytes.
    bool GetPixels(void* output, std::size_t count, int kind, std::size_t firstPixel, int low, int high, int top,
                   int factor, int shift) const;
    // The cursor at that pixel's first sample (the last sample when past
    // the end); false without a buffer.
    bool SeekPixel(std::size_t pixel);

    // The steps of Load, usable alone.
    bool NormalizeBits();
    void MakeUnsigned();
    void ComputeDisplayRange();
    bool ConvertColor(const std::uint8_t* data, std::size_t length);
    bool JoinFrames();

    std::string photometric;
    std::uint16_t planarConfiguration = 0;
    std::uint16_t paddingValue = 0;
    // Pixel Padding Range Limit, when the data set has one.
    bool hasPaddingLimit = false;
    std::uint16_t paddingLimit = 0;
    std::int32_t displayLow = 0;
    std::int32_t displayHigh = 0;
    std::size_t outputOffset = 0;
    std::uint32_t totalSamples = 0;
    double compressionRatio = 1.0;
    // The codec that decoded the compressed frames (7: none).
    int codecFound = 7;

private:
    bool LoadFrames(DICOMObject& dataSet, VR& pixels, VR& marker);
    bool DecompressFrame(const std::uint8_t* data, std::size_t size, int& codecFound, int frame, bool& lossy);
    bool StoreFrame(CodecBuffer frame, int index);
    bool ConvertColorFrame(const std::uint8_t* from, std::size_t length, std::uint8_t* to, int planar) const;
    bool ConvertDecodedColour();
    bool RebuildFromPlanes();
    bool OwnBuffer();
    bool IsPadding(std::uint32_t v) const;

    // The data set's compressed frames are decoded by their transfer
    // syntax; null when it names none the codecs know (the codecs are then
    // tried in turn).
    const char* syntax_ = nullptr;
    std::uint8_t paddingApplied_ = 0;
};

}  // namespace ws
