// Picture export and load against the public tools: ImageMagick's convert
// makes and reads bitmaps, cjpeg/djpeg make and decode JPEG files, file(1)
// names what was written, libtiff's TIFF files come from convert.

#include "ImageTestSupport.h"
#include "platform/Prompt.h"
#include "testing/RunProgram.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

namespace {

using imagetest::Fill;
using ws::Image;
using testing_support::RunProgram;
using testing_support::TempFolder;

// The tests run these programs by absolute path, so they need ImageMagick, the JPEG tools and file
// installed in these places.
constexpr char kConvert[] = "/usr/bin/convert";
constexpr char kCjpeg[] = "/usr/bin/cjpeg";
constexpr char kDjpeg[] = "/usr/bin/djpeg";
constexpr char kFile[] = "/usr/bin/file";

// Collects the messages shown while it lives. The destructor unregisters the prompt before the
// member is destroyed. It sets no prompt at all and does not bring back an earlier one, so scopes
// should not be nested.
class PromptScope {
public:
    PromptScope() { platform::SetCurrentPrompt(&prompt); }
    ~PromptScope() { platform::SetCurrentPrompt(nullptr); }
    platform::AnsweringPrompt prompt;
};

// Binary mode keeps every byte as it is in the file. A file that cannot be opened reads as an
// empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, so the file is flushed and closed by the end of the statement, before
// another program reads it.
void WriteBytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A binary PGM (8 or 16 bits, big-endian as the format has it) or PPM.
std::string Netpbm(int width, int height, int channels, int maxValue, const std::vector<int>& samples) {
    std::string text = (channels == 3 ? "P6\n" : "P5\n") + std::to_string(width) + " " + std::to_string(height) +
                       "\n" + std::to_string(maxValue) + "\n";
    for (int v : samples) {
        // Above 255 a sample takes two bytes, the high one first: 1111 is written as 4 and 87.
        if (maxValue > 255) text += static_cast<char>(v >> 8);
        text += static_cast<char>(v & 0xFF);
    }
    return text;
}

// The samples of a PGM or PPM djpeg wrote (8-bit).
std::vector<int> NetpbmSamples(const std::string& file) {
    std::size_t at = 0;
    // Each round skips blanks and then one word. This expects a header without comment lines.
    for (int fields = 0; fields < 4; ++fields) {  // magic, width, height, maximum
        while (at < file.size() && std::isspace(static_cast<unsigned char>(file[at]))) ++at;
        while (at < file.size() && !std::isspace(static_cast<unsigned char>(file[at]))) ++at;
    }
    // Exactly one blank separates the header from the samples. Skipping more would swallow samples
    // whose value happens to be that of a blank.
    ++at;
    std::vector<int> samples;
    for (; at < file.size(); ++at) samples.push_back(static_cast<unsigned char>(file[at]));
    return samples;
}

// An odd width shows whether rows are padded correctly: 301 bytes are filled up to 304, the next
// multiple of 4.
TEST(ImageExport, BitmapOfTwelveBitsMapsTheTopTo254AtItsTrueWidth) {
    TempFolder dir("ws_image_export");
    Image image;
    ASSERT_TRUE(image.Allocate(301, 5, 12));
    // Only column 0 holds the maximum, as the others reach at most 300 * 13 = 3900. All rows are
    // alike, so the bottom-up row order of a bitmap does not matter to the checks.
    Fill(image, [](int x, int) { return x == 0 ? 4095 : x * 13; });
    const std::string path = (dir / "grey.bmp").string();
    ASSERT_TRUE(image.Export(path, ws::kExportBitmap));
    const testing_support::ProgramResult described = RunProgram({kFile, "-b", path});
    EXPECT_NE(described.out.find("PC bitmap"), std::string::npos) << described.out;
    EXPECT_NE(described.out.find("301 x 5 x 8"), std::string::npos) << described.out;
    const std::string bmp = ReadAll(path);
    const std::uint32_t offset = static_cast<unsigned char>(bmp[10]) | static_cast<unsigned char>(bmp[11]) << 8;
    // 14 bytes of file header, 40 of picture header and 256 palette entries of 4 bytes make 1078.
    ASSERT_EQ(offset, 1078u);
    ASSERT_EQ(bmp.size(), 1078u + 304u * 5);
    EXPECT_EQ(static_cast<unsigned char>(bmp[offset]), 254);  // 4095 x 254 / 4095
    // Column 10 holds 130, and 130 * 254 / 4095 is 8 in whole numbers.
    EXPECT_EQ(static_cast<unsigned char>(bmp[offset + 10]), 130 * 254 / 4095);
    // ImageMagick reads the same picture back.
    const testing_support::ProgramResult pixel = RunProgram({kConvert, path, "-format", "%[fx:int(255*p{0,0})]", "info:"});
    EXPECT_EQ(pixel.out, "254");
}

TEST(ImageExport, ColourBitmapReadsBackThroughConvert) {
    TempFolder dir("ws_image_export");
    Image image;
    ASSERT_TRUE(image.Allocate(7, 3, 8, nullptr, true));
    // Each channel follows its own rule, so exchanged channels or a wrong pixel would show in the
    // values read back.
    for (int i = 0; i < 21; ++i) image.SetRGB(10 * i, 200 - i, i, i);  // red, green, blue
    const std::string path = (dir / "colour.bmp").string();
    ASSERT_TRUE(image.Export(path, -1));
    const testing_support::ProgramResult rgb =
        RunProgram({kConvert, path, "-format", "%[fx:int(255*p{2,1}.r)],%[fx:int(255*p{2,1}.g)],%[fx:int(255*p{2,1}.b)]", "info:"});
    // Pixel 9 was set to 10 * 9, 200 - 9 and 9.
    EXPECT_EQ(rgb.out, "90,191,9");  // pixel 9 (column 2 of row 1)
}

// The text form breaks the line after eight values, whatever the image's width. The image is 5
// wide, so the break falls inside the second row.
TEST(ImageExport, GreymapOfTenPixelsHasEightThenTwoValues) {
    TempFolder dir("ws_image_export");
    Image image;
    ASSERT_TRUE(image.Allocate(5, 2, 12));
    Fill(image, [](int x, int y) { return 400 * y + 100 * x + 1; });
    const std::string path = (dir / "grey.pgm").string();
    ASSERT_TRUE(image.Export(path, ws::kExportPortableMap));
    // 401 appears twice, as the last value of row 0 and the first of row 1. Each value is followed
    // by a blank, including the last one before a line break.
    EXPECT_EQ(ReadAll(path), "P2\n5 2\n4095\n1 101 201 301 401 401 501 601 \n701 801 ");
}

// JPEG loses detail, so only the decoded header is compared: P5 for grey or P6 for colour, and the
// size.
TEST(ImageExport, JpegDecodesWithDjpeg) {
    TempFolder dir("ws_image_export");
    for (const bool colour : {false, true}) {
        Image image;
        ASSERT_TRUE(image.Allocate(301, 40, colour ? 8 : 12, nullptr, colour));
        Fill(image, [&](int x, int y) { return colour ? (x << 16 | y << 8 | (x + y)) & 0xFFFFFF : 10 * x; });
        const std::string path = (dir / (colour ? "colour.jpg" : "grey.jpg")).string();
        ASSERT_TRUE(image.Export(path, 90));
        const testing_support::ProgramResult decoded = RunProgram({kDjpeg, "-pnm", path});
        ASSERT_EQ(decoded.status, 0) << decoded.err;
        // Finding the text at position 0 means that the output starts with it.
        EXPECT_EQ(decoded.out.rfind(colour ? "P6\n301 40\n" : "P5\n301 40\n", 0), 0u);
    }
    // The visible part as an 8-bit picture.
    Image image;
    ASSERT_TRUE(image.Allocate(100, 80, 12));
    // Right and bottom are exclusive, so the visible part is 60 - 10 = 50 wide and 40 - 10 = 30
    // high.
    image.map.image = ws::Rect{10, 10, 60, 40};
    const std::string path = (dir / "visible.jpg").string();
    ASSERT_TRUE(image.Export(path, ws::kExportVisibleJpeg));
    EXPECT_EQ(RunProgram({kDjpeg, "-pnm", path}).out.rfind("P5\n50 30\n", 0), 0u);
}

TEST(ImageExport, UnwritablePathIsReported) {
    // Must exist before the export, so that the message is collected here.
    PromptScope prompt;
    Image image;
    ASSERT_TRUE(image.Allocate(8, 8, 8));
    EXPECT_FALSE(image.Export("/nonexistent-folder/x.bmp", 0));
    // An ASSERT, because the next line reads the first message and there has to be one.
    ASSERT_EQ(prompt.prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.prompt.Asked()[0].text, "Cannot write into file /nonexistent-folder/x.bmp");
}

// Sixteen-bit samples must arrive unchanged, without scaling and with their bytes in the right
// order.
TEST(ImageLoad, SixteenBitGreyTiffKeepsItsSamples) {
    TempFolder dir("ws_image_load");
    std::vector<int> samples;
    // The samples use both bytes and run up to 64438; only the last one, 59 * 1111 = 65549, wraps,
    // to 13.
    for (int i = 0; i < 12 * 5; ++i) samples.push_back(i * 1111 % 65536);
    WriteBytes((dir / "grey.pgm").string(), Netpbm(12, 5, 1, 65535, samples));
    const std::string tiff = (dir / "grey.tif").string();
    // The compressed form is asked for, so the load also has to unpack the data.
    ASSERT_EQ(RunProgram({kConvert, (dir / "grey.pgm").string(), "-depth", "16", "-compress", "zip", tiff}).status, 0);
    Image image;
    ASSERT_TRUE(image.LoadImageFile(tiff, 16));
    EXPECT_EQ(image.maxValue, 65535);
    EXPECT_EQ(image.columns, 12);
    EXPECT_EQ(image.rows, 5);
    for (int i = 0; i < 60; ++i) ASSERT_EQ(image.GetPixelAt(i), samples[static_cast<std::size_t>(i)]) << i;
    EXPECT_STREQ(image.record.GetField(ws::rec::Filename), tiff.c_str());
}

TEST(ImageLoad, EightBitTiffsInGreyAndColour) {
    TempFolder dir("ws_image_load");
    std::vector<int> rgb;
    for (int i = 0; i < 5 * 3; ++i) rgb.insert(rgb.end(), {i * 10, 255 - i, i});
    WriteBytes((dir / "c.ppm").string(), Netpbm(5, 3, 3, 255, rgb));
    const std::string tiff = (dir / "c.tif").string();
    ASSERT_EQ(RunProgram({kConvert, (dir / "c.ppm").string(), tiff}).status, 0);
    Image image;
    ASSERT_TRUE(image.LoadImageFile(tiff, 8));
    // An ASSERT, since the packed value below only makes sense for a colour image.
    ASSERT_TRUE(image.colour);
    // Red first in the buffer, as the TIFF has it: bytes 70, 248, 7.
    EXPECT_EQ(image.GetPixelAt(7), 70 | 248 << 8 | 7 << 16);
    const std::string grey = (dir / "g.tif").string();
    ASSERT_EQ(RunProgram({kConvert, (dir / "c.ppm").string(), "-colorspace", "Gray", "-depth", "8", grey}).status, 0);
    // The same object is loaded again on purpose: the colour state of the first picture must not
    // survive.
    ASSERT_TRUE(image.LoadImageFile(grey, 8));
    EXPECT_FALSE(image.colour);
    EXPECT_EQ(image.maxValue, 255);
}

// The reference is what djpeg decodes, not the samples written, because compression changes them.
// A load at 12 bits multiplies each decoded sample by 16.
TEST(ImageLoad, JpegAtTwelveBitsIsSixteenTimesTheDecodedSamples) {
    TempFolder dir("ws_image_load");
    std::vector<int> samples;
    // The fixed seed gives the same picture on each run.
    std::mt19937 random(9);
    for (int i = 0; i < 33 * 17; ++i) samples.push_back(static_cast<int>(random() % 256));
    WriteBytes((dir / "g.pgm").string(), Netpbm(33, 17, 1, 255, samples));
    const std::string jpeg = (dir / "g.jpg").string();
    const testing_support::ProgramResult made = RunProgram({kCjpeg, "-quality", "75", "-outfile", jpeg, (dir / "g.pgm").string()});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::vector<int> decoded = NetpbmSamples(RunProgram({kDjpeg, "-pnm", jpeg}).out);
    // Guards the comparison loop below, which indexes this list up to 33 * 17.
    ASSERT_EQ(decoded.size(), 33u * 17u);
    Image image;
    ASSERT_TRUE(image.LoadImageFile(jpeg, 12));
    EXPECT_EQ(image.maxValue, 4095);
    EXPECT_EQ(image.columns, 33);
    int differing = 0;
    for (int i = 0; i < 33 * 17; ++i)
        if (image.GetPixelAt(i) != std::min(16 * decoded[static_cast<std::size_t>(i)], 4095)) ++differing;
    EXPECT_EQ(differing, 0);
    EXPECT_FALSE(image.LoadImageFile(jpeg, 11));  // odd depth
    // Even, but still refused, so being even is not enough for a depth to be accepted.
    EXPECT_FALSE(image.LoadImageFile(jpeg, 18));
}

// A row of 301 colour pixels takes 903 bytes and is padded to 904. A reader that ignored the
// padding would shift each following row by one more byte.
TEST(ImageLoad, BitmapOf301ColumnsKeepsItsOwnPixels) {
    TempFolder dir("ws_image_load");
    std::vector<int> rgb;
    // The three channels run at different speeds, so a shift by a pixel or an exchange of channels
    // cannot go unnoticed.
    for (int i = 0; i < 301 * 4; ++i) rgb.insert(rgb.end(), {i % 256, (i / 3) % 256, (i * 7) % 256});
    WriteBytes((dir / "c.ppm").string(), Netpbm(301, 4, 3, 255, rgb));
    for (const char* kind : {"BMP3:", "BMP:"}) {  // a 40-byte header, a V5 header
        const std::string bmp = (dir / "c.bmp").string();
        ASSERT_EQ(RunProgram({kConvert, (dir / "c.ppm").string(), std::string(kind) + bmp}).status, 0);
        Image image;
        ASSERT_TRUE(image.LoadImageFile(bmp, 8)) << kind;
        ASSERT_EQ(image.columns, 301);
        ASSERT_EQ(image.rows, 4);
        ASSERT_TRUE(image.colour);
        int differing = 0;
        for (int i = 0; i < 301 * 4; ++i) {
            // The row is found through rowBytes, because rows in memory may be longer than their
            // pixels. A loaded bitmap keeps blue first, unlike the TIFF above.
            const std::uint8_t* p = image.Pixels() + (i / 301) * image.rowBytes + (i % 301) * 3;  // blue, green, red
            if (p[2] != rgb[3 * i] || p[1] != rgb[3 * i + 1] || p[0] != rgb[3 * i + 2]) ++differing;
        }
        EXPECT_EQ(differing, 0) << kind;
    }
}

TEST(ImageLoad, RunLengthBitmapIsRefusedWithTheMessage) {
    PromptScope prompt;
    TempFolder dir("ws_image_load");
    WriteBytes((dir / "g.pgm").string(), Netpbm(6, 4, 1, 255, std::vector<int>(24, 7)));
    const std::string bmp = (dir / "rle.bmp").string();
    ASSERT_EQ(RunProgram({kConvert, (dir / "g.pgm").string(), "-type", "Palette", "-compress", "RLE", "BMP3:" + bmp}).status, 0);
    // Makes sure that convert really wrote a compressed bitmap; otherwise the refusal below would
    // prove nothing about compression.
    ASSERT_NE(RunProgram({kFile, "-b", bmp}).out.find("1 compression"), std::string::npos);
    Image image;
    EXPECT_FALSE(image.LoadImageFile(bmp, 8));
    ASSERT_EQ(prompt.prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.prompt.Asked()[0].text, "The imported image must be in RGB format!");
    EXPECT_EQ(prompt.prompt.Asked()[0].icon, platform::PromptIcon::Exclamation);
}

// A truncated file must be refused as a whole, even if only its last byte is missing.
TEST(ImageLoad, BitmapsCutShortOrOfOtherKindsAreRefused) {
    TempFolder dir("ws_image_load");
    Image source;
    ASSERT_TRUE(source.Allocate(301, 9, 8, nullptr, true));
    Fill(source, [](int x, int y) { return x * 3 + y; });
    const std::string path = (dir / "c.bmp").string();
    ASSERT_TRUE(source.Export(path, 0));
    const std::string whole = ReadAll(path);
    // The cuts take one byte, a full padded row of 301 * 3 + 1 = 904 bytes, and all but the first
    // 60 or 10 bytes. Ten bytes are less than the 14-byte file header.
    for (std::size_t cut : {std::size_t{1}, std::size_t{904}, whole.size() - 60, whole.size() - 10}) {
        WriteBytes(path, whole.substr(0, whole.size() - cut));
        Image image;
        EXPECT_FALSE(image.LoadImageFile(path, 8)) << cut;
    }
    // Not a bitmap by its first bytes, though the file name still ends in .bmp.
    WriteBytes(path, "GIF89a...");
    Image image;
    EXPECT_FALSE(image.LoadImageFile(path, 8));
    EXPECT_FALSE(image.LoadImageFile((dir / "missing.bmp").string(), 8));
    // The complete file is put back, so the next refusal can only come from the depth of 7. The
    // load at 8 right after it confirms that the file is good.
    WriteBytes(path, whole);
    EXPECT_FALSE(image.LoadImageFile(path, 7));  // bits below 8
    ASSERT_TRUE(image.LoadImageFile(path, 8));
    EXPECT_EQ(image.GetPixel(4, 100), source.GetPixel(4, 100));
}

// The data starts directly with the picture header, without the 14-byte header that a bitmap file
// has in front.
TEST(ImageLoad, PackedBitmapOfSixteenBitsInAFourthVersionHeader) {
    // 3 x 2, 16 bits a pixel, a 108-byte header, rows bottom-up.
    std::string dib(108 + 2 * 8, '\0');
    // Writes the lowest n bytes of v, low byte first, as the bitmap format stores its numbers.
    const auto put = [&](std::size_t at, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) dib[at + i] = static_cast<char>(v >> (8 * i));
    };
    // The five fields are the header's own size, the width, the height, the number of planes and
    // the bits per pixel. All others stay 0, which also means no compression.
    put(0, 108, 4);
    put(4, 3, 4);
    put(8, 2, 4);
    put(12, 1, 2);
    put(14, 16, 2);
    put(108, 1000, 2);       // bottom row, column 0
    put(108 + 8, 4000, 2);   // top row, column 0
    put(108 + 12, 9000, 2);  // top row, column 2: above 12 bits
    Image image;
    ASSERT_TRUE(image.LoadFromDIB(reinterpret_cast<const std::uint8_t*>(dib.data()), dib.size(), 12));
    EXPECT_EQ(image.maxValue, 4095);
    // The row stored last comes out as row 0, so the picture has been turned the right way up.
    EXPECT_EQ(image.GetPixel(0, 0), 4000);
    EXPECT_EQ(image.GetPixel(1, 0), 1000);
    // 9000 does not fit in 12 bits and is limited to the maximum, not cut to its low bits.
    EXPECT_EQ(image.GetPixel(0, 2), 4095);
    // One byte less than header and rows need is refused.
    EXPECT_FALSE(image.LoadFromDIB(reinterpret_cast<const std::uint8_t*>(dib.data()), dib.size() - 1, 12));
}

}  // namespace
