#pragma once
// Logarithmic exposure, the search for the useful exposure range, and the
// linear mapping of a window onto 0..1. Log exposure is counted in pixel
// units of 1250 per decade.

#include <cstddef>
#include <cstdint>

struct QuillonInstance;

namespace quillon {

constexpr double kPixelUnitsPerDecade = 1250.0;

// dose: the DOSE result of the padded image (replaced by the log-exposure
// image); doseLogSum: SumOfLogs of it; reconstructed: layer 0 after the
// reconstruction (its minimum is subtracted in place). 0 or QUILLON_ERR_MEMORY.
int LogExposure(QuillonInstance& inst, float* dose, double doseLogSum, float* reconstructed, std::int64_t count);

struct WindowEnds {
    float p0 = 0.0f;  // lower end, pixel units
    float p1 = 0.0f;  // upper end, pixel units
};

// Window ends from the histogram of the log image. mask may be null (no
// overscan mask). 0 or QUILLON_ERR_MEMORY.
int ExtractWindow(QuillonInstance& inst, const float* image, const float* mask, int width, int height,
                  bool upperEndAtTop, WindowEnds& ends);

// Maps q0..q1 onto 0..1 in place, limited to 0..1. When the ends meet or
// cross, samples at or above q0 become 1 and the others 0.
void Normalize(float* image, std::int64_t count, double q0, double q1, int processorCount);

// Sum of log10 over the samples (values below 1 count as 0), exact and the
// same whatever the number of threads.
double SumOfLogs(const float* samples, std::int64_t count, int processorCount);

// The same sum over an image of which `counts[k]` samples hold `values[k]`.
double SumOfLogs(const float* values, const std::int64_t* counts, std::size_t distinct);

}  // namespace quillon
