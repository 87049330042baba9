#include "ws/dicomcodec/ImageCodec.h"

#include "ws/dicomcodec/LosslessJpegCodec.h"

#include "TestImages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace ws;
using codec_test::Format;
using codec_test::MakeFrame;
using codec_test::Pattern;

namespace {

struct Owned {
    std::uint8_t* bytes = nullptr;
    ~Owned() { std::free(bytes); }
};

}  // namespace

TEST(ImageCodec, NamesAndOptions) {
    EXPECT_STREQ(GetCodecName(1, false), "jpegls");
    EXPECT_STREQ(GetCodecName(5, false), "arithm");
    EXPECT_STREQ(GetCodecName(4, true), "/jpeg2:");
    EXPECT_STREQ(GetCodecName(7, false), "");
    EXPECT_STREQ(GetCodecName(0, true), "");
}

TEST(ImageCodec, QualityCodesBecomeCodecQualities) {
    struct Case {
        int quality, codec, bits, rows, columns;
        int expectCodec, expectQuality;
    };
    const Case cases[] = {
        {201, 7, 16, 100, 100, 1, 98},   {200, 7, 12, 100, 100, 1, 100},  {202, 7, 8, 512, 512, 4, 11},
        {203, 4, 12, 512, 512, 4, 8},    {203, 4, 12, 2048, 2048, 4, 4},  {203, 7, 12, 512, 512, 3, 80},
        {202, 1, 12, 64, 64, 1, 97},     {203, 1, 12, 64, 64, 1, 96},     {201, 3, 8, 64, 64, 3, 98},
        {55, 2, 8, 64, 64, 2, 100},      {150, 1, 8, 64, 64, 1, 100},     {-3, 1, 8, 64, 64, 1, -3},
        {-3, 5, 8, 64, 64, 5, 1},        {202, 4, 8, 50, 90, 4, 20},
    };
    for (const Case& c : cases) {
        ImageCodec codec;
        EXPECT_EQ(codec.ChooseParameters(c.quality, c.codec, c.bits, c.rows, c.columns), c.expectQuality)
            << c.quality << " " << c.codec;
        EXPECT_EQ(codec.codec, c.expectCodec) << c.quality << " " << c.codec;
    }
}

TEST(ImageCodec, CompressionChoices) {
    EXPECT_EQ(SetCompressionChoice(7), 4);
    EXPECT_EQ(GetCompressionChoice(), 4);
    for (int choice = 0; choice < 5; ++choice) {
        EXPECT_EQ(SetCompressionChoice(choice), choice);
        EXPECT_EQ(GetCompressionChoice(), choice);
    }
    SetCompressionChoice(2);  // the initial preference
}

// The override lasts for the rest of the run: each case runs in a child.
TEST(ImageCodecDeathTest, CommandLineOverride) {
    auto check = [](const char* argument, int codec, int quality) {
        ParseCodecOption(argument);
        ImageCodec c;
        const int q = c.ChooseParameters(200, 7, 8, 64, 64);
        std::exit(c.codec == codec && q == quality ? 0 : 1);
    };
    EXPECT_EXIT(check("/jpeg:0", 1, 100), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(check("/jpeg:101", 1, 100), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(check("/rle:", 2, 100), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(check("/jpeg:90/jpeg2:50", 4, 50), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(check("/jpegls:97", 1, 97), ::testing::ExitedWithCode(0), "");
}

TEST(ImageCodec, EveryCodecRoundTripsThroughTheDispatch) {
    FrameFormat f = Format(20, 24, 12);
    std::vector<std::uint8_t> pixels = MakeFrame(f, Pattern::Smooth);
    for (int number : {kCodecJpegLS, kCodecRle, kCodecJpeg, kCodecJpeg2000, kCodecArithmetic, kCodecZip}) {
        ImageCodec coder;
        std::size_t size = pixels.size();
        Owned coded{coder.Compress(pixels.data(), f.rows, f.columns, 12, size, 100, false, number)};
        ASSERT_TRUE(coded.bytes) << number << ": " << coder.Error();
        EXPECT_EQ(coder.codec, number);
        EXPECT_EQ(coder.quality, 100);
        // Automatic decompression finds the codec.
        int found = 0;
        bool lossy = true;
        Owned decoded{DecompressPixels(coded.bytes, size, &lossy, found, pixels.size())};
        ASSERT_TRUE(decoded.bytes) << number;
        EXPECT_EQ(found, number);
        EXPECT_FALSE(lossy);
        ASSERT_EQ(size, pixels.size());
        if (number == kCodecRle) continue;  // byte planes, see below
        EXPECT_EQ(std::memcmp(decoded.bytes, pixels.data(), size), 0) << number;
    }
}

TEST(ImageCodec, LosslessJpegKeepsEveryBitOfSixteenBitSamples) {
    FrameFormat f = Format(16, 16, 16);
    std::vector<std::uint8_t> pixels = MakeFrame(f, Pattern::Noise);
    ImageCodec coder;
    std::size_t size = pixels.size();
    Owned coded{coder.Compress(pixels.data(), 16, 16, 16, size, 100, false, kCodecJpeg)};
    ASSERT_TRUE(coded.bytes) << coder.Error();
    LosslessJpegInfo info;
    CodecBuffer decoded = LosslessJpegDecode(coded.bytes, size, &info);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(info.precision, 16);
    EXPECT_EQ(info.predictor, 1) << "first-order prediction, the syntax every lossless JPEG reader takes";
    EXPECT_EQ(std::memcmp(decoded.data(), pixels.data(), pixels.size()), 0);

    size = 3 * 16 * 2;
    EXPECT_FALSE(coder.Compress(pixels.data(), 3, 16, 16, size, 100, false, kCodecJpeg)) << "fewer than 4 rows";
    size = pixels.size() - 1;
    EXPECT_FALSE(coder.Compress(pixels.data(), 16, 16, 16, size, 100, false, kCodecRle)) << "buffer short of the frame";
}

// Samples above 2^bits - 1 used to be clamped in the caller's buffer, so a
// signed image lost every negative value. Now the coders leave out the high
// bits on a copy, and the decoder gives the sign back.
TEST(ImageCodec, SignedSamplesSurviveAndTheCallersBufferStays) {
    FrameFormat f = Format(12, 12, 12, 1, true);
    std::vector<std::uint8_t> pixels = MakeFrame(f, Pattern::Smooth);
    const std::vector<std::uint8_t> before = pixels;
    for (int number : {kCodecJpegLS, kCodecJpeg, kCodecJpeg2000}) {
        ImageCodec coder;
        std::size_t size = pixels.size();
        Owned coded{coder.Compress(pixels.data(), 12, 12, 12, size, 100, false, number)};
        ASSERT_TRUE(coded.bytes);
        EXPECT_EQ(pixels, before) << number;
        Owned decoded{coder.Decompress(coded.bytes, size, nullptr, number, pixels.size(), 12)};
        ASSERT_TRUE(decoded.bytes);
        ASSERT_EQ(size, pixels.size());
        EXPECT_EQ(std::memcmp(decoded.bytes, pixels.data(), size), 0) << number;
    }
}

TEST(ImageCodec, NearLosslessFallsBackToNearOneOnFlatImages) {
    FrameFormat f = Format(64, 64, 16);
    std::vector<std::uint8_t> pixels = MakeFrame(f, Pattern::Flat);
    for (std::size_t i = 0; i < pixels.size(); i += 14) pixels[i] ^= 3;
    ImageCodec coder;
    std::size_t size = pixels.size();
    Owned coded{coder.Compress(pixels.data(), 64, 64, 16, size, kQualityCodeNearLossless, false, kCodecAutomatic)};
    ASSERT_TRUE(coded.bytes);
    EXPECT_EQ(coder.codec, kCodecJpegLS);
    EXPECT_EQ(coder.quality, 98);
    JpegLSCodec decoder;
    CodecBuffer decoded = decoder.Decode(coded.bytes, size);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoder.Info().parameters.near, 1);
}

// Lossy coding where the caller asks for it: baseline JPEG below quality 100
// (two-byte samples reduced to 8 bits, the factor in `scale`), JPEG 2000 at
// the rate quality / 100; both decode as lossy, and automatic decoding
// finds them.
TEST(ImageCodec, LossyCodecsOnRequest) {
    struct Case {
        int codec, quality, bits;
        bool colour;
        std::size_t decodedBytes;  // per pixel
        bool scaled;
    };
    const Case cases[] = {{kCodecJpeg, 80, 12, false, 1, true},
                          {kCodecJpeg, 80, 8, true, 3, false},
                          {kCodecJpeg, 5, 8, false, 1, false},
                          {kCodecJpeg2000, 8, 12, false, 2, false},
                          {kCodecJpeg2000, 30, 8, true, 3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.codec) + " at " + std::to_string(c.quality) + (c.colour ? " colour" : ""));
        const FrameFormat f = Format(64, 72, c.bits, c.colour ? 3 : 1);
        const std::vector<std::uint8_t> pixels = MakeFrame(f, Pattern::Smooth);
        ImageCodec coder;
        std::size_t size = pixels.size();
        Owned coded{coder.Compress(pixels.data(), f.rows, f.columns, c.bits, size, c.quality, c.colour, c.codec)};
        ASSERT_TRUE(coded.bytes) << coder.Error();
        EXPECT_EQ(coder.codec, c.codec);
        EXPECT_EQ(coder.quality, c.quality);
        EXPECT_EQ(coder.scale != 1.0, c.scaled) << coder.scale;
        EXPECT_LT(size, pixels.size() / 3);
        int found = 0;
        bool lossy = false;
        Owned decoded{DecompressPixels(coded.bytes, size, &lossy, found, f.Pixels() * c.decodedBytes)};
        ASSERT_TRUE(decoded.bytes);
        EXPECT_EQ(found, c.codec);
        EXPECT_TRUE(lossy);
        EXPECT_EQ(size, f.Pixels() * c.decodedBytes);
    }
}

// The ZIP codec as the C-STORE requestor and acceptor use it: a serialised
// data set as rows = its byte count, one column, one bit; the archive holds
// one entry "t" that minizip (and unzip) read back. An archive of a few dozen
// bytes does not fit in one and a half times its input; an archive without
// entries, or with its entry damaged, decodes to nothing.
TEST(ImageCodec, ZipCodecPacksOneEntry) {
    std::vector<std::uint8_t> data(5000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((i * 7) % 13 + (i / 100));
    ImageCodec coder;
    std::size_t size = data.size();
    Owned zipped{coder.Compress(data.data(), static_cast<int>(data.size()), 1, 1, size, 100, false, kCodecZip)};
    ASSERT_TRUE(zipped.bytes) << coder.Error();
    ASSERT_GT(size, 30u);
    EXPECT_EQ(std::memcmp(zipped.bytes, "PK\x03\x04", 4), 0);
    EXPECT_EQ(zipped.bytes[26], 1) << "name length";
    EXPECT_EQ(zipped.bytes[30], 't');
    const std::vector<std::uint8_t> archive(zipped.bytes, zipped.bytes + size);

    ImageCodec unpacker;
    std::size_t n = archive.size();
    Owned unpacked{unpacker.Decompress(archive.data(), n, nullptr, kCodecZip, 0)};
    ASSERT_TRUE(unpacked.bytes) << unpacker.Error();
    ASSERT_EQ(n, data.size());
    EXPECT_EQ(std::memcmp(unpacked.bytes, data.data(), n), 0);

    std::size_t small = 40;
    EXPECT_FALSE(coder.Compress(data.data(), 40, 1, 1, small, 100, false, kCodecZip)) << "a few dozen bytes";
    EXPECT_NE(coder.Error().find("fit"), std::string::npos) << coder.Error();

    // End of central directory alone: an archive with no entry 0.
    std::vector<std::uint8_t> empty = {'P', 'K', 5, 6};
    empty.resize(22, 0);
    std::vector<std::uint8_t> damaged = archive;
    damaged[40] ^= 0xFF;  // inside the deflated data: the CRC no longer holds
    std::vector<std::uint8_t> cut(archive.begin(), archive.begin() + static_cast<long>(archive.size() / 2));
    for (const auto* bad : {&empty, &damaged, &cut}) {
        ImageCodec c;
        std::size_t length = bad->size();
        EXPECT_FALSE(c.Decompress(bad->data(), length, nullptr, kCodecZip, 0)) << bad->size();
    }
    // An entry larger than the caller expects is never unpacked.
    ImageCodec bounded;
    n = archive.size();
    EXPECT_FALSE(bounded.Decompress(archive.data(), n, nullptr, kCodecZip, data.size() - 1));
}
