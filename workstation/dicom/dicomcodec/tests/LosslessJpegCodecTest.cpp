/*
 * Tests the lossless JPEG encoder and decoder, free functions that report through optional error
 * and info arguments, so nothing carries over from one call to the next. Most tests encode a
 * generated frame and decode it again; others read header bytes at fixed offsets from a marker,
 * splice one-row streams into one with restart intervals, or feed cut and damaged data. A
 * selection of 2 or more names the predictor one below it, so 3 asks for predictor 2.
 */
#include "ws/dicomcodec/LosslessJpegCodec.h"

#include "TestImages.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace ws;
using codec_test::Format;
using codec_test::MakeFrame;
using codec_test::Pattern;

namespace {

std::vector<std::uint8_t> Bytes(const CodecBuffer& b) { return {b.data(), b.data() + b.size()}; }

// Position of the first marker `code` in a stream (0 when absent).
std::size_t Find(const std::vector<std::uint8_t>& s, std::uint8_t code) {
    // A hit cannot come from the coded data, where a 0xFF byte is followed by a stuffed 0x00. The
    // bound is written as a sum so that an empty stream does not wrap.
    for (std::size_t i = 0; i + 1 < s.size(); ++i)
        if (s[i] == 0xFF && s[i + 1] == code) return i;
    return 0;
}

}  // namespace

TEST(LosslessJpegCodec, RoundTripsEveryPredictorPrecisionAndComponentCount) {
    for (int bits : {2, 8, 12, 16}) {
        for (int components : {1, 3}) {
            FrameFormat f = Format(13, 21, bits, components);
            std::vector<std::uint8_t> pixels = MakeFrame(f, bits == 16 ? Pattern::Noise : Pattern::Smooth, bits);
            for (int selection : {0, 2, 3, 4, 5, 6, 7, 8}) {
                CodecError error;
                CodecBuffer coded = LosslessJpegEncode(pixels.data(), f, selection, &error);
                ASSERT_TRUE(coded) << error;
                LosslessJpegInfo info;
                CodecBuffer decoded = LosslessJpegDecode(coded.data(), coded.size(), &info, &error);
                ASSERT_TRUE(decoded) << error << " (" << bits << " bits, selection " << selection << ")";
                EXPECT_EQ(Bytes(decoded), pixels) << bits << " bits, " << components << " components, selection " << selection;
                EXPECT_EQ(info.precision, bits);
                EXPECT_EQ(info.components, components);
                // With selection 0 the test names no predictor, so only the round trip is checked.
                if (selection >= 2) {
                    EXPECT_EQ(info.predictor, selection - 1);
                }
            }
        }
    }
}

TEST(LosslessJpegCodec, GivenPredictorUsesTheDefaultTableWhereItCoversTheDifferences) {
    FrameFormat f = Format(8, 8, 8, 3);
    std::vector<std::uint8_t> pixels = MakeFrame(f, Pattern::Smooth);
    std::vector<std::uint8_t> coded = Bytes(LosslessJpegEncode(pixels.data(), f, 3));
    ASSERT_FALSE(coded.empty());
    const std::size_t sos = Find(coded, 0xDA);
    ASSERT_GT(sos, 0u);
    EXPECT_EQ(coded[sos + 4], 3);                                 // three components
    // The scan header lists pairs of component identifier and table number from sos + 5, which
    // puts the table bytes at 6, 8 and 10 and the predictor at 11. The combined value is 0 only if
    // all three are.
    EXPECT_EQ(coded[sos + 6] | coded[sos + 8] | coded[sos + 10], 0);  // all on table 0
    EXPECT_EQ(coded[sos + 11], 2);                                // Ss = 2
    const std::size_t dht = Find(coded, 0xC4);
    // The length is 2 for itself, 1 for the table number, 16 for the code counts and 12 for the
    // values, 31 in all.
    EXPECT_EQ(coded[dht + 3], 19 + 12);                           // one table of 12 values
    // The search starts behind the marker just found, at the length bytes, so 0 means that no
    // second table segment follows.
    EXPECT_EQ(Find(std::vector<std::uint8_t>(coded.begin() + dht + 2, coded.end()), 0xC4), 0u);
}

TEST(LosslessJpegCodec, TryingAllPredictorsKeepsTheCheapest) {
    // Vertical stripes: the sample above predicts exactly.
    FrameFormat f = Format(32, 32, 12);
    std::vector<std::uint8_t> pixels(f.Bytes());
    // Only low bytes are written; the high bytes keep their initial 0. The values wrap at 256, so
    // column 6 holds 222 and column 7 holds 3: the left neighbour misses by 37 or -219, while the
    // one above is exact from the second row on.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) pixels[2 * (y * 32 + x)] = static_cast<std::uint8_t>(x * 37);
    LosslessJpegInfo info;
    CodecBuffer coded = LosslessJpegEncode(pixels.data(), f, kLosslessJpegTryAll);
    ASSERT_TRUE(coded);
    ASSERT_TRUE(LosslessJpegDecode(coded.data(), coded.size(), &info));
    // Predictors 4 and 6 add the difference between left and above-left, which is 0 in stripes,
    // and so are just as exact. Expecting 2 therefore also fixes that a tie goes to the lowest
    // number.
    EXPECT_EQ(info.predictor, 2);
}

TEST(LosslessJpegCodec, SamplesAboveThePrecisionAreLeftOutOnACopy) {
    FrameFormat f = Format(6, 6, 12);
    std::vector<std::uint8_t> pixels = MakeFrame(f, Pattern::Smooth);
    for (std::size_t i = 1; i < pixels.size(); i += 4) pixels[i] |= 0xF0;  // overlay bits above bit 11
    const std::vector<std::uint8_t> before = pixels;
    CodecBuffer coded = LosslessJpegEncode(pixels.data(), f, 2);
    ASSERT_TRUE(coded);
    EXPECT_EQ(pixels, before) << "the caller's samples stay as they were";
    CodecBuffer decoded = LosslessJpegDecode(coded.data(), coded.size());
    ASSERT_TRUE(decoded);
    // Steps by sample: the low byte returns unchanged, the high byte without its upper half, so
    // 0xF5 becomes 0x05.
    for (std::size_t i = 0; i < pixels.size(); i += 2) {
        EXPECT_EQ(decoded.data()[i], pixels[i]);
        EXPECT_EQ(decoded.data()[i + 1], pixels[i + 1] & 0x0F);
    }
}

TEST(LosslessJpegCodec, RestartIntervalsRunThroughEveryRestartMarker) {
    // With a restart interval of one row each row is coded like the first
    // row of an image: the stream is spliced from one-row streams coded with
    // the same (default) table.
    const int rows = 10, columns = 7;
    FrameFormat whole = Format(rows, columns, 8);
    std::vector<std::uint8_t> pixels = MakeFrame(whole, Pattern::Smooth);
    FrameFormat line = Format(1, columns, 8);
    std::vector<std::uint8_t> stream;
    for (int y = 0; y < rows; ++y) {
        // Selection 2 predicts from the left, as the first row after a restart does. Only the
        // headers of row 0 are kept, so all rows must share its table.
        std::vector<std::uint8_t> coded = Bytes(LosslessJpegEncode(pixels.data() + y * columns, line, 2));
        const std::size_t sos = Find(coded, 0xDA);
        const std::size_t data = sos + 2 + (coded[sos + 2] << 8 | coded[sos + 3]);
        if (y == 0) {
            stream.assign(coded.begin(), coded.begin() + static_cast<long>(sos));
            stream[Find(stream, 0xC3) + 6] = rows;  // frame height
            // The interval counts samples here, since there is one component: 7 makes one row.
            const std::uint8_t dri[] = {0xFF, 0xDD, 0, 4, 0, columns};
            stream.insert(stream.end(), std::begin(dri), std::end(dri));
            stream.insert(stream.end(), coded.begin() + static_cast<long>(sos), coded.begin() + static_cast<long>(data));
        } else {
            stream.push_back(0xFF);
            // Ten rows need nine markers: RST0 to RST7, then RST0 again before the last row.
            stream.push_back(static_cast<std::uint8_t>(0xD0 + (y - 1) % 8));
        }
        // Drops the end-of-image marker of each row's stream; one is added at the end.
        stream.insert(stream.end(), coded.begin() + static_cast<long>(data), coded.end() - 2);
    }
    stream.push_back(0xFF);
    stream.push_back(0xD9);
    CodecError error;
    CodecBuffer decoded = LosslessJpegDecode(stream.data(), stream.size(), nullptr, &error);
    ASSERT_TRUE(decoded) << error;
    EXPECT_EQ(Bytes(decoded), pixels);

    // RST1 where RST0 belongs.
    stream[Find(stream, 0xD0) + 1] = 0xD1;
    EXPECT_FALSE(LosslessJpegDecode(stream.data(), stream.size(), nullptr, &error));
    // The message shows that the marker order was the reason, not some other decoding error.
    EXPECT_NE(error.find("restart"), std::string::npos) << error;
}

TEST(LosslessJpegCodec, RefusesWhatItCannotCode) {
    std::vector<std::uint8_t> row(70000);
    CodecError error;
    // Width is a 16-bit field in the frame header, so 70000 columns cannot be written.
    EXPECT_FALSE(LosslessJpegEncode(row.data(), Format(1, 70000, 8), 2, &error));
    EXPECT_NE(error.find("65535"), std::string::npos);
    // A baseline stream: quantisation tables.
    const std::uint8_t baseline[] = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x04, 0x00, 0x01, 0xFF, 0xD9};
    EXPECT_FALSE(LosslessJpegDecode(baseline, sizeof baseline, nullptr, &error));
    const std::uint8_t notJpeg[] = {'D', 'I', 'C', 'M'};
    EXPECT_FALSE(LosslessJpegDecode(notJpeg, sizeof notJpeg));
}

TEST(LosslessJpegCodec, CutAndCorruptedStreamsFailWithoutHarm) {
    FrameFormat f = Format(12, 12, 16);
    std::vector<std::uint8_t> pixels = MakeFrame(f, Pattern::Smooth);
    std::vector<std::uint8_t> coded = Bytes(LosslessJpegEncode(pixels.data(), f, 0));
    // Every proper prefix must fail, even one that lacks only the last byte of the end marker.
    for (std::size_t cut = 0; cut < coded.size(); ++cut)
        EXPECT_FALSE(LosslessJpegDecode(coded.data(), cut)) << "cut at " << cut << " of " << coded.size();
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::uint8_t> bad = coded;
        for (int k = 0; k < 3; ++k) bad[random() % bad.size()] = static_cast<std::uint8_t>(random());
        // The limit is 12 * 12 * 2 = 288 bytes, whatever size a damaged header announces. Some
        // damaged streams may still decode, so only the size is checked.
        CodecBuffer decoded = LosslessJpegDecode(bad.data(), bad.size(), nullptr, nullptr, f.Bytes());
        if (decoded) {
            EXPECT_LE(decoded.size(), f.Bytes());
        }
    }
}
