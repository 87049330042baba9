// Image::Export: BMP, P2/P3 text maps and JPEG files of the image's display
// data. Rows are top row first in every display mode, so nothing is flipped
// for any format: the bitmap writer stores them bottom-up itself.

#include "ImageInternal.h"
#include "ws/files/Pictures.h"
#include "ws/image/Image.h"
#include "ws/model/GrayPalette.h"
#include "ws/pixels/DisplayRemap.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace ws {
namespace {

// Any code of 1 or more selects the JPEG branch of Export, so this quality doubles as the code of
// the nested call. It must differ from kExportVisibleJpeg, or that call would recurse.
constexpr int kVisiblePartQuality = 98;
// Grey values of wider images go into a bitmap as value x 254 / maxValue.
constexpr std::int64_t kBitmapTop = 254;

void ReportWriteFailure(const std::string& path) {
    // sizeof counts the format text with its placeholder and terminator, so the path always fits.
    // This needs kCannotWriteFile to stay an array; with a pointer, sizeof would give the
    // pointer's size.
    std::vector<char> text(path.size() + sizeof kCannotWriteFile);
    std::snprintf(text.data(), text.size(), kCannotWriteFile, path.c_str());
    ShowImageMessage(text.data());
}

bool WriteAll(std::FILE* file, const void* data, std::size_t size) {
    // fwrite may only fill the stream's buffer, so the flush brings a full disk to light here.
    return std::fwrite(data, 1, size, file) == size && std::fflush(file) == 0;
}

// 8-bit samples packed row after row: grey levels, or red, green, blue.
std::vector<std::uint8_t> JpegSamples(Image& image) {
    const int w = image.columns, h = image.rows;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * (image.colour ? 3 : 1));
    const std::uint8_t* data = image.BuildDisplayData();
    // An empty result stands for failure, and Export reports it as a failed compression.
    if (!data) return {};
    if (image.colour) {
        // The display data holds blue, green, red; the coder takes red first.
        const std::size_t stride = image.DisplayRowBytes();
        std::uint8_t* o = out.data();
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* p = data + static_cast<std::size_t>(y) * stride;
            // Each row starts again from the stride, which skips any bytes after the last pixel. A
            // pixel stored as 10, 20, 30 comes out as 30, 20, 10.
            for (int x = 0; x < w; ++x, p += 3) *o++ = p[2], *o++ = p[1], *o++ = p[0];
        }
        return out;
    }
    // Without a display pixel size, the buffer is read with the layout of the stored pixels;
    // sample size and stride must switch together.
    const bool cache = image.displayBytesPerPixel > 0;
    const int bytes = cache ? image.displayBytesPerPixel : image.bytesPerPixel;
    const std::size_t stride = cache ? image.DisplayRowBytes() : image.rowBytes;
    if (bytes == 1) {
        for (int y = 0; y < h; ++y)
            std::memcpy(out.data() + static_cast<std::size_t>(y) * w, data + static_cast<std::size_t>(y) * stride,
                        static_cast<std::size_t>(w));
        return out;
    }
    // Display data of more than 8 bits (a deep-grey display): a baseline
    // coder takes 8, so the window is mapped into 256 levels.
    const DisplayMapping mapping = MakeDisplayMapping(image.displayLow, image.displayHigh, 256);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out[static_cast<std::size_t>(y) * w + x] =
                static_cast<std::uint8_t>(mapping.Map(static_cast<std::uint32_t>(image.GetPixel(y, x))));
    return out;
}

}  // namespace

// Returns true only once the data is written and the file closed. An image without pixels or a
// failed display copy returns false with no message from here; later failures show one.
bool Image::Export(const std::string& path, int code) {
    if (!HasPixels()) return false;
    // Handled before the file is opened, because the nested call opens and writes the same path
    // itself.
    if (code == kExportVisibleJpeg) {
        Image visible;
        if (!MakeDisplayCopy(visible, *this, true)) return false;
        return visible.Export(path, kVisiblePartQuality);
    }
    // Opening first reports an unwritable path before any encoding is done, but it also empties an
    // existing file.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        ReportWriteFailure(path);
        return false;
    }
    BusyCursorScope busy;
    bool written = false;
    if (code >= 1) {
        const std::vector<std::uint8_t> samples = JpegSamples(*this);
        // Missing samples give an empty result too, so both failures share the branch below.
        const std::vector<std::uint8_t> jpeg =
            samples.empty() ? samples : EncodeJpegPicture(samples.data(), columns, rows, colour ? 3 : 1, code);
        if (jpeg.empty()) {
            // The file is closed first because Windows does not normally delete an open one. The
            // early return keeps the write-failure message from following this one.
            std::fclose(file);
            std::remove(path.c_str());
            ShowImageMessage(kJpegCompressionFailed);
            return false;
        }
        written = WriteAll(file, jpeg.data(), jpeg.size());
    } else if (code == kExportPortableMap) {
        std::string text;
        if (colour) {
            const std::uint8_t* data = BuildDisplayData();
            text = FormatPixmap(data, DisplayRowBytes(), columns, rows);
        } else {
            // Values are fetched by index and passed on with maxValue, with no scaling to a byte
            // here.
            text = FormatGreymap(columns, rows, maxValue, [this](std::int64_t i) { return GetGrayAt(i); });
        }
        written = WriteAll(file, text.data(), text.size());
    } else {
        const std::uint8_t* rowsData = nullptr;
        std::size_t stride = 0;
        // Declared outside the branches because rowsData may point into it until the bitmap is
        // encoded.
        std::vector<std::uint8_t> scaled;
        if (colour) {
            rowsData = BuildDisplayData();
            stride = DisplayRowBytes();
        } else if (bytesPerPixel == 1) {
            rowsData = pixels.data();
            stride = rowBytes;
        } else if (displayBytesPerPixel == 1 && !displayCache.empty()) {
            rowsData = BuildDisplayData();
            stride = DisplayRowBytes();
        } else {
            scaled.resize(static_cast<std::size_t>(columns) * rows);
            // With maxValue 4095, a value of 2048 becomes 520192 / 4095 = 127, and 4095 becomes
            // 254. The 64-bit product cannot overflow for 32-bit values.
            for (std::int64_t i = 0; i < pixelCount; ++i)
                scaled[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(
                    static_cast<std::int64_t>(static_cast<std::uint32_t>(GetPixelAt(i))) * kBitmapTop / maxValue);
            rowsData = scaled.data();
            stride = static_cast<std::size_t>(columns);
        }
        const BitmapInfo* info = palette ? palette->Bitmap() : nullptr;
        std::uint8_t colours[256][4];
        // Entries are blue, green, red and a zero, the order of a bitmap's colour table. Without
        // palette data they form a grey ramp: entry 200 is 200, 200, 200.
        for (int i = 0; i < 256; ++i) {
            const RgbQuad c = info ? info->colors[static_cast<std::size_t>(i)] : RgbQuad{};
            colours[i][0] = info ? c.blue : static_cast<std::uint8_t>(i);
            colours[i][1] = info ? c.green : static_cast<std::uint8_t>(i);
            colours[i][2] = info ? c.red : static_cast<std::uint8_t>(i);
            colours[i][3] = 0;
        }
        const std::vector<std::uint8_t> bitmap =
            rowsData ? EncodeBitmap(rowsData, stride, columns, rows, colour, colours) : std::vector<std::uint8_t>{};
        // Null rows or a failed encoding leave an empty bitmap, which ends in the write-failure
        // message below.
        written = !bitmap.empty() && WriteAll(file, bitmap.data(), bitmap.size());
    }
    // Closing can still fail on late output, so it is checked even after a good write, and it runs
    // whether or not the write succeeded.
    if (std::fclose(file) != 0) written = false;
    if (!written) ReportWriteFailure(path);
    return written;
}

}  // namespace ws
