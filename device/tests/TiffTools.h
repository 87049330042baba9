/*
 * Gives tests two views of a written TIFF: the text report of the tiffinfo tool and the size and
 * samples as libtiff decodes them. A file libtiff cannot open yields an image of size 0 without
 * pixels.
 */
#pragma once
// Reading back what the TIFF writer made: tiffinfo's report and the pixels
// through libtiff.

#include <tiffio.h>

#include <array>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vanto::testing {

inline std::string TiffInfo(const std::string& path) {
    std::string out;
    // Error output is merged in, so a failed run explains itself in the test's message.
    const std::string command = "tiffinfo '" + path + "' 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return out;
    std::array<char, 256> buffer;
    while (std::fgets(buffer.data(), buffer.size(), pipe.get())) out += buffer.data();
    return out;
}

struct TiffImage {
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 0;
    std::vector<std::uint16_t> pixels;
};

inline TiffImage ReadTiff(const std::string& path) {
    TiffImage image;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return image;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &image.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &image.height);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &image.bits);
    // One 16-bit element per pixel, rows without padding: the file must hold a single 16-bit
    // sample per pixel.
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
    for (std::uint32_t row = 0; row < image.height; ++row)
        TIFFReadScanline(tif, image.pixels.data() + static_cast<std::size_t>(row) * image.width, row);
    TIFFClose(tif);
    return image;
}

}  // namespace vanto::testing
