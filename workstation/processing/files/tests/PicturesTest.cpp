// The bitmap reader against headers of every size, colour tables and pixel
// offsets that say where the rows are, and files cut short; the writers'
// exact forms. (TIFF and JPEG files made by public tools are read in the
// image's tests.)

#include "ws/files/Pictures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using ws::Picture;
using ws::PictureResult;

// The tests fill this by position, so the order of the fields matters: {5, 2, 8, 40, 16} sets
// colorsUsed to 16 and leaves the rest at their defaults.
struct BitmapSpec {
    int width = 3;
    int height = 2;
    int bitCount = 24;
    std::uint32_t headerSize = 40;
    std::uint32_t colorsUsed = 0;
    std::uint32_t compression = 0;
    std::uint32_t gap = 0;  // bytes between the colour table and the rows
    bool topDown = false;
};

// Writes the low byte first, as bitmap headers store numbers. The vector must already reach at +
// bytes.
void Put(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A bitmap file whose stored row r (from the file's start) holds bytes
// 10 r + k, k counting from the row's first byte.
std::vector<std::uint8_t> MakeBitmap(const BitmapSpec& s) {
    const std::size_t stride = (static_cast<std::size_t>(s.width) * s.bitCount + 31) / 32 * 4;
    // Follows the reader's rule: a count of 0 means the full table up to 8 bits and none above, so
    // 8 bits give 256 entries and colorsUsed = 16 gives 16.
    std::size_t table = s.colorsUsed ? s.colorsUsed : (s.bitCount <= 8 ? (1u << s.bitCount) : 0);
    const std::size_t offset = 14 + s.headerSize + table * 4 + s.gap;
    std::vector<std::uint8_t> b(offset + stride * static_cast<std::size_t>(s.height), 0);
    b[0] = 'B', b[1] = 'M';
    Put(b, 2, static_cast<std::uint32_t>(b.size()), 4);
    Put(b, 10, static_cast<std::uint32_t>(offset), 4);
    // From here on the places are the info header's own offsets plus the 14 bytes of the file
    // header; the width, at 4 there, is at 18 here.
    Put(b, 14, s.headerSize, 4);
    Put(b, 18, static_cast<std::uint32_t>(s.width), 4);
    // A negative height marks top-down rows; the cast keeps its two's complement bits, which the
    // reader turns back into a signed number.
    Put(b, 22, static_cast<std::uint32_t>(s.topDown ? -s.height : s.height), 4);
    Put(b, 26, 1, 2);
    Put(b, 28, static_cast<std::uint32_t>(s.bitCount), 2);
    Put(b, 30, s.compression, 4);
    Put(b, 46, s.colorsUsed, 4);
    for (std::size_t i = 14 + s.headerSize; i < offset; ++i) b[i] = 0xEE;  // table and gap: never pixels
    for (int r = 0; r < s.height; ++r)
        for (std::size_t k = 0; k < stride; ++k) b[offset + r * stride + k] = static_cast<std::uint8_t>(10 * r + k);
    return b;
}

TEST(BitmapReader, RowsStartWhereTheHeadersSay) {
    const BitmapSpec specs[] = {
        {3, 2, 24, 40, 0, 0, 0, false},
        {3, 2, 24, 108, 0, 0, 0, false},   // V4 header
        {3, 2, 24, 124, 0, 0, 0, false},   // V5 header
        {3, 2, 24, 124, 0, 0, 6, false},   // rows further on than the headers
        {5, 2, 8, 40, 16, 0, 0, false},    // 16 colours used, not 256
        {5, 2, 8, 108, 0, 0, 0, false},
        {3, 2, 24, 40, 0, 0, 0, true},     // top-down rows
    };
    for (const BitmapSpec& s : specs) {
        const std::vector<std::uint8_t> file = MakeBitmap(s);
        Picture p;
        ASSERT_EQ(ws::DecodeBitmapFile(file.data(), file.size(), p), PictureResult::Ok) << s.headerSize;
        EXPECT_EQ(p.width, s.width);
        EXPECT_EQ(p.height, s.height);
        EXPECT_EQ(p.channels, s.bitCount == 24 ? 3 : 1);
        // The picture's top row is the file's last row unless top-down.
        const int topFileRow = s.topDown ? 0 : s.height - 1;
        // With a height of 2, the top row is stored row 1 and begins with 10, or stored row 0
        // beginning with 0 when top-down. A reader that started in the table or gap would meet
        // 0xEE.
        EXPECT_EQ(p.Row(0)[0], 10 * topFileRow) << s.headerSize << " " << s.colorsUsed << " " << s.gap;
        // The last byte shows that the padding is left out: 3 colour pixels take 9 of the 12
        // stored bytes, so a bottom-up picture ends its top row with 10 + 8 = 18.
        EXPECT_EQ(p.Row(0)[p.RowBytes() - 1], 10 * topFileRow + p.RowBytes() - 1);
    }
}

TEST(BitmapReader, ReadsSixteenBitsAndExpandsOneAndFour) {
    {
        const std::vector<std::uint8_t> file = MakeBitmap({3, 2, 16, 108});
        Picture p;
        ASSERT_EQ(ws::DecodeBitmapFile(file.data(), file.size(), p), PictureResult::Ok);
        EXPECT_EQ(p.bytesPerSample, 2);
        // The top row is stored row 1, whose first two bytes are 10 and 11; the low byte comes
        // first in the sample as well.
        EXPECT_EQ(p.Row(0)[0] | p.Row(0)[1] << 8, 10 | 11 << 8);
    }
    {
        std::vector<std::uint8_t> file = MakeBitmap({10, 1, 1});
        // Ten 1-bit pixels need 2 bytes, padded to 4, so the only row is the file's last 4 bytes.
        const std::size_t rows = file.size() - 4;
        file[rows] = 0xA5, file[rows + 1] = 0x80;  // 1010 0101 10
        Picture p;
        ASSERT_EQ(ws::DecodeBitmapFile(file.data(), file.size(), p), PictureResult::Ok);
        const std::uint8_t want[] = {255, 0, 255, 0, 0, 255, 0, 255, 255, 0};
        EXPECT_EQ(std::memcmp(p.Row(0), want, 10), 0);
    }
    {
        std::vector<std::uint8_t> file = MakeBitmap({3, 1, 4});
        // Three pixels in two bytes: the halves 3, 15 and 1 become 48, 240 and 16, and the last
        // half byte is unused.
        file[file.size() - 4] = 0x3F, file[file.size() - 3] = 0x10;
        Picture p;
        ASSERT_EQ(ws::DecodeBitmapFile(file.data(), file.size(), p), PictureResult::Ok);
        EXPECT_EQ(p.Row(0)[0], 48);
        EXPECT_EQ(p.Row(0)[1], 240);
        EXPECT_EQ(p.Row(0)[2], 16);
    }
}

TEST(BitmapReader, RefusesCompressedShortAndInconsistentFiles) {
    // 301 colour pixels take 903 bytes in a stored row of 904, so the file's last byte is padding.
    // Cutting off just that byte must still be refused, because the reader asks for whole stored
    // rows.
    const std::vector<std::uint8_t> good = MakeBitmap({301, 3, 24});
    Picture p;
    ASSERT_EQ(ws::DecodeBitmapFile(good.data(), good.size(), p), PictureResult::Ok);
    EXPECT_EQ(ws::DecodeBitmapFile(good.data(), good.size() - 1, p), PictureResult::Unreadable);  // cut short
    for (std::uint32_t compression : {1u, 2u, 3u}) {
        const std::vector<std::uint8_t> rle = MakeBitmap({4, 2, 8, 40, 0, compression});
        EXPECT_EQ(ws::DecodeBitmapFile(rle.data(), rle.size(), p), PictureResult::Compressed);
    }
    std::vector<std::uint8_t> bad = good;
    Put(bad, 10, static_cast<std::uint32_t>(bad.size() + 1), 4);  // rows past the end
    EXPECT_EQ(ws::DecodeBitmapFile(bad.data(), bad.size(), p), PictureResult::Unreadable);
    bad = good;
    // The file has 54 + 3 * 904 = 2766 bytes, well short of a 4000-byte header.
    Put(bad, 14, 4000, 4);  // a header longer than the file
    EXPECT_EQ(ws::DecodeBitmapFile(bad.data(), bad.size(), p), PictureResult::Unreadable);
    bad = good;
    Put(bad, 18, 0x7FFFFFFF, 4);  // a width the rows cannot hold
    EXPECT_EQ(ws::DecodeBitmapFile(bad.data(), bad.size(), p), PictureResult::Unreadable);
    // The headers and rows agree with each other here; it is the depth of 32 bits alone that is
    // refused.
    bad = MakeBitmap({4, 2, 32});
    EXPECT_EQ(ws::DecodeBitmapFile(bad.data(), bad.size(), p), PictureResult::Unsupported);
    // 20 bytes are fewer than the 54 of the two smallest headers, so no field of the info header
    // is read.
    EXPECT_EQ(ws::DecodeBitmapFile(good.data(), 20, p), PictureResult::Unreadable);
}

TEST(BitmapReader, PackedBitmapHasItsRowsAfterTheColourTable) {
    const std::vector<std::uint8_t> file = MakeBitmap({5, 2, 8, 40, 16});
    Picture p;
    // Skipping 14 bytes leaves a packed bitmap, and no pixel offset is passed. The rows then have
    // to be found from the header and 16 table entries, at 40 + 64 = 104; counting 256 entries
    // would lead past the end.
    ASSERT_EQ(ws::DecodeDib(file.data() + 14, file.size() - 14, p), PictureResult::Ok);
    EXPECT_EQ(p.Row(0)[0], 10);
    // The bottom row of the picture is stored row 0, whose fifth byte is 4.
    EXPECT_EQ(p.Row(1)[4], 4);
}

TEST(BitmapWriter, RoundTripsAtTheTrueWidth) {
    const int width = 301, height = 3;
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(width) * 3 * height);
    // Multiples of 7 repeat only after 256 bytes, which 903 is no multiple of, so neighbouring
    // rows differ and a swapped or shifted row would show.
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<std::uint8_t>(i * 7);
    const std::vector<std::uint8_t> file = ws::EncodeBitmap(rows.data(), width * 3, width, height, true, nullptr);
    ASSERT_EQ(file.size(), 54u + 904u * height);  // rows padded to 904 bytes
    Picture p;
    ASSERT_EQ(ws::DecodeBitmapFile(file.data(), file.size(), p), PictureResult::Ok);
    EXPECT_EQ(p.width, width);
    // The writer turns the rows over and pads them, and the reader undoes both, so the packed
    // samples have to match byte for byte.
    EXPECT_EQ(std::memcmp(p.samples.data(), rows.data(), rows.size()), 0);
}

TEST(PortableMaps, EightValuesALineThenTheRestWithoutALineEnd) {
    // The line breaks follow the count of values, not the width of 5: ten values give one line of
    // eight and two left over, ending in a space.
    const std::string text = ws::FormatGreymap(5, 2, 4095, [](std::int64_t i) { return i * 100; });
    EXPECT_EQ(text, "P2\n5 2\n4095\n0 100 200 300 400 500 600 700 \n800 900 ");
    // Two pixels of 3 bytes and 2 bytes of padding, which must not turn up in the text.
    const std::uint8_t bgr[] = {1, 2, 3, 4, 5, 6, 0, 0};
    EXPECT_EQ(ws::FormatPixmap(bgr, 8, 2, 1), "P3\n2 1\n255\n3 2 1 \n6 5 4 \n");
}

TEST(PictureKinds, RecognisedByTheirFirstTwoBytes) {
    const std::uint8_t jpeg[] = {0xFF, 0xD8}, tiffI[] = {'I', 'I'}, tiffM[] = {'M', 'M'}, bmp[] = {'B', 'M'},
                       mixed[] = {'I', 'M'};
    EXPECT_EQ(ws::RecognisePicture(jpeg, 2), ws::PictureKind::Jpeg);
    EXPECT_EQ(ws::RecognisePicture(tiffI, 2), ws::PictureKind::Tiff);
    EXPECT_EQ(ws::RecognisePicture(tiffM, 2), ws::PictureKind::Tiff);
    EXPECT_EQ(ws::RecognisePicture(bmp, 2), ws::PictureKind::Bitmap);
    EXPECT_EQ(ws::RecognisePicture(mixed, 2), ws::PictureKind::Unknown);
    // The right first byte is not enough: with a size of 1 the second may not be looked at.
    EXPECT_EQ(ws::RecognisePicture(jpeg, 1), ws::PictureKind::Unknown);
}

}  // namespace
