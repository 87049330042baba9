/*
 * Holds the pixel buffer of an image and the attributes needed to read samples from it. The buffer
 * is either owned, and freed here, or borrowed from a data element; ownsBuffer tells which, and
 * every change of buffer must keep it right. GiveToElement passes ownership to the element while
 * the codec goes on reading the same block.
 */
#include "ws/dicomcodec/RawPixelCodec.h"

#include <cstdlib>
#include <cstring>

namespace ws {

namespace {

constexpr std::uint16_t kImageGroup = 0x0028;
constexpr int kMaxBitsAllocated = 32;
constexpr int kMaxSamplesPerPixel = 4;

// An absent element yields the fallback, and the result tells whether it was there. Only rows and
// columns insist on being present.
bool ReadUShort(DICOMObject& ds, std::uint16_t element, std::uint16_t fallback, std::uint16_t& value) {
    value = ds.Find(kImageGroup, element) ? ds.GetUShort(kImageGroup, element) : fallback;
    return ds.Find(kImageGroup, element) != nullptr;
}

}  // namespace

RawPixelCodec::~RawPixelCodec() { Clear(); }

std::uint8_t* RawPixelCodec::AllocateBuffer(std::size_t size) {
    // An odd size gets one more byte, zeroed by calloc: 5 becomes 6. Size 0 still gets 2 bytes, so
    // null means failure.
    const std::size_t even = size + (size & 1);
    auto* bytes = static_cast<std::uint8_t*>(std::calloc(even ? even : 2, 1));
    return bytes;
}

// Takes over a block that free can release. It must not be the buffer already owned, which is
// freed first. The cursor restarts because it may point into the old block.
void RawPixelCodec::ReplaceBuffer(std::uint8_t* owned, std::size_t size) {
    if (ownsBuffer) std::free(buffer);
    buffer = owned;
    ownsBuffer = true;
    bufferSize = size;
    cursor = buffer;
    cursorIndex = 0;
}

void RawPixelCodec::GiveToElement(VR* element) {
    if (!element) return;
    // Values have even lengths; the buffers keep a spare zero byte for it.
    const auto length = static_cast<std::uint32_t>(bufferSize + (bufferSize & 1));
    // The element already holds this block, so only its length needs updating.
    if (element->data == buffer && buffer) {
        element->length = length;
    } else {
        // An owned buffer moves; a borrowed one (another element's value)
        // is copied, so that no two elements free the same block.
        std::uint8_t* value = buffer;
        if (buffer && !ownsBuffer) {
            value = AllocateBuffer(bufferSize);
            if (value) std::memcpy(value, buffer, bufferSize);
        }
        element->SetData(value, value ? length : 0, value ? 1 : 0);
        if (value) buffer = value;
    }
    // From here on the element's value is only borrowed, so Clear won't free it.
    ownsBuffer = false;
}

// Fields are filled in as they are read, so a false result can leave some already changed. Images
// with a single row or column are refused.
bool RawPixelCodec::ReadImageDescription(DICOMObject& ds) {
    std::uint16_t value = 0;
    if (!ReadUShort(ds, 0x0010, 0, value) || value <= 1) return false;
    rows = value;
    if (!ReadUShort(ds, 0x0011, 0, value) || value <= 1) return false;
    columns = value;
    frames = 1;
    if (VR* count = ds.Find(kImageGroup, 0x0008)) {
        int n = 1;
        // A missing, unreadable or non-positive count leaves one frame; 70000 is cut to 65535 to
        // fit 16 bits.
        if (count->GetInt(n, 1) && n > 1) frames = static_cast<std::uint16_t>(n > 0xFFFF ? 0xFFFF : n);
    }
    ReadUShort(ds, 0x0100, 8, bitsAllocated);
    ReadUShort(ds, 0x0101, 8, bitsStored);
    ReadUShort(ds, 0x0102, 7, highBit);
    ReadUShort(ds, 0x0002, 1, samplesPerPixel);
    ReadUShort(ds, 0x0103, 0, pixelRepresentation);
    // Zero bits or samples would leave a sample without bytes.
    if (bitsAllocated == 0 || bitsAllocated > kMaxBitsAllocated) return false;
    if (samplesPerPixel == 0 || samplesPerPixel > kMaxSamplesPerPixel) return false;
    // Rounds up to whole bytes: 12 bits take 2, 17 bits take 3.
    bytesPerSample = (bitsAllocated + 7) / 8;
    pixelCount = static_cast<std::uint32_t>(rows) * columns * frames;
    return true;
}

// Resetting the pointers makes a second call harmless, as when the destructor follows an explicit
// Clear.
void RawPixelCodec::Clear() {
    if (ownsBuffer) std::free(buffer);
    for (std::uint8_t* frame : frameBuffers) std::free(frame);
    frameBuffers.clear();
    buffer = nullptr;
    ownsBuffer = false;
    cursor = nullptr;
    cursorIndex = 0;
}

// Gives the stored bits, low byte first, without sign extension or masking. An index past the end
// reads the last whole sample: 5 bytes at 2 per sample hold 2, so index 9 reads sample 1.
std::uint32_t RawPixelCodec::GetSample(std::size_t index) const {
    if (!buffer || bytesPerSample < 1) return 0;
    const std::size_t count = bufferSize / static_cast<std::size_t>(bytesPerSample);
    if (count == 0) return 0;
    if (index >= count) index = count - 1;
    const std::uint8_t* p = buffer + index * static_cast<std::size_t>(bytesPerSample);
    switch (bytesPerSample) {
        case 1: return p[0];
        case 2: return static_cast<std::uint32_t>(p[0] | p[1] << 8);
        case 3: return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16);
        // Each byte is widened before shifting, since a top byte of 0x80 or more moved up by 24
        // would not fit a signed int.
        default: return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                        static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    }
}

}  // namespace ws
