#pragma once
// Picture files in and out, on plain buffers: the readers of TIFF, JPEG and
// Windows bitmap files and of packed device-independent bitmaps, and the
// writers of bitmaps, portable grey and pixel maps and JPEG files. No image,
// settings or messages: the workstation's Image adapts these to its pixels.
//
// Every reader takes outside data: sizes are checked against the bytes
// given before anything is read, and a picture larger than kLargestPicture
// pixels is refused.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ws {

// Pixels of the largest picture read (a 16k x 16k scan).
inline constexpr std::int64_t kLargestPicture = std::int64_t{1} << 28;

enum class PictureKind { Unknown, Jpeg, Tiff, Bitmap };
// By the first two bytes: FF D8 JPEG, "II" or "MM" TIFF, "BM" bitmap.
PictureKind RecognisePicture(const std::uint8_t* data, std::size_t size);

// A decoded picture, rows top row first, samples packed without padding:
// width x height x channels samples of bytesPerSample bytes (2: little-
// endian). Colour channels keep the file's order: JPEG and TIFF red, green,
// blue; bitmaps blue, green, red.
struct Picture {
    int width = 0;
    int height = 0;
    int channels = 1;        // 1 grey, 3 colour
    int bytesPerSample = 1;  // 1, or 2 for grey of more than 8 bits
    int bitsPerPixel = 0;    // a bitmap's bit count (1, 4, 8, 16, 24)
    std::vector<std::uint8_t> samples;

    std::size_t RowBytes() const {
        return static_cast<std::size_t>(width) * static_cast<std::size_t>(channels) * static_cast<std::size_t>(bytesPerSample);
    }
    const std::uint8_t* Row(int y) const { return samples.data() + static_cast<std::size_t>(y) * RowBytes(); }
};

enum class PictureResult { Ok, Unreadable, Unsupported, Compressed };

// Baseline or extended 8-bit JPEG: grey or RGB samples.
PictureResult DecodeJpegPicture(const std::uint8_t* data, std::size_t size, Picture& out);
// TIFF through libtiff: up to 16 bits a sample; more than 2 samples of at
// most 8 bits in RGB (read as RGBA, RGB kept), or one contiguous grey
// sample of 8 or 16 bits (photometric 0 or 1; 16-bit values as stored).
PictureResult DecodeTiffPicture(const std::uint8_t* data, std::size_t size, Picture& out);
// A bitmap file: the 14-byte file header ("BM", the pixel offset), then a
// packed bitmap. Bit counts 1 and 4 come out as 0/255 and nibble x 16, 8
// as the byte (the colour table is not applied), 16 as a 16-bit sample,
// 24 as blue, green, red. Compressed bitmaps give Compressed.
PictureResult DecodeBitmapFile(const std::uint8_t* data, std::size_t size, Picture& out);
// A packed bitmap: header (biSize bytes: 40, 108 for V4, 124 for V5),
// biClrUsed colours (or the bit count's full table), the rows (bottom-up for
// a positive height, top-down for a negative one, each padded to 4 bytes).
// pixelOffset: where the rows start counted from the header (0: right
// after the colour table).
PictureResult DecodeDib(const std::uint8_t* data, std::size_t size, Picture& out, std::size_t pixelOffset = 0);

// The bitmap file of an 8-bit grey picture (colours: 256 entries of blue,
// green, red, 0) or of 24-bit blue, green, red pixels; rows given top row
// first (rowBytes apart), written bottom-up, each padded to 4 bytes.
std::vector<std::uint8_t> EncodeBitmap(const std::uint8_t* rows, std::size_t rowBytes, int width, int height,
                                       bool colour, const std::uint8_t (*colours)[4]);

// Portable maps as text: "P3\n%d %d\n255\n" and one "%d %d %d \n" line a
// pixel (red, green, blue); "P2\n%d %d\n%d\n" and eight values a line as
// "%d %d %d %d %d %d %d %d \n", the rest each "%d " without a line end.
std::string FormatPixmap(const std::uint8_t* rows, std::size_t rowBytes, int width, int height);  // blue, green, red pixels
template <typename GreyAt>
std::string FormatGreymap(int width, int height, std::int64_t maxValue, GreyAt&& grey);

// A baseline JPEG of 8-bit grey or RGB samples (rows packed, top first) at
// the quality (clamped 10..100); empty on failure.
std::vector<std::uint8_t> EncodeJpegPicture(const std::uint8_t* samples, int width, int height, int channels, int quality);

// --- template definitions ---

std::string GreymapHeader(int width, int height, std::int64_t maxValue);
void AppendGreyValue(std::string& text, std::int64_t value, bool endOfLine);

template <typename GreyAt>
std::string FormatGreymap(int width, int height, std::int64_t maxValue, GreyAt&& grey) {
    std::string text = GreymapHeader(width, height, maxValue);
    const std::int64_t count = static_cast<std::int64_t>(width) * height;
    const std::int64_t full = count / 8 * 8;
    for (std::int64_t i = 0; i < count; ++i) AppendGreyValue(text, grey(i), i < full && i % 8 == 7);
    return text;
}

}  // namespace ws
