#include "ws/dicomcodec/JpegCodec.h"

#include "ws/dicomcodec/LosslessJpegCodec.h"

#include "TestImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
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

std::vector<std::uint8_t> Coded(JpegCodec& codec, const std::vector<std::uint8_t>& pixels, int rows, int columns,
                                int bytes, int quality, int precision = 0) {
    std::size_t size = 0;
    Owned out{codec.Compress(pixels.data(), size, rows, columns, bytes, quality, 0, precision)};
    if (!out.bytes) return {};
    return {out.bytes, out.bytes + size};
}

}  // namespace

// Baseline below quality 100: grey and RGB come back close to the input,
// the quality is raised to at least 10, and the stream decodes as lossy in
// modes 1 and 2 but not in mode 0.
TEST(JpegCodec, BaselineBelowQuality100) {
    struct Case {
        int bytes, quality, keptQuality;
        double largestMeanError;
    };
    const Case cases[] = {{1, 90, 90, 2.0}, {3, 90, 90, 3.0}, {1, 5, 10, 8.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes, quality " + std::to_string(c.quality));
        const FrameFormat f = Format(48, 64, 8, c.bytes);
        const std::vector<std::uint8_t> pixels = MakeFrame(f, Pattern::Smooth);
        JpegCodec coder;
        const std::vector<std::uint8_t> stream = Coded(coder, pixels, f.rows, f.columns, c.bytes, c.quality);
        ASSERT_FALSE(stream.empty()) << coder.Error();
        EXPECT_EQ(coder.quality, c.keptQuality);
        EXPECT_EQ(coder.components, c.bytes);
        EXPECT_EQ(coder.scale, 1.0);
        for (int mode : {JpegCodec::kBaselineOnly, JpegCodec::kBaselineThenLossless}) {
            JpegCodec decoder;
            std::size_t size = stream.size();
            bool lossy = false;
            Owned decoded{decoder.Decode(stream.data(), size, &lossy, mode)};
            ASSERT_TRUE(decoded.bytes) << decoder.Error();
            EXPECT_TRUE(lossy);
            EXPECT_EQ(decoder.rows, f.rows);
            EXPECT_EQ(decoder.columns, f.columns);
            EXPECT_EQ(decoder.components, c.bytes);
            ASSERT_EQ(size, pixels.size());
            double error = 0;
            for (std::size_t i = 0; i < size; ++i) error += std::abs(decoded.bytes[i] - pixels[i]);
            EXPECT_LE(error / static_cast<double>(size), c.largestMeanError);
        }
        JpegCodec lossless;
        std::size_t size = stream.size();
        EXPECT_FALSE(lossless.Decode(stream.data(), size, nullptr, JpegCodec::kLosslessOnly));
    }
}

// Two-byte samples below quality 100 become 8-bit with the scale 255 over
// the third largest distinct value sampled; from that value up they are 255.
TEST(JpegCodec, SixteenBitSamplesAreScaledToEightBits) {
    const int rows = 40, columns = 50;
    std::vector<std::uint8_t> pixels(2u * rows * columns);
    for (std::size_t i = 0; i < pixels.size() / 2; ++i) {
        const auto v = static_cast<std::uint16_t>(i % 2000);
        pixels[2 * i] = static_cast<std::uint8_t>(v), pixels[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    // Two hot pixels that the scale leaves out, on sampled positions.
    pixels[0] = 0xFF, pixels[1] = 0xFF, pixels[4] = 0x00, pixels[5] = 0x80;
    JpegCodec coder;
    const std::vector<std::uint8_t> stream = Coded(coder, pixels, rows, columns, 2, 80);
    ASSERT_FALSE(stream.empty()) << coder.Error();
    EXPECT_EQ(coder.components, 1);
    // Every second sample is looked at (2000 pixels / 1000); the sampled
    // values run 0, 2, ..., 1998 beside the two hot ones.
    EXPECT_DOUBLE_EQ(coder.scale, 255.0 / 1998.0);
    JpegCodec decoder;
    std::size_t size = stream.size();
    Owned decoded{decoder.Decode(stream.data(), size, nullptr, JpegCodec::kBaselineOnly)};
    ASSERT_TRUE(decoded.bytes);
    ASSERT_EQ(size, static_cast<std::size_t>(rows * columns));
    EXPECT_GE(decoded.bytes[1999], 250) << "1999 is above the scale's top";
    EXPECT_NEAR(decoded.bytes[1000], 1000 * 255.0 / 1998.0, 4);

    // Fewer than three distinct values (a two-level mask): no outliers to
    // leave out, the largest value maps to 255 (the third largest of the
    // seeds would have given a scale of 127.5).
    std::vector<std::uint8_t> mask(pixels.size());
    for (std::size_t i = 0; i < mask.size() / 2; ++i) {
        const std::uint16_t v = (i / 7) % 2 ? 4095 : 0;
        mask[2 * i] = static_cast<std::uint8_t>(v), mask[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    EXPECT_DOUBLE_EQ(JpegCodec::ReductionScale(mask.data(), mask.size() / 2), 255.0 / 4095.0);
}

// At quality 100 the lossless coder takes two-byte samples at their own
// precision and gives every bit back (an 8-bit lossless coder would have
// thrown the high byte away).
TEST(JpegCodec, LosslessKeepsTwoByteSamplesAtTheirPrecision) {
    for (int bits : {12, 16}) {
        const FrameFormat f = Format(24, 30, bits);
        const std::vector<std::uint8_t> pixels = MakeFrame(f, Pattern::Noise);
        JpegCodec coder;
        const std::vector<std::uint8_t> stream = Coded(coder, pixels, f.rows, f.columns, 2, 100, bits);
        ASSERT_FALSE(stream.empty()) << coder.Error();
        LosslessJpegInfo info;
        ASSERT_TRUE(LosslessJpegDecode(stream.data(), stream.size(), &info));
        EXPECT_EQ(info.precision, bits);
        // Mode 2: libjpeg refuses SOF3, the lossless decoder takes it.
        JpegCodec decoder;
        std::size_t size = stream.size();
        bool lossy = true;
        Owned decoded{decoder.Decode(stream.data(), size, &lossy, JpegCodec::kBaselineThenLossless)};
        ASSERT_TRUE(decoded.bytes) << decoder.Error();
        EXPECT_FALSE(lossy);
        EXPECT_EQ(decoder.precision, bits);
        EXPECT_EQ(decoder.components, 2);
        ASSERT_EQ(size, pixels.size());
        EXPECT_EQ(std::memcmp(decoded.bytes, pixels.data(), size), 0);
        JpegCodec baselineOnly;
        size = stream.size();
        EXPECT_FALSE(baselineOnly.Decode(stream.data(), size, nullptr, JpegCodec::kBaselineOnly));
    }
}

TEST(JpegCodec, RefusalsAndBrokenStreams) {
    const FrameFormat f = Format(100, 100, 8);
    const std::vector<std::uint8_t> pixels = MakeFrame(f, Pattern::Smooth);
    JpegCodec coder;
    std::size_t size = 0;
    EXPECT_FALSE(coder.Compress(pixels.data(), size, 3, 100, 1, 80, 0));
    EXPECT_EQ(coder.lastError, JpegCodec::kTooSmall);
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(coder.Compress(pixels.data(), size, 100, 3, 1, 100, 0));
    EXPECT_EQ(coder.lastError, JpegCodec::kTooSmall);

    const std::vector<std::uint8_t> stream = Coded(coder, pixels, 100, 100, 1, 75);
    ASSERT_GT(stream.size(), 400u);
    struct Case {
        const char* what;
        std::size_t length;
        int mode;
    };
    // A stream cut short is never padded into a picture (libjpeg would put
    // an end marker where the data stopped), in either mode.
    const Case cases[] = {{"cut short, baseline only", stream.size() - 200, JpegCodec::kBaselineOnly},
                          {"cut short, then lossless", stream.size() - 200, JpegCodec::kBaselineThenLossless},
                          {"end marker missing", stream.size() - 2, JpegCodec::kBaselineThenLossless},
                          {"unknown mode", stream.size(), 3}};
    for (const Case& c : cases) {
        JpegCodec decoder;
        std::size_t n = c.length;
        EXPECT_FALSE(decoder.Decode(stream.data(), n, nullptr, c.mode)) << c.what;
        EXPECT_FALSE(decoder.Error().empty()) << c.what;
    }
    // Two streams one after the other: each is read from its own start.
    const std::vector<std::uint8_t> other = Coded(coder, pixels, 50, 100, 1, 75);
    JpegCodec decoder;
    for (const std::vector<std::uint8_t>* s : {&stream, &other}) {
        std::size_t n = s->size();
        Owned decoded{decoder.Decode(s->data(), n, nullptr, JpegCodec::kBaselineThenLossless)};
        ASSERT_TRUE(decoded.bytes) << decoder.Error();
        EXPECT_EQ(decoder.rows * decoder.columns, static_cast<int>(n));
    }
}
