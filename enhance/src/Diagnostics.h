#pragma once
// Diagnostic files of the enhancement: each stage's intermediate image as a
// 12-bit big-endian TIFF and the window search's histograms as CSV, under
// fixed names in the current folder. They serve the tuning of the processing
// and are written only when the instance's no-dumps flag is 0.

#include <cstdint>
#include <string>
#include <vector>

namespace quillon {

// Status of a writer that could not create its file or was given a bit depth
// other than 8, 12 or 16. The pipeline skips such a file and goes on: the
// library runs inside the scanner controller and must never end its process.
constexpr int kDiagnosticWriteFailed = 0x700;

// The file image of a one-strip big-endian TIFF of `bits` (8, 12 or 16) per
// sample; empty for an unsupported depth. 12-bit rows are packed on their
// own, two samples in three bytes, most significant bit first.
std::vector<std::uint8_t> EncodeTiff(const std::uint16_t* samples, int width, int height, int bits);

// Writes samples as a TIFF file. 0 or kDiagnosticWriteFailed.
int WriteTiff(const std::string& path, const std::uint16_t* samples, int width, int height, int bits);

// A float image as a 12-bit diagnostic file: trunc(x / scale × 4095 +
// offset + 0.5) limited to 0..4095, inverted (4095 − value) when asked.
int WriteDiagnosticImage(const std::string& path, const float* image, int width, int height,
                         double scale, double offset = 0.0, bool inverted = false);

}  // namespace quillon
