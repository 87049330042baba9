/*
 * Turns the pixel data of a DICOM data set into plain samples, for a caller to read or to be put
 * back into the data set uncompressed. Load reads the image description and takes one of three
 * paths: coded frames go through LoadFrames, 8-bit colour through ConvertColor, and other native
 * samples are borrowed where they lie. Grey samples may then be normalised, after which the
 * display range is measured. The steps share one buffer, or one buffer per frame for multi-frame
 * colour, and the in-place steps of normalisation call OwnBuffer before they write. GetPixels,
 * SeekPixel and Decode depend on the state that a successful Load leaves behind.
 */
#include "ws/dicomcodec/RawPixelDecoder.h"

#include "PixelFrames.h"
#include "ws/dicomcodec/ImageCodec.h"
#include "ws/dicomdata/DICOMCoder.h"
#include "ws/dicomdata/TransferSyntaxUID.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ws {

namespace {

// One setting for all decoders of the process, atomic so that one thread can change it while
// another loads. NormalizeBits reads it once per image, so a change in the middle of a pass does
// not split an image between two modes.
std::atomic<int> g_paddingMode{RawPixelDecoder::kPaddingToBlack};

constexpr std::uint16_t kImageGroup = 0x0028;
constexpr std::uint16_t kSamplesPerPixel = 0x0002, kPhotometric = 0x0004, kPlanar = 0x0006;
constexpr std::uint16_t kBitsAllocated = 0x0100, kBitsStored = 0x0101, kHighBit = 0x0102;
constexpr std::uint16_t kPixelRepresentation = 0x0103, kPaddingValue = 0x0120, kPaddingLimit = 0x0121;
constexpr std::uint16_t kLossy = 0x2110, kLossyRatio = 0x2112;
constexpr std::uint16_t kPixelGroup = 0x7FE0, kPixelData = 0x0010, kFrameOffsets = 0x000F;
// Pixel data this short holds no image worth decoding.
constexpr std::uint32_t kShortestPixelData = 16;
// The header's ratio when it only says "lossy".
constexpr double kAssumedLossyRatio = 2.0;
// Just above 1, so that the 1.0 of an image without loss does not make Decode write the lossy
// elements.
constexpr double kLossyAbove = 1.00001;
// The display range looks at about this many samples.
constexpr std::size_t kRangeSamples = 32768;
// "None yet" for the second smallest and second largest values.
constexpr std::int64_t kNoneAbove = 1000000, kNoneBelow = -1000000;
// Element values are limited to 32-bit lengths.
constexpr std::uint64_t kLargestValue = 0xFFFFFFFEu;
// The photometric text the decoder keeps.
constexpr std::size_t kPhotometricLength = 29;

// This is a substring test: "YBR_FULL" is also found in "YBR_FULL_422", so callers have to test
// for the longer name first.
bool Contains(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

// A missing or unreadable element gives an empty string. Trailing padding is removed because
// callers compare the whole text, as in photometric == "RGB", and an odd-length value is padded
// with a space.
std::string ReadText(DICOMObject& ds, std::uint16_t group, std::uint16_t element) {
    char text[256] = {};
    if (!ds.Find(group, element) || !ds.GetString(text, sizeof text, group, element)) return {};
    std::string value(text);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\0')) value.pop_back();
    return value;
}

// Drops the 10 fraction bits before clamping. The shift rounds downwards, so a slightly negative
// value becomes -1 and then 0, while 262144 becomes 256 and then 255.
std::uint8_t Clamp255(std::int32_t fixed) { return static_cast<std::uint8_t>(std::clamp(fixed >> 10, 0, 255)); }

// Y, Cb, Cr of the full-range forms to R, G, B (10 fraction bits).
void FullRange(int y, int cb, int cr, std::uint8_t* rgb) {
    // With no colour difference the formulas below reduce to y for each component, so the
    // multiplications are skipped. cb and cr must already be centred on zero here.
    if (cb == 0 && cr == 0) {
        rgb[0] = rgb[1] = rgb[2] = static_cast<std::uint8_t>(std::clamp(y, 0, 255));
        return;
    }
    // Worked through for y = 100, cb = 0, cr = 50: red is (102400 + 71800) >> 10 = 170, green is
    // (102400 - 36550) >> 10 = 64 and blue stays 100.
    const int base = y * 1024;
    rgb[0] = Clamp255(base + 1436 * cr);
    rgb[1] = Clamp255(base - 352 * cb - 731 * cr);
    rgb[2] = Clamp255(base + 1815 * cb);
}

// The same scheme for luma that starts at 16 instead of 0: y = 16 gives black, and y = 235 gives
// 1192 * 219 >> 10 = 254. Values outside that span are caught by Clamp255.
void PartialRange(int y, int cb, int cr, std::uint8_t* rgb) {
    const int base = 1192 * (y - 16);
    if (cb == 0 && cr == 0) {
        rgb[0] = rgb[1] = rgb[2] = Clamp255(base);
        return;
    }
    rgb[0] = Clamp255(base + 1634 * cr);
    rgb[1] = Clamp255(base - 401 * cb - 833 * cr);
    rgb[2] = Clamp255(base + 2066 * cb);
}

// Integer arithmetic without fraction bits. Green has to come first, since red and blue are stored
// as differences from it: y = 100, cb = 20, cr = 8 gives g = 100 - (28 >> 2) = 93, then red 101
// and blue 113.
void Reversible(int y, int cb, int cr, std::uint8_t* rgb) {
    if (cb == 0 && cr == 0) {
        rgb[0] = rgb[1] = rgb[2] = static_cast<std::uint8_t>(y);
        return;
    }
    const int g = std::max(0, y - ((cb + cr) >> 2));
    rgb[0] = static_cast<std::uint8_t>(std::min(255, cr + g));
    rgb[1] = static_cast<std::uint8_t>(std::min(255, g));
    rgb[2] = static_cast<std::uint8_t>(std::min(255, cb + g));
}

// A decoded block as an owned buffer with room for an even length (a spare
// zero byte after an odd size); null when that room cannot be had.
std::uint8_t* EvenBlock(CodecBuffer block) {
    const std::size_t size = block.size();
    std::uint8_t* bytes = block.Release();
    if ((size & 1) == 0) return bytes;
    // A failed realloc leaves the old block allocated, and after Release nobody else owns it, so
    // it has to be freed here.
    auto* grown = static_cast<std::uint8_t*>(std::realloc(bytes, size + 1));
    if (!grown) {
        std::free(bytes);
        return nullptr;
    }
    grown[size] = 0;
    return grown;
}

}  // namespace

int RawPixelDecoder::PaddingMode() { return g_paddingMode; }
void RawPixelDecoder::SetPaddingMode(int mode) { g_paddingMode = mode; }

// Gathers byte i of each of the k planes into sample i. With k = 2 and little-endian output, the
// planes {1, 2} and {3, 4} become {3, 1, 4, 2}. The result is a malloc block that the caller
// frees; null means a failed allocation, k below 2, or a length that k does not divide.
std::uint8_t* InterleaveBytePlanes(const std::uint8_t* planes, std::size_t length, int k, bool littleEndian) {
    if (!planes || k < 2 || length % static_cast<std::size_t>(k) != 0) return nullptr;
    // Asking for at least one byte keeps an empty input from looking like a failed allocation,
    // since malloc(0) may return null.
    auto* out = static_cast<std::uint8_t*>(std::malloc(length ? length : 1));
    if (!out) return nullptr;
    const std::size_t n = length / static_cast<std::size_t>(k);
    for (int plane = 0; plane < k; ++plane) {
        // Plane 0 holds the most significant bytes.
        const int at = littleEndian ? k - 1 - plane : plane;
        const std::uint8_t* from = planes + static_cast<std::size_t>(plane) * n;
        for (std::size_t i = 0; i < n; ++i) out[i * static_cast<std::size_t>(k) + static_cast<std::size_t>(at)] = from[i];
    }
    return out;
}

// Copy on first write: a borrowed buffer belongs to the data set and must not be altered, so
// in-place steps call this before they store anything. It returns false when there is no buffer or
// no memory for the copy, and the caller must then not write.
bool RawPixelDecoder::OwnBuffer() {
    if (ownsBuffer || !buffer) return buffer != nullptr;
    std::uint8_t* copy = AllocateBuffer(bufferSize);
    if (!copy) return false;
    std::memcpy(copy, buffer, bufferSize);
    ReplaceBuffer(copy, bufferSize);
    return true;
}

// Reads the description first, because the sizes, the padding and the choice of path all depend on
// it. With normalize false the samples keep their stored bits, and grey images get no display
// range. On failure the decoder is cleared, so no half-loaded image remains.
bool RawPixelDecoder::Load(DICOMObject& ds, bool normalize) {
    Clear();
    VR* pixels = ds.Find(kPixelGroup, kPixelData);
    if (!pixels || !pixels->data || pixels->length < kShortestPixelData) return false;
    if (!ReadImageDescription(ds)) return false;
    paddingValue = 0;
    if (ds.Find(kImageGroup, kPaddingValue)) {
        const std::uint16_t value = ds.GetUShort(kImageGroup, kPaddingValue);
        // Bits Stored comes from the file: beyond 16 every 16-bit value fits.
        const std::uint64_t limit = bitsStored >= 32 ? 0xFFFFFFFFull : (1ULL << bitsStored) - 1;
        // The value has to lie below the largest stored value: with 12 Bits Stored, 4094 is taken
        // and 4095 is not. A paddingValue of 0 stands for "no padding" in the later steps.
        if (value < limit) paddingValue = value;
    }
    // Presence is kept apart from the value, because a limit of 0 is legitimate and makes
    // IsPadding test a range instead of a single value.
    hasPaddingLimit = ds.Find(kImageGroup, kPaddingLimit) != nullptr;
    paddingLimit = hasPaddingLimit ? ds.GetUShort(kImageGroup, kPaddingLimit) : 0;
    paddingApplied_ = 0;
    planarConfiguration = ds.GetUShort(kImageGroup, kPlanar);
    photometric = ReadText(ds, kImageGroup, kPhotometric).substr(0, kPhotometricLength);
    compressionRatio = 1.0;
    double headerRatio = 1.0;
    // The empty branch is deliberate: GetDouble has already stored the ratio while the condition
    // was evaluated. The else branch covers both a missing and an unreadable ratio.
    if (VR* ratio = ds.Find(kImageGroup, kLossyRatio); ratio && ratio->GetDouble(headerRatio, 1)) {
    } else {
        headerRatio = Contains(ReadText(ds, kImageGroup, kLossy), "01") ? kAssumedLossyRatio : 1.0;
    }
    // The size is worked out in 64 bits and checked before it is narrowed, so a large image is
    // refused instead of wrapping round to a small buffer.
    const std::uint64_t samples = static_cast<std::uint64_t>(samplesPerPixel) * pixelCount;
    if (samples * static_cast<std::uint64_t>(bytesPerSample) > kLargestValue) return false;
    totalSamples = static_cast<std::uint32_t>(samples);
    bufferSize = static_cast<std::size_t>(samples) * static_cast<std::size_t>(bytesPerSample);
    outputOffset = 0;
    codecFound = kCodecAutomatic;
    shift = 0;
    displayLow = displayHigh = 0;

    bool ok = true;
    // The frame offsets element marks coded frames, so it is tested first; the other two branches
    // would take the coded bytes for samples.
    if (VR* marker = ds.Find(kPixelGroup, kFrameOffsets)) {
        ok = LoadFrames(ds, *pixels, *marker);
    } else if (IsColor8Bit()) {
        // The length is left for ConvertColor to check. Colour with shared chroma has 2 bytes per
        // pixel natively, less than bufferSize, and would fail the test of the next branch.
        ok = ConvertColor(pixels->data, pixels->length);
    } else if (pixels->length >= bufferSize) {
        buffer = pixels->data;  // the data set's own value, not owned
        ownsBuffer = false;
        cursor = buffer;
    } else {
        ok = false;
    }
    // Per-frame buffers exist for 8-bit colour of several frames, where the range is known and
    // there is no single buffer to normalise.
    if (ok && !frameBuffers.empty()) {
        displayLow = 0, displayHigh = 255;
    } else if (ok && normalize) {
        // The range is measured after normalisation, because shifting, padding and inversion
        // change the values that readers will see.
        ok = NormalizeBits();
        if (ok) ComputeDisplayRange();
    }
    if (!ok) {
        Clear();
        return false;
    }
    // The larger ratio wins, so an image that lost information earlier and was then stored
    // losslessly still counts as lossy.
    compressionRatio = std::max(headerRatio, compressionRatio);
    return true;
}

// The marker holds one 32-bit start offset per frame. A frame ends where the next one starts, and
// the last ends with the pixel data: offsets 0 and 500 in 900 bytes give 0 to 500 and 500 to 900.
// With a known transfer syntax its own codec decodes each frame; otherwise DecompressFrame finds a
// codec from the data.
bool RawPixelDecoder::LoadFrames(DICOMObject& ds, VR& pixels, VR& marker) {
    // The table decides the number of frames. It is at least 1, which keeps the divisions of
    // bufferSize by frames valid, and it must fit the 16-bit field.
    const std::uint32_t count = std::max<std::uint32_t>(1, marker.length / 4);
    if (count > 0xFFFF || !marker.data) return false;
    frames = static_cast<std::uint16_t>(count);
    syntax_ = DICOMCoder::SyntaxOfCompressedFrames(ds);
    SyntaxCodec known;
    ImageLayout layout;
    const bool bySyntax = syntax_ && FindSyntaxCodec(syntax_, known);
    if (!bySyntax) syntax_ = nullptr;
    if (bySyntax && !ReadImageLayout(ds, layout, nullptr)) return false;
    // One slot per frame replaces the joined buffer here, and StoreFrame chooses its path by
    // whether this vector is empty. The slots start as null so that one not yet filled can be told
    // from a decoded frame.
    if (IsColor8Bit() && frames > 1) frameBuffers.assign(frames, nullptr);
    codecFound = kCodecAutomatic;
    bool anyLossy = false, rgb = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t start = 0, end = pixels.length;
        // Copied with memcpy because the table is a byte array that need not be aligned for 32-bit
        // reads.
        std::memcpy(&start, marker.data + 4 * i, 4);
        if (i + 1 < count && marker.length >= 4 * (i + 2)) std::memcpy(&end, marker.data + 4 * (i + 1), 4);
        // The offsets come from the file, so they are checked before they become pointers. The
        // start must lie inside the data, while the end may be equal to its length.
        if (start >= pixels.length || end > pixels.length || end < start) return false;
        bool lossy = false;
        if (bySyntax) {
            DecodedNotes notes;
            CodecBuffer frame = DecodeCompressedFrame(known, pixels.data + start, end - start, layout, notes, nullptr);
            if (!frame) return false;
            codecFound = known.codec;
            lossy = notes.lossy;
            rgb = rgb || notes.rgb;
            if (!StoreFrame(std::move(frame), static_cast<int>(i))) return false;
        } else if (!DecompressFrame(pixels.data + start, end - start, codecFound, static_cast<int>(i), lossy)) {
            return false;
        }
        anyLossy = anyLossy || lossy;
    }
    // One ratio for the whole image replaces the one DecompressFrame noted for a single frame:
    // 1,000,000 bytes decoded from 50,000 give 20.
    if (anyLossy) compressionRatio = static_cast<double>(bufferSize) / static_cast<double>(pixels.length);
    // Every decoder gives the samples pixel by pixel; the JPEG codecs and
    // JPEG 2000 with its component transform give colour as RGB.
    if (bySyntax || codecFound != kCodecRle) planarConfiguration = 0;
    if (rgb || (!bySyntax && samplesPerPixel == 3 && (codecFound == kCodecJpeg || codecFound == kCodecJpeg2000)))
        photometric = "RGB";
    if (!bySyntax && codecFound == kCodecRle) {
        // The codecs tried in turn give RLE as byte planes.
        if (!JoinFrames()) return false;
        // For 8-bit colour the planes are the three components, which ConvertColor can read as
        // planar configuration 1. For wider samples they are the high and low bytes of each
        // sample, which have to be put together again. Both work on the joined buffer, hence the
        // JoinFrames call before them.
        if (IsColor8Bit()) {
            planarConfiguration = 1;
            if (!ConvertColor(buffer, bufferSize)) return false;
            photometric = "RGB";
        } else if (bytesPerSample > 1 && !RebuildFromPlanes()) {
            return false;
        }
    }
    return ConvertDecodedColour();
}

// A decoded frame into its place: the buffer itself for a single frame,
// its own slot with per-frame buffers, else copied at the running offset.
bool RawPixelDecoder::StoreFrame(CodecBuffer frame, int index) {
    const std::size_t size = frame.size();
    if (!frameBuffers.empty()) {
        // The exact size is required because JoinFrames and ConvertDecodedColour later read this
        // many bytes from each slot without a length of their own.
        if (size != bufferSize / frames) return false;
        frameBuffers[static_cast<std::size_t>(index)] = frame.Release();
        outputOffset += size;
        return true;
    }
    if (frames == 1) {
        if (size != bufferSize) return false;
        // EvenBlock may return null; the test of buffer at the end of this branch reports that as
        // a failure.
        ReplaceBuffer(EvenBlock(std::move(frame)), size);
        outputOffset = size;
        return buffer != nullptr;
    }
    // The first of several frames allocates room for all of them, and later frames find the buffer
    // already there.
    if (!buffer) {
        buffer = AllocateBuffer(bufferSize);
        if (!buffer) return false;
        ownsBuffer = true;
        cursor = buffer;
    }
    // Written as a subtraction so that the sum cannot overflow. outputOffset grows only after this
    // test, so it does not exceed bufferSize.
    if (size > bufferSize - outputOffset) return false;
    std::memcpy(buffer + outputOffset, frame.data(), size);
    outputOffset += size;
    return true;
}

// Decodes a frame whose codec is not known in advance and reports the codec through codecFound.
// For a single frame the decoded size is believed over the header, and the sample description is
// corrected to match it; frames of a longer series have to fit the existing layout.
bool RawPixelDecoder::DecompressFrame(const std::uint8_t* data, std::size_t size, int& codecFound, int frame,
                                      bool& lossy) {
    const std::size_t expected = bufferSize / frames;
    std::size_t decodedSize = size;
    int codec = kCodecAutomatic;
    const int signedBits = pixelRepresentation == 1 && bytesPerSample == 2 ? bitsStored : 0;
    std::uint8_t* decoded = DecompressPixels(data, decodedSize, &lossy, codec, expected, signedBits);
    if (!decoded) return false;
    // From here on the block has an owner, so the early returns below do not leak it.
    CodecBuffer owned(decoded, decodedSize);
    codecFound = codec;
    if (outputOffset + decodedSize > bufferSize) return false;
    if (frames == 1) {
        // Whole bytes per sample: 524288 bytes for 262144 samples give 2. A result of 0 means
        // fewer bytes than samples, which is acceptable only for the colour image that came back
        // grey.
        const std::size_t perSample = totalSamples ? decodedSize / totalSamples : 0;
        if (perSample < 1 || perSample > 4) {
            // A colour image that decoded to fewer bytes than its samples
            // came back grey.
            if (samplesPerPixel == 3 && decodedSize < totalSamples) {
                samplesPerPixel = 1;
                bytesPerSample = 1;
                totalSamples = static_cast<std::uint32_t>(decodedSize);
                photometric = "MONOCHROME2";
            } else {
                return false;
            }
        } else {
            bytesPerSample = static_cast<int>(perSample);
        }
        bitsAllocated = static_cast<std::uint16_t>(8 * bytesPerSample);
        // The bit fields must not exceed the width actually decoded. If 12 stored bits come back
        // as one byte, Bits Stored becomes 8 and High Bit goes from 11 to 7.
        bitsStored = std::min(bitsStored, bitsAllocated);
        highBit = std::min<std::uint16_t>(highBit, static_cast<std::uint16_t>(bitsAllocated - 1));
        ReplaceBuffer(EvenBlock(std::move(owned)), decodedSize);
        outputOffset = decodedSize;
        if (!buffer) return false;
    } else if (!StoreFrame(std::move(owned), frame)) {
        return false;
    }
    if (lossy) compressionRatio = static_cast<double>(decodedSize) / static_cast<double>(size ? size : 1);
    return true;
}

// Puts the byte planes of each frame together as samples, low byte first. It goes frame by frame
// because the planes start anew with each frame, and through a temporary block because the planes
// would be overwritten while still being read.
bool RawPixelDecoder::RebuildFromPlanes() {
    const std::size_t frameBytes = bufferSize / frames;
    for (int f = 0; f < frames; ++f) {
        std::uint8_t* at = buffer + static_cast<std::size_t>(f) * frameBytes;
        std::uint8_t* samples = InterleaveBytePlanes(at, frameBytes, bytesPerSample, true);
        if (!samples) return false;
        std::memcpy(at, samples, frameBytes);
        std::free(samples);
    }
    return true;
}

// Moves the per-frame buffers into one block, in frame order. It succeeds without doing anything
// when there are no such buffers or a joined buffer already exists, so it can be called more than
// once. If memory runs out, the frames stay as they were.
bool RawPixelDecoder::JoinFrames() {
    if (frameBuffers.empty() || buffer) return true;
    std::uint8_t* joined = AllocateBuffer(bufferSize);
    if (!joined) return false;
    const std::size_t frameBytes = bufferSize / frames;
    for (std::size_t f = 0; f < frameBuffers.size(); ++f) {
        if (frameBuffers[f]) std::memcpy(joined + f * frameBytes, frameBuffers[f], frameBytes);
        std::free(frameBuffers[f]);
    }
    // The pointers have just been freed. An empty vector also tells the other methods that the
    // image is in the single buffer again.
    frameBuffers.clear();
    ReplaceBuffer(joined, bufferSize);
    return true;
}

// Colour that came out of a decoder still in a YCbCr form (RLE or JPEG-LS
// of YBR_FULL) becomes RGB, frame by frame.
bool RawPixelDecoder::ConvertDecodedColour() {
    // Grey images pass through here unchanged, and so does colour that LoadFrames has already
    // marked as RGB; converting it twice would spoil it.
    if (!IsColor8Bit() || photometric == "RGB") return true;
    const std::size_t frameBytes = bufferSize / frames;
    if (frameBuffers.empty()) {
        if (!ConvertColor(buffer, bufferSize)) return false;
    } else {
        for (std::uint8_t*& frame : frameBuffers) {
            auto* rgb = static_cast<std::uint8_t*>(std::malloc(frameBytes));
            // The conversion goes into a new block, and the old frame is freed only once it has
            // succeeded, so on failure the slot still holds a valid frame.
            if (!rgb || !ConvertColorFrame(frame, frameBytes, rgb, planarConfiguration)) {
                std::free(rgb);
                return false;
            }
            std::free(frame);
            frame = rgb;
        }
    }
    photometric = "RGB";
    planarConfiguration = 0;
    return true;
}

// Leaves RGB pixel by pixel in the buffer, either by borrowing data that has this form already or
// by converting into a new block. data may be the buffer itself: it is read to the end before
// ReplaceBuffer is called.
bool RawPixelDecoder::ConvertColor(const std::uint8_t* data, std::size_t length) {
    if (!IsColor8Bit() || !data) return false;
    const std::size_t pixels = pixelCount;
    const bool subsampled = Contains(photometric, "YBR_FULL_422") || Contains(photometric, "YBR_PARTIAL_422");
    const bool converted = subsampled || Contains(photometric, "YBR_ICT") || Contains(photometric, "YBR_RCT") ||
                           Contains(photometric, "YBR_FULL") || planarConfiguration == 1;
    // For 4:2:2 the length tells whether a decoder has already expanded the data. For 10000
    // pixels, 20000 bytes are still shared chroma and get converted, while 30000 bytes are taken
    // as RGB.
    const bool asRgb = subsampled ? length >= 3 * pixels : !converted;
    if (asRgb) {
        // Already RGB, pixel by pixel (a JPEG decoder converted 4:2:2 data).
        if (length < 3 * pixels) return false;
        if (data != buffer) {
            if (ownsBuffer) std::free(buffer);
            buffer = const_cast<std::uint8_t*>(data);  // borrowed: never written
            ownsBuffer = false;
            cursor = buffer;
        }
        bufferSize = 3 * pixels;
    } else {
        const std::size_t bytesPerPixel = subsampled ? 2 : 3;
        if (length < bytesPerPixel * pixels) return false;
        std::uint8_t* rgb = AllocateBuffer(3 * pixels);
        if (!rgb) return false;
        const std::size_t framePixels = pixels / frames;
        for (int f = 0; f < frames; ++f) {
            if (!ConvertColorFrame(data + static_cast<std::size_t>(f) * framePixels * bytesPerPixel,
                                   framePixels * bytesPerPixel, rgb + static_cast<std::size_t>(f) * framePixels * 3,
                                   planarConfiguration)) {
                std::free(rgb);
                return false;
            }
        }
        ReplaceBuffer(rgb, 3 * pixels);
    }
    // ConvertColorFrame reads these two fields for each frame, so they may change only after the
    // last frame is done.
    planarConfiguration = 0;
    photometric = "RGB";
    return true;
}

// Converts one frame and needs room for 3 bytes per pixel at to, which must not overlap from. Data
// that is in no YCbCr form is just rearranged from planes into pixels.
bool RawPixelDecoder::ConvertColorFrame(const std::uint8_t* from, std::size_t length, std::uint8_t* to,
                                        int planar) const {
    const bool full422 = Contains(photometric, "YBR_FULL_422"), partial422 = Contains(photometric, "YBR_PARTIAL_422");
    if (full422 || partial422) {
        // Y1 Y2 Cb Cr for each pair of pixels.
        const std::size_t groups = length / 4;
        // Each group of 4 bytes becomes two RGB pixels, 6 bytes, that share one colour difference:
        // 100, 120, 128, 128 gives two greys, 100 and 120. Bytes after the last full group are
        // ignored.
        for (std::size_t g = 0; g < groups; ++g) {
            const std::uint8_t* p = from + 4 * g;
            const int cb = p[2] - 128, cr = p[3] - 128;
            for (int k = 0; k < 2; ++k) {
                std::uint8_t* rgb = to + 6 * g + 3 * static_cast<std::size_t>(k);
                if (full422) FullRange(p[k], cb, cr, rgb);
                else PartialRange(p[k], cb, cr, rgb);
            }
        }
        return true;
    }
    const std::size_t n = length / 3;
    // Finds component c of pixel i in either arrangement. With n = 100, component 2 of pixel 5 is
    // at 205 by plane and at 17 by pixel.
    auto sample = [&](std::size_t i, int c) {
        return planar == 1 ? from[static_cast<std::size_t>(c) * n + i] : from[3 * i + static_cast<std::size_t>(c)];
    };
    // The 4:2:2 forms have already returned, so "YBR_FULL" here means one colour difference per
    // pixel.
    const bool ict = Contains(photometric, "YBR_ICT"), rct = Contains(photometric, "YBR_RCT"),
               full = Contains(photometric, "YBR_FULL");
    for (std::size_t i = 0; i < n; ++i) {
        const int y = sample(i, 0), cb = sample(i, 1), cr = sample(i, 2);
        std::uint8_t* rgb = to + 3 * i;
        if (ict) FullRange(y, cb, cr, rgb);
        else if (rct) Reversible(y, cb, cr, rgb);
        else if (full) FullRange(y, cb - 128, cr - 128, rgb);
        else rgb[0] = static_cast<std::uint8_t>(y), rgb[1] = static_cast<std::uint8_t>(cb), rgb[2] = static_cast<std::uint8_t>(cr);
    }
    return true;
}

// Raises signed samples by the smallest negative one and keeps that value in shift, so that sample
// + shift is the original: -1000, 0 and 500 become 0, 1000 and 1500 with shift -1000. Without a
// negative sample the bytes stay untouched, and so may remain borrowed; just the representation
// changes.
void RawPixelDecoder::MakeUnsigned() {
    if (pixelRepresentation != 1 || !buffer) return;
    const std::size_t n = bufferSize / static_cast<std::size_t>(bytesPerSample);
    // The samples are read in place: this pass runs over every sample of
    // every signed image.
    std::int32_t smallest = 0;
    // The buffer holds the low byte first, so a little-endian host can load whole samples. memcpy
    // is used because a borrowed buffer need not be aligned for 16-bit access.
    if (bytesPerSample == 2 && std::endian::native == std::endian::little) {
        // Whole samples as the host reads them: both passes vectorise.
        std::int16_t low = 0;
        // low starts at 0, so it ends below 0 only when a sample is negative.
        for (std::size_t i = 0; i < n; ++i) {
            std::int16_t v;
            std::memcpy(&v, buffer + 2 * i, 2);
            low = std::min(low, v);
        }
        if (low < 0 && OwnBuffer()) {
            // v - low lies in 0..65535 for every sample, since low is the smallest.
            for (std::size_t i = 0; i < n; ++i) {
                std::int16_t v;
                std::memcpy(&v, buffer + 2 * i, 2);
                const auto u = static_cast<std::uint16_t>(static_cast<std::int32_t>(v) - low);
                std::memcpy(buffer + 2 * i, &u, 2);
            }
            shift = low;
        }
        pixelRepresentation = 0;
        return;
    }
    if (bytesPerSample == 1) {
        for (std::size_t i = 0; i < n; ++i) smallest = std::min<std::int32_t>(smallest, static_cast<std::int8_t>(buffer[i]));
    } else if (bytesPerSample == 2) {
        // Building the value from its two bytes gives the same result whatever the byte order of
        // the host.
        for (std::size_t i = 0; i < n; ++i)
            smallest = std::min<std::int32_t>(
                smallest, static_cast<std::int16_t>(static_cast<std::uint16_t>(buffer[2 * i] | buffer[2 * i + 1] << 8)));
    } else {
        for (std::size_t i = 0; i < n; ++i) smallest = std::min<std::int32_t>(smallest, static_cast<std::int16_t>(GetSample(i)));
    }
    if (smallest < 0 && OwnBuffer()) {
        for (std::size_t i = 0; i < n; ++i) {
            std::uint8_t* p = buffer + i * static_cast<std::size_t>(bytesPerSample);
            if (bytesPerSample == 1) {
                p[0] = static_cast<std::uint8_t>(std::min(255, static_cast<std::int8_t>(p[0]) - smallest));
            } else {
                const auto v = static_cast<std::uint16_t>(
                    std::min(65535, static_cast<std::int16_t>(p[0] | p[1] << 8) - smallest));
                p[0] = static_cast<std::uint8_t>(v), p[1] = static_cast<std::uint8_t>(v >> 8);
            }
        }
        shift = smallest;
    }
    pixelRepresentation = 0;
}

// With a limit the padding is a range that includes both ends, and the two may come in either
// order: value 4000 with limit 3990 covers 3990 to 4000. v must already be shifted down like the
// samples in NormalizeBits.
bool RawPixelDecoder::IsPadding(std::uint32_t v) const {
    if (!hasPaddingLimit) return v == paddingValue;
    const std::uint32_t low = std::min(paddingValue, paddingLimit), high = std::max(paddingValue, paddingLimit);
    return v >= low && v <= high;
}

// Brings grey samples into one form: unsigned, in the low bits, padding dealt with, and dark to
// bright. The order matters: padding is compared after the shift, and before inversion changes the
// values. Colour and samples wider than 2 bytes are accepted as they are.
bool RawPixelDecoder::NormalizeBits() {
    if (samplesPerPixel != 1 || (bytesPerSample != 1 && bytesPerSample != 2)) return true;
    if (bitsAllocated < bitsStored || bitsAllocated < highBit || bitsAllocated == 0 || bitsStored == 0) return false;
    if (!buffer) return false;
    // Remembered now because MakeUnsigned clears pixelRepresentation, and the padding value has to
    // follow the samples if they moved.
    const bool wasSigned = pixelRepresentation == 1;
    MakeUnsigned();
    const std::uint32_t mask = (1u << bitsStored) - 1, top = mask;
    // The number of unused bits below the samples: High Bit 15 with 12 Bits Stored gives 4, so
    // 0xABC0 becomes 0xABC. High Bit 11 gives 0.
    const int down = std::max(0, highBit - bitsStored + 1);
    const int mode = PaddingMode();
    // A signed image's padding value moved up with its samples.
    std::int64_t padding = paddingValue;
    // shift is negative, so subtracting it raises the padding: 63 with a shift of -1000 becomes
    // 1063. It is shifted by down as well because padding is compared with samples already moved
    // down.
    if (wasSigned && shift < 0) padding -= shift >> down;
    const bool pad = mode != kKeepPadding && paddingValue > 0 && padding >= 0 && padding <= mask;
    const bool invert = Contains(photometric, "MONOCHROME1");
    // Nothing is left to change, so a borrowed buffer can stay borrowed and no copy is made.
    if (down == 0 && !pad && !invert) return true;
    if (!OwnBuffer()) return false;
    paddingValue = static_cast<std::uint16_t>(padding);
    if (hasPaddingLimit && wasSigned && shift < 0)
        paddingLimit = static_cast<std::uint16_t>(std::clamp<std::int64_t>(paddingLimit - (shift >> down), 0, mask));
    const std::size_t n = bufferSize / static_cast<std::size_t>(bytesPerSample);
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t* p = buffer + i * static_cast<std::size_t>(bytesPerSample);
        std::uint32_t v = bytesPerSample == 1 ? p[0] : static_cast<std::uint32_t>(p[0] | p[1] << 8);
        if (down > 0) v = (v >> down) & mask;
        bool black = false;
        if (pad) {
            // Padding pixels are those of the padding value (or its range):
            // the image's own values above it are kept.
            if (mode == kPaddingToBlack && IsPadding(v)) black = true, v = 0;
            else if (mode == kSubtractPadding && v >= paddingValue) v -= paddingValue;
        }
        // With 12 bits, 0 becomes 4095 and 4095 becomes 0. A value above top, possible when no
        // mask was applied, gives 0 instead of wrapping round.
        if (invert) v = v >= top ? 0 : top - v;
        // Black is black in MONOCHROME1 too, once inverted.
        if (black) v = 0;
        v = std::min(v, top);
        p[0] = static_cast<std::uint8_t>(v);
        if (bytesPerSample == 2) p[1] = static_cast<std::uint8_t>(v >> 8);
    }
    // The samples now start at bit 0, so High Bit has to follow or the next reader would shift
    // them again.
    if (down > 0) highBit = static_cast<std::uint16_t>(bitsStored - 1);
    if (pad) {
        // The padding has been used up. Zero keeps Decode from writing it back, and
        // paddingApplied_ makes Decode drop the limit as well.
        paddingValue = 0;
        paddingApplied_ = 1;
    }
    // The values are inverted now; under the old name a reader would invert them a second time.
    if (invert) photometric = "MONOCHROME2";
    return true;
}

// Uses the second smallest and second largest distinct values, so that a single extreme such as a
// background value does not stretch the range: sampled values 0, 4095, 10 and 50 give 10 to 50. It
// reads the buffer and therefore has to follow NormalizeBits.
void RawPixelDecoder::ComputeDisplayRange() {
    const std::size_t total = buffer ? bufferSize / static_cast<std::size_t>(bytesPerSample) : 0;
    // For 262144 samples the step is 8; images with fewer than twice kRangeSamples are read with
    // step 1.
    const std::size_t step = std::max<std::size_t>(1, total / kRangeSamples);
    std::int64_t smallest = kNoneAbove, secondSmallest = kNoneAbove, largest = kNoneBelow, secondLargest = kNoneBelow;
    for (std::size_t i = 0; i + step < total; i += step) {
        const std::int64_t v = GetSample(i);
        if (v < smallest) secondSmallest = smallest, smallest = v;
        else if (v > smallest && v < secondSmallest) secondSmallest = v;
        if (v > largest) secondLargest = largest, largest = v;
        else if (v < largest && v > secondLargest) secondLargest = v;
    }
    // The loop does not run for a single sample, so that one is read here.
    if (total == 1) smallest = largest = GetSample(0);
    std::int64_t low = secondSmallest != kNoneAbove ? secondSmallest : smallest;
    std::int64_t high = secondLargest != kNoneBelow ? secondLargest : largest;
    // Too few distinct values leave the bounds equal or crossed. Two values, 3 and 7, first give
    // low = 7 and high = 3 and end as 3 to 7. An image that is 5 throughout gives 4 to 5, and one
    // that is 0 throughout gives 0 to 1, so the range does not come out empty.
    if (low >= high) {
        if (low < largest) {
            high = largest;
        } else if (smallest >= high) {
            if (smallest >= largest) {
                if (high < low) std::swap(low, high);
                else if (low > 0) --low;
                else ++high;
            } else {
                high = largest, low = smallest;
            }
        } else {
            low = smallest;
        }
    }
    displayLow = static_cast<std::int32_t>(low);
    displayHigh = static_cast<std::int32_t>(high);
}

// Copies pixels in one of three forms: kind 1 writes bytes, kind 2 writes 16-bit values and kind 3
// writes colour bytes. For kinds 1 and 2, low to high is stretched over 0 to top with factor and
// downShift from the caller: low 100, factor 1305 and downShift 10 take 200 to 130500 >> 10 = 127.
// The output must have room for count pixels.
bool RawPixelDecoder::GetPixels(void* output, std::size_t count, int kind, std::size_t firstPixel, int low, int high,
                                int top, int factor, int downShift) const {
    if (!buffer || !output || (samplesPerPixel != 1 && samplesPerPixel != 3) ||
        (bytesPerSample != 1 && bytesPerSample != 2))
        return false;
    if (kind == 3 && samplesPerPixel != 3) return false;
    if (kind < 1 || kind > 3) return false;
    const std::size_t spp = samplesPerPixel;
    const std::size_t pixels = bufferSize / (spp * static_cast<std::size_t>(bytesPerSample));
    // Starting beyond the last pixel is a success that writes nothing, and a count running past
    // the end is shortened, so a caller cannot tell from the result how many pixels it got.
    if (firstPixel >= pixels) return true;
    count = std::min(count, pixels - firstPixel);
    if (kind == 3) {
        auto* out = static_cast<std::uint8_t*>(output);
        // Two-byte colour shows its top 8 stored bits (Bits Stored comes
        // from the file, so it is kept within the sample's 16 bits).
        const int down = bytesPerSample == 2 ? std::clamp(bitsStored - 8, 0, 8) : 0;
        // The components are written in reverse: component 0 goes to byte 2 of its output triple
        // and component 2 to byte 0.
        for (std::size_t i = 0; i < count; ++i)
            for (std::size_t c = 0; c < 3; ++c)
                out[3 * i + 2 - c] = static_cast<std::uint8_t>(GetSample((firstPixel + i) * 3 + c) >> down);
        return true;
    }
    const int width = kind == 1 ? 1 : 2;
    const bool direct = low == 0 && high == top && width == bytesPerSample;
    const std::size_t first = firstPixel * spp, n = count * spp;
    // The samples are in the buffer at their output width: one copy.
    if (direct) {
        std::memcpy(output, buffer + first * static_cast<std::size_t>(bytesPerSample),
                    n * static_cast<std::size_t>(bytesPerSample));
        return true;
    }
    const std::uint8_t* in = buffer + first * static_cast<std::size_t>(bytesPerSample);
    for (std::size_t i = 0; i < n; ++i) {
        // Held in 64 bits so that (v - low) * factor cannot overflow for a 16-bit sample and a
        // large factor.
        const std::int64_t v =
            bytesPerSample == 1 ? in[i] : static_cast<std::int64_t>(in[2 * i] | in[2 * i + 1] << 8);
        std::int64_t mapped = v;
        if (!direct) {
            if (v <= low) mapped = 0;
            else if (v >= high) mapped = top;
            else mapped = ((v - low) * factor) >> downShift;
        }
        if (kind == 1) static_cast<std::uint8_t*>(output)[i] = static_cast<std::uint8_t>(mapped);
        else static_cast<std::uint16_t*>(output)[i] = static_cast<std::uint16_t>(mapped);
    }
    return true;
}

// Sets cursorIndex and cursor together, which must stay in step. The index counts samples, so for
// colour it is three times the pixel number; a position beyond the end goes to the last sample
// instead of failing.
bool RawPixelDecoder::SeekPixel(std::size_t pixel) {
    if (!buffer || bytesPerSample < 1) return false;
    const std::size_t total = bufferSize / static_cast<std::size_t>(bytesPerSample);
    if (total == 0) return false;
    std::size_t index = pixel * samplesPerPixel;
    if (index >= total) index = total - 1;
    cursorIndex = index;
    cursor = buffer + index * static_cast<std::size_t>(bytesPerSample);
    return true;
}

// Decodes the image and rewrites the data set to describe plain samples. Load comes first, so a
// data set that cannot be decoded is refused before its elements are changed.
bool RawPixelDecoder::Decode(DICOMObject& ds, bool joinFrames) {
    if (!Load(ds, true)) return false;
    const bool lossy = compressionRatio > kLossyAbove;
    const bool dropLimit = paddingApplied_ != 0;
    // The callback returns false for elements to be dropped. Those describing the samples are
    // pushed anew below, so dropping them avoids duplicates. The pixel data element itself has to
    // stay, since the buffer may still be borrowed from it and the result goes into it.
    ds.WalkAndRestore([&](VR* e) {
        if (e->group == kPixelGroup) return e->element != kFrameOffsets;
        if (e->group != kImageGroup) return true;
        switch (e->element) {
            case kSamplesPerPixel:
            case kPhotometric:
            case kPlanar:
            case kBitsAllocated:
            case kBitsStored:
            case kHighBit:
            case kPixelRepresentation:
            case kPaddingValue: return false;
            case kPaddingLimit: return !dropLimit;
            case kLossy:
            case kLossyRatio: return !lossy;
            default: return true;
        }
    });
    VR* pixels = ds.Find(kPixelGroup, kPixelData);
    // Without joining, multi-frame colour has no single buffer to hand over, and the pixel data
    // element is left empty.
    if (joinFrames) JoinFrames();
    if (pixels) {
        if (buffer) GiveToElement(pixels);
        else pixels->SetData(nullptr, 0, 0);  // the frames stay with the decoder
        pixels->vr = bytesPerSample > 1 ? vr::OW : vr::OB;
    }
    PushText(ds, kImageGroup, kPhotometric, 'C', 'S', photometric);
    PushUShort(ds, kSamplesPerPixel, samplesPerPixel);
    if (samplesPerPixel > 1) PushUShort(ds, kPlanar, planarConfiguration);
    PushUShort(ds, kBitsAllocated, bitsAllocated);
    PushUShort(ds, kBitsStored, bitsStored);
    // NormalizeBits has moved grey samples down to bit 0, so the top bit follows from Bits Stored.
    PushUShort(ds, kHighBit, static_cast<std::uint16_t>(bitsStored - 1));
    PushUShort(ds, kPixelRepresentation, pixelRepresentation);
    // A padding value of 0 would make every black pixel padding for the
    // next reader: written only while one is still in force.
    if (paddingValue > 0) PushUShort(ds, kPaddingValue, paddingValue);
    if (lossy) {
        char ratio[32];
        std::snprintf(ratio, sizeof ratio, "%.2f", compressionRatio);
        PushText(ds, kImageGroup, kLossy, 'C', 'S', "01");
        PushText(ds, kImageGroup, kLossyRatio, 'D', 'S', ratio);
    }
    ds.SetTransferSyntaxUID(uid::kExplicitLittle);
    return true;
}

}  // namespace ws
