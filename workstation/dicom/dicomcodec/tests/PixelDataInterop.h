/*
 * Turns short image descriptions into DICOM files in a temporary folder, sends them through
 * command-line tools and the library's own codecs, and compares what comes back. The steps are
 * joined only by file paths: each helper reads its input from disk into a data set of its own, so
 * a file has to be written before a later step can name it. Results can be compared in two ways,
 * as raw pixel bytes, which also shows bits outside the samples, or as sample values, which allows
 * a tolerance.
 */
#pragma once
// The fixture of the interoperability tests: synthetic images written as
// Part-10 files with native pixel data, the public tools run on them, our
// coding of a file, and the comparison of two files' samples as
// `wsdcm pixeq` compares them.

#include "ws/dicomcodec/PixelDataCodec.h"
#include "ws/dicomcodec/SampleValues.h"
#include "ws/dicomdata/DICOMCoder.h"
#include "ws/dicomdata/TransferSyntaxUID.h"

#include "TestDataSets.h"
#include "TestImages.h"
#include "dicom_peers/PeerProcess.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace codec_test {

using namespace ws;

// One synthetic image: its shape, sample layout and content.
struct Image {
    // The defaults give a 16 x 16 single-frame grey image with 12 bits stored in 16. Write copies
    // these into the header without checking them against each other, so a test can describe an
    // inconsistent image on purpose.
    int rows = 16, columns = 16, frames = 1, bits = 16, stored = 12, samples = 1, planar = 0;
    bool isSigned = false;
    Pattern pattern = Pattern::Smooth;
    std::string photometric;  // empty: MONOCHROME2 or RGB by the samples
    int highBit = -1;         // -1: stored - 1
    // More attributes as text (Rescale Intercept, Window Center, ...).
    struct Attribute {
        std::uint16_t group, element;
        // Two letters and the terminating zero; Write passes on only the two letters.
        char vr[3];
        std::string value;
    };
    std::vector<Attribute> more;
    std::string sopClass = "1.2.840.10008.5.1.4.1.1.7";
};

class PixelDataInterop : public ::testing::Test {
protected:
    // Writes a Part-10 file of the image with native pixel data.
    std::string Write(const std::string& name, const Image& image) {
        // Format is given the bits stored, so the word size is set from the bits allocated
        // afterwards: 16 gives 2 bytes a sample, 8 gives 1.
        FrameFormat f = codec_test::Format(image.rows, image.columns, image.stored, image.samples, image.isSigned);
        f.bytesPerSample = image.bits / 8;
        std::vector<std::uint8_t> pixels;
        for (int i = 0; i < image.frames; ++i) {
            // The last argument is the frame number from 1, so that frames of one image need not
            // be alike.
            std::vector<std::uint8_t> frame = MakeFrame(f, image.pattern, static_cast<unsigned>(i + 1));
            pixels.insert(pixels.end(), frame.begin(), frame.end());
        }
        const int highBit = image.highBit < 0 ? image.stored - 1 : image.highBit;
        // With 12 bits stored and High Bit 15 the shift is 15 - 12 + 1 = 4. High Bit 5 gives -6,
        // so the samples stay where they are and only the header carries the odd value.
        if (const int shift = highBit - image.stored + 1; shift > 0 && image.bits == 16) {
            // The samples moved up to High Bit, the bits below them zero.
            for (std::size_t at = 0; at + 1 < pixels.size(); at += 2) {
                // Signed words are sign-extended first, and then multiplied instead of shifted,
                // because shifting a negative number left is not defined before C++20. Bytes FD FF
                // are -3, times 16 is -48, stored as D0 FF.
                const int value = image.isSigned ? static_cast<std::int16_t>(pixels[at] | pixels[at + 1] << 8)
                                                 : pixels[at] | pixels[at + 1] << 8;
                const auto moved = static_cast<std::uint16_t>(value * (1 << shift));
                pixels[at] = static_cast<std::uint8_t>(moved), pixels[at + 1] = static_cast<std::uint8_t>(moved >> 8);
            }
        }
        DICOMDataObject ds;
        PushText(ds, 0x0008, 0x0016, 'U', 'I', image.sopClass);
        for (const Image::Attribute& a : image.more) PushText(ds, a.group, a.element, a.vr[0], a.vr[1], a.value);
        // The counter gives each file written within one test its own instance UID. It starts
        // again with the next test, since each test gets a new fixture.
        PushText(ds, 0x0008, 0x0018, 'U', 'I', "1.2.826.0.1.3680043.2.1125.77." + std::to_string(++count_));
        PushText(ds, 0x0010, 0x0010, 'P', 'N', "Codec^Test");
        const std::string photometric =
            !image.photometric.empty() ? image.photometric : image.samples == 3 ? "RGB" : "MONOCHROME2";
        PushText(ds, 0x0028, 0x0004, 'C', 'S', photometric);
        PushText(ds, 0x0028, 0x0008, 'I', 'S', std::to_string(image.frames));
        // PushUShort takes only the element number; these attributes all belong to group 0028.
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
            // Multiplying by 257 spreads 0 to 255 over the full 16 bits: 255 * 257 = 65535.
            for (int i = 0; i < 256; ++i) table[i] = static_cast<std::uint16_t>(i * 257);
            for (std::uint16_t lut = 0; lut < 3; ++lut) {
                ds.Push(new VR(0x0028, static_cast<std::uint16_t>(0x1101 + lut), 6, const_cast<std::uint16_t*>(descriptor), true, 'U', 'S'));
                ds.Push(new VR(0x0028, static_cast<std::uint16_t>(0x1201 + lut), 512, table.data(), true, 'O', 'W'));
            }
        }
        if (image.samples > 1 && image.planar == 1) {
            // By plane: component planes one after the other in each frame.
            std::vector<std::uint8_t> planes(pixels.size());
            // The frame is built pixel by pixel, and a second buffer is needed because moving
            // samples in place would overwrite some not yet read. For 20 x 21 pixels n is 420, so
            // the green sample of pixel 5 moves from byte 16 to byte 425. The inner loop assumes
            // three samples a pixel.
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
        // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void.
        // The path is returned even after a failure.
        EXPECT_TRUE(coder.WriteFileInCoding(path.c_str(), &ds, kCodingExplicitLittle)) << coder.errorCode;
        return path;
    }

    std::string Path(const std::string& name) { return (dir_ / name).string(); }

    static void Tool(std::vector<std::string> args) {
        dicom_peers::ToolResult r = dicom_peers::RunTool(args);
        // A failure here ends only this helper; the calling test carries on with its next
        // statement.
        ASSERT_EQ(r.status, 0) << args[0] << ": " << r.output;
    }

    // Our encoding of a file in a transfer syntax.
    std::string Encode(const std::string& in, const char* syntax, const std::string& out, PixelCompression options = {}) {
        DICOMDataObject ds;
        DICOMCoder coder;
        EXPECT_TRUE(coder.ReadFile(in.c_str(), &ds, false));
        CodecError error;
        // Compression changes the data set in place, and that same object is then written out, so
        // the input file keeps its native pixels.
        EXPECT_TRUE(CompressPixelData(ds, syntax, options, &error)) << error;
        EXPECT_TRUE(coder.WriteFileInCoding(Path(out).c_str(), &ds, kCodingExplicitLittle));
        return Path(out);
    }

    static std::string Text(DICOMObject& ds, std::uint16_t g, std::uint16_t e) {
        char text[256] = {};
        // A missing attribute and an empty one both come back as an empty string, so tests that
        // must tell them apart use Find.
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
        // Called for native files too, so that input and decoded output take the same path before
        // their bytes are compared.
        EXPECT_TRUE(DecompressPixelData(ds, &error)) << path << ": " << error;
        const VR* pixels = ds.Find(0x7FE0, 0x0010);
        // An empty result stands for missing pixel data as well as for an image without bytes.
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
        // The sizes must agree before the loop, which indexes both vectors by the length of the
        // first.
        ASSERT_EQ(x.values.size(), y.values.size()) << a << " / " << b;
        ASSERT_EQ(x.rows, y.rows);
        ASSERT_EQ(x.frames, y.frames);
        int worst = 0;
        // The total count means that no difference has been found yet; the loop replaces it once,
        // at the first sample beyond the tolerance. The bound is inclusive: with tolerance 2 a
        // difference of 2 passes and 3 fails.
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

// Builds a label such as 16x16x1-16-12u-f1-p0, used both in traces and as a file name. Pattern,
// High Bit and photometric interpretation are not part of it, so images differing only in those
// would write to the same file within a test.
inline std::string Name(const Image& i) {
    return std::to_string(i.rows) + "x" + std::to_string(i.columns) + "x" + std::to_string(i.samples) + "-" +
           std::to_string(i.bits) + "-" + std::to_string(i.stored) + (i.isSigned ? "s" : "u") + "-f" +
           std::to_string(i.frames) + "-p" + std::to_string(i.planar);
}

}  // namespace codec_test
