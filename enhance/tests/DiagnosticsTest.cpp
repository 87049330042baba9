/*
 * Checks the TIFF encoder down to single bytes, then the files that diagnostic dumps leave on
 * disk. The encoder tests work on in-memory buffers, while the fixture tests write by relative
 * name into a temporary folder and read back through libtiff or list the folder. The last three
 * tests run the whole pipeline on a synthetic plate, with dumps on, off, or aimed at a folder that
 * has been removed. They hold dumps to two rules: exactly the expected set of files appears, and a
 * failed write does not fail the run.
 */
#include "Diagnostics.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "TestInstance.h"
#include "testing/TempFolder.h"
#include "phantom/Phantom.h"

namespace fs = std::filesystem;
using quillon::testing::Instance;

namespace {

// Offset of the first sample byte. The tests index from it, so a change in the directory's size
// moves every expected position.
constexpr std::size_t kHeader = 176;

TEST(DiagnosticTiff, TwelveBitRowsPackTwoSamplesInThreeBytes) {
    struct Case {
        int width;
        std::size_t rowBytes;
    };
    // Each row is padded to a whole byte on its own: width 3 needs 36 bits, so 5 bytes, and three
    // rows take 15, where unbroken packing would take 14.
    for (Case c : {Case{1, 2}, {2, 3}, {3, 5}, {4, 6}, {5, 8}}) {
        std::vector<std::uint16_t> samples(static_cast<std::size_t>(c.width) * 3, 0xFFF);
        EXPECT_EQ(quillon::EncodeTiff(samples.data(), c.width, 3, 12).size(), kHeader + 3 * c.rowBytes) << c.width;
    }
    const std::uint16_t pair[2] = {0xABC, 0x123};
    auto file = quillon::EncodeTiff(pair, 2, 1, 12);
    ASSERT_EQ(file.size(), kHeader + 3);
    EXPECT_EQ(file[kHeader], 0xAB);
    EXPECT_EQ(file[kHeader + 1], 0xC1);
    EXPECT_EQ(file[kHeader + 2], 0x23);
    const std::uint16_t odd[3] = {0xABC, 0x123, 0x456};  // last byte filled with zero bits
    file = quillon::EncodeTiff(odd, 3, 1, 12);
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + kHeader, file.end()),
              (std::vector<std::uint8_t>{0xAB, 0xC1, 0x23, 0x45, 0x60}));
}

TEST(DiagnosticTiff, HeaderIsBigEndianWithTheDirectoryAtTen) {
    const std::uint16_t s[4] = {1, 2, 3, 4};
    auto f = quillon::EncodeTiff(s, 2, 2, 16);
    ASSERT_EQ(f.size(), kHeader + 8);
    // After the byte order mark and 42 comes the directory offset, 10, as a 32-bit value; two more
    // bytes precede the directory, which opens with its entry count, 12. At 12 bytes an entry plus
    // a 4-byte end link, it ends at 160, below the samples at 176.
    EXPECT_EQ(std::vector<std::uint8_t>(f.begin(), f.begin() + 12),
              (std::vector<std::uint8_t>{'M', 'M', 0, 42, 0, 0, 0, 10, 0xF0, 0xBA, 0, 12}));
    EXPECT_EQ(f[kHeader + 1], 1);  // samples big-endian
    EXPECT_EQ(f[kHeader + 7], 4);
    EXPECT_TRUE(quillon::EncodeTiff(s, 2, 2, 10).empty()) << "only 8, 12 and 16 bits";
}

class DiagnosticsFolder : public ::testing::Test {
protected:
    std::set<std::string> Files() const {
        std::set<std::string> names;
        for (auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
        return names;
    }
    // Declaration order matters: dir_ and inFolder_ are initialised from folder_, and destruction
    // runs in reverse, so inFolder_ goes before the folder does.
    testing_support::TempFolder folder_{"quillon-diag"};
    const fs::path& dir_ = folder_.Path();
    testing_support::InFolder inFolder_{folder_.Path()};
};

TEST_F(DiagnosticsFolder, FilesAreReadableByLibtiffAtEveryDepth) {
    std::vector<std::uint16_t> samples(7 * 5);
    // The largest value is 34 * 97 = 3298, so all samples are distinct and fit in 12 bits.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint16_t>(i * 97 % 4096);
    for (int bits : {8, 12, 16}) {
        const std::string name = "depth" + std::to_string(bits) + ".tif";
        ASSERT_EQ(quillon::WriteTiff(name, samples.data(), 7, 5, bits), 0);
        TIFFSetWarningHandler(nullptr);
        TIFF* tif = TIFFOpen(name.c_str(), "r");
        ASSERT_NE(tif, nullptr) << name;
        std::uint32_t w = 0, h = 0;
        // 9 is not the expected photometric value, so a missing tag fails the check below instead
        // of passing by luck.
        std::uint16_t bps = 0, photometric = 9;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bps);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        EXPECT_EQ(w, 7u);
        EXPECT_EQ(h, 5u);
        EXPECT_EQ(bps, bits);
        EXPECT_EQ(photometric, PHOTOMETRIC_MINISBLACK);
        // Only 16-bit rows come back from libtiff as host-order samples that compare directly; the
        // sample checked is index 17, value 1649.
        if (bits == 16) {
            std::vector<std::uint16_t> row(7);
            ASSERT_EQ(TIFFReadScanline(tif, row.data(), 2), 1);
            EXPECT_EQ(row[3], samples[2 * 7 + 3]);
        }
        TIFFClose(tif);
    }
}

TEST_F(DiagnosticsFolder, ConversionScalesOffsetsAndInverts) {
    const float image[4] = {0.0f, 0.5f, 1.0f, -3.0f};
    ASSERT_EQ(quillon::WriteDiagnosticImage("plain.tif", image, 4, 1, 1.0), 0);
    ASSERT_EQ(quillon::WriteDiagnosticImage("inverted.tif", image, 4, 1, 1.0, 0.0, true), 0);
    // Undoes the 12-bit packing on the undecoded strip: four samples fill exactly 6 bytes, and AB
    // C1 23 gives 0xABC and 0x123.
    auto read12 = [](const char* name) {
        TIFF* tif = TIFFOpen(name, "r");
        std::vector<std::uint8_t> raw(6);
        TIFFReadRawStrip(tif, 0, raw.data(), raw.size());
        TIFFClose(tif);
        return std::vector<int>{raw[0] << 4 | raw[1] >> 4, (raw[1] & 0xF) << 8 | raw[2], raw[3] << 4 | raw[4] >> 4,
                                (raw[4] & 0xF) << 8 | raw[5]};
    };
    // -3 is clamped to 0, and each inverted value is 4095 minus the plain one, so 2048 pairs with
    // 2047.
    EXPECT_EQ(read12("plain.tif"), (std::vector<int>{0, 2048, 4095, 0}));
    EXPECT_EQ(read12("inverted.tif"), (std::vector<int>{4095, 2047, 0, 4095}));
}

// The size must match the one passed to Init in the tests that run it.
std::vector<std::uint16_t> SmallPlate() {
    return phantom::MakePlate({.width = 1260, .height = 1566, .pixelsPerMm = 6, .seed = 3});
}

TEST_F(DiagnosticsFolder, EveryStageLeavesItsFileWhenDumpsAreOn) {
    Instance q;
    q.Init(1260, 1566, /*overscanMode=*/1, /*noDumps=*/0);
    ASSERT_EQ(q.SetParams(QuillonParams{10, 2, 2, 0.1f, 3.2f, 0.3f, 1}), 0);
    q.Run(SmallPlate(), 2);
    std::set<std::string> expected = {"Format.tif", "Dose.tif", "Pad.tif", "GradientMapSource.tif", "Overscan.tif",
                                      "LogEnhanced.tif", "Norm.tif", "LUT.tif", "Display.tif",
                                      "Histogram_Overscan_Diagnostic.csv", "Max_Min_List.csv"};
    const int layers = q->conCount;
    ASSERT_EQ(layers, 11);
    for (int k = 0; k < layers; ++k) {
        for (const char* stem : {"Expand", "Contrast", "Edge", "Latitude", "Reconstruct"})
            expected.insert(stem + std::to_string(k) + ".tif");
        expected.insert("Expand" + std::to_string(k) + "'.tif");
        // Reduce is numbered one higher than the rest, giving Reduce1 to Reduce11 beside Expand0
        // to Expand10.
        expected.insert("Reduce" + std::to_string(k + 1) + ".tif");
    }
    // Set equality makes a stray file fail as surely as a missing one: 11 fixed names plus 7 for
    // each of 11 layers, 88 in all.
    EXPECT_EQ(Files(), expected);
    TIFF* tif = TIFFOpen("Reduce3.tif", "r");
    ASSERT_NE(tif, nullptr);
    std::uint32_t w = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    EXPECT_EQ(w, 158u);  // 1260 -> 630 -> 315 -> 158
    TIFFClose(tif);
}

TEST_F(DiagnosticsFolder, NoFileIsTouchedWithDumpsOff) {
    Instance q;
    q.Init(1260, 1566, 1, 1);
    ASSERT_EQ(q.SetParams(QuillonParams{10, 2, 2, 0.1f, 3.2f, 0.3f, 1}), 0);
    q.Run(SmallPlate(), 2);
    EXPECT_TRUE(Files().empty());
}

TEST_F(DiagnosticsFolder, AFolderThatCannotTakeFilesNeitherEndsTheProcessNorFailsTheRun) {
    // The current folder disappears under the run: every file is skipped
    // (even for root, which could write into a read-only folder).
    const auto plate = SmallPlate();
    std::vector<std::uint16_t> withDumps, without;
    {
        Instance q;
        q.Init(1260, 1566, 2, 1);
        ASSERT_EQ(q.SetParams(QuillonParams{10, 2, 2, 0.1f, 3.2f, 0.3f, 1}), 0);
        without = q.Run(plate, 2);
    }
    // Removed only after the reference run's instance is gone, and before the run with dumps on
    // starts.
    fs::remove_all(dir_);
    Instance q;
    q.Init(1260, 1566, 2, 0);
    ASSERT_EQ(q.SetParams(QuillonParams{10, 2, 2, 0.1f, 3.2f, 0.3f, 1}), 0);
    // Starts non-zero so that the check passes only if Run stores a status of 0.
    int status = -1;
    withDumps = q.Run(plate, 2, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(quillon::WriteTiff("x.tif", plate.data(), 4, 4, 12), quillon::kDiagnosticWriteFailed);
    EXPECT_EQ(withDumps.size(), without.size());
    // Puts the folder back before the fixture's members are destroyed.
    fs::create_directories(dir_);
}

}  // namespace
