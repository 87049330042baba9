// Image::LoadImageFile and Image::LoadFromDIB: TIFF, JPEG and bitmap
// pictures into the image, the picture's top row as image row 0 in every
// display mode.

#include "ImageInternal.h"
#include "ws/files/Pictures.h"
#include "ws/image/Image.h"

#include <cstdio>
#include <vector>

namespace ws {
namespace {

// Files larger than this are not read into memory.
constexpr long kLargestPictureFile = 1L << 30;

// Finds the size by seeking to the end, then reads everything in one go. A short read counts as
// failure, while an empty file succeeds with an empty vector. A failed allocation becomes false,
// and the file is closed on every path once it has been opened.
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(file) : -1;
    ok = ok && size >= 0 && size <= kLargestPictureFile && std::fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        try {
            bytes.resize(static_cast<std::size_t>(size));
        } catch (const std::exception&) {
            ok = false;
        }
    }
    ok = ok && std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    std::fclose(file);
    return ok;
}

// The plain mean of the three samples, rounded down: 10, 11 and 11 give 32 / 3 = 10. The order of
// the channels does not matter, so all three formats can use it.
std::int64_t Mean3(const std::uint8_t* s) { return (s[0] + s[1] + s[2]) / 3; }

// The bitmap conversion of files and packed bitmaps alike.
bool FillFromBitmap(Image& image, const Picture& p, int bits) {
    // Only 16-bit pixels take the depth the caller asks for. Pixels of 8 and 24 bits are stored
    // with 8 bits whatever bits says.
    const int storedBits = p.bitsPerPixel == 16 ? bits : 8;
    if (!image.Allocate(p.width, p.height, storedBits, nullptr, p.bitsPerPixel == 24)) return false;
    for (int y = 0; y < p.height; ++y) {
        image.SeekRow(y, 0);
        const std::uint8_t* s = p.Row(y);
        for (int x = 0; x < p.width; ++x) {
            switch (p.bitsPerPixel) {
                case 16: image.WriteNext(s[2 * x] | s[2 * x + 1] << 8); break;
                case 24: {
                    const std::uint8_t* px = s + 3 * x;  // blue, green, red
                    // Blue goes to the high byte and red to the low one, the same packing LoadJpeg
                    // produces from its red-first samples. An image that did not become a colour
                    // one gets the mean instead.
                    image.WriteNext(image.colour ? std::int64_t{px[0]} << 16 | px[1] << 8 | px[2] : Mean3(px));
                    break;
                }
                default: image.WriteNext(s[x]); break;
            }
        }
    }
    return true;
}

// Compressed bitmaps are the one decoding failure the user is told about, and the others just
// return false. The image is not touched until the picture has been decoded.
bool LoadBitmap(Image& image, PictureResult result, const Picture& p, int bits) {
    if (result == PictureResult::Compressed) {
        ShowImageMessage(kImportNeedsRgb);
        return false;
    }
    if (result != PictureResult::Ok) return false;
    return FillFromBitmap(image, p, bits);
}

bool LoadJpeg(Image& image, const std::vector<std::uint8_t>& bytes, int bits) {
    // Only the even depths 8, 10, 12, 14 and 16 are accepted.
    if (bits < 8 || bits > 16 || bits % 2) return false;
    Picture p;
    if (DecodeJpegPicture(bytes.data(), bytes.size(), p) != PictureResult::Ok) return false;
    if (!image.Allocate(p.width, p.height, bits, nullptr, p.channels == 3)) return false;
    const std::int64_t top = (std::int64_t{1} << bits) - 1;
    // Samples of 8 bits are moved up to fill the requested depth. With 12 bits the shift is 4, so
    // 255 becomes 4080, below the top value of 4095.
    const int shift = bits - 8;
    for (int y = 0; y < p.height; ++y) {
        image.SeekRow(y, 0);
        const std::uint8_t* s = p.Row(y);
        for (int x = 0; x < p.width; ++x) {
            if (p.channels == 3) {
                const std::uint8_t* px = s + 3 * x;  // red, green, blue
                // The factor 65793 is 0x010101, which repeats an 8-bit top in all three bytes: 255
                // * 65793 = 0xFFFFFF. At greater depths the limit lies above 24 bits and cuts
                // nothing, so colour samples keep their 8 bits and are not shifted.
                if (image.colour)
                    image.WriteNext(std::min<std::int64_t>(px[0] | px[1] << 8 | std::int64_t{px[2]} << 16, top * 65793));
                else
                    image.WriteNext(std::min(Mean3(px) << shift, top));
            } else {
                image.WriteNext(std::min(std::int64_t{s[x]} << shift, top));
            }
        }
    }
    return true;
}

bool LoadTiff(Image& image, const std::vector<std::uint8_t>& bytes) {
    Picture p;
    if (DecodeTiffPicture(bytes.data(), bytes.size(), p) != PictureResult::Ok) return false;
    // The depth comes from the file alone, which is why this loader takes no bits argument.
    // Sixteen-bit storage is used just for single-channel pictures with two bytes per sample, read
    // low byte first.
    const bool sixteen = p.channels == 1 && p.bytesPerSample == 2;
    if (!image.Allocate(p.width, p.height, sixteen ? 16 : 8, nullptr, p.channels == 3)) return false;
    for (int y = 0; y < p.height; ++y) {
        image.SeekRow(y, 0);
        const std::uint8_t* s = p.Row(y);
        for (int x = 0; x < p.width; ++x) {
            if (sixteen) {
                image.WriteNext(s[2 * x] | s[2 * x + 1] << 8);
            } else if (p.channels == 3) {
                const std::uint8_t* px = s + 3 * x;  // red, green, blue: kept in that order
                image.WriteNext(image.colour ? std::int64_t{px[0]} << 16 | px[1] << 8 | px[2] : Mean3(px));
            } else {
                image.WriteNext(s[x]);
            }
        }
    }
    return true;
}

}  // namespace

// The format is recognised from the bytes, not from the extension of the path. The depth check
// differs by format: TIFF ignores bits, JPEG checks it in LoadJpeg and bitmaps need at least 8.
bool Image::LoadImageFile(const std::string& path, int bits) {
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(path, bytes)) return false;
    bool loaded = false;
    switch (RecognisePicture(bytes.data(), bytes.size())) {
        case PictureKind::Jpeg: loaded = LoadJpeg(*this, bytes, bits); break;
        case PictureKind::Tiff: loaded = LoadTiff(*this, bytes); break;
        case PictureKind::Bitmap: {
            if (bits < 8) return false;
            Picture p;
            const PictureResult result = DecodeBitmapFile(bytes.data(), bytes.size(), p);
            loaded = LoadBitmap(*this, result, p, bits);
            break;
        }
        case PictureKind::Unknown: return false;
    }
    // The path is recorded only after a successful load, so a failed one does not put its own name
    // in the record.
    if (loaded) record.SetField(rec::Filename, path);
    return loaded;
}

// Takes the same route as a bitmap file once the header is decoded, with the same message for
// compressed data. No file name is recorded, since there is none.
bool Image::LoadFromDIB(const std::uint8_t* dib, std::size_t size, int bits) {
    if (!dib || bits < 8) return false;
    Picture p;
    const PictureResult result = DecodeDib(dib, size, p);
    return LoadBitmap(*this, result, p, bits);
}

}  // namespace ws
