/*
 * Writes small images and reads them back with libtiff itself, so the stored samples and the
 * photometric tag are checked independently of the writer's code.
 */
#include "greytiff/GreyTiff.h"

#include "testing/TempFolder.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <vector>

namespace greytiff {
namespace {

struct Read {
    std::uint16_t photometric = 0;
    std::vector<std::uint16_t> samples;
};

// A file that cannot be opened gives an empty result, which then fails the comparison of samples
// in the test.
Read ReadBack(const std::filesystem::path& path) {
    Read r;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return r;
    std::uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &r.photometric);
    r.samples.resize(static_cast<std::size_t>(w) * h);
    for (std::uint32_t y = 0; y < h; ++y) TIFFReadScanline(tif, r.samples.data() + y * w, y, 0);
    TIFFClose(tif);
    return r;
}

TEST(GreyTiff, DisplayValuesAreStretchedRawCodesKeptBothShownDark) {
    testing_support::TempFolder folder{"greytiff"};
    // Covers both ends of the range, a middle value, two values above 4095 and the smallest step.
    // For display, 1 × 65535 / 4095 is 16.004 and becomes 16, while 5000 counts as 4095.
    const std::vector<std::uint16_t> samples{0, 4095, 2048, 5000, 1, 65535};
    ASSERT_TRUE(WriteGreyTiff(folder / "display.tif", samples, 3, 2, Samples::Display12, "display"));
    const Read display = ReadBack(folder / "display.tif");
    EXPECT_EQ(display.photometric, PHOTOMETRIC_MINISWHITE);
    EXPECT_EQ(display.samples, (std::vector<std::uint16_t>{0, 65535, 32775, 65535, 16, 65535}));
    ASSERT_TRUE(WriteGreyTiff(folder / "raw.tif", samples, 3, 2, Samples::Raw16, "raw"));
    const Read raw = ReadBack(folder / "raw.tif");
    EXPECT_EQ(raw.photometric, PHOTOMETRIC_MINISWHITE);  // as the device server's raw TIFF files
    EXPECT_EQ(raw.samples, samples);
    // 4 × 2 needs 8 samples and there are 6.
    EXPECT_FALSE(WriteGreyTiff(folder / "short.tif", samples, 4, 2, Samples::Raw16, "too few samples"));
}

}  // namespace
}  // namespace greytiff
