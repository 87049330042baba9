// The codecs against DCMTK's tools on real files: what DCMTK encodes we
// decode to the samples DCMTK's decoder gives, and what we encode DCMTK
// decodes to the input.

#include "ws/dicomcodec/ImageCodec.h"
#include "ws/dicomcodec/JpegBaselineCodec.h"
#include "ws/dicomcodec/PixelDataCodec.h"
#include "ws/dicomcodec/SampleValues.h"
#include "ws/dicomdata/DICOMCoder.h"
#include "ws/dicomdata/TransferSyntaxUID.h"

#include "TestDataSets.h"
#include "TestImages.h"
#include "dicom_peers/PeerProcess.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace ws;
using codec_test::MakeFrame;
using codec_test::PushText;
using codec_test::PushUShort;
using codec_test::Pattern;

namespace {

struct Image {
    int rows = 16, columns = 16, frames = 1, bits = 16, stored = 12, samples = 1, planar = 0;
    bool isSigned = false;
    Pattern pattern = Pattern::Smooth;
    std::string photometric;  // empty: MONOCHROME2 or RGB by the samples
    int highBit = -1;         // -1: stored - 1
};

class PixelDataInterop : public ::testing::Test {
protected:
    // Writes a Part-10 file of the image with native pixel data.
    std::string Write(const std::string& name, const Image& image) {
        FrameFormat f = codec_test::Format(image.rows, image.columns, image.stored, image.samples, image.isSigned);
        f.bytesPerSample = image.bits / 8;
        std::vector<std::uint8_t> pixels;
        for (int i = 0; i < image.frames; ++i) {
            std::vector<std::uint8_t> frame = MakeFrame(f, image.pattern, static_cast<unsigned>(i + 1));
            pixels.insert(pixels.end(), frame.begin(), frame.end());
        }
        const int highBit = image.highBit < 0 ? image.stored - 1 : image.highBit;
        if (const int shift = highBit - image.stored + 1; shift > 0 && image.bits == 16) {
            // The samples moved up to High Bit, the bits below them zero.
            for (std::size_t at = 0; at + 1 < pixels.size(); at += 2) {
                const int value = image.isSigned ? static_cast<std::int16_t>(pixels[at] | pixels[at + 1] << 8)
                                                 : pixels[at] | pixels[at + 1] << 8;
                const auto moved = static_cast<std::uint16_t>(value * (1 << shift));
                pixels[at] = static_cast<std::uint8_t>(moved), pixels[at + 1] = static_cast<std::uint8_t>(moved >> 8);
            }
        }
        DICOMDataObject ds;
        PushText(ds, 0x0008, 0x0016, 'U', 'I', "1.2.840.10008.5.1.4.1.1.7");
        PushText(ds, 0x0008, 0x0018, 'U', 'I', "1.2.826.0.1.3680043.2.1125.77." + std::to_string(++count_));
        PushText(ds, 0x0010, 0x0010, 'P', 'N', "Codec^Test");
        const std::string photometric =
            !image.photometric.empty() ? image.photometric : image.samples == 3 ? "RGB" : "MONOCHROME2";
        PushText(ds, 0x0028, 0x0004, 'C', 'S', photometric);
        PushText(ds, 0x0028, 0x0008, 'I', 'S', std::to_string(image.frames));
        PushUShort(ds, 0x0002, image.samples);
        if (image.samples > 1) PushUShort(ds, 0x0006, image.planar);
        PushUShort(ds, 0x0010, image.rows);
        PushUShort(ds, 0x0011, image.columns);
        PushUShort(ds, 0x0100, image.bits);
        PushUShort(ds, 0x0101, image.stored);
        PushUShort(ds, 0x0102, highBit);
        PushUShort(ds, 0x0103, image.isSigned ? 1 : 0);
        if (photometric == "PALETTE COLOR") {
            // A grey ramp as red, green and blue tables of 256 16-bit entries.
            const std::uint16_t descriptor[3] = {256, 0, 16};
            std::vector<std::uint16_t> table(256);
            for (int i = 0; i < 256; ++i) table[i] = static_cast<std::uint16_t>(i * 257);
            for (std::uint16_t lut = 0; lut < 3; ++lut) {
                ds.Push(new VR(0x0028, static_cast<std::uint16_t>(0x1101 + lut), 6, const_cast<std::uint16_t*>(descriptor), true, 'U', 'S'));
                ds.Push(new VR(0x0028, static_cast<std::uint16_t>(0x1201 + lut), 512, table.data(), true, 'O', 'W'));
            }
        }
        if (image.samples > 1 && image.planar == 1) {
            // By plane: component planes one after the other in each frame.
            std::vector<std::uint8_t> planes(pixels.size());
            const std::size_t n = f.Pixels(), frameBytes = f.Bytes();
            for (int i = 0; i < image.frames; ++i)
                for (std::size_t p = 0; p < n; ++p)
                    for (int c = 0; c < 3; ++c) planes[i * frameBytes + c * n + p] = pixels[i * frameBytes + 3 * p + c];
            pixels = planes;
        }
        ds.Push(new VR(0x7FE0, 0x0010, static_cast<std::uint32_t>(pixels.size()), pixels.data(), true, 'O',
                       image.bits > 8 ? 'W' : 'B'));
        const std::string path = (dir_ / name).string();
        DICOMCoder coder;
        EXPECT_TRUE(coder.WriteFileInCoding(path.c_str(), &ds, kCodingExplicitLittle)) << coder.errorCode;
        return path;
    }

    std::string Path(const std::string& name) { return (dir_ / name).string(); }

    static void Tool(std::vector<std::string> args) {
        dicom_peers::ToolResult r = dicom_peers::RunTool(args);
        ASSERT_EQ(r.status, 0) << args[0] << ": " << r.output;
    }

    // Our encoding of a file in a transfer syntax.
    std::string Encode(const std::string& in, const char* syntax, const std::string& out, PixelCompression options = {}) {
        DICOMDataObject ds;
        DICOMCoder coder;
        EXPECT_TRUE(coder.ReadFile(in.c_str(), &ds, false));
        CodecError error;
        EXPECT_TRUE(CompressPixelData(ds, syntax, options, &error)) << error;
        EXPECT_TRUE(coder.WriteFileInCoding(Path(out).c_str(), &ds, kCodingExplicitLittle));
        return Path(out);
    }

    static std::string Text(DICOMObject& ds, std::uint16_t g, std::uint16_t e) {
        char text[256] = {};
        if (!ds.GetString(text, sizeof text, g, e)) return {};
        std::string value(text);
        while (!value.empty() && (value.back() == ' ' || value.back() == 0)) value.pop_back();
        return value;
    }

    // The native pixel data of a file, decoded by us.
    static std::vector<std::uint8_t> NativeBytes(const std::string& path) {
        DICOMDataObject ds;
        DICOMCoder coder;
        EXPECT_TRUE(coder.ReadFile(path.c_str(), &ds, false)) << path;
        CodecError error;
        EXPECT_TRUE(DecompressPixelData(ds, &error)) << path << ": " << error;
        const VR* pixels = ds.Find(0x7FE0, 0x0010);
        if (!pixels || !pixels->data) return {};
        return {pixels->data, pixels->data + pixels->length};
    }

    static SampleValues Samples(const std::string& path) {
        DICOMDataObject ds;
        DICOMCoder coder;
        SampleValues s;
        EXPECT_TRUE(coder.ReadFile(path.c_str(), &ds, false)) << path;
        CodecError error;
        EXPECT_TRUE(ReadSampleValues(ds, s, &error)) << path << ": " << error;
        return s;
    }

    static void ExpectSame(const std::string& a, const std::string& b, int tolerance = 0) {
        SampleValues x = Samples(a), y = Samples(b);
        ASSERT_EQ(x.values.size(), y.values.size()) << a << " / " << b;
        ASSERT_EQ(x.rows, y.rows);
        ASSERT_EQ(x.frames, y.frames);
        int worst = 0;
        std::size_t first = x.values.size();
        for (std::size_t i = 0; i < x.values.size(); ++i) {
            const int d = std::abs(x.values[i] - y.values[i]);
            if (d > tolerance && first == x.values.size()) first = i;
            worst = std::max(worst, d);
        }
        EXPECT_LE(worst, tolerance) << a << " / " << b << ": first difference at sample " << first;
    }

    testing_support::TempFolder dir_{"dicomcodec"};
    int count_ = 0;
};

std::string Name(const Image& i) {
    return std::to_string(i.rows) + "x" + std::to_string(i.columns) + "x" + std::to_string(i.samples) + "-" +
           std::to_string(i.bits) + "-" + std::to_string(i.stored) + (i.isSigned ? "s" : "u") + "-f" +
           std::to_string(i.frames) + "-p" + std::to_string(i.planar);
}

}  // namespace

TEST_F(PixelDataInterop, RleAgainstDcmcrleAndDcmdrle) {
    std::vector<Image> images;
    for (int columns : {1, 2, 3}) {
        for (int bits : {8, 16}) {
            Image i;
            i.rows = 9, i.columns = columns, i.bits = bits, i.stored = bits, i.frames = 2, i.pattern = Pattern::Noise;
            images.push_back(i);
        }
    }
    Image multi;
    multi.rows = 40, multi.columns = 37, multi.frames = 3, multi.stored = 12, multi.isSigned = true;
    images.push_back(multi);
    Image rgb;
    rgb.rows = 20, rgb.columns = 21, rgb.bits = 8, rgb.stored = 8, rgb.samples = 3;
    images.push_back(rgb);
    rgb.planar = 1;
    images.push_back(rgb);
    for (const Image& image : images) {
        SCOPED_TRACE(Name(image));
        const std::string native = Write(Name(image) + ".dcm", image);
        // Theirs decoded by us as dcmdrle decodes it.
        Tool({"dcmcrle", native, Path("theirs.dcm")});
        Tool({"dcmdrle", Path("theirs.dcm"), Path("theirs-dcmtk.dcm")});
        ExpectSame(Path("theirs.dcm"), Path("theirs-dcmtk.dcm"));
        ExpectSame(Path("theirs.dcm"), native);
        // Ours decoded by dcmdrle.
        Encode(native, uid::kRLE, "ours.dcm");
        Tool({"dcmdrle", Path("ours.dcm"), Path("ours-dcmtk.dcm")});
        ExpectSame(Path("ours-dcmtk.dcm"), native);
    }
}

TEST_F(PixelDataInterop, JpegLSAgainstDcmcjplsAndDcmdjpls) {
    struct Case {
        Image image;
        std::vector<std::string> options;
        int tolerance;
    };
    Image grey8, grey12, grey12u, grey16, rgb;
    grey8.bits = grey8.stored = 8;
    grey12.rows = 30, grey12.columns = 23, grey12.frames = 2, grey12.isSigned = true;
    grey12u.rows = 30, grey12u.columns = 23;  // dcmcjpls codes signed samples losslessly only
    grey16.stored = 16, grey16.pattern = Pattern::Noise;
    rgb.rows = 17, rgb.columns = 19, rgb.bits = rgb.stored = 8, rgb.samples = 3;
    const std::vector<Case> cases = {
        {grey8, {"+el"}, 0},          {grey12, {"+el"}, 0},         {grey16, {"+el"}, 0},
        {grey12u, {"+en", "+md", "2"}, 2}, {grey8, {"+en", "+md", "2"}, 2},
        {rgb, {"+el", "+in"}, 0},     {rgb, {"+el", "+il"}, 0},     {rgb, {"+el", "+is"}, 0},
        {rgb, {"+en", "+md", "2", "+il"}, 2},
    };
    for (const Case& c : cases) {
        std::string options;
        for (const std::string& o : c.options) options += o + " ";
        SCOPED_TRACE(Name(c.image) + " dcmcjpls " + options);
        const std::string native = Write(Name(c.image) + ".dcm", c.image);
        std::vector<std::string> encode = {"dcmcjpls"};
        encode.insert(encode.end(), c.options.begin(), c.options.end());
        encode.insert(encode.end(), {native, Path("theirs.dcm")});
        Tool(encode);
        Tool({"dcmdjpls", Path("theirs.dcm"), Path("theirs-dcmtk.dcm")});
        ExpectSame(Path("theirs.dcm"), Path("theirs-dcmtk.dcm"));
        ExpectSame(Path("theirs.dcm"), native, c.tolerance);
        if (c.tolerance == 0) {
            for (int interleave : {0, 1, 2}) {
                PixelCompression options;
                options.interleave = interleave;
                Encode(native, uid::kJPEGLSLossless, "ours.dcm", options);
                Tool({"dcmdjpls", Path("ours.dcm"), Path("ours-dcmtk.dcm")});
                ExpectSame(Path("ours-dcmtk.dcm"), native);
                if (c.image.samples == 1) break;
            }
        }
    }
}

TEST_F(PixelDataInterop, LosslessJpegAgainstDcmcjpegAndDcmdjpeg) {
    // dcmcjpeg: +e1 is selection value 1 (1.2.840.10008.1.2.4.70); +el with
    // +sv N any of the seven predictors (1.2.840.10008.1.2.4.57).
    Image grey16, grey12, grey8, rgb;
    grey16.stored = 16, grey16.pattern = Pattern::Noise;
    grey12.rows = 21, grey12.columns = 30, grey12.frames = 2, grey12.isSigned = true;
    grey8.bits = grey8.stored = 8, grey8.pattern = Pattern::Edges;
    rgb.rows = 12, rgb.columns = 14, rgb.bits = rgb.stored = 8, rgb.samples = 3;
    struct Case {
        Image image;
        std::vector<int> predictors;  // 0: +e1
    };
    const Case cases[] = {{grey16, {0, 1, 2, 3, 4, 5, 6, 7}}, {grey12, {0, 4, 6}}, {grey8, {0, 7}}, {rgb, {0, 1, 5}}};
    for (const Case& c : cases) {
        const Image& image = c.image;
        const std::string native = Write(Name(image) + ".dcm", image);
        for (int sv : c.predictors) {
            SCOPED_TRACE(Name(image) + " predictor " + std::to_string(sv));
            if (sv == 0) Tool({"dcmcjpeg", "+e1", native, Path("theirs.dcm")});
            else Tool({"dcmcjpeg", "+el", "+sv", std::to_string(sv), native, Path("theirs.dcm")});
            Tool({"dcmdjpeg", Path("theirs.dcm"), Path("theirs-dcmtk.dcm")});
            ExpectSame(Path("theirs.dcm"), Path("theirs-dcmtk.dcm"));
            ExpectSame(Path("theirs.dcm"), native);
        }
        for (const char* syntax : {uid::kJPEGLosslessSV1, uid::kJPEGLossless}) {
            SCOPED_TRACE(Name(image) + " ours " + syntax);
            Encode(native, syntax, "ours.dcm");
            Tool({"dcmdjpeg", Path("ours.dcm"), Path("ours-dcmtk.dcm")});
            ExpectSame(Path("ours-dcmtk.dcm"), native);
        }
    }
    // Precisions from 2 to 16 bits, 16-bit samples included.
    for (int stored : {2, 5, 8, 9, 13, 15, 16}) {
        Image image;
        image.rows = 8, image.columns = 11, image.stored = stored, image.bits = stored > 8 ? 16 : 8;
        image.pattern = Pattern::Noise;
        SCOPED_TRACE(Name(image));
        const std::string native = Write(Name(image) + ".dcm", image);
        Encode(native, uid::kJPEGLossless, "ours.dcm");
        Tool({"dcmdjpeg", Path("ours.dcm"), Path("ours-dcmtk.dcm")});
        ExpectSame(Path("ours-dcmtk.dcm"), native);
    }
}

// Baseline JPEG (dcmcjpeg +eb) decodes to the samples dcmdjpeg gives: grey,
// several frames, colour coded as YCbCr (the default) and as RGB (+cr). The
// decoded object says RGB and lossy; a cut-short stream fails.
TEST_F(PixelDataInterop, BaselineJpegFromDcmcjpegDecodesAsDcmdjpegDoes) {
    Image grey, frames, rgb;
    grey.rows = 40, grey.columns = 56, grey.bits = grey.stored = 8, grey.pattern = Pattern::Edges;
    frames = grey, frames.frames = 3, frames.pattern = Pattern::Smooth;
    rgb.rows = 24, rgb.columns = 32, rgb.bits = rgb.stored = 8, rgb.samples = 3;
    struct Case {
        Image image;
        std::vector<std::string> options;
        const char* photometric;
    };
    const Case cases[] = {{grey, {}, "MONOCHROME2"},
                          {frames, {}, "MONOCHROME2"},
                          {rgb, {}, "RGB"},
                          {rgb, {"+cr"}, "RGB"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Name(c.image) + (c.options.empty() ? "" : " " + c.options[0]));
        const std::string native = Write(Name(c.image) + ".dcm", c.image);
        std::vector<std::string> encode = {"dcmcjpeg", "+eb"};
        encode.insert(encode.end(), c.options.begin(), c.options.end());
        encode.insert(encode.end(), {native, Path("theirs.dcm")});
        Tool(encode);
        Tool({"dcmdjpeg", Path("theirs.dcm"), Path("theirs-dcmtk.dcm")});
        ExpectSame(Path("theirs.dcm"), Path("theirs-dcmtk.dcm"));

        DICOMDataObject ds;
        DICOMCoder coder;
        ASSERT_TRUE(coder.ReadFile(Path("theirs.dcm").c_str(), &ds, false));
        CodecError error;
        ASSERT_TRUE(DecompressPixelData(ds, &error)) << error;
        char text[32] = {};
        EXPECT_TRUE(ds.GetString(text, sizeof text, 0x0028, 0x0004));
        EXPECT_EQ(std::string(text).substr(0, std::strlen(c.photometric)), c.photometric);
        EXPECT_TRUE(ds.GetString(text, sizeof text, 0x0028, 0x2110));
        EXPECT_EQ(std::string(text).substr(0, 2), "01");
        // Never an encoder: this toolkit makes no lossy copies.
        EXPECT_FALSE(CompressPixelData(ds, uid::kJPEGBaseline, {}, &error));
    }
    DICOMDataObject ds;
    DICOMCoder coder;
    ASSERT_TRUE(coder.ReadFile(Path("theirs.dcm").c_str(), &ds, false));
    VR* pixels = ds.Find(0x7FE0, 0x0010);
    ASSERT_TRUE(pixels && pixels->length > 200);
    JpegBaselineInfo info;
    CodecError error;
    EXPECT_TRUE(JpegBaselineDecode(pixels->data, pixels->length, JpegColour::YCbCr, &info, &error)) << error;
    EXPECT_EQ(info.rows, 24);
    EXPECT_EQ(info.components, 3);
    EXPECT_FALSE(JpegBaselineDecode(pixels->data, pixels->length - 100, JpegColour::YCbCr, &info, &error));
    EXPECT_NE(error.find("JPEG"), std::string::npos) << error;
}

TEST_F(PixelDataInterop, SignedSamplesKeepTheirSignThroughEveryCodec) {
    Image image;
    image.rows = 12, image.columns = 13, image.stored = 12, image.isSigned = true;
    const std::string native = Write("signed.dcm", image);
    const SampleValues input = Samples(native);
    ASSERT_LT(*std::min_element(input.values.begin(), input.values.end()), 0) << "the fixture has negative samples";
    for (const char* syntax : {uid::kRLE, uid::kJPEGLSLossless, uid::kJPEGLossless, uid::kJPEGLosslessSV1}) {
        SCOPED_TRACE(syntax);
        Encode(native, syntax, "signed-ours.dcm");
        ExpectSame(Path("signed-ours.dcm"), native);
        // Native again, then read as the file's own bytes: the sign bit is
        // extended over bits allocated as in the input.
        DICOMDataObject ds;
        DICOMCoder coder;
        ASSERT_TRUE(coder.ReadFile(Path("signed-ours.dcm").c_str(), &ds, false));
        DICOMDataObject original;
        ASSERT_TRUE(coder.ReadFile(native.c_str(), &original, false));
        ASSERT_TRUE(DecompressPixelData(ds));
        VR* a = ds.Find(0x7FE0, 0x0010);
        VR* b = original.Find(0x7FE0, 0x0010);
        ASSERT_TRUE(a && b);
        ASSERT_EQ(a->length, b->length);
        EXPECT_EQ(std::memcmp(a->data, b->data, a->length), 0);
    }
}

TEST_F(PixelDataInterop, FailuresLeaveTheDataSetAsItWas) {
    Image image;
    const std::string native = Write("plain.dcm", image);
    DICOMDataObject ds;
    DICOMCoder coder;
    ASSERT_TRUE(coder.ReadFile(native.c_str(), &ds, false));
    CodecError error;
    EXPECT_FALSE(CompressPixelData(ds, uid::kJPEGBaseline, {}, &error));
    EXPECT_NE(error.find("1.2.840.10008.1.2.4.50"), std::string::npos) << error;
    ASSERT_TRUE(CompressPixelData(ds, uid::kJPEGLSLossless));
    // A frame cut short: decoding fails and the compressed frames stay.
    VR* pixels = ds.Find(0x7FE0, 0x0010);
    const std::uint32_t length = pixels->length;
    pixels->length = length / 2;
    EXPECT_FALSE(DecompressPixelData(ds, &error));
    EXPECT_TRUE(ds.HasCompressedFrames());
    pixels->length = length;
    EXPECT_TRUE(DecompressPixelData(ds, &error)) << error;
    EXPECT_FALSE(ds.HasCompressedFrames());
    EXPECT_STREQ(ds.TransferSyntaxUID(), uid::kExplicitLittle);
}

// Near-lossless JPEG-LS only where an error of NEAR keeps every sample
// within NEAR of its value. Signed samples at the ends of their range would
// wrap round to the other end (+2047 coming back as -2047); a palette
// index one off is another colour. Such images are refused near-lossless
// and recompressed losslessly instead, exactly as dcmdjpls then reads them.
TEST_F(PixelDataInterop, NearLosslessOnlyWhereItsErrorBoundHolds) {
    Image signed12;
    signed12.stored = 12, signed12.isSigned = true, signed12.pattern = Pattern::Saturated;
    Image palette;
    palette.bits = palette.stored = 8, palette.photometric = "PALETTE COLOR";
    struct Case {
        Image image;
        const char* name;
    };
    const Case cases[] = {{signed12, "signed"}, {palette, "palette"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string native = Write(std::string(c.name) + ".dcm", c.image);
        DICOMDataObject ds;
        DICOMCoder coder;
        ASSERT_TRUE(coder.ReadFile(native.c_str(), &ds, false));
        const std::string instance = Text(ds, 0x0008, 0x0018);
        PixelCompression near;
        near.near = 2;
        CodecError error;
        EXPECT_FALSE(CompressPixelData(ds, uid::kJPEGLSNearLossless, near, &error));
        EXPECT_NE(error.find("near-lossless"), std::string::npos) << error;
        EXPECT_FALSE(ds.HasCompressedFrames());

        ASSERT_TRUE(RecompressPixelData(ds, kQualityCodeNearLossless, kCodecJpegLS, &error)) << error;
        ASSERT_TRUE(ds.HasCompressedFrames());
        EXPECT_STREQ(DICOMCoder::SyntaxOfCompressedFrames(ds), uid::kJPEGLSLossless);
        EXPECT_EQ(ds.Find(0x0028, 0x2110), nullptr);
        EXPECT_EQ(Text(ds, 0x0008, 0x0018), instance);
        ASSERT_TRUE(coder.WriteFileInCoding(Path("ours.dcm").c_str(), &ds, kCodingExplicitLittle));
        ExpectSame(Path("ours.dcm"), native);
        Tool({"dcmdjpls", Path("ours.dcm"), Path("ours-dcmtk.dcm")});
        ExpectSame(Path("ours-dcmtk.dcm"), native);
    }
}

// Samples held in the top bits of their word (16 bits allocated, 12 stored,
// High Bit 15, as legacy CT and MR write them) keep every bit through each
// codec, ours and DCMTK's both ways, signed ones their sign; the sample
// values are read from High Bit down. A High Bit that leaves the samples
// nowhere is refused for JPEG.
TEST_F(PixelDataInterop, SamplesUpToHighBitSurviveEveryCodec) {
    struct Coding {
        const char* syntax;
        const char* decoder;
        std::vector<std::string> encoder;
    };
    const Coding codings[] = {{uid::kRLE, "dcmdrle", {"dcmcrle"}},
                              {uid::kJPEGLSLossless, "dcmdjpls", {"dcmcjpls"}},
                              {uid::kJPEGLossless, "dcmdjpeg", {"dcmcjpeg", "+el"}},
                              {uid::kJPEGLosslessSV1, "dcmdjpeg", {"dcmcjpeg", "+e1"}}};
    for (bool isSigned : {false, true}) {
        Image image;
        image.rows = 12, image.columns = 13, image.stored = 12, image.highBit = 15, image.isSigned = isSigned;
        Image atBottom = image;
        atBottom.highBit = -1;
        const std::string name = isSigned ? "high-signed" : "high-unsigned";
        SCOPED_TRACE(name);
        const std::string native = Write(name + ".dcm", image);
        const std::vector<std::uint8_t> input = NativeBytes(native);
        // The same values at the bottom of the word read the same.
        EXPECT_EQ(Samples(native).values, Samples(Write(name + "-low.dcm", atBottom)).values);
        for (const Coding& c : codings) {
            SCOPED_TRACE(c.syntax);
            Encode(native, c.syntax, "ours.dcm");
            EXPECT_EQ(NativeBytes(Path("ours.dcm")), input);
            Tool({c.decoder, Path("ours.dcm"), Path("ours-dcmtk.dcm")});
            EXPECT_EQ(NativeBytes(Path("ours-dcmtk.dcm")), input);
            std::vector<std::string> encode = c.encoder;
            encode.insert(encode.end(), {native, Path("theirs.dcm")});
            Tool(encode);
            EXPECT_EQ(NativeBytes(Path("theirs.dcm")), input);
        }
    }
    Image nowhere;
    nowhere.stored = 12, nowhere.highBit = 5;
    const std::string native = Write("high-bit-5.dcm", nowhere);
    DICOMDataObject ds;
    DICOMCoder coder;
    ASSERT_TRUE(coder.ReadFile(native.c_str(), &ds, false));
    CodecError error;
    for (const char* syntax : {uid::kJPEGLSLossless, uid::kJPEGLossless}) {
        EXPECT_FALSE(CompressPixelData(ds, syntax, {}, &error)) << syntax;
        EXPECT_NE(error.find("High Bit"), std::string::npos) << error;
    }
    EXPECT_TRUE(CompressPixelData(ds, uid::kRLE, {}, &error)) << error;  // every byte kept as it is
}

// Decoded pixels that lossy coding left say so once native, whatever the
// sender wrote: near-lossless JPEG-LS from dcmcjpls without its Lossy Image
// Compression, the same stream under the lossless JPEG-LS label, and
// lossless JPEG whose point transform dropped two bits (dcmcjpeg marks
// nothing). Truly lossless streams stay unmarked.
TEST_F(PixelDataInterop, DecodingLossyStreamsMarksTheImageLossy) {
    Image image;
    image.rows = 20, image.columns = 22;
    const std::string native = Write("grey12.dcm", image);
    Tool({"dcmcjpls", "+en", "+md", "2", native, Path("near.dcm")});
    Tool({"dcmodify", "-nb", "-e", "(0028,2110)", Path("near.dcm")});
    Tool({"dcmcjpeg", "+el", "+pt", "2", native, Path("point.dcm")});
    Tool({"dcmcjpls", "+el", native, Path("lossless.dcm")});
    Tool({"dcmcjpeg", "+el", native, Path("lossless-jpeg.dcm")});
    struct Case {
        const char* file;
        const char* relabel;  // a transfer syntax the frames are read under instead of the file's
        bool lossy;
    };
    const Case cases[] = {{"near.dcm", nullptr, true},
                          {"near.dcm", uid::kJPEGLSLossless, true},
                          {"point.dcm", nullptr, true},
                          {"lossless.dcm", nullptr, false},
                          {"lossless-jpeg.dcm", nullptr, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.relabel ? " as .80" : ""));
        DICOMDataObject ds;
        DICOMCoder coder;
        ASSERT_TRUE(coder.ReadFile(Path(c.file).c_str(), &ds, false));
        ASSERT_EQ(ds.Find(0x0028, 0x2110), nullptr) << "the sender says nothing";
        if (c.relabel) ds.SetTransferSyntaxUID(c.relabel);
        CodecError error;
        ASSERT_TRUE(DecompressPixelData(ds, &error)) << error;
        EXPECT_EQ(Text(ds, 0x0028, 0x2110), c.lossy ? "01" : "");
    }
}
