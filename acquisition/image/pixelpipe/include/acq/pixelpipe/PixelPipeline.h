#pragma once
// The stages by representation code: what the image object calls, so that
// it holds every stage through its abstract base and never names a sample
// type. Each function returns null (or does nothing) for a code other than
// 0 … 3 or a stage of another type.

#include <cstdint>
#include <memory>

#include "acq/pixelpipe/DiInputPixel.h"
#include "acq/pixelpipe/DiMonoOutputPixel.h"
#include "acq/pixelpipe/DiMonoPixel.h"
#include "acq/pixelpipe/DiPixelRepresentationTemplate.h"

namespace pixelpipe {

// Input buffer for count samples of the code's type (first sample 0).
std::unique_ptr<DiInputPixel> CreateInputStage(int code, std::uint32_t bitsAllocated, std::uint32_t bitsStored,
                                               std::uint32_t highBit, std::uint32_t count);

// Modality stage of the input's type; the input's stored bits must have been
// extracted. The input can be destroyed afterwards.
std::unique_ptr<DiMonoPixel> CreateModalityStage(DiInputPixel* input);

// Scaled stage of the source's type. The general form takes every argument
// of the scaling transform.
std::unique_ptr<DiMonoPixel> CreateScaledStage(const DiMonoPixel* source, std::uint16_t imageWidth,
                                               std::uint16_t imageHeight, std::int32_t clipLeft,
                                               std::int32_t clipTop, std::uint16_t sourceWidth,
                                               std::uint16_t sourceHeight, std::uint16_t targetWidth,
                                               std::uint16_t targetHeight, int method, std::uint32_t fillLevel);
// What the image object asks for: the whole image, area interpolation, fill
// level 0, then every sample limited to the source's value range.
std::unique_ptr<DiMonoPixel> CreateDisplayStage(const DiMonoPixel* source, std::uint16_t columns,
                                                std::uint16_t rows, std::uint16_t displayWidth,
                                                std::uint16_t displayHeight);

// Output stage over `scaled`, its instantiation chosen by the modality
// stage's code and HasNegativeRange (the scaled stage shares both); frame 0.
std::unique_ptr<DiMonoOutputPixel> CreateOutputStage(const DiMonoPixel* modality, const DiMonoPixel* scaled,
                                                     double centre, double width, std::uint8_t low,
                                                     std::uint8_t high, std::uint32_t columns, std::uint32_t rows);

// In place, one frame of columns × rows.
void FlipStage(DiMonoPixel* stage, std::uint16_t columns, std::uint16_t rows, bool horizontal, bool vertical);
// Clockwise by 90, 180 or 270 degrees from columns × rows; the quarter
// turns leave rows × columns.
void RotateStage(DiMonoPixel* stage, std::uint16_t columns, std::uint16_t rows, int degrees);

// Every sample limited to RangeLow … RangeHigh of the stage.
void ClampToRange(DiMonoPixel* stage);

// One sample as its value: 8-bit unsigned zero-extended, signed
// sign-extended, 16-bit as it is. The caller passes an index inside the
// stage; 0 outside it.
std::int32_t SampleAt(const DiMonoPixel& stage, std::uint32_t index);

}  // namespace pixelpipe
