/*
 * Writes one greyscale TIFF through libtiff, row by row from the caller's samples. Each row is
 * copied into a buffer, stretched on the way if it holds display values, and the caller's data
 * stays untouched. Arguments that do not fit together are refused before a file is opened.
 */
#include "greytiff/GreyTiff.h"

#include <tiffio.h>

#include <algorithm>
#include <vector>

namespace greytiff {

namespace {
constexpr std::uint32_t kTwelveBitMaximum = 4095;
constexpr std::uint32_t kSixteenBitMaximum = 65535;
constexpr std::uint32_t kRowsPerStrip = 64;
}  // namespace

bool WriteGreyTiff(const std::filesystem::path& path, std::span<const std::uint16_t> samples, int width, int height,
                   Samples kind, const std::string& description) {
    // The signs are tested first because a negative number cast to size_t would become huge. More
    // samples than needed are accepted and the rest is ignored.
    if (width <= 0 || height <= 0 ||
        samples.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return false;
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return false;
    const bool display = kind == Samples::Display12;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    // This tag alone makes high values dark; the samples are not inverted.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kRowsPerStrip);
    TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, description.c_str());
    std::vector<std::uint16_t> row(static_cast<std::size_t>(width));
    bool ok = true;
    for (int y = 0; y < height && ok; ++y) {
        const auto source = samples.subspan(static_cast<std::size_t>(y) * static_cast<std::size_t>(width),
                                            static_cast<std::size_t>(width));
        for (std::size_t x = 0; x < row.size(); ++x) {
            // 32 bits hold the largest product, 4095 × 65535 = 268,365,825. The division rounds
            // down: 2048 becomes 32775.
            const std::uint32_t v = source[x];
            row[x] = display ? static_cast<std::uint16_t>(std::min(v, kTwelveBitMaximum) * kSixteenBitMaximum /
                                                          kTwelveBitMaximum)
                             : static_cast<std::uint16_t>(v);
        }
        // A failed row ends the loop, but the file is still closed and its incomplete remains stay
        // on disk.
        ok = TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) == 1;
    }
    TIFFClose(tif);
    return ok;
}

}  // namespace greytiff
