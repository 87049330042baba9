/*
 * Exercises RawPixelEncoder on synthetic images, mostly through Encode and once through the
 * lower-level Allocate, Append and CompressFrames. In the Encode tests a Request describes an
 * image, Build turns it into a native data set, and Encode then changes that data set in place.
 * Because of this, reference samples, lengths or bytes have to be taken before the call. Values
 * decodes a copy afterwards, so coded and original samples can be compared as numbers whatever the
 * syntax. Exact equality is demanded of lossless coding and an error limit of lossy coding.
 */
#include "ws/dicomcodec/RawPixelEncoder.h"

#include "ws/dicomcodec/ImageCodec.h"
#include "ws/dicomcodec/PixelDataCodec.h"
#include "ws/dicomcodec/SampleValues.h"
#include "ws/dicomdata/DICOMCoder.h"
#include "ws/dicomdata/TransferSyntaxUID.h"

#include "TestDataSets.h"
#include "TestImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace ws;
using codec_test::PushText;
using codec_test::PushUShort;

namespace {

// Instance UID that Build gives to the data sets. It has 31 characters, so the even length DICOM
// demands takes a pad byte, which Text strips before comparing.
const std::string kInstance = "1.2.826.0.1.3680043.2.1125.55.7";

// The defaults describe one frame of 32 x 40 unsigned 12-bit samples in two bytes, 2560 bytes in
// total. Tests override just the fields they are about. A null slope means that no Rescale Slope
// element is written.
struct Request {
    int rows = 32, columns = 40, frames = 1, allocated = 16, stored = 12, highBit = 11;
    bool isSigned = false;
    std::string photometric = "MONOCHROME2";
    const char* slope = nullptr;
};

// Fills an empty data set with a native image as the request describes it. The frames are
// generated one by one and joined into a single pixel data value.
void Build(DICOMObject& ds, const Request& r) {
    FrameFormat f = codec_test::Format(r.rows, r.columns, r.stored, 1, r.isSigned);
    // The sample size follows the allocated bits, not the stored ones: 8 bits stored in 16
    // allocated must still take two bytes per sample, or the pixel data would not match the
    // attributes pushed below.
    f.bytesPerSample = r.allocated / 8;
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < r.frames; ++i) {
        std::vector<std::uint8_t> frame = codec_test::MakeFrame(f, codec_test::Pattern::Smooth, static_cast<unsigned>(i + 1));
        pixels.insert(pixels.end(), frame.begin(), frame.end());
    }
    PushText(ds, 0x0008, 0x0008, 'C', 'S', "ORIGINAL\\PRIMARY");
    PushText(ds, 0x0008, 0x0018, 'U', 'I', kInstance);
    PushText(ds, 0x0028, 0x0004, 'C', 'S', r.photometric);
    if (r.frames > 1) PushText(ds, 0x0028, 0x0008, 'I', 'S', std::to_string(r.frames));
    // PushUShort takes just the element number; the tests read these values back from group 0028.
    PushUShort(ds, 0x0002, 1);
    PushUShort(ds, 0x0010, r.rows);
    PushUShort(ds, 0x0011, r.columns);
    PushUShort(ds, 0x0100, r.allocated);
    PushUShort(ds, 0x0101, r.stored);
    PushUShort(ds, 0x0102, r.highBit);
    PushUShort(ds, 0x0103, r.isSigned ? 1 : 0);
    // A Pixel Padding Value is present from the start so that the tests can tell lossless coding,
    // which keeps it, from lossy coding, which removes it.
    PushUShort(ds, 0x0120, 0);
    if (r.slope) PushText(ds, 0x0028, 0x1053, 'D', 'S', r.slope);
    ds.Push(new VR(0x7FE0, 0x0010, static_cast<std::uint32_t>(pixels.size()), pixels.data(), true, 'O',
                   r.allocated > 8 ? 'W' : 'B'));
    ds.SetTransferSyntaxUID(uid::kExplicitLittle);
}

// Gives an empty string when the element cannot be read, so a missing attribute fails a comparison
// with expected text instead of stopping the test. Trailing spaces and null bytes are DICOM
// padding and are cut off.
std::string Text(DICOMObject& ds, std::uint16_t g, std::uint16_t e) {
    char text[256] = {};
    if (!ds.GetString(text, sizeof text, g, e)) return {};
    std::string value(text);
    while (!value.empty() && (value.back() == ' ' || value.back() == 0)) value.pop_back();
    return value;
}

// Returns 0 for a missing element as well as for one without a readable number. The slopes and
// ratios tested here are positive, so a missing one shows up as a failed check.
double Number(DICOMObject& ds, std::uint16_t g, std::uint16_t e) {
    double v = 0;
    VR* element = ds.Find(g, e);
    return element && element->GetDouble(v, 1) ? v : 0;
}

// Decodes a copy, so the data set under test stays as Encode left it for the attribute checks that
// follow. The copy is given the transfer syntax explicitly, since that decides how its pixel data
// is read.
SampleValues Values(DICOMObject& ds) {
    DICOMObject copy(ds);
    copy.SetTransferSyntaxUID(ds.TransferSyntaxUID());
    SampleValues s;
    EXPECT_TRUE(ReadSampleValues(copy, s));
    return s;
}

}  // namespace

// Encode rewrites what the coding changed: nothing of the identity for
// lossless coding; for lossy coding a fresh SOP Instance UID (never the old
// one with a suffix), DERIVED and the lossy attributes, the padding value
// gone; baseline JPEG of two-byte samples ends 8-bit with the slope divided
// by the scale; three frames give a 12-byte offset table from 0.
TEST(RawPixelEncoder, EncodeRewritesWhatTheCodingChanged) {
    struct Case {
        const char* what;
        Request request;
        int quality, codec;
        const char* syntax;
        bool lossy;
        int bitsStored;
    };
    Request three;
    three.frames = 3;
    Request sloped;
    sloped.slope = "2";
    Request stored8;
    stored8.stored = 8, stored8.highBit = 7;
    // Quality 100 or the lossless code selects a lossless syntax here, lower values a lossy one.
    // Two expectations stand out: baseline JPEG turns 12 bits stored into 8, and the last row goes
    // from 8 bits stored to 10 while its samples must still match exactly.
    const Case cases[] = {
        {"JPEG-LS lossless", Request{}, 100, kCodecJpegLS, uid::kJPEGLSLossless, false, 12},
        {"lossless JPEG keeps two-byte samples", Request{}, 100, kCodecJpeg, uid::kJPEGLosslessSV1, false, 12},
        {"three frames", three, 100, kCodecRle, uid::kRLE, false, 12},
        {"JPEG 2000 reversible", Request{}, kQualityCodeLossless, kCodecJpeg2000, uid::kJPEG2000Lossless, false, 12},
        {"near-lossless", Request{}, 98, kCodecJpegLS, uid::kJPEGLSNearLossless, true, 12},
        {"baseline of 16-bit samples", sloped, 80, kCodecJpeg, uid::kJPEGBaseline, true, 8},
        {"baseline without a slope", Request{}, 80, kCodecJpeg, uid::kJPEGBaseline, true, 8},
        {"JPEG 2000 irreversible", Request{}, 20, kCodecJpeg2000, uid::kJPEG2000, true, 12},
        {"bits stored 8 in 16", stored8, 100, kCodecJpegLS, uid::kJPEGLSLossless, false, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DICOMDataObject ds;
        Build(ds, c.request);
        const SampleValues before = Values(ds);
        // Length of the uncompressed value, 2560 bytes for one default frame. Encode replaces it
        // with the compressed length, and the ratio check below needs both.
        const std::uint32_t nativeLength = ds.Find(0x7FE0, 0x0010)->length;
        RawPixelEncoder encoder;
        std::string error;
        ASSERT_TRUE(encoder.Encode(ds, c.quality, c.codec, &error)) << error;
        ASSERT_TRUE(ds.HasCompressedFrames());
        EXPECT_STREQ(ds.TransferSyntaxUID(), c.syntax);
        EXPECT_STREQ(DICOMCoder::SyntaxOfCompressedFrames(ds), c.syntax);
        // The offset table holds one 32-bit offset per frame: 4 bytes for a single frame, 12 for
        // three.
        VR* marker = ds.Find(0x7FE0, 0x000F);
        ASSERT_TRUE(marker);
        EXPECT_EQ(marker->length, 4u * c.request.frames);
        // Starts at 1 so that the 0 expected below can come only from the table itself.
        std::uint32_t first = 1;
        std::memcpy(&first, marker->data, 4);
        EXPECT_EQ(first, 0u);
        EXPECT_EQ(ds.GetUShort(0x0028, 0x0101), c.bitsStored);
        // High Bit must follow Bits Stored, one below it: 11 for 12, 9 for 10, 7 for 8.
        EXPECT_EQ(ds.GetUShort(0x0028, 0x0102), c.bitsStored - 1);
        const SampleValues after = Values(ds);
        // Must stop the test on a mismatch, because the error loop further down indexes both
        // vectors with the same counter.
        ASSERT_EQ(after.values.size(), before.values.size());
        if (!c.lossy) {
            EXPECT_EQ(after.values, before.values);
            EXPECT_EQ(Text(ds, 0x0008, 0x0018), kInstance);
            EXPECT_EQ(Text(ds, 0x0008, 0x0008), "ORIGINAL\\PRIMARY");
            EXPECT_EQ(ds.Find(0x0028, 0x2110), nullptr);
            EXPECT_NE(ds.Find(0x0028, 0x0120), nullptr);
            continue;
        }
        const std::string instance = Text(ds, 0x0008, 0x0018);
        EXPECT_NE(instance, kInstance);
        // Searching backwards from position 0 can match only at the very start, so a result of 0
        // would mean that the new UID begins with the old one.
        EXPECT_NE(instance.rfind(kInstance, 0), 0u) << "a fresh UID, not the old one with a suffix: " << instance;
        // DICOM limits a UID to 64 characters.
        EXPECT_LE(instance.size(), 64u);
        EXPECT_EQ(Text(ds, 0x0008, 0x0008).substr(0, 7), "DERIVED");
        EXPECT_EQ(Text(ds, 0x0028, 0x2110), "01");
        const double ratio = Number(ds, 0x0028, 0x2112);
        // Native length over compressed length: 2560 bytes coded into 640 would have to be
        // recorded as 4. The tolerance leaves room for rounding in the decimal text.
        EXPECT_NEAR(ratio, static_cast<double>(nativeLength) / ds.Find(0x7FE0, 0x0010)->length, 0.01);
        EXPECT_EQ(ds.Find(0x0028, 0x0120), nullptr) << "padding is not exact after lossy coding";
        if (c.bitsStored == 8) {
            EXPECT_EQ(ds.GetUShort(0x0028, 0x0100), 8);
            EXPECT_GT(encoder.averageScale, 0.0);
            EXPECT_LT(encoder.averageScale, 1.0);
            // Has to agree with the slope "2" of the sloped request; without the element the old
            // slope counts as 1. With a scale of 0.0625, for example, the slope written would be
            // 32 or 16.
            const double oldSlope = c.request.slope ? 2.0 : 1.0;
            EXPECT_NEAR(Number(ds, 0x0028, 0x1053), oldSlope / encoder.averageScale, 1e-6);
            // The slope takes the 8-bit values back to the input's.
            double sum = 0;
            // Divides by the scale instead of multiplying by the written slope, which also
            // contains the input's own slope of 2 in one case and would double the result. At a
            // scale of 0.0625 an 8-bit 100 stands for 1600. The limit applies to the mean error.
            for (std::size_t i = 0; i < before.values.size(); ++i)
                sum += std::abs(after.values[i] / encoder.averageScale - before.values[i]);
            EXPECT_LE(sum / static_cast<double>(before.values.size()), 20.0);
        }
    }
}

// Nothing to do: a quality of 0, pixel data already compressed, or frames
// the codec cannot take (baseline JPEG of 3 rows); codecs without a
// transfer syntax are refused. The data set stays as it was.
TEST(RawPixelEncoder, NothingToDoLeavesTheDataSet) {
    struct Case {
        const char* what;
        Request request;
        bool compressFirst;
        int quality, codec;
        bool succeeds;
    };
    Request threeRows;
    threeRows.rows = 3;
    // Success does not imply that something was coded: the first three cases return true with the
    // data set untouched, the last two return false.
    const Case cases[] = {{"quality 0", Request{}, false, 0, kCodecJpegLS, true},
                          {"marker present", Request{}, true, 80, kCodecJpeg, true},
                          {"3 rows for JPEG", threeRows, false, 80, kCodecJpeg, true},
                          {"arithmetic coder", Request{}, false, 100, kCodecArithmetic, false},
                          {"ZIP codec", Request{}, false, 100, kCodecZip, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DICOMDataObject ds;
        Build(ds, c.request);
        if (c.compressFirst) {
            // The frames are RLE by the time their bytes are recorded, so a decode or a second
            // coding by Encode would show up as different bytes.
            ASSERT_TRUE(CompressPixelData(ds, uid::kRLE));
        }
        VR* pixels = ds.Find(0x7FE0, 0x0010);
        const std::vector<std::uint8_t> bytes(pixels->data, pixels->data + pixels->length);
        RawPixelEncoder encoder;
        std::string error;
        EXPECT_EQ(encoder.Encode(ds, c.quality, c.codec, &error), c.succeeds) << error;
        // Looked up again, since Encode may have replaced the element and the earlier pointer
        // could then be stale.
        pixels = ds.Find(0x7FE0, 0x0010);
        EXPECT_EQ(std::vector<std::uint8_t>(pixels->data, pixels->data + pixels->length), bytes);
        EXPECT_EQ(ds.HasCompressedFrames(), c.compressFirst);
        EXPECT_EQ(Text(ds, 0x0008, 0x0018), kInstance);
        EXPECT_EQ(ds.GetUShort(0x0028, 0x0101), c.request.stored);
    }
}

// An image lossy coding would break is coded losslessly by the same codec:
// signed samples under JPEG-LS or baseline JPEG (JPEG 2000 codes them signed),
// PALETTE COLOR indices under any codec.
TEST(RawPixelEncoder, LossyCodingOnlyWhereItsErrorKeepsTheImage) {
    struct Case {
        const char* what;
        Request request;
        int quality, codec;
        const char* syntax;
    };
    Request ct;
    ct.isSigned = true;
    Request palette;
    // A palette sample is an index, not a brightness: an error of one, 17 becoming 18, selects
    // another table entry with a possibly unrelated colour.
    palette.allocated = palette.stored = 8, palette.highBit = 7, palette.photometric = "PALETTE COLOR";
    // The qualities ask for lossy coding throughout, yet just the signed JPEG 2000 case expects a
    // lossy syntax.
    const Case cases[] = {{"signed, near-lossless", ct, kQualityCodeNearLossless, kCodecJpegLS, uid::kJPEGLSLossless},
                          {"signed, baseline", ct, 80, kCodecJpeg, uid::kJPEGLosslessSV1},
                          {"signed, JPEG 2000", ct, 30, kCodecJpeg2000, uid::kJPEG2000},
                          {"palette, JPEG 2000", palette, kQualityCodeHighRatio, kCodecJpeg2000, uid::kJPEG2000Lossless},
                          {"palette, baseline", palette, 80, kCodecJpeg, uid::kJPEGLosslessSV1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DICOMDataObject ds;
        Build(ds, c.request);
        const SampleValues before = Values(ds);
        RawPixelEncoder encoder;
        std::string error;
        ASSERT_TRUE(encoder.Encode(ds, c.quality, c.codec, &error)) << error;
        EXPECT_STREQ(DICOMCoder::SyntaxOfCompressedFrames(ds), c.syntax);
        const SampleValues after = Values(ds);
        if (std::string(c.syntax) != uid::kJPEG2000) {
            EXPECT_EQ(after.values, before.values);
            continue;
        }
        // Signed JPEG 2000: close everywhere, the negative values kept.
        int worst = 0;
        // The limit applies to the worst sample, not the mean, so that lost signs cannot hide:
        // -100 in 12 bits read as unsigned is 3996, off by 4096 and far above 200.
        for (std::size_t i = 0; i < before.values.size(); ++i)
            worst = std::max(worst, std::abs(after.values[i] - before.values[i]));
        EXPECT_LE(worst, 200);
    }
}

// The series code's steps: frames appended upside down (blocks = rows), as
// much as fits, then compressed with codec 3.
TEST(RawPixelEncoder, AllocateAppendAndCompressFrames) {
    RawPixelEncoder encoder;
    EXPECT_FALSE(encoder.Allocate(0, 4, 4, 8));
    EXPECT_FALSE(encoder.Allocate(15, 4, 4, 8)) << "no whole frame";
    EXPECT_FALSE(encoder.Allocate(16, 4, 4, 0));
    // Space for two frames of 8 x 6 one-byte samples, 48 bytes each; the frame count follows from
    // the 96 bytes. In the refused call with 15 bytes, a 4 x 4 frame would have needed 16.
    ASSERT_TRUE(encoder.Allocate(2 * 8 * 6, 8, 6, 8));
    EXPECT_EQ(encoder.frames, 2);
    std::vector<std::uint8_t> frame(48);
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i / 8 * 40);  // rows 0, 40, ... 200
    // Six blocks of 8 bytes are the six rows, stored in reverse order: the row of 200s comes first
    // and the row of zeros last. With one block, as in the next call, there is nothing to reverse.
    EXPECT_EQ(encoder.Append(frame.data(), frame.size(), 6), 48u);
    EXPECT_EQ(encoder.buffer[0], 200) << "the last row first";
    EXPECT_EQ(encoder.buffer[47], 0);
    EXPECT_EQ(encoder.Append(frame.data(), frame.size(), 1), 48u);
    EXPECT_EQ(encoder.Append(frame.data(), frame.size(), 1), 0u) << "full";

    VR pixels(0x7FE0, 0x0010, 0, false);
    VR marker(0x7FE0, 0x000F, 0, false);
    // Quality and codec are checked again after the call, which must leave them as requested.
    int bits = 8, allocated = 8, quality = 90, codec = kCodecJpeg;
    encoder.CompressFrames(&pixels, &marker, bits, allocated, quality, codec);
    ASSERT_EQ(marker.length, 8u);
    EXPECT_EQ(codec, kCodecJpeg);
    EXPECT_EQ(quality, 90);
    // The samples already have 8 bits, so baseline JPEG needs no reduction and the scale stays 1.
    EXPECT_EQ(encoder.averageScale, 1.0);
    ASSERT_GT(pixels.length, 4u);
    // FF D8 is the JPEG start-of-image marker, so the first frame begins right at the start of the
    // value, in line with a first offset of 0.
    EXPECT_EQ(pixels.data[0], 0xFF);
    EXPECT_EQ(pixels.data[1], 0xD8);
    EXPECT_EQ(encoder.buffer, nullptr) << "the raw buffer is freed";
}

// Baseline JPEG of two-byte samples: every frame is reduced by one scale,
// since the frames share the one slope that takes their values back. A
// second frame at half the brightness keeps its values (with a scale per
// frame it would come back twice as bright).
TEST(RawPixelEncoder, OneBaselineScaleForEveryFrame) {
    Request two;
    two.frames = 2, two.slope = "1";
    DICOMDataObject ds;
    Build(ds, two);
    VR* pixels = ds.Find(0x7FE0, 0x0010);
    const std::size_t frameBytes = pixels->length / 2;
    // Halves the second frame's little-endian samples in place: bytes D0 07 are 2000, which
    // becomes 1000 and is written back as E8 03.
    for (std::size_t i = frameBytes; i + 1 < pixels->length; i += 2) {
        const int v = (pixels->data[i] | pixels->data[i + 1] << 8) / 2;
        pixels->data[i] = static_cast<std::uint8_t>(v), pixels->data[i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    // Read after the halving, so the dimmed second frame is the reference.
    const SampleValues before = Values(ds);
    RawPixelEncoder encoder;
    std::string error;
    ASSERT_TRUE(encoder.Encode(ds, 90, kCodecJpeg, &error)) << error;
    const SampleValues after = Values(ds);
    // The input slope is 1, so the written slope is purely the inverse of the scale and can take
    // the decoded values straight back to the input's.
    const double slope = Number(ds, 0x0028, 0x1053);
    ASSERT_GT(slope, 0.0);
    const std::size_t perFrame = before.values.size() / 2;
    // The frames are averaged separately, so the error message names the frame and a good first
    // frame cannot offset a wrong second one.
    for (int frame = 0; frame < 2; ++frame) {
        double sum = 0;
        for (std::size_t i = frame * perFrame; i < (frame + 1) * perFrame; ++i)
            sum += std::abs(after.values[i] * slope - before.values[i]);
        EXPECT_LE(sum / static_cast<double>(perFrame), 12.0) << "frame " << frame;
    }
}
