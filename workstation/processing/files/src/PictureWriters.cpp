/*
 * Builds bitmap and JPEG files and plain-text pixel maps in memory, leaving it to the caller to
 * store them. EncodeBitmap and EncodeJpegPicture take rows from the top and answer unusable input
 * with an empty vector. FormatPixmap gives a whole text, while GreymapHeader and AppendGreyValue
 * are pieces to be joined, the header first and then value after value. The functions share no
 * state.
 */
#include "ws/dicomcodec/JpegBaselineCodec.h"
#include "ws/files/Pictures.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ws {
namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::size_t kGreyColours = 256;

void Put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

// Rows lie rowBytes apart in the input, which may exceed the pixels' own bytes. Colour is expected
// as blue, green, red and copied unchanged.
std::vector<std::uint8_t> EncodeBitmap(const std::uint8_t* rows, std::size_t rowBytes, int width, int height,
                                       bool colour, const std::uint8_t (*colours)[4]) {
    if (!rows || width <= 0 || height <= 0) return {};
    const std::size_t pixelBytes = colour ? 3 : 1;
    // 301 colour pixels are 903 bytes, padded to 904.
    const std::size_t stride = (static_cast<std::size_t>(width) * pixelBytes + 3) / 4 * 4;
    const std::size_t table = colour ? 0 : kGreyColours * 4;
    const std::size_t offset = kFileHeaderSize + kInfoHeaderSize + table;
    const std::size_t imageSize = stride * static_cast<std::size_t>(height);
    // The header holds the file's size in 32 bits.
    if (offset + imageSize > UINT32_MAX) return {};
    // The zeros stand for all that is not written below: reserved fields, no compression, the
    // fourth byte of each table entry and the row padding.
    std::vector<std::uint8_t> file(offset + imageSize, 0);
    std::uint8_t* p = file.data();
    p[0] = 'B';
    p[1] = 'M';
    Put32(p + 2, static_cast<std::uint32_t>(file.size()));
    Put32(p + 10, static_cast<std::uint32_t>(offset));
    std::uint8_t* info = p + kFileHeaderSize;
    Put32(info, kInfoHeaderSize);
    Put32(info + 4, static_cast<std::uint32_t>(width));
    Put32(info + 8, static_cast<std::uint32_t>(height));  // positive: bottom-up
    Put16(info + 12, 1);
    Put16(info + 14, colour ? 24 : 8);
    Put32(info + 20, static_cast<std::uint32_t>(imageSize));
    if (!colour) {
        Put32(info + 32, kGreyColours);
        std::uint8_t* c = info + kInfoHeaderSize;
        for (std::size_t i = 0; i < kGreyColours; ++i, c += 4) {
            if (colours) {
                std::memcpy(c, colours[i], 3);
            } else {
                c[0] = c[1] = c[2] = static_cast<std::uint8_t>(i);
            }
        }
    }
    // The first input row goes to the last place in the file, as the positive height requires.
    for (int y = 0; y < height; ++y)
        std::memcpy(p + offset + static_cast<std::size_t>(height - 1 - y) * stride,
                    rows + static_cast<std::size_t>(y) * rowBytes, static_cast<std::size_t>(width) * pixelBytes);
    return file;
}

std::string FormatPixmap(const std::uint8_t* rows, std::size_t rowBytes, int width, int height) {
    char line[64];
    std::snprintf(line, sizeof line, "P3\n%d %d\n255\n", width, height);
    std::string text = line;
    // Without rows the header alone is returned.
    if (!rows) return text;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* p = rows + static_cast<std::size_t>(y) * rowBytes;
        for (int x = 0; x < width; ++x, p += 3) {
            // The input is blue, green, red and the text is red, green, blue: bytes 1, 2, 3 become
            // "3 2 1".
            std::snprintf(line, sizeof line, "%d %d %d \n", p[2], p[1], p[0]);
            text += line;
        }
    }
    return text;
}

std::string GreymapHeader(int width, int height, std::int64_t maxValue) {
    char line[80];
    std::snprintf(line, sizeof line, "P2\n%d %d\n%lld\n", width, height, static_cast<long long>(maxValue));
    return line;
}

void AppendGreyValue(std::string& text, std::int64_t value, bool endOfLine) {
    // The longest value has 20 characters with its sign; space, line end and terminator make 23.
    char item[24];
    std::snprintf(item, sizeof item, endOfLine ? "%lld \n" : "%lld ", static_cast<long long>(value));
    text += item;
}

std::vector<std::uint8_t> EncodeJpegPicture(const std::uint8_t* samples, int width, int height, int channels,
                                            int quality) {
    if (!samples || width <= 0 || height <= 0 || (channels != 1 && channels != 3)) return {};
    FrameFormat format;
    format.rows = height;
    format.columns = width;
    format.components = channels;
    format.bytesPerSample = 1;
    format.precision = 8;
    CodecError error;
    CodecBuffer coded = JpegBaselineEncode(samples, format, quality, &error);
    if (!coded || coded.size() == 0) return {};
    return std::vector<std::uint8_t>(coded.data(), coded.data() + coded.size());
}

}  // namespace ws
