/*
 * Checks how stored pixel data becomes a buffer ready for display, using tiny images whose results
 * can be worked out by hand. Build turns a picture description into an in-memory data set, a
 * decoder loads or decodes it, and the tests look at both the decoder's fields and the data set
 * afterwards. Load works beside the data set, while Decode also rewrites its attributes and can
 * share its buffer with it. The padding mode is static state common to the decoders, so the test
 * that changes it sets it back at the end.
 */
#include "ws/dicomcodec/RawPixelDecoder.h"

#include "ws/dicomcodec/ImageCodec.h"
#include "ws/dicomcodec/PixelDataCodec.h"
#include "ws/dicomdata/TransferSyntaxUID.h"

#include "TestDataSets.h"
#include "TestImages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace ws;
using codec_test::PushText;
using codec_test::PushUShort;

namespace {

struct Picture {
    int rows = 4, columns = 4, frames = 1, allocated = 16, stored = 12, highBit = 11, samples = 1;
    bool isSigned = false;
    std::string photometric = "MONOCHROME2";
    // Negative means that Build leaves the attribute out.
    int padding = -1, paddingLimit = -1;
    std::vector<std::uint8_t> pixels;
};

void Build(DICOMObject& ds, const Picture& p) {
    PushText(ds, 0x0028, 0x0004, 'C', 'S', p.photometric);
    // A single-frame picture has no Number of Frames, so the decoder has to manage without it.
    if (p.frames > 1) PushText(ds, 0x0028, 0x0008, 'I', 'S', std::to_string(p.frames));
    PushUShort(ds, 0x0002, p.samples);
    PushUShort(ds, 0x0010, p.rows);
    PushUShort(ds, 0x0011, p.columns);
    PushUShort(ds, 0x0100, p.allocated);
    PushUShort(ds, 0x0101, p.stored);
    PushUShort(ds, 0x0102, p.highBit);
    PushUShort(ds, 0x0103, p.isSigned ? 1 : 0);
    if (p.padding >= 0) PushUShort(ds, 0x0120, p.padding);
    if (p.paddingLimit >= 0) PushUShort(ds, 0x0121, p.paddingLimit);
    // The picture is const, so a local copy supplies the mutable pointer.
    std::vector<std::uint8_t> bytes = p.pixels;
    ds.Push(new VR(0x7FE0, 0x0010, static_cast<std::uint32_t>(bytes.size()), bytes.data(), true, 'O',
                   p.allocated > 8 ? 'W' : 'B'));
    // Labels the data set as native even when a test has put coded bytes into the pixels.
    ds.SetTransferSyntaxUID(uid::kExplicitLittle);
}

// Stores the low 16 bits of each value, low byte first: -1024 is FC00 in hexadecimal and becomes
// the bytes 00 FC.
std::vector<std::uint8_t> Words(const std::vector<int>& values) {
    std::vector<std::uint8_t> bytes;
    for (int v : values) {
        const auto u = static_cast<std::uint16_t>(v);
        bytes.push_back(static_cast<std::uint8_t>(u)), bytes.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return bytes;
}

// Reads through GetSample rather than the buffer, so one list of expected numbers serves for 8-bit
// and 16-bit images alike.
std::vector<int> Samples(const RawPixelDecoder& d) {
    std::vector<int> v;
    for (std::size_t i = 0; i < d.totalSamples; ++i) v.push_back(static_cast<int>(d.GetSample(i)));
    return v;
}

// DICOM pads text to an even length, so "RGB" may be stored with a trailing space; stripping it
// allows a plain comparison. A missing attribute gives an empty string.
std::string Text(DICOMObject& ds, std::uint16_t g, std::uint16_t e) {
    char text[128] = {};
    if (!ds.GetString(text, sizeof text, g, e)) return {};
    std::string value(text);
    while (!value.empty() && value.back() == ' ') value.pop_back();
    return value;
}

// 16 values of a 4 x 4 image.
std::vector<int> Ramp(int first, int step) {
    std::vector<int> v(16);
    for (int i = 0; i < 16; ++i) v[i] = first + i * step;
    return v;
}

}  // namespace

// Decode for display: the stored bits moved down, signed data moved up,
// MONOCHROME1 inverted, padding pixels (those equal to the padding value,
// or in its range) set as the setting says, and a display range found; the
// data set then describes the buffer.
TEST(RawPixelDecoder, DecodeNormalisesForDisplay) {
    struct Case {
        const char* what;
        Picture picture;
        // The padding mode: in the cases below 0 keeps padding pixels, 1 makes them black and 2
        // subtracts the padding value.
        int mode;
        std::vector<int> expected;
        // High Bit after decoding, then the two ends of the display range.
        int highBit, low, high;
        const char* photometric;
        // What has to be added to a decoded sample to get the stored value back: with -1024,
        // sample 0 stands for -1024.
        std::int32_t shift;
    };
    std::vector<int> top12 = Ramp(100, 250);  // 100 ... 3850
    // The largest 12-bit value, to show that no bit is lost at the top.
    top12[15] = 4095;
    std::vector<int> inTop;
    // For example 100 becomes 100 * 16 + 5 = 1605, and moving it down by four bits has to give 100
    // again.
    for (int v : top12) inTop.push_back(v << 4 | 0x5);  // bits below the samples set: they go
    Picture high15;
    high15.highBit = 15, high15.pixels = Words(inTop);
    Picture mono1;
    mono1.allocated = mono1.stored = 8, mono1.highBit = 7, mono1.photometric = "MONOCHROME1";
    for (int v : Ramp(0, 17)) mono1.pixels.push_back(static_cast<std::uint8_t>(v));
    std::vector<int> inverted;
    for (int v : Ramp(0, 17)) inverted.push_back(255 - v);
    // 3000 is at index 5, because 2990 + 5 * 2 = 3000.
    std::vector<int> padded = Ramp(2990, 2);  // 2990 ... 3020, 3000 among them
    Picture padding;
    padding.padding = 3000, padding.pixels = Words(padded);
    std::vector<int> blackened = padded;
    blackened[5] = 0;
    Picture range = padding;
    // The range includes both ends, so 3000, 3002 and 3004 at indexes 5 to 7 count as padding.
    range.paddingLimit = 3004;
    std::vector<int> rangeBlack = padded;
    rangeBlack[5] = rangeBlack[6] = rangeBlack[7] = 0;
    Picture mono1Padding = padding;
    mono1Padding.photometric = "MONOCHROME1";
    std::vector<int> mono1Black;
    for (int v : padded) mono1Black.push_back(4095 - v);
    // Plain inversion would give 4095 - 3000 = 1095 here.
    mono1Black[5] = 0;  // black, not white, once inverted
    std::vector<int> subtracted;
    // Values below the padding value stay as they are instead of going negative: 2998 remains 2998
    // while 3020 becomes 20.
    for (int v : padded) subtracted.push_back(v >= 3000 ? v - 3000 : v);
    Picture flat;
    flat.pixels = Words(std::vector<int>(16, 0));
    Picture ct;
    ct.stored = 16, ct.highBit = 15, ct.isSigned = true, ct.pixels = Words(Ramp(-1024, 200));
    // Signed data without a negative value needs no move, so its expected shift is 0 although its
    // header says signed.
    Picture ctPositive = ct;
    ctPositive.pixels = Words(Ramp(0, 200));
    // The whole signed range: -32768 becomes 0, 32767 becomes 65535.
    std::vector<int> extremes = Ramp(-32768, 4369);
    extremes[15] = 32767;
    Picture ctExtremes = ct;
    ctExtremes.pixels = Words(extremes);
    std::vector<int> extremesUp;
    for (int v : extremes) extremesUp.push_back(v + 32768);
    // The display range leaves out the extremes: for the ramp 0, 200 ... 3000 it is 200 to 2600.
    // For MONOCHROME1 the ends are inverted along with the samples, 17 and 221 becoming 238 and
    // 34. A constant image still gets a range one wide, 0 to 1, so that its ends differ.
    const Case cases[] = {
        {"signed, none below zero", ctPositive, 1, Ramp(0, 200), 15, 200, 2600, "MONOCHROME2", 0},
        {"signed, the whole range", ctExtremes, 1, extremesUp, 15, 4369, 56797, "MONOCHROME2", -32768},
        {"12 bits in the top of 16", high15, 1, top12, 11, 350, 3350, "MONOCHROME2", 0},
        {"MONOCHROME1", mono1, 1, inverted, 7, 34, 238, "MONOCHROME2", 0},
        {"padding value, black", padding, 1, blackened, 11, 2990, 3016, "MONOCHROME2", 0},
        {"padding range, black", range, 1, rangeBlack, 11, 2990, 3016, "MONOCHROME2", 0},
        {"padding kept", padding, 0, padded, 11, 2992, 3016, "MONOCHROME2", 0},
        {"padding subtracted", padding, 2, subtracted, 11, 2, 2996, "MONOCHROME2", 0},
        {"MONOCHROME1 padding is black", mono1Padding, 1, mono1Black, 11, 1077, 1103, "MONOCHROME2", 0},
        {"constant zero", flat, 1, std::vector<int>(16, 0), 11, 0, 1, "MONOCHROME2", 0},
        {"signed", ct, 1, Ramp(0, 200), 15, 200, 2600, "MONOCHROME2", -1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Has to come before Decode, which applies the setting; the mode stays in force for later
        // decoders until it is set again.
        RawPixelDecoder::SetPaddingMode(c.mode);
        DICOMDataObject ds;
        Build(ds, c.picture);
        RawPixelDecoder decoder;
        ASSERT_TRUE(decoder.Decode(ds));
        EXPECT_EQ(Samples(decoder), c.expected);
        EXPECT_EQ(decoder.highBit, c.highBit);
        EXPECT_EQ(decoder.displayLow, c.low);
        EXPECT_EQ(decoder.displayHigh, c.high);
        EXPECT_EQ(decoder.shift, c.shift);
        EXPECT_EQ(Text(ds, 0x0028, 0x0004), c.photometric);
        // The header has to follow the samples: High Bit moves down with them, and the data are
        // unsigned from here on. A reader using the old values would interpret the new buffer
        // wrongly.
        EXPECT_EQ(ds.GetUShort(0x0028, 0x0102), c.highBit);
        EXPECT_EQ(ds.GetUShort(0x0028, 0x0103), 0);
        // Padding once applied is no longer in force.
        EXPECT_EQ(ds.Find(0x0028, 0x0120) != nullptr, c.picture.padding > 0 && c.mode == 0);
        VR* pixels = ds.Find(0x7FE0, 0x0010);
        ASSERT_TRUE(pixels && pixels->data);
        // After Decode the data set and the decoder point at the same memory and the decoder no
        // longer owns it, so the buffer must not be freed through the decoder or used once the
        // data set is gone.
        EXPECT_EQ(pixels->data, decoder.buffer);
        EXPECT_FALSE(decoder.ownsBuffer);
    }
    RawPixelDecoder::SetPaddingMode(RawPixelDecoder::kPaddingToBlack);
}

// Load alone leaves the data set as it was, normalising a copy.
TEST(RawPixelDecoder, LoadLeavesTheDataSetAlone) {
    Picture mono1;
    mono1.allocated = mono1.stored = 8, mono1.highBit = 7, mono1.photometric = "MONOCHROME1";
    for (int v : Ramp(0, 17)) mono1.pixels.push_back(static_cast<std::uint8_t>(v));
    DICOMDataObject ds;
    Build(ds, mono1);
    RawPixelDecoder decoder;
    ASSERT_TRUE(decoder.Load(ds, true));
    // 255 - 0: the decoder's copy is inverted, while the checks below find the first stored byte
    // still 0 and the old photometric interpretation.
    EXPECT_EQ(decoder.GetSample(0), 255u);
    VR* pixels = ds.Find(0x7FE0, 0x0010);
    EXPECT_EQ(pixels->data[0], 0);
    EXPECT_EQ(Text(ds, 0x0028, 0x0004), "MONOCHROME1");
}

// Colour: compressed YBR_FULL_422 from the JPEG decoder is already RGB and
// only relabelled; native YBR_FULL_422 (two bytes a pixel) and YBR_FULL by
// plane are converted.
TEST(RawPixelDecoder, ColourArrivesAsInterleavedRgb) {
    // 16 x 24 pixels of three bytes, 1152 bytes in all, which is also the size expected after
    // decoding.
    const FrameFormat f = codec_test::Format(16, 24, 8, 3);
    const std::vector<std::uint8_t> rgb = codec_test::MakeFrame(f, codec_test::Pattern::Smooth);
    Picture colour;
    colour.rows = 16, colour.columns = 24, colour.allocated = colour.stored = 8, colour.highBit = 7;
    colour.samples = 3, colour.photometric = "RGB", colour.pixels = rgb;
    DICOMDataObject ds;
    Build(ds, colour);
    PixelCompression options;
    options.quality = 95;
    CodecError error;
    ASSERT_TRUE(CompressPixelData(ds, uid::kJPEGBaseline, options, &error)) << error;
    // Compression has relabelled the data set, which sets up the case to test: the label says YBR
    // although the JPEG decoder returns RGB. Converting a second time would shift the colours.
    ASSERT_EQ(Text(ds, 0x0028, 0x0004), "YBR_FULL_422");
    RawPixelDecoder decoder;
    ASSERT_TRUE(decoder.Decode(ds));
    EXPECT_EQ(Text(ds, 0x0028, 0x0004), "RGB");
    EXPECT_EQ(decoder.bufferSize, rgb.size());
    EXPECT_FALSE(ds.HasCompressedFrames());
    int worst = 0;
    for (std::size_t i = 0; i < rgb.size(); ++i) worst = std::max(worst, std::abs(decoder.buffer[i] - rgb[i]));
    // Baseline JPEG is lossy even at quality 95, so the samples are only required to be close. The
    // bound is there to catch a wrong colour conversion, not to measure quality.
    EXPECT_LE(worst, 40);
    EXPECT_EQ(Text(ds, 0x0028, 0x2110), "01");

    // Native 4:2:2: Y1 Y2 Cb Cr for each pair; grey where Cb = Cr = 128.
    Picture native = colour;
    native.rows = 2, native.columns = 4, native.photometric = "YBR_FULL_422";
    // Eight pixels at two bytes each. The two pixels of a pair share one Cb and one Cr, so both
    // pixels of the second pair must come out the same colour.
    native.pixels = {10, 20, 128, 128, 100, 100, 128, 228, 50, 60, 128, 128, 0, 0, 228, 128};
    DICOMDataObject ybr;
    Build(ybr, native);
    RawPixelDecoder converted;
    ASSERT_TRUE(converted.Load(ybr, true));
    EXPECT_EQ(converted.photometric, "RGB");
    // The first row only: four pixels of three bytes.
    const std::vector<std::uint8_t> first(converted.buffer, converted.buffer + 12);
    // 100 + 1436 * 100 / 1024 = 240 red; 100 - 731 * 100 / 1024 = 28 green.
    EXPECT_EQ(first, (std::vector<std::uint8_t>{10, 10, 10, 20, 20, 20, 240, 28, 100, 240, 28, 100}));

    Picture planes = colour;
    planes.rows = 2, planes.columns = 3, planes.photometric = "YBR_FULL";
    planes.pixels = std::vector<std::uint8_t>(6, 50);
    // Six luma bytes of 50 are followed by twelve chroma bytes of 128, which is neutral, so each
    // sample has to become 50. Read as interleaved pixels, the first would have chroma 50 and come
    // out coloured.
    planes.pixels.resize(18, 128);
    DICOMDataObject byPlane;
    Build(byPlane, planes);
    // Build does not write Planar Configuration, so it is added here; Decode has to reset it to 0
    // because its output is interleaved.
    PushUShort(byPlane, 0x0006, 1);
    RawPixelDecoder fromPlanes;
    ASSERT_TRUE(fromPlanes.Decode(byPlane));
    EXPECT_EQ(std::vector<std::uint8_t>(fromPlanes.buffer, fromPlanes.buffer + 18), std::vector<std::uint8_t>(18, 50));
    EXPECT_EQ(byPlane.GetUShort(0x0028, 0x0006), 0);
}

// Frames the codecs are tried on in turn (no transfer syntax names them);
// several 8-bit colour frames are kept one buffer each until joined.
TEST(RawPixelDecoder, FramesByAnyCodecAndPerFrameColour) {
    const FrameFormat f = codec_test::Format(8, 10, 12);
    const std::vector<std::uint8_t> frame = codec_test::MakeFrame(f, codec_test::Pattern::Noise);
    ImageCodec coder;
    std::size_t size = frame.size();
    std::uint8_t* coded = coder.Compress(frame.data(), 8, 10, 12, size, 100, false, kCodecArithmetic);
    ASSERT_TRUE(coded);
    Picture arithmetic;
    // The coded bytes are copied into the picture, after which the buffer returned by Compress is
    // released with free, as the caller owns it.
    arithmetic.rows = 8, arithmetic.columns = 10, arithmetic.pixels.assign(coded, coded + size);
    std::free(coded);
    DICOMDataObject ds;
    Build(ds, arithmetic);
    const std::uint32_t zero = 0;
    ds.Push(new VR(0x7FE0, 0x000F, 4, const_cast<std::uint32_t*>(&zero), true, 'U', 'L'));
    RawPixelDecoder decoder;
    ASSERT_TRUE(decoder.Load(ds, false));
    // Build has labelled the coded bytes as native, so the syntax does not tell which codec made
    // them; this field reports the one that succeeded.
    EXPECT_EQ(decoder.codecFound, kCodecArithmetic);
    ASSERT_EQ(decoder.bufferSize, frame.size());
    // Loaded without normalising, so the result must equal the input byte for byte.
    EXPECT_EQ(std::memcmp(decoder.buffer, frame.data(), frame.size()), 0);

    const FrameFormat c = codec_test::Format(6, 8, 8, 3);
    Picture colour;
    colour.rows = 6, colour.columns = 8, colour.frames = 3, colour.allocated = colour.stored = 8, colour.highBit = 7;
    colour.samples = 3, colour.photometric = "RGB";
    std::vector<std::vector<std::uint8_t>> frames;
    for (unsigned i = 0; i < 3; ++i) {
        frames.push_back(codec_test::MakeFrame(c, codec_test::Pattern::Noise, i + 1));
        colour.pixels.insert(colour.pixels.end(), frames.back().begin(), frames.back().end());
    }
    DICOMDataObject multi;
    Build(multi, colour);
    // RLE is lossless, which is why the frames can be compared exactly below.
    ASSERT_TRUE(CompressPixelData(multi, uid::kRLE));
    RawPixelDecoder perFrame;
    // With false as second argument the frames stay in separate buffers; JoinFrames later puts
    // them into one.
    ASSERT_TRUE(perFrame.Decode(multi, false));
    ASSERT_EQ(perFrame.frameBuffers.size(), 3u);
    EXPECT_EQ(perFrame.displayHigh, 255);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(std::memcmp(perFrame.frameBuffers[i], frames[i].data(), frames[i].size()), 0) << i;
    EXPECT_EQ(multi.Find(0x7FE0, 0x0010)->length, 0u) << "the frames stay with the decoder";
    ASSERT_TRUE(perFrame.JoinFrames());
    EXPECT_TRUE(perFrame.frameBuffers.empty());
    // Each frame has 6 * 8 * 3 = 144 bytes, so the third starts at byte 288. Checking the last
    // frame shows that the earlier ones take up exactly their own space.
    EXPECT_EQ(std::memcmp(perFrame.buffer + 2 * frames[0].size(), frames[2].data(), frames[2].size()), 0);
}

TEST(RawPixelDecoder, PixelsForTheViewer) {
    Picture p;
    p.pixels = Words(Ramp(0, 100));  // 0 ... 1500
    DICOMDataObject ds;
    Build(ds, p);
    RawPixelDecoder decoder;
    ASSERT_TRUE(decoder.Load(ds, true));
    std::uint8_t bytes[16] = {};
    // Window 200 to 1000 onto 0 to 255: ((v - 200) * 255 / 800) as (v - 200) * 326 >> 10.
    ASSERT_TRUE(decoder.GetPixels(bytes, 16, 1, 0, 200, 1000, 255, 326, 10));
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[2], 0);
    // Pixel 6 has the value 600, and (600 - 200) * 326 >> 10 is 127.
    EXPECT_EQ(bytes[6], (400 * 326) >> 10);
    // Pixel 10 has the value 1000, the upper end of the window. The multiplication would give 800
    // * 326 >> 10 = 254, so the end has to be set to 255 directly.
    EXPECT_EQ(bytes[10], 255);
    std::uint16_t words[4] = {};
    // Eight bytes have room for four words, but from pixel 14 only two are left in the image.
    ASSERT_TRUE(decoder.GetPixels(words, 8, 2, 14, 0, 4095, 4095, 1, 0));  // cut at the end, copied as they are
    EXPECT_EQ(words[0], 1400);
    EXPECT_EQ(words[1], 1500);
    EXPECT_TRUE(decoder.GetPixels(words, 4, 2, 16, 0, 4095, 4095, 1, 0)) << "outside the image: nothing, success";
    EXPECT_FALSE(decoder.GetPixels(bytes, 4, 3, 0, 0, 255, 255, 1, 0)) << "BGR needs colour";
    ASSERT_TRUE(decoder.SeekPixel(5));
    EXPECT_EQ(decoder.cursorIndex, 5u);
    // A position past the end still succeeds and is held at the last pixel, 15 for 16 pixels.
    ASSERT_TRUE(decoder.SeekPixel(99));
    EXPECT_EQ(decoder.cursorIndex, 15u);

    const std::uint8_t planes[] = {0x12, 0x34, 0x56, 0x78};  // most significant bytes first
    // The first plane holds the high bytes 12 34 and the second the low bytes 56 78, so the
    // samples are 1256 and 3478 in hexadecimal, written low byte first. The caller frees the
    // result.
    std::uint8_t* samples = InterleaveBytePlanes(planes, 4, 2, true);
    ASSERT_TRUE(samples);
    EXPECT_EQ(std::vector<std::uint8_t>(samples, samples + 4), (std::vector<std::uint8_t>{0x56, 0x12, 0x78, 0x34}));
    std::free(samples);
    // Three bytes do not divide into two planes, and a single plane has nothing to interleave;
    // both give null.
    EXPECT_EQ(InterleaveBytePlanes(planes, 3, 2, true), nullptr);
    EXPECT_EQ(InterleaveBytePlanes(planes, 4, 1, true), nullptr);
}

// What cannot be read fails and leaves the data set as it was.
TEST(RawPixelDecoder, UnreadableImagesFail) {
    Picture base;
    base.pixels = Words(Ramp(0, 1));
    struct Case {
        const char* what;
        Picture picture;
    };
    Picture oneRow = base, shortData = base, tiny = base, wide = base;
    // The 32 bytes of pixel data are more than one row needs, so the number of rows is what makes
    // this case fail.
    oneRow.rows = 1;
    // Eight rows of four 16-bit samples need 64 bytes and only 32 are there.
    shortData.rows = 8;
    tiny.pixels.resize(14);
    wide.allocated = 40;
    const Case cases[] = {{"one row", oneRow}, {"pixel data short of the image", shortData},
                          {"15 bytes or less", tiny}, {"more than 32 bits allocated", wide}};
    for (const Case& c : cases) {
        DICOMDataObject ds;
        Build(ds, c.picture);
        RawPixelDecoder decoder;
        EXPECT_FALSE(decoder.Decode(ds)) << c.what;
        EXPECT_EQ(decoder.buffer, nullptr) << c.what;
        // Decode rewrites the header when it succeeds, so an unchanged Bits Allocated shows that
        // the failure came before any such change to it.
        EXPECT_EQ(ds.GetUShort(0x0028, 0x0100), c.picture.allocated) << c.what;
    }
}
