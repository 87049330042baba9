// The codecs against DCMTK's tools on real files: what DCMTK encodes we
// decode to the samples DCMTK's decoder gives, and what we encode DCMTK
// decodes to the input.

#include "PixelDataInterop.h"

#include "ws/dicomcodec/ImageCodec.h"
#include "ws/dicomcodec/JpegBaselineCodec.h"

#include <cstring>

using namespace ws;
using namespace codec_test;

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
        // Coded again on request: 8-bit samples in 8 bits take baseline JPEG.
        EXPECT_TRUE(CompressPixelData(ds, uid::kJPEGBaseline, {}, &error)) << error;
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
    EXPECT_FALSE(CompressPixelData(ds, uid::kJPEGBaseline, {}, &error)) << "12-bit samples";
    EXPECT_NE(error.find("8-bit"), std::string::npos) << error;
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
