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

#include <cstring>
#include <string>

using namespace ws;
using codec_test::MakeFrame;
using codec_test::PushText;
using codec_test::PushUShort;
using codec_test::Pattern;

namespace {

const std::string kInstance = "1.2.826.0.1.3680043.2.1125.66.1";

// A 12-bit CR image of two frames, native.
void MakeImage(DICOMObject& ds) {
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

SampleValues Samples(DICOMObject& ds) {
    DICOMObject copy(ds);
    copy.SetTransferSyntaxUID(ds.TransferSyntaxUID());
    SampleValues s;
    CodecError error;
    EXPECT_TRUE(ReadSampleValues(copy, s, &error)) << error;
    return s;
}

std::string Text(DICOMObject& ds, std::uint16_t g, std::uint16_t e) {
    char text[256] = {};
    if (!ds.GetString(text, sizeof text, g, e)) return {};
    std::string value(text);
    while (!value.empty() && (value.back() == ' ' || value.back() == 0)) value.pop_back();
    return value;
}

std::string FramesSyntax(DICOMObject& ds) {
    const char* syntax = ds.HasCompressedFrames() ? DICOMCoder::SyntaxOfCompressedFrames(ds) : nullptr;
    return syntax ? syntax : "native";
}

}  // namespace

TEST(Recompress, CodecAndQualityChooseTheSyntax) {
    struct Case {
        int quality, codec;
        const char* syntax;  // null: refused
        bool lossy;
        const char* why;  // part of the error when refused
    };
    const Case cases[] = {
        {100, kCodecJpegLS, uid::kJPEGLSLossless, false, ""},
        {kQualityCodeLossless, kCodecAutomatic, uid::kJPEGLSLossless, false, ""},
        {100, kCodecRle, uid::kRLE, false, ""},
        {100, kCodecJpeg, uid::kJPEGLosslessSV1, false, ""},
        {97, kCodecJpegLS, uid::kJPEGLSNearLossless, true, ""},
        {kQualityCodeNearLossless, kCodecJpegLS, uid::kJPEGLSNearLossless, true, ""},
        {80, kCodecJpeg, nullptr, false, "baseline JPEG"},
        {100, kCodecJpeg2000, nullptr, false, "JPEG 2000"},
        {100, kCodecArithmetic, nullptr, false, "no transfer syntax"},
        {100, kCodecZip, nullptr, false, "ZIP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.quality) + "/" + std::to_string(c.codec));
        DICOMDataObject ds;
        MakeImage(ds);
        const SampleValues before = Samples(ds);
        CodecError error;
        const bool ok = RecompressPixelData(ds, c.quality, c.codec, &error);
        ASSERT_EQ(ok, c.syntax != nullptr) << error;
        if (!ok) {
            EXPECT_NE(error.find(c.why), std::string::npos) << error;
            EXPECT_FALSE(ds.HasCompressedFrames());
            EXPECT_EQ(Samples(ds).values, before.values);
            continue;
        }
        EXPECT_EQ(FramesSyntax(ds), c.syntax);
        const SampleValues after = Samples(ds);
        ASSERT_EQ(after.values.size(), before.values.size());
        if (!c.lossy) {
            EXPECT_EQ(after.values, before.values);
            EXPECT_EQ(Text(ds, 0x0008, 0x0018), kInstance);
            EXPECT_EQ(Text(ds, 0x0008, 0x0008), "ORIGINAL\\PRIMARY");
            EXPECT_EQ(ds.Find(0x0028, 0x2110), nullptr);
        } else {
            // Another image: marked lossy, derived, with an instance UID of its own.
            EXPECT_EQ(Text(ds, 0x0028, 0x2110), "01");
            EXPECT_EQ(Text(ds, 0x0028, 0x2114), "ISO_14495_1");
            EXPECT_EQ(Text(ds, 0x0008, 0x0008), "DERIVED\\PRIMARY");
            EXPECT_NE(Text(ds, 0x0008, 0x0018), kInstance);
            int worst = 0;
            for (std::size_t i = 0; i < before.values.size(); ++i)
                worst = std::max(worst, std::abs(after.values[i] - before.values[i]));
            EXPECT_LE(worst, 3);
        }
    }
}

// Quality 0 or below decodes compressed frames; a failed coding leaves the
// decoded pixel data, a failed decoding the data set as it was.
TEST(Recompress, DecodingAloneAndFailures) {
    DICOMDataObject ds;
    MakeImage(ds);
    const SampleValues before = Samples(ds);
    ASSERT_TRUE(RecompressPixelData(ds, 100, kCodecRle));
    ASSERT_TRUE(RecompressPixelData(ds, 0, kCodecJpegLS));
    EXPECT_FALSE(ds.HasCompressedFrames());
    EXPECT_STREQ(ds.TransferSyntaxUID(), uid::kExplicitLittle);
    EXPECT_EQ(Samples(ds).values, before.values);

    ASSERT_TRUE(RecompressPixelData(ds, 100, kCodecJpegLS));
    EXPECT_FALSE(RecompressPixelData(ds, 100, kCodecJpeg2000));
    EXPECT_FALSE(ds.HasCompressedFrames());
    EXPECT_EQ(Samples(ds).values, before.values);

    ASSERT_TRUE(RecompressPixelData(ds, 100, kCodecJpegLS));
    VR* pixels = ds.Find(0x7FE0, 0x0010);
    std::memset(pixels->data, 0, pixels->length);  // no JPEG-LS stream any more
    CodecError error;
    EXPECT_FALSE(RecompressPixelData(ds, 100, kCodecRle, &error));
    EXPECT_EQ(FramesSyntax(ds), uid::kJPEGLSLossless) << error;

    DICOMDataObject noImage;
    PushText(noImage, 0x0008, 0x0018, 'U', 'I', kInstance);
    EXPECT_TRUE(RecompressPixelData(noImage, 100, kCodecRle));
}

// Into the syntax a peer accepted: native syntaxes decode, lossless ones
// code, lossy ones are refused; pixels never change.
TEST(Recompress, TranscodingIsLossless) {
    DICOMDataObject ds;
    MakeImage(ds);
    const SampleValues before = Samples(ds);
    for (const char* syntax : {uid::kRLE, uid::kJPEGLossless, uid::kJPEGLSLossless, uid::kJPEGLossless,
                               uid::kImplicitLittle, uid::kJPEGLosslessSV1, uid::kExplicitBig}) {
        CodecError error;
        ASSERT_TRUE(TranscodePixelData(ds, syntax, &error)) << syntax << ": " << error;
        const bool native = std::string(syntax) == uid::kImplicitLittle || std::string(syntax) == uid::kExplicitBig;
        EXPECT_EQ(FramesSyntax(ds), native ? "native" : syntax);
        EXPECT_EQ(Samples(ds).values, before.values) << syntax;
        EXPECT_EQ(Text(ds, 0x0008, 0x0018), kInstance);
    }
    for (const char* lossy : {uid::kJPEGLSNearLossless, uid::kJPEGBaseline, uid::kJPEG2000Lossless}) {
        CodecError error;
        EXPECT_FALSE(TranscodePixelData(ds, lossy, &error)) << lossy;
        EXPECT_FALSE(ds.HasCompressedFrames());
    }
}

// DICOMObject::Recompress and the network's transcoding find these codecs
// once they are installed.
TEST(Recompress, InstalledCodecsServeTheDataLayer) {
    InstallPixelCodecs();
    IPixelTranscoder* codecs = InstalledPixelTranscoder();
    ASSERT_NE(codecs, nullptr);
    EXPECT_TRUE(codecs->CanDecode(uid::kJPEGLSNearLossless));
    EXPECT_TRUE(codecs->CanDecode(uid::kJPEGBaseline));
    EXPECT_FALSE(codecs->CanDecode(uid::kJPEG2000));
    EXPECT_TRUE(codecs->CanEncodeLossless(uid::kImplicitLittle));
    EXPECT_TRUE(codecs->CanEncodeLossless(uid::kRLE));
    EXPECT_FALSE(codecs->CanEncodeLossless(uid::kJPEGLSNearLossless));
    EXPECT_FALSE(codecs->CanEncodeLossless(uid::kJPEG2000Lossless));

    DICOMDataObject ds;
    MakeImage(ds);
    const SampleValues before = Samples(ds);
    std::string error;
    ASSERT_TRUE(ds.Recompress(100, kCodecJpegLS, &error)) << error;
    EXPECT_STREQ(ds.GetFileExtension(), "dcmc");
    EXPECT_FALSE(ds.Recompress(100, kCodecArithmetic, &error));
    EXPECT_NE(error.find("no transfer syntax"), std::string::npos) << error;
    EXPECT_EQ(Samples(ds).values, before.values);
}
