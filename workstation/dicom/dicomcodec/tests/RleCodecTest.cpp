#include "ws/dicomcodec/RleCodec.h"

#include "TestImages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace ws;
using codec_test::Format;
using codec_test::MakeFrame;
using codec_test::Pattern;

namespace {

std::vector<std::uint8_t> Segment(const std::vector<std::uint8_t>& plane, std::size_t rowLength) {
    std::vector<std::uint8_t> out(RleCodec::WorstSegmentSize(plane.size()));
    out.resize(RleCodec::EncodeSegment(plane.data(), plane.size(), rowLength, out.data()));
    return out;
}

std::vector<std::uint8_t> Bytes(const CodecBuffer& b) { return {b.data(), b.data() + b.size()}; }

}  // namespace

TEST(RleCodec, SegmentsCodeRunsAndLiteralsWithinRows) {
    // 300 equal bytes: runs of 128, 128 and 44.
    EXPECT_EQ(Segment(std::vector<std::uint8_t>(300, 7), 300), (std::vector<std::uint8_t>{129, 7, 129, 7, 213, 7}));
    // A B B B: a literal of two, then a run of two, then the pad byte.
    EXPECT_EQ(Segment({'A', 'B', 'B', 'B'}, 4), (std::vector<std::uint8_t>{1, 'A', 'B', 255, 'B', 0}));
    // A row end ends a run: two rows of three equal bytes.
    EXPECT_EQ(Segment(std::vector<std::uint8_t>(6, 9), 3), (std::vector<std::uint8_t>{254, 9, 254, 9}));
}

TEST(RleCodec, DecoderIgnoresThePadByteAndNoOperations) {
    const std::uint8_t segment[] = {128, 1, 'A', 'B', 255, 'B', 0};
    std::uint8_t out[4] = {};
    ASSERT_TRUE(RleCodec::DecodeSegment(segment, sizeof segment, out, 1, 4));
    EXPECT_EQ(std::memcmp(out, "ABBB", 4), 0);
}

// Round trips over the shapes that once overran the encoder's buffer (rows
// of one to three pixels, where a one-byte literal costs two bytes) and the
// sample layouts the DICOM encoding knows.
TEST(RleCodec, FramesRoundTripInEveryLayout) {
    struct Case {
        int rows, columns, bits, components;
        Pattern pattern;
    };
    const Case cases[] = {
        {5, 1, 8, 1, Pattern::Noise},  {7, 2, 8, 1, Pattern::Edges},  {9, 3, 8, 1, Pattern::Edges},
        {9, 3, 16, 1, Pattern::Noise}, {1, 5, 16, 1, Pattern::Smooth}, {33, 300, 8, 1, Pattern::Flat},
        {40, 70, 12, 1, Pattern::Smooth}, {16, 17, 8, 3, Pattern::Smooth}, {6, 3, 16, 3, Pattern::Noise},
    };
    for (const Case& c : cases) {
        FrameFormat f = Format(c.rows, c.columns, c.bits, c.components);
        std::vector<std::uint8_t> pixels = MakeFrame(f, c.pattern);
        RleCodec codec;
        CodecBuffer coded = codec.Encode(pixels.data(), f);
        ASSERT_TRUE(coded) << codec.Error();
        CodecBuffer decoded = codec.DecodeFrame(coded.data(), coded.size(), f);
        ASSERT_TRUE(decoded) << codec.Error();
        EXPECT_EQ(Bytes(decoded), pixels) << c.rows << "x" << c.columns << " " << c.bits << " bits";
    }
}

TEST(RleCodec, PlanesComeOneAfterTheOtherMostSignificantFirst) {
    FrameFormat f = Format(4, 4, 8, 3);
    std::vector<std::uint8_t> rgb = MakeFrame(f, Pattern::Noise);
    RleCodec codec;
    CodecBuffer coded = codec.Encode(rgb.data(), 4, 4, false, true);
    ASSERT_TRUE(coded);
    CodecBuffer planes = codec.Decode(coded.data(), coded.size(), rgb.size());
    ASSERT_TRUE(planes);
    for (std::size_t i = 0; i < 16; ++i)
        for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(planes.data()[c * 16 + i], rgb[3 * i + c]);

    const std::uint8_t words[] = {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0xF0, 0xDE};
    coded = codec.Encode(words, 2, 2, true, false);
    planes = codec.Decode(coded.data(), coded.size(), sizeof words);
    ASSERT_TRUE(planes);
    EXPECT_EQ(Bytes(planes), (std::vector<std::uint8_t>{0x12, 0x56, 0x9A, 0xDE, 0x34, 0x78, 0xBC, 0xF0}));
    EXPECT_FALSE(codec.Encode(words, 2, 2, true, true)) << "colour has one byte per sample";
}

TEST(RleCodec, SignedSamplesGetTheirSignBack) {
    FrameFormat f = Format(8, 8, 12, 1, true);
    std::vector<std::uint8_t> pixels = MakeFrame(f, Pattern::Smooth);
    RleCodec codec;
    CodecBuffer coded = codec.Encode(pixels.data(), f);
    // A decoder that is told the samples are signed extends bit 11, even when
    // the stored bytes held only the low 12 bits.
    std::vector<std::uint8_t> low12 = pixels;
    for (std::size_t i = 1; i < low12.size(); i += 2) low12[i] &= 0x0F;
    CodecBuffer masked = codec.Encode(low12.data(), f);
    CodecBuffer decoded = codec.DecodeFrame(masked.data(), masked.size(), f);
    ASSERT_TRUE(coded && decoded);
    EXPECT_EQ(Bytes(decoded), pixels);
}

TEST(RleCodec, BadHeadersAndShortSegmentsFail) {
    FrameFormat f = Format(10, 10, 16);
    std::vector<std::uint8_t> pixels = MakeFrame(f, Pattern::Noise);
    RleCodec codec;
    std::vector<std::uint8_t> coded = Bytes(codec.Encode(pixels.data(), f));
    ASSERT_FALSE(coded.empty());

    std::vector<std::uint8_t> bad = coded;
    bad[0] = 16;  // 16 segments
    EXPECT_FALSE(codec.DecodeFrame(bad.data(), bad.size(), f));
    EXPECT_FALSE(codec.Decode(bad.data(), bad.size(), f.Bytes()));
    bad = coded;
    bad[4] = 68;  // first offset 68
    EXPECT_FALSE(codec.Decode(bad.data(), bad.size(), f.Bytes()));
    bad = coded;
    bad[8] = 0xFF, bad[9] = 0xFF;  // second segment starts past the frame
    EXPECT_FALSE(codec.DecodeFrame(bad.data(), bad.size(), f));
    EXPECT_FALSE(codec.DecodeFrame(coded.data(), coded.size(), Format(10, 10, 8))) << "segment count";

    // Every cut of the frame fails; none reads or writes outside.
    for (std::size_t cut = 0; cut + 1 < coded.size(); ++cut) {  // the last byte may be padding
        std::vector<std::uint8_t> part(coded.begin(), coded.begin() + static_cast<long>(cut));
        EXPECT_FALSE(codec.DecodeFrame(part.data(), part.size(), f)) << "cut at " << cut;
        EXPECT_FALSE(codec.Decode(part.data(), part.size(), f.Bytes())) << "cut at " << cut;
    }
}
