// Baseline JPEG and JPEG 2000 exchanged with the public tools on real files:
// DCMTK's dcmdjpeg reads our baseline JPEG; GDCM's gdcmconv and OpenJPEG's
// opj_decompress read our JPEG 2000, and we read theirs.

#include "PixelDataInterop.h"

#include "ws/dicomcodec/ImageCodec.h"
#include "ws/dicomcodec/Jpeg2000Codec.h"

#include <cstring>
#include <fstream>
#include <iterator>

using namespace ws;
using namespace codec_test;

namespace {

std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The first compressed frame of a file (the toolkit keeps the frames one
// after another with their offsets in (7FE0,000F)).
std::vector<std::uint8_t> FirstFrame(const std::string& path) {
    DICOMDataObject ds;
    DICOMCoder coder;
    EXPECT_TRUE(coder.ReadFile(path.c_str(), &ds, false));
    VR* pixels = ds.Find(0x7FE0, 0x0010);
    VR* marker = ds.Find(0x7FE0, 0x000F);
    if (!pixels || !marker || marker->length < 4) return {};
    std::uint32_t end = pixels->length;
    if (marker->length >= 8) std::memcpy(&end, marker->data + 4, 4);
    return {pixels->data, pixels->data + end};
}

Image CT() {
    Image ct;
    ct.rows = 48, ct.columns = 40, ct.stored = 16, ct.isSigned = true, ct.pattern = Pattern::Saturated;
    ct.sopClass = "1.2.840.10008.5.1.4.1.1.2";
    ct.more = {{0x0028, 0x1052, "DS", "-1024"}, {0x0028, 0x1053, "DS", "1"}};
    return ct;
}

Image CR() {
    Image cr;
    cr.rows = 64, cr.columns = 52, cr.stored = 12;
    cr.sopClass = "1.2.840.10008.5.1.4.1.1.1";
    return cr;
}

Image Rgb() {
    Image rgb;
    rgb.rows = 30, rgb.columns = 26, rgb.bits = rgb.stored = 8, rgb.samples = 3;
    return rgb;
}

}  // namespace

// Our baseline JPEG at quality 90 (grey, several frames, colour as
// YBR_FULL_422): dcmdjpeg gives the samples our decoder gives, close to the
// input; dcmdump shows the syntax, Lossy Image Compression 01 and a new SOP
// Instance UID.
TEST_F(PixelDataInterop, OurBaselineJpegReadsInDcmdjpeg) {
    Image grey, frames;
    grey.rows = 40, grey.columns = 56, grey.bits = grey.stored = 8;
    frames = grey, frames.frames = 3;
    struct Case {
        Image image;
        const char* photometric;
    };
    const Case cases[] = {{grey, "MONOCHROME2"}, {frames, "MONOCHROME2"}, {Rgb(), "YBR_FULL_422"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Name(c.image));
        const std::string native = Write(Name(c.image) + ".dcm", c.image);
        PixelCompression options;
        options.quality = 90;
        Encode(native, uid::kJPEGBaseline, "ours.dcm", options);
        Tool({"dcmdjpeg", Path("ours.dcm"), Path("ours-dcmtk.dcm")});
        ExpectSame(Path("ours-dcmtk.dcm"), Path("ours.dcm"));
        ExpectSame(Path("ours.dcm"), native, 12);

        DICOMDataObject original, coded;
        DICOMCoder coder;
        ASSERT_TRUE(coder.ReadFile(native.c_str(), &original, false));
        ASSERT_TRUE(coder.ReadFile(Path("ours.dcm").c_str(), &coded, false));
        EXPECT_EQ(Text(coded, 0x0028, 0x0004), c.photometric);
        const dicom_peers::ToolResult dump = dicom_peers::RunTool({"dcmdump", "-Un", "+P", "0002,0010", "+P", "0028,2110",
                                                                   "+P", "0008,0018", Path("ours.dcm")});
        ASSERT_EQ(dump.status, 0) << dump.output;
        EXPECT_NE(dump.output.find("[1.2.840.10008.1.2.4.50]"), std::string::npos) << dump.output;
        EXPECT_NE(dump.output.find("(0028,2110) CS [01]"), std::string::npos) << dump.output;
        const std::string instance = Text(original, 0x0008, 0x0018);
        EXPECT_EQ(dump.output.find(instance), std::string::npos) << "a lossy copy is another instance";
        EXPECT_NE(dump.output.find("[" + Text(coded, 0x0008, 0x0018) + "]"), std::string::npos) << dump.output;
    }
}

// gdcmconv --j2k (reversible) of a 16-bit signed CT, a 12-bit CR and an RGB
// image decodes in ours to the original samples.
TEST_F(PixelDataInterop, Jpeg2000FromGdcmconvDecodesToTheOriginal) {
    for (const Image& image : {CT(), CR(), Rgb()}) {
        SCOPED_TRACE(Name(image));
        const std::string native = Write(Name(image) + ".dcm", image);
        Tool({"gdcmconv", "--j2k", native, Path("theirs.dcm")});
        DICOMDataObject ds;
        DICOMCoder coder;
        ASSERT_TRUE(coder.ReadFile(Path("theirs.dcm").c_str(), &ds, false));
        EXPECT_STREQ(ds.TransferSyntaxUID(), uid::kJPEG2000Lossless);
        CodecError error;
        ASSERT_TRUE(DecompressPixelData(ds, &error)) << error;
        EXPECT_EQ(ds.Find(0x0028, 0x2110), nullptr) << "reversible: not lossy";
        if (image.samples == 3) {
            EXPECT_EQ(Text(ds, 0x0028, 0x0004), "RGB");
        }
        ASSERT_TRUE(coder.WriteFileInCoding(Path("theirs-ours.dcm").c_str(), &ds, kCodingExplicitLittle));
        ExpectSame(Path("theirs-ours.dcm"), native);
    }
}

// Our reversible stream is a bare codestream, and gdcmconv --raw and
// opj_decompress give back the input; our irreversible stream reads in both,
// close to the input, and the object says it is lossy.
TEST_F(PixelDataInterop, OurJpeg2000ReadsInGdcmconvAndOpjDecompress) {
    struct Case {
        Image image;
        const char* syntax;
        int tolerance;
    };
    const Case cases[] = {{CT(), uid::kJPEG2000Lossless, 0},
                          {CR(), uid::kJPEG2000Lossless, 0},
                          {Rgb(), uid::kJPEG2000Lossless, 0},
                          {CR(), uid::kJPEG2000, 60},
                          {Rgb(), uid::kJPEG2000, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Name(c.image) + " " + c.syntax);
        const std::string native = Write(Name(c.image) + ".dcm", c.image);
        PixelCompression options;
        options.quality = 20;
        Encode(native, c.syntax, "ours.dcm", options);
        const std::vector<std::uint8_t> frame = FirstFrame(Path("ours.dcm"));
        ASSERT_GE(frame.size(), 4u);
        EXPECT_EQ(std::vector<std::uint8_t>(frame.begin(), frame.begin() + 4),
                  (std::vector<std::uint8_t>{0xFF, 0x4F, 0xFF, 0x51}));
        const bool lossy = c.tolerance > 0;
        DICOMDataObject ours;
        DICOMCoder coder;
        ASSERT_TRUE(coder.ReadFile(Path("ours.dcm").c_str(), &ours, false));
        EXPECT_EQ(Text(ours, 0x0028, 0x2110), lossy ? "01" : "");
        if (c.image.samples == 3) {
            EXPECT_EQ(Text(ours, 0x0028, 0x0004), lossy ? "YBR_ICT" : "YBR_RCT");
        }

        Tool({"gdcmconv", "--raw", Path("ours.dcm"), Path("ours-gdcm.dcm")});
        ExpectSame(Path("ours-gdcm.dcm"), native, c.tolerance);
        DICOMDataObject gdcm;
        ASSERT_TRUE(coder.ReadFile(Path("ours-gdcm.dcm").c_str(), &gdcm, false));
        EXPECT_EQ(Text(gdcm, 0x0028, 0x2110), lossy ? "01" : "");

        // opj_decompress writes the samples little-endian (.rawl), signed
        // ones as two's complement: byte for byte the native pixel data.
        WriteAll(Path("ours.j2k"), frame);
        Tool({"opj_decompress", "-quiet", "-i", Path("ours.j2k"), "-o", Path("ours.rawl")});
        const std::vector<std::uint8_t> raw = ReadAll(Path("ours.rawl"));
        const std::vector<std::uint8_t> input = NativeBytes(native);
        ASSERT_EQ(raw.size(), input.size());
        if (!lossy && c.image.samples == 1) {
            EXPECT_EQ(raw, input);
        }
        if (c.image.samples == 3) {
            // Component planes one after the other.
            const std::size_t n = raw.size() / 3;
            int worst = 0;
            for (std::size_t i = 0; i < n; ++i)
                for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(raw[k * n + i] - input[3 * i + k]));
            EXPECT_LE(worst, c.tolerance);
        }
    }
}

// JP2 files (what earlier JPEG 2000 writers put in fragments) decode as well;
// a colour stream whose components differ in size gives component 0.
TEST_F(PixelDataInterop, Jp2FilesAndSubsampledComponents) {
    const int rows = 48, columns = 64;
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(rows * columns) * 2);
    for (std::size_t i = 0; i < grey.size() / 2; ++i) {
        const auto v = static_cast<std::uint16_t>((i * 37) % 4096);
        grey[2 * i] = static_cast<std::uint8_t>(v), grey[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    WriteAll(Path("grey.rawl"), grey);
    Tool({"opj_compress", "-i", Path("grey.rawl"), "-o", Path("grey.jp2"), "-F",
          std::to_string(columns) + "," + std::to_string(rows) + ",1,12,u"});
    const std::vector<std::uint8_t> jp2 = ReadAll(Path("grey.jp2"));
    Jpeg2000Info info;
    CodecError error;
    CodecBuffer decoded = Jpeg2000DecodeFrame(jp2.data(), jp2.size(), &info, &error);
    ASSERT_TRUE(decoded) << error;
    EXPECT_TRUE(info.reversible);
    EXPECT_EQ(std::vector<std::uint8_t>(decoded.data(), decoded.data() + decoded.size()), grey);

    // 4:2:0 colour: a full-size first plane, then two planes of a quarter.
    std::vector<std::uint8_t> planes(static_cast<std::size_t>(rows * columns) * 3 / 2);
    for (std::size_t i = 0; i < planes.size(); ++i) planes[i] = static_cast<std::uint8_t>(i * 3);
    WriteAll(Path("yuv.raw"), planes);
    Tool({"opj_compress", "-i", Path("yuv.raw"), "-o", Path("yuv.j2k"), "-F",
          std::to_string(columns) + "," + std::to_string(rows) + ",3,8,u@1x1:2x2:2x2", "-n", "3"});
    const std::vector<std::uint8_t> subsampled = ReadAll(Path("yuv.j2k"));
    decoded = Jpeg2000DecodeFrame(subsampled.data(), subsampled.size(), &info, &error);
    ASSERT_TRUE(decoded) << error;
    EXPECT_EQ(info.components, 1);
    ASSERT_EQ(decoded.size(), static_cast<std::size_t>(rows * columns));
    EXPECT_EQ(std::memcmp(decoded.data(), planes.data(), decoded.size()), 0);
}

// Recompression keeps the stored values: a signed 12-bit CT recompressed
// with JPEG-LS and reversible JPEG 2000 decodes in dcmdjpls and gdcmconv to
// the input with the same Rescale Intercept; a MONOCHROME1 image stays
// MONOCHROME1 with its window (no display normalisation on the way).
TEST_F(PixelDataInterop, RecompressionKeepsTheStoredValues) {
    Image ct;
    ct.rows = 40, ct.columns = 36, ct.stored = 12, ct.isSigned = true, ct.pattern = Pattern::Saturated;
    ct.sopClass = "1.2.840.10008.5.1.4.1.1.2";
    ct.more = {{0x0028, 0x1052, "DS", "-1024"}, {0x0028, 0x1053, "DS", "1"}};
    Image mono1;
    mono1.rows = 40, mono1.columns = 36, mono1.photometric = "MONOCHROME1";
    mono1.more = {{0x0028, 0x1050, "DS", "2047"}, {0x0028, 0x1051, "DS", "4096"}};
    struct Case {
        const char* what;
        Image image;
        int quality, codec;
        const char* decoder;
        std::vector<std::string> options;
    };
    const Case cases[] = {{"CT, JPEG-LS", ct, 100, kCodecJpegLS, "dcmdjpls", {}},
                          {"CT, JPEG 2000", ct, kQualityCodeLossless, kCodecJpeg2000, "gdcmconv", {"--raw"}},
                          {"MONOCHROME1, JPEG-LS", mono1, kQualityCodeLossless, kCodecAutomatic, "dcmdjpls", {}},
                          {"MONOCHROME1, JPEG 2000", mono1, 100, kCodecJpeg2000, "gdcmconv", {"--raw"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string native = Write(Name(c.image) + ".dcm", c.image);
        DICOMDataObject ds;
        DICOMCoder coder;
        ASSERT_TRUE(coder.ReadFile(native.c_str(), &ds, false));
        // Compressed first, so that the recompression decodes before it codes.
        ASSERT_TRUE(CompressPixelData(ds, uid::kRLE));
        std::string error;
        InstallPixelCodecs();
        ASSERT_TRUE(ds.Recompress(c.quality, c.codec, &error)) << error;
        ASSERT_TRUE(coder.WriteFileInCoding(Path("ours.dcm").c_str(), &ds, kCodingExplicitLittle));
        std::vector<std::string> decode = {c.decoder};
        decode.insert(decode.end(), c.options.begin(), c.options.end());
        decode.insert(decode.end(), {Path("ours.dcm"), Path("ours-peer.dcm")});
        Tool(decode);
        ExpectSame(Path("ours-peer.dcm"), native);
        DICOMDataObject peer, original;
        ASSERT_TRUE(coder.ReadFile(Path("ours-peer.dcm").c_str(), &peer, false));
        ASSERT_TRUE(coder.ReadFile(native.c_str(), &original, false));
        for (const auto& [g, e] : std::vector<std::pair<std::uint16_t, std::uint16_t>>{
                 {0x0028, 0x0004}, {0x0028, 0x0103}, {0x0028, 0x1052}, {0x0028, 0x1050}, {0x0028, 0x1051},
                 {0x0008, 0x0018}})
            EXPECT_EQ(Text(peer, g, e), Text(original, g, e)) << std::hex << g << "," << e;
    }
}
