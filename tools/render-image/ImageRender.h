#pragma once
// What render-image does with a DICOM file, as the acquisition image object
// does it: samples through the monochrome pixel pipeline (bits extracted,
// flipped, turned, scaled with the fixed-point area interpolation, windowed
// to 8 bits with the file's polarity). Reading goes through the acquisition
// DICOM kit; the pipeline itself takes plain buffers.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace renderimage {

// The stored samples of a monochrome image and what the pipeline needs to
// know about them.
struct SourceImage {
    std::uint16_t rows = 0;
    std::uint16_t columns = 0;
    std::uint16_t bitsAllocated = 0;
    std::uint16_t bitsStored = 0;
    std::uint16_t highBit = 0;
    std::uint16_t pixelRepresentation = 0;
    std::string photometric;           // "MONOCHROME1" or "MONOCHROME2"
    double windowCentre = 0;           // (0028,1050), 0 without one
    double windowWidth = 0;            // (0028,1051), 0 without one
    std::vector<std::uint8_t> samples;  // rows × columns samples, native order
};

struct RenderOptions {
    std::optional<double> centre;  // both or neither: the window to use
    std::optional<double> width;
    bool invert = false;
    bool flipHorizontal = false;
    bool flipVertical = false;
    int rotate = 0;     // clockwise, after the flips: 0, 90, 180 or 270
    double zoom = 1.0;  // display size = image size × zoom, truncated
};

struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // row by row
    double windowCentre = 0;           // the window used (width below 1:
    double windowWidth = 0;            // the whole value range)
};

// False with a reason when the file cannot be read or is not a grey image
// the pipeline shows (one frame, one sample per pixel, 8 or 16 bits
// allocated, pixel data as long as rows × columns samples).
bool ReadSourceImage(const std::filesystem::path& path, SourceImage& image, std::string& error);

// False with a reason for options or images outside what the pipeline takes.
bool RenderGrey(const SourceImage& image, const RenderOptions& options, GreyImage& result, std::string& error);

// 8-bit grey PNG; false with a reason.
bool WritePng(const std::filesystem::path& path, const GreyImage& image, std::string& error);

}  // namespace renderimage
