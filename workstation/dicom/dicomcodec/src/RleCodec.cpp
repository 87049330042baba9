/*
 * Packs pixel frames into DICOM run-length coding and unpacks them again. Encoding splits
 * interleaved pixels into byte planes, codes each plane as one segment and records where it starts
 * in a header at the front. Decoding checks that header first, because the segment offsets are
 * then used to address the input directly. Decode leaves the planes one after another, while
 * DecodeFrame weaves them back into whole pixels. A failure stores its reason in error_ and gives
 * an empty buffer, so concurrent calls on one codec object would overwrite each other's result.
 */
#include "ws/dicomcodec/RleCodec.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace ws {

namespace {

// A run or literal covers at most 128 bytes.
constexpr std::size_t kMaxItem = 128;

// The casts come before the shifts because b[3] << 24 as a plain int could reach the sign bit.
std::uint32_t ReadLE32(const std::uint8_t* b) {
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

void WriteLE32(std::uint8_t* b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Gives the unused tail of a coded block back.
CodecBuffer Trimmed(CodecBuffer block, std::size_t size) {
    // realloc with size 0 may free the block and return null, which would look like a failure, so
    // at least one byte is requested.
    auto* bytes = static_cast<std::uint8_t*>(std::realloc(block.data(), size ? size : 1));
    if (!bytes) {
        // A failed realloc leaves the old block intact, so it can still be returned.
        block.Shrink(size);
        return block;
    }
    // After a successful realloc the old pointer is dead, so block must let go of it before its
    // destructor runs.
    block.Release();
    return CodecBuffer(bytes, size);
}

}  // namespace

// Segment s covers start[s] up to start[s + 1]; the extra slot gives the last segment an end
// without a special case.
struct RleCodec::Header {
    int segments = 0;
    std::uint32_t start[kMaxSegments + 1] = {};  // start[segments] = end of the frame
};

// ReadHeader discards the returned buffer through the comma operator and yields false instead.
CodecBuffer RleCodec::Fail(const char* why) {
    error_ = why;
    return {};
}

CodecBuffer RleCodec::Encode(const std::uint8_t* pixels, int rows, int columns, bool twoByteSamples, bool colour) {
    if (twoByteSamples && colour) return Fail("RLE: colour pixels have one byte per sample");
    FrameFormat format;
    format.rows = rows;
    format.columns = columns;
    format.components = colour ? 3 : 1;
    format.bytesPerSample = twoByteSamples ? 2 : 1;
    format.precision = 8 * format.bytesPerSample;
    return Encode(pixels, format);
}

CodecBuffer RleCodec::Encode(const std::uint8_t* pixels, const FrameFormat& format) {
    error_.clear();
    if (!pixels || !format.IsValid()) return Fail("RLE: no pixels, or a frame shape the coder cannot take");
    const int bytes = format.bytesPerSample;
    const int segments = format.components * bytes;
    if (segments > kMaxSegments) return Fail("RLE: more than 15 byte planes");
    const std::size_t n = format.Pixels();
    // EncodeSegment does not check for space, so the buffer must hold the worst case of all
    // segments before coding starts.
    const std::size_t worst = kHeaderSize + static_cast<std::size_t>(segments) * WorstSegmentSize(n);
    if (worst > std::numeric_limits<std::uint32_t>::max()) return Fail("RLE: frame too large for 32-bit offsets");
    CodecBuffer out = CodecBuffer::Allocate(worst);
    std::vector<std::uint8_t> plane;
    try {
        // A single segment is read straight from pixels and needs no scratch plane.
        plane.resize(segments > 1 ? n : 0);
    } catch (const std::bad_alloc&) {
        return Fail("RLE: out of memory");
    }
    if (!out) return Fail("RLE: out of memory");

    std::uint8_t* header = out.data();
    // Offset slots after the last segment stay zero.
    std::memset(header, 0, kHeaderSize);
    WriteLE32(header, static_cast<std::uint32_t>(segments));
    std::size_t size = kHeaderSize;
    const std::size_t stride = static_cast<std::size_t>(segments);
    for (int s = 0; s < segments; ++s) {
        // Segments go sample by sample, most significant byte first; the
        // samples are little-endian.
        const int component = s / bytes, byte = bytes - 1 - s % bytes;
        const std::uint8_t* source = pixels;
        if (segments > 1) {
            // With two bytes per sample, segment 0 starts at offset 1 and segment 1 at offset 0;
            // segment 3 is component 1, byte 0, so offset 2.
            const std::uint8_t* from = pixels + component * bytes + byte;
            for (std::size_t i = 0; i < n; ++i) plane[i] = from[i * stride];
            source = plane.data();
        }
        WriteLE32(header + 4 + 4 * s, static_cast<std::uint32_t>(size));
        size += EncodeSegment(source, n, static_cast<std::size_t>(format.columns), out.data() + size);
    }
    return Trimmed(std::move(out), size);
}

// Greedily turns the plane into runs and literals and returns the bytes written. rowLength must
// not be zero, since the position is taken modulo it.
std::size_t RleCodec::EncodeSegment(const std::uint8_t* plane, std::size_t count, std::size_t rowLength,
                                    std::uint8_t* out) {
    std::size_t written = 0;
    std::size_t p = 0;
    while (p < count) {
        const std::uint8_t* b = plane + p;
        // Items stop at the end of a row as well as at 128 bytes: an unbroken row of 300 equal
        // bytes becomes runs of 128, 128 and 44.
        const std::size_t limit = std::min(rowLength - p % rowLength, kMaxItem);
        if (limit < 2) {
            out[written++] = 0;
            out[written++] = b[0];
            p += 1;
        } else if (b[1] == b[0]) {
            std::size_t k = 2;
            while (k < limit && b[k] == b[0]) ++k;
            // A run of 2 is stored as 255 and one of 128 as 129, so the no-operation value 128 is
            // never produced.
            out[written++] = static_cast<std::uint8_t>(257 - k);
            out[written++] = b[0];
            p += k;
        } else {
            // A literal ends with the first byte of an equal pair; the pair's
            // second byte starts the next item.
            std::size_t k = 2;
            while (k < limit && b[k] != b[k - 1]) ++k;
            out[written++] = static_cast<std::uint8_t>(k - 1);
            std::memcpy(out + written, b, k);
            written += k;
            p += k;
        }
    }
    // Segments are padded to an even length; the decoder skips the extra zero.
    if (written & 1u) out[written++] = 0;
    return written;
}

// Writes count bytes, stride apart, and succeeds only if all of them were filled. Input left over
// after that is ignored.
bool RleCodec::DecodeSegment(const std::uint8_t* segment, std::size_t length, std::uint8_t* out, std::size_t stride,
                             std::size_t count) {
    std::size_t in = 0, filled = 0;
    // A single trailing byte is the segment's padding, never a control byte.
    while (filled < count && in + 1 < length) {
        const std::uint8_t control = segment[in++];
        if (control < 128) {
            // Clipping to the space left keeps an overlong item from writing past the plane.
            std::size_t k = std::min<std::size_t>(control + 1u, count - filled);
            if (k > length - in) return false;  // literal cut short
            if (stride == 1) {
                std::memcpy(out + filled, segment + in, k);
            } else {
                for (std::size_t i = 0; i < k; ++i) out[(filled + i) * stride] = segment[in + i];
            }
            in += control + 1u;
            filled += k;
        } else if (control > 128) {
            // Control 255 repeats the next byte twice, 129 repeats it 128 times. The loop
            // condition has already ensured that this byte exists.
            const std::size_t k = std::min<std::size_t>(257u - control, count - filled);
            const std::uint8_t value = segment[in++];
            if (stride == 1) {
                std::memset(out + filled, value, k);
            } else {
                for (std::size_t i = 0; i < k; ++i) out[(filled + i) * stride] = value;
            }
            filled += k;
        }
        // 128 is no operation.
    }
    return filled == count;
}

bool RleCodec::ReadHeader(const std::uint8_t* data, std::size_t size, Header& header) {
    if (!data || size < kHeaderSize) return Fail("RLE: frame shorter than its header"), false;
    const std::uint32_t segments = ReadLE32(data);
    if (segments < 1 || segments > kMaxSegments) return Fail("RLE: segment count outside 1 to 15"), false;
    if (ReadLE32(data + 4) != kHeaderSize) return Fail("RLE: first segment does not follow the header"), false;
    header.segments = static_cast<int>(segments);
    for (std::uint32_t s = 0; s < segments; ++s) header.start[s] = ReadLE32(data + 4 + 4 * s);
    // Offsets are 32-bit, so a larger input is capped to what they can reach.
    header.start[segments] = static_cast<std::uint32_t>(std::min<std::size_t>(size, 0xFFFFFFFFu));
    for (std::uint32_t s = 0; s < segments; ++s) {
        // The first offset is the header size and the last is at most the input size, so ascending
        // order places all segments inside the input. Equal offsets pass here, but the empty
        // segment then fails to fill its plane.
        if (header.start[s] > header.start[s + 1]) return Fail("RLE: segment offsets out of order or past the frame"), false;
    }
    return true;
}

// Needs no frame format: expectedSize alone sets the plane size, so 12 bytes in 3 segments means
// planes of 4. Bytes of wider samples stay in separate planes, in segment order.
CodecBuffer RleCodec::Decode(const std::uint8_t* data, std::size_t size, std::size_t expectedSize) {
    error_.clear();
    Header header;
    if (expectedSize == 0) return Fail("RLE: no expected size");
    if (!ReadHeader(data, size, header)) return {};
    const auto segments = static_cast<std::size_t>(header.segments);
    if (expectedSize % segments != 0) return Fail("RLE: segments do not divide the frame evenly");
    const std::size_t plane = expectedSize / segments;
    CodecBuffer out = CodecBuffer::Allocate(expectedSize);
    if (!out) return Fail("RLE: out of memory");
    for (std::size_t s = 0; s < segments; ++s) {
        if (!DecodeSegment(data + header.start[s], header.start[s + 1] - header.start[s], out.data() + s * plane, 1,
                           plane))
            return Fail("RLE: segment ends before its plane is full");
    }
    return out;
}

CodecBuffer RleCodec::DecodeFrame(const std::uint8_t* data, std::size_t size, const FrameFormat& format) {
    error_.clear();
    if (!format.IsValid()) return Fail("RLE: a frame shape the decoder cannot take");
    Header header;
    if (!ReadHeader(data, size, header)) return {};
    const int bytes = format.bytesPerSample;
    // The segment count doubles as the stride below, so it must equal the bytes in one pixel or
    // writes would miss their place.
    if (header.segments != format.components * bytes) return Fail("RLE: segment count does not match the image");
    CodecBuffer out = CodecBuffer::Allocate(format.Bytes());
    if (!out) return Fail("RLE: out of memory");
    const auto stride = static_cast<std::size_t>(header.segments);
    for (int s = 0; s < header.segments; ++s) {
        const int component = s / bytes, byte = bytes - 1 - s % bytes;
        std::uint8_t* to = out.data() + component * bytes + byte;
        if (!DecodeSegment(data + header.start[s], header.start[s + 1] - header.start[s], to, stride, format.Pixels()))
            return Fail("RLE: segment ends before its plane is full");
    }
    // Has to wait until the last segment is decoded, as samples are incomplete before that.
    RestoreSign(out.data(), format);
    return out;
}

}  // namespace ws
