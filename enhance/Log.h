#pragma once
// Logarithmic exposure, the search for the useful exposure range, and the
// linear mapping of a window onto 0..1. Log exposure is counted in pixel
// units of 1250 per decade.

#include <cstddef>
#include <cstdint>

struct QuillonInstance;

namespace quillon {

constexpr double kPixelUnitsPerDecade = 1250.0;

struct SampleRange {
    float min = 0.0f;
    float max = 0.0f;
};

// Turns the reconstructed image R (layer 0, smallest sample `minimum`) in
// place into c·log10(R − minimum) − a, shifted so that its mean log equals
// the mean log of the DOSE image (doseLogSum = SumOfLogs of that image).
// Gives the range of the result. 0 or QUILLON_ERR_MEMORY.
int LogExposure(QuillonInstance& inst, float* image, float minimum, double doseLogSum, std::int64_t count,
                SampleRange& range);

// Smallest sample.
float MinimumOf(const float* samples, std::int64_t count, int processorCount);

struct WindowEnds {
    float p0 = 0.0f;  // lower end, pixel units
    float p1 = 0.0f;  // upper end, pixel units
};

// Window ends from the histogram of the log image. mask may be null (no
// overscan mask); range, when known, spares a pass. 0 or QUILLON_ERR_MEMORY.
int ExtractWindow(QuillonInstance& inst, const float* image, const float* mask, int width, int height,
                  bool upperEndAtTop, WindowEnds& ends, const SampleRange* range = nullptr);

// Maps q0..q1 onto 0..1 in place, limited to 0..1. When the ends meet or
// cross, samples at or above q0 become 1 and the others 0.
void Normalize(float* image, std::int64_t count, double q0, double q1, int processorCount);

// Sum of log10 over the samples (values below 1 count as 0), exact and the
// same whatever the number of threads.
double SumOfLogs(const float* samples, std::int64_t count, int processorCount);

// The same sum over an image of which `counts[k]` samples hold `values[k]`.
double SumOfLogs(const float* values, const std::int64_t* counts, std::size_t distinct);

}  // namespace quillon
