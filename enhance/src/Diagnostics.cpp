/*
 * Turns sample arrays into uncompressed, big-endian, one-strip grayscale TIFF files.
 * WriteDiagnosticImage scales floats to 12-bit codes and hands them to WriteTiff, which has
 * EncodeTiff build the complete file in memory before anything is opened. EncodeTiff writes header
 * and directory in sequence through BigEndianWriter, then packs the rows at a fixed offset. An
 * empty buffer is its failure signal, which WriteTiff turns into kDiagnosticWriteFailed.
 */
#include "Diagnostics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace quillon {

namespace {

// Layout of the file: header, one directory of 12 entries, the two
// resolution rationals, then the pixel data.
constexpr std::uint32_t kDirectoryOffset = 10;
// The header proper takes 8 bytes; these two fill the gap up to the directory at offset 10.
constexpr std::uint16_t kHeaderFiller = 0xF0BA;  // the two bytes before the directory
// Follows from the directory size: 10 + 2 (entry count) + 12 × 12 (entries) + 4 (next directory) =
// 160. Each rational takes 8 bytes, giving 168 and 176. Adding or removing an entry moves all
// three offsets by 12.
constexpr std::uint32_t kXResolutionOffset = 160;
constexpr std::uint32_t kYResolutionOffset = 168;
constexpr std::uint32_t kPixelOffset = 176;
constexpr std::uint16_t kShort = 3, kLong = 4, kRational = 5;

// Appends to the caller's vector, so a field's file position is simply the order of the calls.
class BigEndianWriter {
public:
    explicit BigEndianWriter(std::vector<std::uint8_t>& out) : out_(out) {}
    void U16(std::uint16_t v) {
        out_.push_back(static_cast<std::uint8_t>(v >> 8));
        out_.push_back(static_cast<std::uint8_t>(v));
    }
    void U32(std::uint32_t v) {
        U16(static_cast<std::uint16_t>(v >> 16));
        U16(static_cast<std::uint16_t>(v));
    }
    // A directory entry; a SHORT value sits left-justified in its 4 bytes.
    void Entry(std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
        U16(tag);
        U16(type);
        U32(1);
        // Width 1024 becomes 04 00 00 00; written as a 32-bit number it would be 00 00 04 00 and
        // read back as 0. For a rational the value is the file offset of its two numbers.
        if (type == kShort) {
            U16(static_cast<std::uint16_t>(value));
            U16(0);
        } else {
            U32(value);
        }
    }

private:
    std::vector<std::uint8_t>& out_;
};

// Each row starts on a whole byte, so odd 12-bit widths round up: 5 samples are 60 bits and take 8
// bytes.
std::size_t RowBytes(int width, int bits) {
    std::size_t w = static_cast<std::size_t>(width);
    switch (bits) {
        case 8: return w;
        case 16: return 2 * w;
        default: return (3 * w + 1) / 2;  // 12 bits: ceil(3w / 2)
    }
}

// In 12 bits the pair 0xABC, 0xDEF becomes AB CD EF, and a lone last 0xABC becomes AB C0. Bits
// above the chosen depth are dropped, not limited, so callers must scale samples first.
void PackRow(const std::uint16_t* row, int width, int bits, std::uint8_t* out) {
    if (bits == 8) {
        for (int x = 0; x < width; ++x) out[x] = static_cast<std::uint8_t>(row[x]);
    } else if (bits == 16) {
        for (int x = 0; x < width; ++x) {
            out[2 * x] = static_cast<std::uint8_t>(row[x] >> 8);
            out[2 * x + 1] = static_cast<std::uint8_t>(row[x]);
        }
    } else {
        int x = 0;
        for (; x + 1 < width; x += 2, out += 3) {
            std::uint16_t a = row[x] & 0xFFF, b = row[x + 1] & 0xFFF;
            out[0] = static_cast<std::uint8_t>(a >> 4);
            out[1] = static_cast<std::uint8_t>(((a & 0xF) << 4) | (b >> 8));
            out[2] = static_cast<std::uint8_t>(b);
        }
        if (x < width) {  // odd last sample: its low nibble, then zero bits
            std::uint16_t a = row[x] & 0xFFF;
            out[0] = static_cast<std::uint8_t>(a >> 4);
            out[1] = static_cast<std::uint8_t>((a & 0xF) << 4);
        }
    }
}

}  // namespace

// Sides stop at 65535 because width, height and rows per strip are stored as 16-bit values.
std::vector<std::uint8_t> EncodeTiff(const std::uint16_t* samples, int width, int height, int bits) {
    std::vector<std::uint8_t> file;
    if ((bits != 8 && bits != 12 && bits != 16) || width <= 0 || height <= 0 || width > 65535 ||
        height > 65535 || samples == nullptr)
        return file;
    const std::size_t rowBytes = RowBytes(width, bits);
    const std::size_t byteCount = rowBytes * static_cast<std::size_t>(height);
    file.reserve(kPixelOffset + byteCount);
    BigEndianWriter w(file);
    file.push_back('M');
    file.push_back('M');
    w.U16(42);
    w.U32(kDirectoryOffset);
    w.U16(kHeaderFiller);
    w.U16(12);
    w.Entry(254, kLong, 0);                          // NewSubfileType
    w.Entry(256, kShort, static_cast<std::uint32_t>(width));
    w.Entry(257, kShort, static_cast<std::uint32_t>(height));
    w.Entry(258, kShort, static_cast<std::uint32_t>(bits));
    w.Entry(259, kShort, 1);                         // no compression
    w.Entry(262, kShort, 1);                         // black is zero
    w.Entry(273, kLong, kPixelOffset);               // StripOffsets
    w.Entry(278, kShort, static_cast<std::uint32_t>(height));  // RowsPerStrip
    w.Entry(279, kLong, static_cast<std::uint32_t>(byteCount));
    w.Entry(282, kRational, kXResolutionOffset);
    w.Entry(283, kRational, kYResolutionOffset);
    w.Entry(296, kShort, 2);                         // resolution in inches
    w.U32(0);                                        // no next directory
    // Both resolutions as numerator and denominator, 100/1; they must land exactly at offsets 160
    // and 168.
    w.U32(100);
    w.U32(1);
    w.U32(100);
    w.U32(1);
    // Everything up to kPixelOffset has been appended by now; the rest is sized at once because
    // PackRow writes through a pointer.
    file.resize(kPixelOffset + byteCount, 0);
    for (int y = 0; y < height; ++y)
        PackRow(samples + static_cast<std::size_t>(y) * width, width, bits,
                file.data() + kPixelOffset + y * rowBytes);
    return file;
}

int WriteTiff(const std::string& path, const std::uint16_t* samples, int width, int height, int bits) {
    std::vector<std::uint8_t> file = EncodeTiff(samples, width, height, bits);
    if (file.empty()) return kDiagnosticWriteFailed;
    // The owner closes the file on the early return after a short write.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!out) return kDiagnosticWriteFailed;
    if (std::fwrite(file.data(), 1, file.size(), out.get()) != file.size()) return kDiagnosticWriteFailed;
    // Closed by hand, since closing flushes buffered data and can fail, for instance on a full
    // disk; release() keeps the owner from closing it a second time.
    return std::fclose(out.release()) == 0 ? 0 : kDiagnosticWriteFailed;
}

// With scale 2 and offset 0, a sample of 1 gives trunc(2047.5 + 0.5) = 2048, or 2047 inverted.
// scale must not be 0.
int WriteDiagnosticImage(const std::string& path, const float* image, int width, int height,
                         double scale, double offset, bool inverted) {
    // Negative sides count as 0 here, and EncodeTiff then refuses the original sizes.
    const std::size_t n = static_cast<std::size_t>(std::max(width, 0)) * std::max(height, 0);
    std::vector<std::uint16_t> samples(n);
    for (std::size_t i = 0; i < n; ++i) {
        double v = std::trunc(image[i] / scale * 4095.0 + offset + 0.5);
        // Limited before the cast, because converting an out-of-range double to a 16-bit integer
        // is undefined. NaN fails the comparison and becomes 0, or 4095 when inverted.
        v = v > 0.0 ? std::min(v, 4095.0) : 0.0;  // NaN included
        auto code = static_cast<std::uint16_t>(v);
        samples[i] = inverted ? static_cast<std::uint16_t>(4095 - code) : code;
    }
    return WriteTiff(path, samples.data(), width, height, 12);
}

}  // namespace quillon
