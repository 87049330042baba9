/*
 * Turns JPEG, TIFF and uncompressed bitmap bytes held in memory into a Picture with one or three
 * channels, top row first. RecognisePicture picks the kind from the first two bytes, and each
 * decoder then judges the rest for itself. A decoder clears its output, checks what the header
 * claims, lets Reserve set the fields and a zeroed buffer, and fills that. DecodeBitmapFile
 * handles just the file header and passes the rest to DecodeDib, which also takes packed bitmaps.
 * TIFF goes through libtiff with callbacks over the caller's bytes. Failures come back as results,
 * and the output then may be partly filled, so use it only after Ok.
 */
#include "ws/files/Pictures.h"

#include "ws/dicomcodec/JpegBaselineCodec.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

namespace ws {
namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kSmallestInfoHeader = 40;
// BI_RGB: the only bitmap compression the readers take.
constexpr std::uint32_t kUncompressed = 0;

// Built by shifts, so neither the host's byte order nor the alignment of p matters. The caller has
// to make sure the bytes exist.
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
// Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit.
std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Both sides are held to the int range before they are multiplied, so the 64-bit product cannot
// overflow and the later casts to int lose nothing.
bool SizeAllowed(std::int64_t width, std::int64_t height) {
    return width > 0 && height > 0 && width <= std::numeric_limits<int>::max() &&
           height <= std::numeric_limits<int>::max() && width * height <= kLargestPicture;
}

// No picture file packs more than about a thousand pixels into a byte
// (deflate's best is 1032:1): a header that claims more is not believed,
// so a few bytes cannot make the reader claim gigabytes.
constexpr std::int64_t kBestPacking = 1100, kSmallPicture = 65536;
// A 100-byte file may claim up to 100 * 1100 + 65536 = 175536 pixels. The size is capped before
// the multiplication to keep the product in range.
bool PlausibleFor(std::size_t size, std::int64_t pixels) {
    return pixels <= static_cast<std::int64_t>(std::min<std::size_t>(size, kLargestPicture)) * kBestPacking + kSmallPicture;
}

// The fields are set first because RowBytes() is asked for right after. When the memory cannot be
// had, the fields keep their new values but samples is empty.
bool Reserve(Picture& out, int width, int height, int channels, int bytesPerSample) {
    out.width = width;
    out.height = height;
    out.channels = channels;
    out.bytesPerSample = bytesPerSample;
    try {
        out.samples.assign(out.RowBytes() * static_cast<std::size_t>(height), 0);
    } catch (const std::exception&) {
        out.samples = {};
        return false;
    }
    return true;
}

// --- TIFF from memory ---

struct MemoryFile {
    // Borrowed, not copied: the caller's bytes have to outlive the TIFF handle that reads them.
    const std::uint8_t* data;
    toff_t size;
    // May lie past size after a seek; MemoryRead checks for that.
    toff_t at;
};

tmsize_t MemoryRead(thandle_t handle, void* buffer, tmsize_t n) {
    auto* f = static_cast<MemoryFile*>(handle);
    // This test comes before the subtraction below, which would wrap if the position were past the
    // end.
    if (n <= 0 || f->at >= f->size) return 0;
    // Near the end the read is short: at 90 of 100 bytes, a request for 20 gives 10, and the next
    // one gives 0.
    const toff_t count = std::min<toff_t>(static_cast<toff_t>(n), f->size - f->at);
    std::memcpy(buffer, f->data + f->at, static_cast<std::size_t>(count));
    f->at += count;
    return static_cast<tmsize_t>(count);
}
tmsize_t MemoryWrite(thandle_t, void*, tmsize_t) { return 0; }
toff_t MemorySeek(thandle_t handle, toff_t offset, int whence) {
    auto* f = static_cast<MemoryFile*>(handle);
    const toff_t base = whence == SEEK_CUR ? f->at : whence == SEEK_END ? f->size : 0;
    // Offsets are unsigned: a seek before the start wraps far past the end,
    // where every read gives nothing.
    f->at = base + offset;
    return f->at;
}
int MemoryClose(thandle_t) { return 0; }
toff_t MemorySize(thandle_t handle) { return static_cast<MemoryFile*>(handle)->size; }
// Zero tells libtiff that the file cannot be mapped, so it keeps to the read and seek callbacks.
int MemoryMap(thandle_t, void**, toff_t*) { return 0; }
void MemoryUnmap(thandle_t, void*, toff_t) {}

// The handlers belong to the whole process, so this quiets other users of libtiff in it too. The
// once flag keeps decoders on several threads from setting them at the same time.
void SilenceTiff() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The readers report failures as results; libtiff's own texts would
        // only reach a terminal nobody watches.
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};

}  // namespace

PictureKind RecognisePicture(const std::uint8_t* data, std::size_t size) {
    if (!data || size < 2) return PictureKind::Unknown;
    if (data[0] == 0xFF && data[1] == 0xD8) return PictureKind::Jpeg;
    // Both byte-order marks repeat one letter, "II" or "MM"; a mixed "IM" stays unknown.
    if ((data[0] == 'I' || data[0] == 'M') && data[0] == data[1]) return PictureKind::Tiff;
    if (data[0] == 'B' && data[1] == 'M') return PictureKind::Bitmap;
    return PictureKind::Unknown;
}

PictureResult DecodeJpegPicture(const std::uint8_t* data, std::size_t size, Picture& out) {
    out = Picture{};
    if (!data || size == 0) return PictureResult::Unreadable;
    JpegBaselineInfo info;
    CodecError error;
    // The same reckoning as PlausibleFor, but as a number of pixels to hand to the codec: 100
    // bytes give 175536, or kLargestPicture if that is less. It is multiplied by three for three
    // one-byte components.
    const std::int64_t believed = std::min<std::int64_t>(kLargestPicture, static_cast<std::int64_t>(std::min<std::size_t>(size, kLargestPicture)) * kBestPacking + kSmallPicture);
    CodecBuffer decoded = JpegBaselineDecode(data, size, JpegColour::AsMarked, &info, &error,
                                             static_cast<std::size_t>(believed) * 3);
    if (!decoded || (info.components != 1 && info.components != 3) || !SizeAllowed(info.columns, info.rows))
        return PictureResult::Unreadable;
    if (!Reserve(out, info.columns, info.rows, info.components, 1)) return PictureResult::Unreadable;
    // The copy below takes as many bytes as the header's size calls for, so a shorter decoded
    // buffer would be read past its end.
    if (decoded.size() < out.samples.size()) return PictureResult::Unreadable;
    std::memcpy(out.samples.data(), decoded.data(), out.samples.size());
    out.bitsPerPixel = 8 * info.components;
    return PictureResult::Ok;
}

PictureResult DecodeTiffPicture(const std::uint8_t* data, std::size_t size, Picture& out) {
    out = Picture{};
    if (!data || size < 8) return PictureResult::Unreadable;
    SilenceTiff();
    // Declared before the TIFF handle so that it is destroyed after it: TIFFClose still calls back
    // with this pointer.
    MemoryFile file{data, static_cast<toff_t>(size), 0};
    // The "m" in the mode turns memory mapping off.
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpen("picture", "rm", &file, MemoryRead, MemoryWrite, MemorySeek,
                                                         MemoryClose, MemorySize, MemoryMap, MemoryUnmap));
    if (!tif) return PictureResult::Unreadable;
    std::uint32_t width = 0, length = 0;
    std::uint16_t spp = 1, bps = 1, planar = PLANARCONFIG_CONTIG, photometric = 0;
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &length))
        return PictureResult::Unreadable;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
    // This tag has no default in libtiff, so a file without it cannot be told to be grey or
    // colour.
    if (!TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric)) return PictureResult::Unsupported;
    // Colour may be stored in either planar arrangement, because libtiff's RGBA reader puts the
    // planes together. Grey has to be contiguous, since the 16-bit path steps over whole pixels
    // within a line.
    const bool rgb = spp > 2 && photometric == PHOTOMETRIC_RGB && bps <= 8;
    const bool grey = (bps == 8 || bps == 16) && planar == PLANARCONFIG_CONTIG &&
                      (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK);
    // Palettes, 16-bit colour and grey of fewer than 8 bits end here.
    if (bps > 16 || (!rgb && !grey)) return PictureResult::Unsupported;
    if (!SizeAllowed(width, length) || !PlausibleFor(size, static_cast<std::int64_t>(width) * length))
        return PictureResult::Unreadable;
    const int w = static_cast<int>(width), h = static_cast<int>(length);
    // libtiff reads a strip or a tile at a time: its buffer, like the lines
    // of many samples a pixel, must be as believable as the pixels.
    const std::uint64_t chunk = TIFFIsTiled(tif.get()) ? TIFFTileSize64(tif.get()) : TIFFStripSize64(tif.get());
    const std::uint64_t line = TIFFScanlineSize64(tif.get());
    // The clamps to INT64_MAX keep the casts from turning negative, and dividing by h first keeps
    // the product with h from overflowing. SizeAllowed has already made sure that h is not zero.
    if (chunk == 0 || line == 0 || !PlausibleFor(size, static_cast<std::int64_t>(std::min<std::uint64_t>(chunk, INT64_MAX) / 4)) ||
        !PlausibleFor(size, static_cast<std::int64_t>(std::min<std::uint64_t>(line / 4, INT64_MAX / h)) * h))
        return PictureResult::Unreadable;
    // The RGBA path further down would reduce samples to 8 bits, so these are read line by line
    // instead.
    if (bps > 8) {
        // Grey of 16 bits: the first sample of each pixel, values as stored.
        const tmsize_t lineSize = TIFFScanlineSize(tif.get());
        // The loop below reads as far as this in each line: 100 pixels of 2 samples need 400
        // bytes.
        const std::size_t needed = static_cast<std::size_t>(w) * spp * 2;
        if (lineSize <= 0 || static_cast<std::size_t>(lineSize) < needed) return PictureResult::Unreadable;
        std::vector<std::uint8_t> line;
        try {
            line.resize(static_cast<std::size_t>(lineSize));
        } catch (const std::exception&) {
            return PictureResult::Unreadable;
        }
        if (!Reserve(out, w, h, 1, 2)) return PictureResult::Unreadable;
        for (int y = 0; y < h; ++y) {
            if (TIFFReadScanline(tif.get(), line.data(), static_cast<std::uint32_t>(y), 0) < 0)
                return PictureResult::Unreadable;
            std::uint8_t* row = out.samples.data() + static_cast<std::size_t>(y) * out.RowBytes();
            for (int x = 0; x < w; ++x) {
                std::uint16_t v;
                std::memcpy(&v, line.data() + static_cast<std::size_t>(x) * spp * 2, 2);  // host order from libtiff
                // Low byte first on any host, as 16-bit bitmap rows are: 0x1234 is stored as 0x34,
                // 0x12.
                row[2 * x] = static_cast<std::uint8_t>(v);
                row[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
            }
        }
        out.bitsPerPixel = 16;
        return PictureResult::Ok;
    }
    std::vector<std::uint32_t> raster;
    try {
        raster.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    } catch (const std::exception&) {
        return PictureResult::Unreadable;
    }
    // TOPLEFT puts the top row first, where libtiff's default is bottom-up. The final 0 lets
    // libtiff go on after a damaged strip, so such a picture can still end as Ok.
    if (!TIFFReadRGBAImageOriented(tif.get(), width, length, raster.data(), ORIENTATION_TOPLEFT, 0))
        return PictureResult::Unreadable;
    // Samples beyond the third, such as alpha, are dropped. Grey with three or more samples comes
    // out as three equal channels.
    const int channels = spp >= 3 ? 3 : 1;
    if (!Reserve(out, w, h, channels, 1)) return PictureResult::Unreadable;
    std::uint8_t* s = out.samples.data();
    // The raster has no padding and is already in row order, so one running pointer fills the
    // samples. For a single channel red is enough, as grey has all three equal.
    for (const std::uint32_t px : raster) {
        if (channels == 3) {
            *s++ = static_cast<std::uint8_t>(TIFFGetR(px));
            *s++ = static_cast<std::uint8_t>(TIFFGetG(px));
            *s++ = static_cast<std::uint8_t>(TIFFGetB(px));
        } else {
            *s++ = static_cast<std::uint8_t>(TIFFGetR(px));
        }
    }
    out.bitsPerPixel = 8 * channels;
    return PictureResult::Ok;
}

PictureResult DecodeBitmapFile(const std::uint8_t* data, std::size_t size, Picture& out) {
    out = Picture{};
    if (!data || size < kFileHeaderSize + kSmallestInfoHeader || data[0] != 'B' || data[1] != 'M')
        return PictureResult::Unreadable;
    const std::uint32_t offBits = Le32(data + 10);
    // bfOffBits counts from the file's start; the rows must lie past the
    // headers and inside the file.
    if (offBits < kFileHeaderSize + kSmallestInfoHeader || offBits > size) return PictureResult::Unreadable;
    // The offset is moved to count from the info header: 54 becomes 40. The check above keeps it
    // from being 0, which DecodeDib takes to mean that no offset was given.
    return DecodeDib(data + kFileHeaderSize, size - kFileHeaderSize, out, offBits - kFileHeaderSize);
}

// With a pixelOffset of 0 the rows follow the colour table. The table is only stepped over: 8-bit
// samples are the stored indices, not the colours they name.
PictureResult DecodeDib(const std::uint8_t* data, std::size_t size, Picture& out, std::size_t pixelOffset) {
    out = Picture{};
    if (!data || size < kSmallestInfoHeader) return PictureResult::Unreadable;
    const std::uint32_t headerSize = Le32(data);
    // Longer headers pass too, since the fields read below sit at the same places in them.
    if (headerSize < kSmallestInfoHeader || headerSize > size) return PictureResult::Unreadable;
    const auto width = static_cast<std::int32_t>(Le32(data + 4));
    const auto rawHeight = static_cast<std::int32_t>(Le32(data + 8));
    const std::uint16_t bitCount = Le16(data + 14);
    const std::uint32_t compression = Le32(data + 16);
    const std::uint32_t colorsUsed = Le32(data + 32);
    // Tested before the bit count, so that a compressed bitmap gets its own answer whatever its
    // depth.
    if (compression != kUncompressed) return PictureResult::Compressed;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24)
        return PictureResult::Unsupported;
    const bool topDown = rawHeight < 0;
    // Widened before the sign is changed: -2147483648 has no positive 32-bit counterpart. As
    // 2147483648 it is then refused by SizeAllowed.
    const std::int64_t height = topDown ? -static_cast<std::int64_t>(rawHeight) : rawHeight;
    if (!SizeAllowed(width, height)) return PictureResult::Unreadable;
    // The colour table: biClrUsed entries, or the full table of the bit
    // count; 16 and 24 bits have none unless biClrUsed names some.
    std::uint64_t tableEntries = colorsUsed;
    if (tableEntries == 0 && bitCount <= 8) tableEntries = std::uint64_t{1} << bitCount;
    // In 64 bits, a huge colour count gives an end past the data, which is refused below, rather
    // than a small wrapped one.
    const std::uint64_t tableEnd = headerSize + tableEntries * 4;
    const std::uint64_t rowsAt = pixelOffset ? pixelOffset : tableEnd;
    if (rowsAt < headerSize) return PictureResult::Unreadable;
    // Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3 words, so 12
    // bytes.
    const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bitCount + 31) / 32 * 4;
    const auto h = static_cast<int>(height);
    // rowsAt is compared first so that size - rowsAt cannot wrap.
    if (rowsAt > size || stride * static_cast<std::uint64_t>(h) > size - rowsAt) return PictureResult::Unreadable;
    const int channels = bitCount == 24 ? 3 : 1;
    const int bytesPerSample = bitCount == 16 ? 2 : 1;
    if (!Reserve(out, width, h, channels, bytesPerSample)) return PictureResult::Unreadable;
    out.bitsPerPixel = bitCount;
    for (int y = 0; y < h; ++y) {
        // Bottom-up rows unless the height was negative.
        const int fileRow = topDown ? y : h - 1 - y;
        const std::uint8_t* in = data + rowsAt + static_cast<std::uint64_t>(fileRow) * stride;
        std::uint8_t* row = out.samples.data() + static_cast<std::size_t>(y) * out.RowBytes();
        switch (bitCount) {
            case 1:
                // The highest bit is the leftmost pixel: 0xA5 gives 255, 0, 255, 0, 0, 255, 0,
                // 255.
                for (int x = 0; x < width; ++x) row[x] = (in[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
                break;
            case 4:
                // The high half of a byte is the left pixel. Values are multiplied by 16, so 0x3F
                // gives 48 and 240, and the brightest is 240, not 255.
                for (int x = 0; x < width; ++x)
                    row[x] = static_cast<std::uint8_t>(((x % 2 ? in[x / 2] : in[x / 2] >> 4) & 0x0F) * 16);
                break;
            // Rows of 8, 16 and 24 bits are copied as stored, without their padding; colour keeps
            // the file's blue, green, red order.
            default: std::memcpy(row, in, out.RowBytes()); break;
        }
    }
    return PictureResult::Ok;
}

}  // namespace ws
