// Recompression by codec number and quality, transcoding without loss, and
// the codecs reaching the data layer through DICOMObject::Recompress.

#include "ws/dicomcodec/ImageCodec.h"
#include "ws/dicomcodec/PixelDataCodec.h"
#include "ws/dicomcodec/SampleValues.h"
#include "ws/dicomdata/DICOMCoder.h"
#include "ws/dicomdata/PixelTranscoder.h"
#include "ws/dicomdata/TransferSyntaxUID.h"

#include "TestDataSets.h"
#include "TestImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

using namespace ws;
using codec_test::MakeFrame;
using codec_test::PushText;
using codec_test::PushUShort;
using codec_test::Pattern;

namespace {

// Kept by lossless recompression and transcoding, replaced by lossy recompression.
const std::string kInstance = "1.2.826.0.1.3680043.2.1125.66.1";

// A 12-bit CR image of two frames, native.
void MakeImage(DICOMObject& ds) {
    // Two frames of 24 x 20 samples in two bytes make 960 bytes each. The smooth frame comes first
    // because the mean error of lossy coding is measured on the first half of the samples; the
    // second frame has edges, which lossy transforms reproduce less closely.
    const FrameFormat f = codec_test::Format(24, 20, 12);
    std::vector<std::uint8_t> pixels = MakeFrame(f, Pattern::Smooth, 1), second = MakeFrame(f, Pattern::Edges, 2);
    pixels.insert(pixels.end(), second.begin(), second.end());
    PushText(ds, 0x0008, 0x0008, 'C', 'S', "ORIGINAL\\PRIMARY");
    PushText(ds, 0x0008, 0x0016, 'U', 'I', "1.2.840.10008.5.1.4.1.1.1");
    PushText(ds, 0x0008, 0x0018, 'U', 'I', kInstance);
    PushText(ds, 0x0028, 0x0004, 'C', 'S', "MONOCHROME2");
    PushText(ds, 0x0028, 0x0008, 'I', 'S', "2");
    PushUShort(ds, 0x0002, 1);
    PushUShort(ds, 0x0010, f.rows);
    PushUShort(ds, 0x0011, f.columns);
    PushUShort(ds, 0x0100, 16);
    PushUShort(ds, 0x0101, 12);
    PushUShort(ds, 0x0102, 11);
    PushUShort(ds, 0x0103, 0);
    ds.Push(new VR(0x7FE0, 0x0010, static_cast<std::uint32_t>(pixels.size()), pixels.data(), true, 'O', 'W'));
    ds.SetTransferSyntaxUID(uid::kExplicitLittle);
}

// Decodes a copy carrying the same transfer syntax, so the data set itself keeps its frames for
// the next step. A failed read is reported with the codec's error text, and the test goes on.
SampleValues Samples(DICOMObject& ds) {
    DICOMObject copy(ds);
    copy.SetTransferSyntaxUID(ds.TransferSyntaxUID());
    SampleValues s;
    CodecError error;
    EXPECT_TRUE(ReadSampleValues(copy, s, &error)) << error;
    return s;
}

// An unreadable element gives an empty string, and trailing padding is removed, so values compare
// equal to plain literals.
std::string Text(DICOMObject& ds, std::uint16_t g, std::uint16_t e) {
    char text[256] = {};
    if (!ds.GetString(text, sizeof text, g, e)) return {};
    std::string value(text);
    while (!value.empty() && (value.back() == ' ' || value.back() == 0)) value.pop_back();
    return value;
}

// Gives "native" for uncompressed pixel data, but also when the compressed frames have no
// recognised syntax. Tests that must tell these apart ask HasCompressedFrames directly.
std::string FramesSyntax(DICOMObject& ds) {
    const char* syntax = ds.HasCompressedFrames() ? DICOMCoder::SyntaxOfCompressedFrames(ds) : nullptr;
    return syntax ? syntax : "native";
}

}  // namespace

TEST(Recompress, CodecAndQualityChooseTheSyntax) {
    struct Case {
        int quality, codec;
        const char* syntax;  // null: refused
        // -1 lossless; else the largest mean error over the smooth first
        // frame (NEAR: the largest error anywhere), in the input's units.
        int tolerance;
        const char* method;  // Lossy Image Compression Method; the error text when refused
    };
    // The automatic codec ends in JPEG-LS for the lossless code and in baseline JPEG for the
    // medium ratio. Quality 97 and the near-lossless code are both held to an error of 3 in every
    // sample, while the tolerances 20 and 80 are limits on a mean.
    const Case cases[] = {
        {100, kCodecJpegLS, uid::kJPEGLSLossless, -1, ""},
        {kQualityCodeLossless, kCodecAutomatic, uid::kJPEGLSLossless, -1, ""},
        {100, kCodecRle, uid::kRLE, -1, ""},
        {100, kCodecJpeg, uid::kJPEGLosslessSV1, -1, ""},
        {100, kCodecJpeg2000, uid::kJPEG2000Lossless, -1, ""},
        {kQualityCodeLossless, kCodecJpeg2000, uid::kJPEG2000Lossless, -1, ""},
        {97, kCodecJpegLS, uid::kJPEGLSNearLossless, 3, "ISO_14495_1"},
        {kQualityCodeNearLossless, kCodecJpegLS, uid::kJPEGLSNearLossless, 3, "ISO_14495_1"},
        {kQualityCodeHighRatio, kCodecJpeg2000, uid::kJPEG2000, 80, "ISO_15444_1"},
        {80, kCodecJpeg, uid::kJPEGBaseline, 20, "ISO_10918_1"},
        {kQualityCodeMediumRatio, kCodecAutomatic, uid::kJPEGBaseline, 20, "ISO_10918_1"},
        {100, kCodecArithmetic, nullptr, 0, "no transfer syntax"},
        {100, kCodecZip, nullptr, 0, "no transfer syntax"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.quality) + "/" + std::to_string(c.codec));
        DICOMDataObject ds;
        MakeImage(ds);
        const SampleValues before = Samples(ds);
        CodecError error;
        const bool ok = RecompressPixelData(ds, c.quality, c.codec, &error);
        // A null syntax marks a refusal, so this one comparison covers cases that must succeed and
        // cases that must fail.
        ASSERT_EQ(ok, c.syntax != nullptr) << error;
        if (!ok) {
            // In refused cases the method field holds the part of the error text to look for. The
            // image was native before the call and must be so afterwards, with the same samples.
            EXPECT_NE(error.find(c.method), std::string::npos) << error;
            EXPECT_FALSE(ds.HasCompressedFrames());
            EXPECT_EQ(Samples(ds).values, before.values);
            continue;
        }
        EXPECT_EQ(FramesSyntax(ds), c.syntax);
        EXPECT_STREQ(ds.TransferSyntaxUID(), c.syntax);
        const SampleValues after = Samples(ds);
        // Stops the test on a mismatch, since the error loop below uses one index for both
        // vectors.
        ASSERT_EQ(after.values.size(), before.values.size());
        if (c.tolerance < 0) {
            EXPECT_EQ(after.values, before.values);
            EXPECT_EQ(Text(ds, 0x0008, 0x0018), kInstance);
            EXPECT_EQ(Text(ds, 0x0008, 0x0008), "ORIGINAL\\PRIMARY");
            EXPECT_EQ(ds.Find(0x0028, 0x2110), nullptr);
            EXPECT_EQ(ds.GetUShort(0x0028, 0x0101), 12);
            continue;
        }
        // Another image: marked lossy, derived, with an instance UID of its own.
        EXPECT_EQ(Text(ds, 0x0028, 0x2110), "01");
        EXPECT_EQ(Text(ds, 0x0028, 0x2114), c.method);
        // Only the first value of Image Type changes; PRIMARY after the backslash has to survive.
        EXPECT_EQ(Text(ds, 0x0008, 0x0008), "DERIVED\\PRIMARY");
        EXPECT_NE(Text(ds, 0x0008, 0x0018), kInstance);
        // Baseline JPEG holds 8 bits: the samples were scaled, and the
        // slope it writes takes them back to the input's units.
        double slope = 1;
        // MakeImage writes no slope, so without the element the factor stays 1 and the samples
        // compare directly.
        if (VR* e = ds.Find(0x0028, 0x1053)) e->GetDouble(slope, 1);
        double worst = 0, sum = 0;
        const std::size_t firstFrame = before.values.size() / 2;
        for (std::size_t i = 0; i < before.values.size(); ++i) {
            // Compares in the input's units: with a slope of 16, a decoded 100 stands for 1600,
            // which is 5 away from an original 1605.
            const double d = std::abs(after.values[i] * slope - before.values[i]);
            worst = std::max(worst, d);
            if (i < firstFrame) sum += d;
        }
        // Near-lossless JPEG-LS guarantees a largest error per sample, so its worst value over
        // both frames is tested. Baseline JPEG and lossy JPEG 2000 give no such bound, so they are
        // judged by the mean over the smooth frame.
        const bool bounded = std::string(c.syntax) == uid::kJPEGLSNearLossless;
        EXPECT_LE(bounded ? worst : sum / static_cast<double>(firstFrame), c.tolerance);
        EXPECT_EQ(ds.GetUShort(0x0028, 0x0101), std::string(c.syntax) == uid::kJPEGBaseline ? 8 : 12);
    }
}

// Quality 0 or below decodes compressed frames; a failed coding leaves the
// decoded pixel data, a failed decoding the data set as it was.
TEST(Recompress, DecodingAloneAndFailures) {
    DICOMDataObject ds;
    MakeImage(ds);
    const SampleValues before = Samples(ds);
    ASSERT_TRUE(RecompressPixelData(ds, 100, kCodecRle));
    // With quality 0 the codec argument has no effect: the RLE frames are decoded and nothing is
    // coded, although JPEG-LS is named.
    ASSERT_TRUE(RecompressPixelData(ds, 0, kCodecJpegLS));
    EXPECT_FALSE(ds.HasCompressedFrames());
    EXPECT_STREQ(ds.TransferSyntaxUID(), uid::kExplicitLittle);
    EXPECT_EQ(Samples(ds).values, before.values);

    ASSERT_TRUE(RecompressPixelData(ds, 100, kCodecJpegLS));
    // Decoding comes before the coding that fails, so the data set ends up native rather than back
    // in JPEG-LS, with its samples intact.
    EXPECT_FALSE(RecompressPixelData(ds, 100, kCodecZip));
    EXPECT_FALSE(ds.HasCompressedFrames());
    EXPECT_EQ(Samples(ds).values, before.values);

    // Codes the image again, since the failed call above left it native and the next check needs
    // compressed frames to damage.
    ASSERT_TRUE(RecompressPixelData(ds, 100, kCodecJpegLS));
    VR* pixels = ds.Find(0x7FE0, 0x0010);
    // Overwrites the stream but keeps its length and its labels, so the failure arises in
    // decoding. The samples are gone from here on, which is why just the syntax is compared
    // afterwards.
    std::memset(pixels->data, 0, pixels->length);  // no JPEG-LS stream any more
    CodecError error;
    EXPECT_FALSE(RecompressPixelData(ds, 100, kCodecRle, &error));
    EXPECT_EQ(FramesSyntax(ds), uid::kJPEGLSLossless) << error;

    DICOMDataObject noImage;
    PushText(noImage, 0x0008, 0x0018, 'U', 'I', kInstance);
    // A data set without pixel data counts as success, as there is nothing to recompress.
    EXPECT_TRUE(RecompressPixelData(noImage, 100, kCodecRle));
}

// Into the syntax a peer accepted: native syntaxes decode, lossless ones
// code, lossy ones are refused; pixels never change.
TEST(Recompress, TranscodingIsLossless) {
    DICOMDataObject ds;
    MakeImage(ds);
    const SampleValues before = Samples(ds);
    // One data set passes through the whole list, each step starting from the result of the one
    // before, so a loss at one step would show in the later ones too. Lossless JPEG comes up
    // twice, reached first from RLE and then from JPEG-LS.
    for (const char* syntax : {uid::kRLE, uid::kJPEGLossless, uid::kJPEGLSLossless, uid::kJPEGLossless,
                               uid::kImplicitLittle, uid::kJPEGLosslessSV1, uid::kJPEG2000Lossless,
                               uid::kExplicitBig}) {
        CodecError error;
        ASSERT_TRUE(TranscodePixelData(ds, syntax, &error)) << syntax << ": " << error;
        const bool native = std::string(syntax) == uid::kImplicitLittle || std::string(syntax) == uid::kExplicitBig;
        EXPECT_EQ(FramesSyntax(ds), native ? "native" : syntax);
        // Checked after native steps as well: in the big-endian syntax the bytes are ordered
        // differently, but the sample values must be equal.
        EXPECT_EQ(Samples(ds).values, before.values) << syntax;
        EXPECT_EQ(Text(ds, 0x0008, 0x0018), kInstance);
    }
    // Starts from the native big-endian data left by the last step above; the refusals must not
    // leave it compressed.
    for (const char* lossy : {uid::kJPEGLSNearLossless, uid::kJPEGBaseline, uid::kJPEG2000}) {
        CodecError error;
        EXPECT_FALSE(TranscodePixelData(ds, lossy, &error)) << lossy;
        EXPECT_FALSE(ds.HasCompressedFrames());
    }
}

// DICOMObject::Recompress and the network's transcoding find these codecs
// once they are installed.
TEST(Recompress, InstalledCodecsServeTheDataLayer) {
    // Has to come before the lookup below and before ds.Recompress, which reaches the codecs
    // through this installation.
    InstallPixelCodecs();
    IPixelTranscoder* codecs = InstalledPixelTranscoder();
    ASSERT_NE(codecs, nullptr);
    EXPECT_TRUE(codecs->CanDecode(uid::kJPEGLSNearLossless));
    EXPECT_TRUE(codecs->CanDecode(uid::kJPEGBaseline));
    EXPECT_TRUE(codecs->CanDecode(uid::kJPEG2000));
    EXPECT_FALSE(codecs->CanDecode(uid::kJPEGExtended));
    // A native syntax counts as lossless encoding, because it takes no more than decoding. The
    // lossy syntaxes can be decoded but not chosen here, which keeps transcoding from altering
    // pixels.
    EXPECT_TRUE(codecs->CanEncodeLossless(uid::kImplicitLittle));
    EXPECT_TRUE(codecs->CanEncodeLossless(uid::kRLE));
    EXPECT_FALSE(codecs->CanEncodeLossless(uid::kJPEGLSNearLossless));
    EXPECT_TRUE(codecs->CanEncodeLossless(uid::kJPEG2000Lossless));
    EXPECT_FALSE(codecs->CanEncodeLossless(uid::kJPEG2000));
    EXPECT_FALSE(codecs->CanEncodeLossless(uid::kJPEGBaseline));

    DICOMDataObject ds;
    MakeImage(ds);
    const SampleValues before = Samples(ds);
    std::string error;
    ASSERT_TRUE(ds.Recompress(100, kCodecJpegLS, &error)) << error;
    // Asked while the frames are JPEG-LS, before the refused call below.
    EXPECT_STREQ(ds.GetFileExtension(), "dcmc");
    EXPECT_FALSE(ds.Recompress(100, kCodecArithmetic, &error));
    EXPECT_NE(error.find("no transfer syntax"), std::string::npos) << error;
    // Comparing sample values works whether the refused call leaves the frames coded or decoded.
    EXPECT_EQ(Samples(ds).values, before.values);
}

// Exactly the syntaxes a codec here writes or reads map to it: every other
// one of the JPEG family (extended and hierarchical processes, JPEG 2000
// Part 2, high-throughput JPEG 2000, MPEG) has none, and its frames are
// never taken for baseline JPEG. Lossless syntaxes say so.
TEST(Recompress, EachSyntaxMapsToExactlyItsCodec) {
    struct Case {
        const char* uid;
        int codec;  // 0: none
        bool lossless;
    };
    // Explicit little endian belongs among the entries without a codec: its pixel data is native,
    // so there is nothing to decode.
    const Case cases[] = {
        {uid::kJPEGBaseline, kCodecJpeg, false},       {uid::kJPEGExtended, 0, false},
        {"1.2.840.10008.1.2.4.55", 0, false},          {uid::kJPEGLossless, kCodecJpeg, true},
        {uid::kJPEGLosslessSV1, kCodecJpeg, true},     {uid::kJPEGLSLossless, kCodecJpegLS, true},
        {uid::kJPEGLSNearLossless, kCodecJpegLS, false}, {uid::kJPEG2000Lossless, kCodecJpeg2000, true},
        {uid::kJPEG2000, kCodecJpeg2000, false},       {"1.2.840.10008.1.2.4.92", 0, false},
        {"1.2.840.10008.1.2.4.93", 0, false},          {"1.2.840.10008.1.2.4.100", 0, false},
        {"1.2.840.10008.1.2.4.201", 0, false},         {"1.2.840.10008.1.2.4.5", 0, false},
        {uid::kRLE, kCodecRle, true},                  {uid::kExplicitLittle, 0, false},
    };
    for (const Case& c : cases) {
        SyntaxCodec codec;
        EXPECT_EQ(FindSyntaxCodec(c.uid, codec), c.codec != 0) << c.uid;
        // Without a match there is no result to check, so the fields of codec are left unread.
        if (c.codec == 0) continue;
        EXPECT_EQ(codec.codec, c.codec) << c.uid;
        EXPECT_EQ(codec.lossless, c.lossless) << c.uid;
    }
    // Frames labelled with a syntax without a codec are left as they are.
    DICOMDataObject ds;
    MakeImage(ds);
    ASSERT_TRUE(CompressPixelData(ds, uid::kJPEGLSLossless));
    // Changes the label alone. The frames are still valid JPEG-LS, so the refusal must come from
    // the label and not from a damaged stream.
    ds.SetTransferSyntaxUID(uid::kJPEGExtended);
    CodecError error;
    EXPECT_FALSE(DecompressPixelData(ds, &error));
    // The error has to name the syntax that has no codec.
    EXPECT_NE(error.find(uid::kJPEGExtended), std::string::npos) << error;
    EXPECT_TRUE(ds.HasCompressedFrames());
}
