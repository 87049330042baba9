#include "ws/dicomcodec/Jpeg2000Codec.h"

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

std::vector<std::uint8_t> Bytes(const CodecBuffer& b) { return {b.data(), b.data() + b.size()}; }

int SampleAt(const std::vector<std::uint8_t>& bytes, const FrameFormat& f, std::size_t i) {
    if (f.bytesPerSample == 1) return f.isSigned ? static_cast<std::int8_t>(bytes[i]) : bytes[i];
    const int v = bytes[2 * i] | bytes[2 * i + 1] << 8;
    return f.isSigned ? static_cast<std::int16_t>(v) : v;
}

// Root of the mean squared difference of two frames' samples.
double RmsError(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, const FrameFormat& f) {
    double sum = 0;
    for (std::size_t i = 0; i < f.Samples(); ++i) {
        const double d = SampleAt(a, f, i) - SampleAt(b, f, i);
        sum += d * d;
    }
    return std::sqrt(sum / static_cast<double>(f.Samples()));
}

}  // namespace

// Reversible coding gives every sample back, in every shape the resolution
// levels must adapt to, every precision, signed and colour; the stream is a
// bare codestream and says it is lossless.
TEST(Jpeg2000Codec, ReversibleRoundTripsExactly) {
    struct Case {
        int rows, columns, bits, components;
        bool isSigned;
        Pattern pattern;
    };
    const Case cases[] = {
        {1, 1, 8, 1, false, Pattern::Noise},     {2, 3, 12, 1, false, Pattern::Noise},
        {4, 4, 16, 1, false, Pattern::Noise},    {7, 5, 1, 1, false, Pattern::Noise},
        {64, 48, 12, 1, true, Pattern::Saturated}, {37, 300, 16, 1, true, Pattern::Smooth},
        {33, 40, 8, 3, false, Pattern::Smooth},  {20, 17, 10, 1, false, Pattern::Edges},
    };
    for (const Case& c : cases) {
        const FrameFormat f = Format(c.rows, c.columns, c.bits, c.components, c.isSigned);
        SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.columns) + "x" + std::to_string(c.components) +
                     " " + std::to_string(c.bits) + (c.isSigned ? "s" : "u"));
        const std::vector<std::uint8_t> frame = MakeFrame(f, c.pattern);
        CodecError error;
        CodecBuffer coded = Jpeg2000EncodeFrame(frame.data(), f, 100, &error);
        ASSERT_TRUE(coded) << error;
        ASSERT_GE(coded.size(), 4u);
        EXPECT_EQ(std::vector<std::uint8_t>(coded.data(), coded.data() + 4),
                  (std::vector<std::uint8_t>{0xFF, 0x4F, 0xFF, 0x51}));
        Jpeg2000Info info;
        CodecBuffer decoded = Jpeg2000DecodeFrame(coded.data(), coded.size(), &info, &error);
        ASSERT_TRUE(decoded) << error;
        EXPECT_TRUE(info.reversible);
        EXPECT_EQ(info.componentTransform, c.components == 3);
        EXPECT_EQ(info.precision, c.bits);
        EXPECT_EQ(info.isSigned, c.isSigned);
        EXPECT_EQ(info.rows, c.rows);
        EXPECT_EQ(info.components, c.components);
        EXPECT_EQ(Bytes(decoded), frame);
    }
}

// Below quality 100 the irreversible wavelet codes to about quality / 100 of
// the frame's bits, and the stream reads as lossy; signed samples stay
// signed (no wrap round at zero).
TEST(Jpeg2000Codec, IrreversibleCodesToTheRateAndReadsAsLossy) {
    struct Case {
        FrameFormat format;
        int quality;
        double largestRms;
    };
    const Case cases[] = {{Format(128, 160, 12), 30, 2.0},
                          {Format(128, 160, 12), 8, 6.0},
                          {Format(96, 96, 12, 1, true), 20, 6.0},
                          {Format(64, 80, 8, 3), 20, 4.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.quality) + (c.format.isSigned ? " signed" : "") +
                     (c.format.components == 3 ? " colour" : ""));
        const std::vector<std::uint8_t> frame = MakeFrame(c.format, Pattern::Smooth);
        CodecError error;
        CodecBuffer coded = Jpeg2000EncodeFrame(frame.data(), c.format, c.quality, &error);
        ASSERT_TRUE(coded) << error;
        const double bits = static_cast<double>(c.format.Samples()) * c.format.precision;
        EXPECT_LE(8.0 * coded.size(), bits * c.quality / 100.0 * 1.05 + 2000);
        Jpeg2000Info info;
        CodecBuffer decoded = Jpeg2000DecodeFrame(coded.data(), coded.size(), &info, &error);
        ASSERT_TRUE(decoded) << error;
        EXPECT_FALSE(info.reversible);
        EXPECT_LE(RmsError(Bytes(decoded), frame, c.format), c.largestRms);
        std::size_t size = coded.size();
        bool lossy = false;
        std::uint8_t* samples = Jpeg2000Decode(coded.data(), size, &lossy);
        ASSERT_TRUE(samples);
        EXPECT_TRUE(lossy);
        EXPECT_EQ(size, frame.size());
        std::free(samples);
    }
}

// Bits above the precision (overlay bits, a sign extension) are left out
// on the way in; the caller's buffer keeps them.
TEST(Jpeg2000Codec, BitsAboveThePrecisionAreLeftOutOnACopy) {
    const FrameFormat f = Format(16, 16, 12);
    std::vector<std::uint8_t> frame = MakeFrame(f, Pattern::Noise);
    for (std::size_t i = 1; i < frame.size(); i += 6) frame[i] |= 0xF0;
    const std::vector<std::uint8_t> before = frame;
    std::size_t size = 0;
    std::uint8_t* coded = Jpeg2000Encode(frame.data(), 16, 16, 12, size, 100, false);
    ASSERT_TRUE(coded);
    EXPECT_EQ(frame, before);
    bool lossy = true;
    std::uint8_t* decoded = Jpeg2000Decode(coded, size, &lossy);
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(lossy);
    ASSERT_EQ(size, frame.size());
    for (std::size_t i = 0; i < frame.size(); ++i)
        ASSERT_EQ(decoded[i], i % 2 ? frame[i] & 0x0F : frame[i]) << i;
    std::free(coded);
    std::free(decoded);
}

// Streams from outside never pass for an image when they are cut short or
// broken, claim more than the caller expects, or are too short to read.
TEST(Jpeg2000Codec, BrokenStreamsFail) {
    const FrameFormat f = Format(64, 64, 12);
    const std::vector<std::uint8_t> frame = MakeFrame(f, Pattern::Smooth);
    CodecBuffer coded = Jpeg2000EncodeFrame(frame.data(), f, 100);
    ASSERT_TRUE(coded);
    const std::vector<std::uint8_t> stream = Bytes(coded);
    std::vector<std::uint8_t> broken = stream;
    broken[broken.size() / 2] ^= 0x5A;
    broken[broken.size() / 2 + 1] ^= 0xFF;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> data;
        std::size_t maxBytes;
    };
    const Case cases[] = {
        {"cut to two thirds", {stream.begin(), stream.begin() + static_cast<long>(stream.size() * 2 / 3)}, SIZE_MAX},
        {"end of codestream missing", {stream.begin(), stream.end() - 2}, SIZE_MAX},
        {"header only", {stream.begin(), stream.begin() + 60}, SIZE_MAX},
        {"nine bytes", {stream.begin(), stream.begin() + 9}, SIZE_MAX},
        {"not JPEG 2000", std::vector<std::uint8_t>(64, 0x11), SIZE_MAX},
        {"more than expected", stream, frame.size() - 1},
    };
    for (const Case& c : cases) {
        CodecError error;
        EXPECT_FALSE(Jpeg2000DecodeFrame(c.data.data(), c.data.size(), nullptr, &error, c.maxBytes)) << c.what;
        EXPECT_NE(error.find("JPEG 2000"), std::string::npos) << c.what << ": " << error;
    }
    // A flipped byte may still decode (the coder has no checksum), but
    // never outside the frame's size.
    Jpeg2000Info info;
    CodecBuffer decoded = Jpeg2000DecodeFrame(broken.data(), broken.size(), &info, nullptr, frame.size());
    if (decoded) {
        EXPECT_EQ(decoded.size(), frame.size());
    }
}
