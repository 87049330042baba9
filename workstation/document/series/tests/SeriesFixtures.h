#pragma once
// Image files for the series tests, made by DCMTK: a dump text with the
// pixel matrix in a raw file, turned into a file by dump2dcm, compressed by
// dcmcjpeg, dcmcjpls or dcmcrle; and what DCMTK reads back from a file: the
// native samples dcmdump +W writes (after dcmdjpeg, dcmdjpls or dcmdrle),
// and dcm2pnm's portable map. The build's data dictionary for the program.

#include "ws/dicomdata/RTC.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace seriestest {

class DictionaryEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ws::SetDictionary(&rtc_); }
    void TearDown() override { ws::SetDictionary(nullptr); }

private:
    ws::RTC rtc_{true, ws::DefaultDictionaryPath().c_str()};
};

struct Matrix {
    int rows = 8;
    int columns = 8;
    int frames = 1;
    int samplesPerPixel = 1;
    int bitsAllocated = 16;
    int bitsStored = 12;
    bool isSigned = false;
    std::string photometric = "MONOCHROME2";
    std::string modality = "OT";
    std::string sopClass = "1.2.840.10008.5.1.4.1.1.7";
    std::string seriesUid = "1.2.826.0.1.3680043.9.64.1";
    std::string sopUid = "1.2.826.0.1.3680043.9.64.1.1";
    // Further dump lines, "(gggg,eeee) VR value" each.
    std::vector<std::string> extra;
    // The stored samples, little-endian, frame after frame.
    std::vector<std::uint8_t> bytes;

    // Samples from a function of (frame, row, column, sample).
    template <typename F>
    void Fill(F value) {
        const int unit = bitsAllocated > 8 ? 2 : 1;
        bytes.assign(static_cast<std::size_t>(frames) * rows * columns * samplesPerPixel * unit, 0);
        std::size_t at = 0;
        for (int f = 0; f < frames; ++f)
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < columns; ++c)
                    for (int s = 0; s < samplesPerPixel; ++s) {
                        const auto v = static_cast<std::uint32_t>(value(f, r, c, s));
                        bytes[at++] = static_cast<std::uint8_t>(v);
                        if (unit == 2) bytes[at++] = static_cast<std::uint8_t>(v >> 8);
                    }
    }
};

// A native file (explicit VR little endian); false (with dump2dcm's words
// on the test's output) when the tool fails.
bool WriteMatrix(const std::filesystem::path& path, const Matrix& matrix);
// DCMTK's compressor with its options (e.g. "dcmcjpeg", {"+e1"}).
bool Compress(const std::string& tool, const std::vector<std::string>& options, const std::filesystem::path& from,
              const std::filesystem::path& to);
// The native Pixel Data of a file as dcmdump +W writes it; a compressed
// file goes through the decompressor first ("dcmdjpeg", "dcmdjpls",
// "dcmdrle"; "" for a native file).
std::vector<std::uint8_t> DcmtkSamples(const std::filesystem::path& path, const std::string& decompressor);
// dcm2pnm's portable map of frame 0 (P5 or P6): its width, height, maximum
// and samples (two bytes big-endian above 255 are returned as values).
struct PortableMap {
    int width = 0, height = 0, maximum = 0, channels = 0;
    std::vector<int> values;
};
PortableMap DcmtkPortableMap(const std::filesystem::path& path);

}  // namespace seriestest
