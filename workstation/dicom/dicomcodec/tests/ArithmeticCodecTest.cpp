/*
 * Checks the arithmetic codec by feeding Encode's output back into Decode: exact round trips over
 * several shapes and sample widths, the coded size of a trivial image, refusal of altered or
 * oversized input, and truncated streams. A CodecBuffer that tests false is how both calls report
 * refusal.
 */
#include "ws/dicomcodec/ArithmeticCodec.h"

#include "TestImages.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ws;
using codec_test::Format;
using codec_test::MakeFrame;
using codec_test::Pattern;

namespace {
// Copies the bytes, so the result outlives a temporary CodecBuffer returned by Encode.
std::vector<std::uint8_t> Bytes(const CodecBuffer& b) { return {b.data(), b.data() + b.size()}; }
}  // namespace

TEST(ArithmeticCodec, RoundTripsEightTwelveAndSixteenBitImages) {
    struct Case {
        int rows, columns, bits, components;
        Pattern pattern;
    };
    const Case cases[] = {
        {2, 2, 8, 1, Pattern::Flat},     {1, 1, 8, 3, Pattern::Noise},   {31, 17, 8, 1, Pattern::Smooth},
        {24, 40, 12, 1, Pattern::Smooth}, {20, 20, 16, 1, Pattern::Noise}, {9, 11, 8, 3, Pattern::Edges},
    };
    for (const Case& c : cases) {
        FrameFormat f = Format(c.rows, c.columns, c.bits, c.components);
        std::vector<std::uint8_t> pixels = MakeFrame(f, c.pattern);
        for (bool highFirst : {false, true}) {
            ArithmeticCodec codec;
            // highFirst goes to the encoder alone; both settings must decode to the same pixels.
            CodecBuffer coded = codec.Encode(pixels.data(), c.rows, c.columns, c.components == 3, c.bits <= 8, highFirst);
            ASSERT_TRUE(coded) << codec.Error();
            ASSERT_GE(coded.size(), ArithmeticCodec::kHeaderSize);
            // A decoder that never saw the encoding has to take rows and columns from the stream
            // itself.
            ArithmeticCodec decoder;
            CodecBuffer decoded = decoder.Decode(coded.data(), coded.size());
            ASSERT_TRUE(decoded) << decoder.Error();
            EXPECT_EQ(Bytes(decoded), pixels)
                << c.rows << "x" << c.columns << " " << c.bits << " bits";
            EXPECT_EQ(decoder.Rows(), c.rows);
            EXPECT_EQ(decoder.Columns(), c.columns);
        }
    }
}

TEST(ArithmeticCodec, FlatImageCodesToAFewBytes) {
    const std::uint8_t four[] = {9, 9, 9, 9};
    ArithmeticCodec codec;
    CodecBuffer coded = codec.Encode(four, 2, 2, false, true, false);
    ASSERT_TRUE(coded);
    EXPECT_LE(coded.size(), ArithmeticCodec::kHeaderSize + 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(coded.data()), 7), "ARITHME");
    CodecBuffer decoded = codec.Decode(coded.data(), coded.size());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded.size(), 4u);
}

TEST(ArithmeticCodec, ForeignSignatureAndOversizedImagesAreRefused) {
    const std::uint8_t two[] = {1, 2};
    ArithmeticCodec codec;
    std::vector<std::uint8_t> coded = Bytes(codec.Encode(two, 1, 2, false, true, false));
    for (std::size_t i = 0; i < 7; ++i) {
        std::vector<std::uint8_t> bad = coded;
        // Flips one letter's case, as 'A' 0x41 becomes 'a' 0x61, so a comparison that ignored case
        // would be caught.
        bad[i] ^= 0x20;
        EXPECT_FALSE(codec.Decode(bad.data(), bad.size())) << "signature byte " << i;
    }
    std::vector<std::uint8_t> big(70000);
    // The buffer holds all 70000 samples, so only the width gives a reason to refuse: it exceeds
    // 65535, the largest unsigned 16-bit value.
    EXPECT_FALSE(codec.Encode(big.data(), 1, 70000, false, true, false)) << "wider than the header can say";
    // The intact stream decodes to two bytes, one over the limit passed here.
    EXPECT_FALSE(codec.Decode(coded.data(), coded.size(), 1)) << "larger than the caller expects";
}

TEST(ArithmeticCodec, StreamsCutShortFail) {
    for (int bits : {8, 12, 16}) {
        FrameFormat f = Format(16, 16, bits);
        std::vector<std::uint8_t> pixels = MakeFrame(f, Pattern::Smooth);
        ArithmeticCodec codec;
        std::vector<std::uint8_t> coded = Bytes(codec.Encode(pixels.data(), 16, 16, false, bits <= 8, false));
        ASSERT_FALSE(coded.empty());
        // The stream has no length of its own: a cut within its last few
        // bytes can leave another valid stream. Every longer cut fails, and
        // no cut reads outside the input.
        for (std::size_t cut = 0; cut < coded.size(); ++cut) {
            CodecBuffer decoded = codec.Decode(coded.data(), cut);
            // cut is the number of bytes kept. With 100 coded bytes, cuts 0 to 91 must fail, while
            // 92 to 99 may go either way.
            if (coded.size() - cut > 8) {
                EXPECT_FALSE(decoded) << bits << " bits, cut at " << cut << " of " << coded.size();
            }
        }
    }
}
