#pragma once
// The processing pipeline behind QuillonGetImage, in its fixed order:
// preview, FORMAT, DOSE, PAD, OVERSCAN, pyramid with ENHANCE on every layer,
// reconstruction, LOG, window, NORMALIZE and LUT, 16-bit output.

#include <cstdint>

struct QuillonInstance;

namespace quillon {

int RunPipeline(QuillonInstance& inst, const std::uint16_t* input, std::uint16_t* output, int outputMode);

// FORMAT of one raw code: byte swap, inversion, scaling to 16 bits.
float FormatSample(std::uint16_t raw, int bitsStored, int polarity, int byteOrder);

// Square-root preview of one raw code: 0..4095.
std::uint16_t PreviewValue(std::uint16_t code);

struct PlateSize {
    int width;
    int height;
    int plateClass;
    int pixelsPerMm;
};
// The plate-table row of a padded image size, or nullptr.
const PlateSize* FindPlate(int width, int height);

// Builds the overscan mask (0 plate, 1 overscan, 0.5 corner) of a padded
// image. 0, QUILLON_ERR_PLATE_SIZE or QUILLON_ERR_MEMORY.
int BuildOverscanMask(QuillonInstance& inst, const float* image, int width, int height, float* mask);

}  // namespace quillon
