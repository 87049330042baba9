#pragma once
// Logarithmic exposure, the search for the useful exposure range, and the
// linear mapping of a window onto 0..1. Log exposure is counted in pixel
// units of 1250 per decade.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "VectorMath.h"

struct QuillonInstance;

namespace quillon {

constexpr double kPixelUnitsPerDecade = 1250.0;

struct SampleRange {
    float min = 0.0f;
    float max = 0.0f;
};

struct WindowEnds {
    float p0 = 0.0f;  // lower end, pixel units
    float p1 = 0.0f;  // upper end, pixel units
};

// The window search's histograms of a log image, one bin per pixel unit:
// samples under the overscan mask and the others (the diagnostic area).
// Threads count into a Local each and merge it.
class ExposureHistograms {
public:
    // A worker's counts: kCopies interleaved copies of the diagnostic and
    // overscan histograms, so that runs of samples in one bin do not wait on
    // each other's increments.
    static constexpr int kCopies = 4;
    struct Local {
        std::vector<std::int32_t> counts;
    };
    ExposureHistograms() = default;
    ~ExposureHistograms();
    ExposureHistograms(const ExposureHistograms&) = delete;
    ExposureHistograms& operator=(const ExposureHistograms&) = delete;

    // Bins from the range of the image; mask counts only with overscan mode 1.
    // 0, QUILLON_ERR_MEMORY, or QUILLON_ERR_ARGUMENT without a finite range.
    int Prepare(QuillonInstance& inst, const SampleRange& range, const float* mask);
    Local NewLocal() const;
    // The bins of samples after subtracting `shift` (float32 of the double
    // difference), once per image.
    BinMapping Bins(double shift, int processors) const;
    // Counts samples begin..end−1 of the image by `mapping`; with `shifted`
    // (which may be `image`), the shifted samples are written there.
    void Count(Local& local, const float* image, std::int64_t begin, std::int64_t end, const BinMapping& mapping,
               float* shifted = nullptr) const;
    void Merge(const Local& local);
    // Running sums, the CSV files when dumping, and the window ends.
    int Search(bool upperEndAtTop, WindowEnds& ends);

    SampleRange range;
    long lo = 0;
    int bins = 0;
    std::int32_t* overscan = nullptr;
    std::int32_t* diagnostic = nullptr;
    std::int32_t* combined = nullptr;
    std::int32_t* accumOverscan = nullptr;
    std::int32_t* accumDiagnostic = nullptr;
    std::int32_t* accumCombined = nullptr;

private:
    QuillonInstance* inst_ = nullptr;
    const float* mask_ = nullptr;
    std::mutex lock_;
};

// Turns the reconstructed image R (layer 0, smallest sample `minimum`) in
// place into c·log10(R − minimum) − a, shifted so that its mean log equals
// the mean log of the DOSE image (doseLogSum = SumOfLogs of that image).
// Gives the range of the result and, when asked, fills the window search's
// histograms on the way. With `deferredShift`, the samples are left
// unshifted and the shift (to subtract as float32(v − shift)) is given
// there. 0, QUILLON_ERR_MEMORY or QUILLON_ERR_ARGUMENT.
int LogExposure(QuillonInstance& inst, float* image, float minimum, double doseLogSum, std::int64_t count,
                SampleRange& range, ExposureHistograms* histograms = nullptr, const float* mask = nullptr,
                double* deferredShift = nullptr);

// The log constants c (factor) and a (offset) of the instance's dose mode.
struct LogConstants {
    float factor;
    float offset;
};
LogConstants LogConstantsFor(int doseMode);

// The second half of LogExposure, for a pass that wrote the unshifted logs
// itself (`logs` = the totals of LogExposureStretch over every sample).
int FinishLogExposure(QuillonInstance& inst, float* image, std::int64_t count, const LogStretch& logs,
                      double doseLogSum, SampleRange& range, ExposureHistograms* histograms, const float* mask,
                      double* deferredShift);

// Smallest sample.
float MinimumOf(const float* samples, std::int64_t count, int processorCount);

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
