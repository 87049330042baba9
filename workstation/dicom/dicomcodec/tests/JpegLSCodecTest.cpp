/*
 * Checks the JPEG-LS codec from three sides: round trips over a shared table of cases, a
 * comparison with CharLS in both directions, and coded streams that are patched, spliced, cut or
 * damaged before they go to the decoder. Tests that look into a stream find a marker with Find and
 * then count fixed offsets from it, so they depend on the segment layout the encoder writes.
 * Error, Lossy and Info belong to the codec object, and the tests read them after the call they
 * ask about and before the next one.
 */
#include "ws/dicomcodec/JpegLSCodec.h"

#include "CharLSPeer.h"
#include "TestImages.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace ws;
using codec_test::Format;
using codec_test::MakeFrame;
using codec_test::Pattern;

namespace {

// Copies the coded or decoded bytes out of the codec's buffer, so that a test can patch them or
// compare them with a vector of samples.
std::vector<std::uint8_t> Bytes(const CodecBuffer& b) { return {b.data(), b.data() + b.size()}; }

// Returns an absolute position even when `from` is given. The result 0 can stand for "absent"
// because a stream starts with its start-of-image marker, which no test looks for. The search goes
// byte by byte and does not step over segments, but JPEG-LS scan data cannot match a marker: after
// 0xFF it stuffs a zero bit, which keeps the next byte below 0x80.
std::size_t Find(const std::vector<std::uint8_t>& s, std::uint8_t code, std::size_t from = 0) {
    for (std::size_t i = from; i + 1 < s.size(); ++i)
        if (s[i] == 0xFF && s[i + 1] == code) return i;
    return 0;
}

// `i` counts samples, not bytes. Two-byte samples are little-endian and read as unsigned, so the
// bytes 0x34 0x12 give 0x1234.
int SampleAt(const std::uint8_t* b, const FrameFormat& f, std::size_t i) {
    return f.bytesPerSample == 1 ? b[i] : b[2 * i] | b[2 * i + 1] << 8;
}

// The table below fills this by position, so the order of the fields matters. `near` is the
// largest error allowed per sample, 0 meaning lossless; `interleave` is 0 for separate component
// scans, 1 for line and 2 for sample interleaving.
struct Case {
    int rows, columns, bits, components, near, interleave;
    Pattern pattern;
};

// Shapes, precisions, patterns (runs, edges, noise) and all interleave modes.
const Case kCases[] = {
    {16, 16, 8, 1, 0, 0, Pattern::Flat},   {23, 31, 8, 1, 0, 0, Pattern::Smooth},
    {20, 17, 12, 1, 0, 0, Pattern::Smooth}, {19, 21, 16, 1, 0, 0, Pattern::Noise},
    {17, 40, 16, 1, 0, 0, Pattern::Smooth}, {9, 9, 2, 1, 0, 0, Pattern::Edges},
    {1, 40, 10, 1, 0, 0, Pattern::Smooth},  {40, 1, 10, 1, 0, 0, Pattern::Edges},
    {15, 18, 8, 3, 0, 0, Pattern::Smooth},  {15, 18, 8, 3, 0, 1, Pattern::Edges},
    {15, 18, 8, 3, 0, 2, Pattern::Smooth},  {12, 13, 12, 3, 0, 2, Pattern::Flat},
    {11, 14, 16, 3, 0, 1, Pattern::Noise},  {20, 21, 8, 1, 2, 0, Pattern::Smooth},
    {20, 21, 16, 1, 2, 0, Pattern::Smooth}, {14, 22, 8, 3, 3, 1, Pattern::Smooth},
    {14, 22, 8, 3, 1, 2, Pattern::Edges},   {33, 12, 12, 1, 7, 0, Pattern::Noise},
};

}  // namespace

TEST(JpegLSCodec, RoundTripsLosslessAndWithinNearOtherwise) {
    for (const Case& c : kCases) {
        FrameFormat f = Format(c.rows, c.columns, c.bits, c.components);
        std::vector<std::uint8_t> pixels = MakeFrame(f, c.pattern, static_cast<unsigned>(c.rows));
        JpegLSParameters p;
        p.near = c.near;
        p.interleave = c.interleave;
        JpegLSCodec codec;
        CodecBuffer coded = codec.Encode(pixels.data(), f, p);
        ASSERT_TRUE(coded) << codec.Error();
        CodecBuffer decoded = codec.Decode(coded.data(), coded.size());
        ASSERT_TRUE(decoded) << codec.Error() << " " << c.rows << "x" << c.columns << " near " << c.near;
        ASSERT_EQ(decoded.size(), pixels.size());
        EXPECT_EQ(codec.Lossy(), c.near > 0);
        EXPECT_EQ(codec.Info().format.precision, c.bits);
        EXPECT_EQ(codec.Info().format.components, c.components);
        // One bound serves both kinds of coding: with near 0 the largest difference must be 0,
        // which is equality, while the case with near 7 may be off by up to 7 in any sample.
        int worst = 0;
        for (std::size_t i = 0; i < f.Samples(); ++i)
            worst = std::max(worst, std::abs(SampleAt(decoded.data(), f, i) - SampleAt(pixels.data(), f, i)));
        EXPECT_LE(worst, c.near) << c.rows << "x" << c.columns << " " << c.bits << " bits, ILV " << c.interleave;
    }
}

TEST(JpegLSCodec, WritesStandardFrameScanAndPresetSegments) {
    FrameFormat f = Format(8, 8, 12);
    std::vector<std::uint8_t> pixels = MakeFrame(f, Pattern::Smooth);
    JpegLSCodec codec;
    std::vector<std::uint8_t> coded = Bytes(codec.Encode(pixels.data(), f));
    ASSERT_GE(coded.size(), 4u);
    // Start-of-image fills bytes 0 and 1, so the frame segment begins at 2: marker in 2 and 3,
    // length in 4 and 5, precision in 6.
    EXPECT_EQ(coded[2], 0xFF);
    EXPECT_EQ(coded[3], 0xF7) << "SOF55";
    EXPECT_EQ(coded[6], 12) << "P = bits stored";
    EXPECT_EQ(Find(coded, 0xF8), 0u) << "default parameters need no LSE segment";

    JpegLSParameters custom;
    // The default first threshold for 12 bits is 18, so 5 cannot be left implicit and the encoder
    // has to write the segment.
    custom.threshold1 = 5;
    coded = Bytes(codec.Encode(pixels.data(), f, custom));
    const std::size_t lse = Find(coded, 0xF8);
    ASSERT_GT(lse, 0u);
    // Counted from the marker: length at 2 and 3, segment type at 4, largest sample value at 5 and
    // 6, then T1 as a big-endian pair at 7 and 8, here 0 and 5.
    EXPECT_EQ(coded[lse + 4], 1) << "preset coding parameters";
    EXPECT_EQ(coded[lse + 7], 0);
    EXPECT_EQ(coded[lse + 8], 5) << "T1";
    // The thresholds choose the coding contexts, so the samples come back only if the decoder
    // takes T1 from the stream instead of its default.
    CodecBuffer decoded = codec.Decode(coded.data(), coded.size());
    ASSERT_TRUE(decoded) << codec.Error();
    EXPECT_EQ(Bytes(decoded), pixels);
    EXPECT_EQ(codec.Info().parameters.threshold1, 5);

    // Colour in interleave mode 0: one scan per component, identifiers 0, 1, 2.
    FrameFormat rgb = Format(6, 6, 8, 3);
    std::vector<std::uint8_t> colour = MakeFrame(rgb, Pattern::Smooth);
    coded = Bytes(codec.Encode(colour.data(), rgb));
    std::size_t sos = 0;
    for (int c = 0; c < 3; ++c) {
        // Starting one past the last hit moves on to the next scan. If a scan were absent, Find
        // would return 0 and the assertion below would stop the test.
        sos = Find(coded, 0xDA, sos + 1);
        ASSERT_GT(sos, 0u);
        EXPECT_EQ(coded[sos + 4], 1);
        EXPECT_EQ(coded[sos + 5], c);
        EXPECT_EQ(coded[sos + 8], 0) << "interleave mode";
    }
}

TEST(JpegLSCodec, ReadsTheFrameMarkerOfEarlierToolkitVersions) {
    FrameFormat f = Format(10, 10, 16);
    std::vector<std::uint8_t> pixels = MakeFrame(f, Pattern::Smooth);
    JpegLSCodec codec;
    std::vector<std::uint8_t> coded = Bytes(codec.Encode(pixels.data(), f));
    // Byte 3 is the code of the frame marker; everything else in the stream stays as encoded.
    coded[3] = 0xF0;
    CodecBuffer decoded = codec.Decode(coded.data(), coded.size());
    ASSERT_TRUE(decoded) << codec.Error();
    EXPECT_EQ(Bytes(decoded), pixels);
    coded[3] = 0xC3;  // a lossless JPEG frame is not JPEG-LS
    EXPECT_FALSE(codec.Decode(coded.data(), coded.size()));
}

// CharLS is the reference: the same parameters give the same coded bytes,
// and each decodes what the other wrote.
TEST(JpegLSCodec, MatchesCharLSByteForByte) {
    for (const Case& c : kCases) {
        FrameFormat f = Format(c.rows, c.columns, c.bits, c.components);
        std::vector<std::uint8_t> pixels = MakeFrame(f, c.pattern, static_cast<unsigned>(c.columns));
        for (int thresholds = 0; thresholds < 2; ++thresholds) {
            // CharLS 2.4.1 writes past its buffers when it codes sample
            // interleaving with thresholds of its caller's.
            if (thresholds && c.interleave == 2) continue;
            JpegLSParameters p;
            p.near = c.near;
            p.interleave = c.interleave;
            if (thresholds) {
                // Clamping to the largest sample value keeps the thresholds valid at low
                // precision: 2 bits with near 0 give 2, 3, 3 instead of 2, 5, 9. With 12 bits and
                // near 7 they are 9, 12 and 16.
                const int top = (1 << c.bits) - 1;
                p.threshold1 = std::min(top, c.near + 2);
                p.threshold2 = std::min(top, c.near + 5);
                p.threshold3 = std::min(top, c.near + 9);
                p.reset = 31;
            }
            std::vector<std::uint8_t> theirs = codec_test::CharLSEncode(pixels, f, p);
            JpegLSCodec codec;
            std::vector<std::uint8_t> ours = Bytes(codec.Encode(pixels.data(), f, p));
            ASSERT_FALSE(ours.empty()) << codec.Error();
            EXPECT_EQ(codec_test::ScanBytes(ours), codec_test::ScanBytes(theirs))
                << c.rows << "x" << c.columns << " " << c.bits << " bits, " << c.components << " components, near "
                << c.near << ", ILV " << c.interleave << (thresholds ? ", own thresholds" : "");

            CodecBuffer fromTheirs = codec.Decode(theirs.data(), theirs.size());
            ASSERT_TRUE(fromTheirs) << codec.Error();
            FrameFormat g;
            std::vector<std::uint8_t> fromOurs = codec_test::CharLSDecode(ours, g);
            // With near above 0 neither result has to equal the input, so the two decoders are
            // held against each other; the input is compared only in the lossless cases.
            EXPECT_EQ(Bytes(fromTheirs), fromOurs);
            if (c.near == 0) {
                EXPECT_EQ(fromOurs, pixels);
            }
        }
    }
}

TEST(JpegLSCodec, RestartIntervalsResetTheCoding) {
    // With a restart interval of one line each line is coded like a
    // one-line image: splice such images with RST markers between them.
    const int rows = 11, columns = 9;
    FrameFormat whole = Format(rows, columns, 12);
    std::vector<std::uint8_t> pixels = MakeFrame(whole, Pattern::Smooth);
    FrameFormat line = Format(1, columns, 12);
    JpegLSCodec codec;
    std::vector<std::uint8_t> stream;
    for (int y = 0; y < rows; ++y) {
        std::vector<std::uint8_t> coded = Bytes(codec.Encode(pixels.data() + 2 * y * columns, line));
        const std::size_t sos = Find(coded, 0xDA);
        // The segment length counts its own two bytes but not the marker. With one component it is
        // 8, so the coded data starts at sos + 10.
        const std::size_t data = sos + 2 + (coded[sos + 2] << 8 | coded[sos + 3]);
        if (y == 0) {
            stream.assign(coded.begin(), coded.begin() + static_cast<long>(sos));
            // The height is a big-endian pair 5 and 6 bytes after the marker's start. Only the low
            // byte is patched, which works while `rows` is below 256.
            stream[Find(stream, 0xF7) + 6] = rows;
            // Length 4, then an interval of 1, which counts lines here. The segment has to come
            // before the scan header.
            const std::uint8_t dri[] = {0xFF, 0xDD, 0, 4, 0, 1};
            stream.insert(stream.end(), std::begin(dri), std::end(dri));
            stream.insert(stream.end(), coded.begin() + static_cast<long>(sos), coded.begin() + static_cast<long>(data));
        } else {
            stream.push_back(0xFF);
            stream.push_back(static_cast<std::uint8_t>(0xD0 + (y - 1) % 8));
        }
        // Leaves out the end-of-image marker of each one-line stream; a single one is added after
        // the last line.
        stream.insert(stream.end(), coded.begin() + static_cast<long>(data), coded.end() - 2);
    }
    stream.push_back(0xFF);
    stream.push_back(0xD9);
    CodecBuffer decoded = codec.Decode(stream.data(), stream.size());
    ASSERT_TRUE(decoded) << codec.Error();
    EXPECT_EQ(Bytes(decoded), pixels);
    // RST4 where RST3 is due breaks the sequence, and the decoder must refuse it.
    stream[Find(stream, 0xD3) + 1] = 0xD4;
    EXPECT_FALSE(codec.Decode(stream.data(), stream.size()));
}

TEST(JpegLSCodec, CutAndCorruptedStreamsFailWithoutHarm) {
    for (int components : {1, 3}) {
        FrameFormat f = Format(12, 14, components == 1 ? 16 : 8, components);
        std::vector<std::uint8_t> pixels = MakeFrame(f, Pattern::Smooth);
        JpegLSParameters p;
        p.interleave = components == 3 ? 2 : 0;
        JpegLSCodec codec;
        std::vector<std::uint8_t> coded = Bytes(codec.Encode(pixels.data(), f, p));
        // The longest cut tried lacks three bytes, the last scan byte and the end marker. Writing
        // the test as a sum also keeps it from wrapping on an empty stream.
        for (std::size_t cut = 0; cut + 2 < coded.size(); ++cut)  // all but the end-of-image marker
            EXPECT_FALSE(codec.Decode(coded.data(), cut)) << "cut at " << cut << " of " << coded.size();
        std::mt19937 random(3);
        for (int round = 0; round < 2000; ++round) {
            std::vector<std::uint8_t> bad = coded;
            for (int k = 0; k < 3; ++k) bad[random() % bad.size()] = static_cast<std::uint8_t>(random());
            // A damaged header may announce a far larger frame, so the expected size goes in as a
            // limit. Damage that hits only sample data can still decode, hence the check on size
            // and not on failure.
            CodecBuffer decoded = codec.Decode(bad.data(), bad.size(), f.Bytes());
            if (decoded) {
                EXPECT_LE(decoded.size(), f.Bytes());
            }
        }
    }
}

TEST(JpegLSCodec, SamplesAboveThePrecisionAreLeftOutOnACopy) {
    FrameFormat f = Format(6, 7, 12);
    std::vector<std::uint8_t> pixels = MakeFrame(f, Pattern::Smooth);
    // Odd offsets are high bytes, so this sets bit 15 of samples 0, 3, 6 and so on, outside the 12
    // bits stored.
    for (std::size_t i = 1; i < pixels.size(); i += 6) pixels[i] |= 0x80;
    const std::vector<std::uint8_t> before = pixels;
    JpegLSCodec codec;
    CodecBuffer coded = codec.Encode(pixels.data(), f);
    ASSERT_TRUE(coded);
    EXPECT_EQ(pixels, before);
    CodecBuffer decoded = codec.Decode(coded.data(), coded.size());
    ASSERT_TRUE(decoded);
    // Only the low 12 bits are expected back: 0x8123 would return as 0x0123.
    for (std::size_t i = 0; i < f.Samples(); ++i)
        EXPECT_EQ(SampleAt(decoded.data(), f, i), SampleAt(pixels.data(), f, i) & 0x0FFF);
}
