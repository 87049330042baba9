#pragma once
// The image description and sample buffer that the raw pixel decoder and
// encoder share (RawPixelDecoder.h, RawPixelEncoder.h).
//
// The buffer holds samples row by row, top row first, frame after frame:
// one byte each up to 8 bits allocated, two little-endian bytes up to 16,
// colour pixel by pixel. Owned buffers come from std::malloc (with one spare
// zero byte when the size is odd, as an element's value needs); once handed
// to an element the buffer is the element's. No locks: one thread at a time.

#include "ws/dicomdata/DICOMObject.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ws {

class RawPixelCodec {
public:
    RawPixelCodec() = default;
    RawPixelCodec(const RawPixelCodec&) = delete;
    RawPixelCodec& operator=(const RawPixelCodec&) = delete;
    virtual ~RawPixelCodec();

    // The buffer becomes the element's value (when it already is, only the
    // element's length is set to the buffer's size); the codec no longer
    // owns it.
    virtual void GiveToElement(VR* element);

    // Rows, columns (each above 1), frames (1 when absent or below 1), bits
    // allocated (1 to 32; 8 when absent), bits stored (8), high bit (7),
    // samples per pixel (1 to 4; 1), pixel representation (0); then bytes
    // per sample and pixel count. False when a rule rejects the data set.
    bool ReadImageDescription(DICOMObject& dataSet);
    // Frees the owned buffer and every per-frame buffer.
    void Clear();
    bool IsColor8Bit() const { return samplesPerPixel == 3 && bytesPerSample == 1; }
    // The sample at index (at most total samples - 1), read as 1, 2, 3
    // (little-endian 24-bit) or 4 bytes; 0 without a buffer.
    std::uint32_t GetSample(std::size_t index) const;

    bool ownsBuffer = false;
    std::uint8_t* buffer = nullptr;
    const std::uint8_t* cursor = nullptr;
    // One decoded buffer per frame (multi-frame 8-bit colour), or empty. A
    // taker sets its slot to null and frees the buffer with std::free.
    std::vector<std::uint8_t*> frameBuffers;
    std::uint16_t frames = 1;
    std::uint16_t columns = 0;
    std::uint16_t rows = 0;
    std::uint16_t samplesPerPixel = 1;
    std::uint16_t bitsAllocated = 8;
    std::uint16_t bitsStored = 8;
    std::uint16_t highBit = 7;
    std::uint16_t pixelRepresentation = 0;
    std::uint32_t pixelCount = 0;
    std::size_t cursorIndex = 0;
    std::size_t bufferSize = 0;
    int bytesPerSample = 1;
    // The smallest signed sample that was subtracted from every sample to
    // make signed data unsigned (0 or negative; 0 for unsigned data).
    std::int32_t shift = 0;

protected:
    // A zeroed owned buffer of `size` bytes (room for an even length); null
    // when the memory cannot be had.
    static std::uint8_t* AllocateBuffer(std::size_t size);
    void ReplaceBuffer(std::uint8_t* owned, std::size_t size);
};

}  // namespace ws
