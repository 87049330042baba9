// The C exports of libMaskwell. No exception leaves them.

#include "Maskwell.h"

#include "ExposureIndex.h"
#include "FieldMask.h"

namespace {

// The passes find row y at image + y * width, so the caller's buffer must hold width x height
// samples with no padding between rows.
bool ValidImage(const std::uint16_t* image, std::int32_t width, std::int32_t height) {
    return image != nullptr && width > 0 && height > 0;
}

// Mean of the samples inside the field; false for a failed or empty field.
bool FieldMean(const std::uint16_t* image, std::int32_t width, std::int32_t height,
               std::int32_t pixelsPerMm, std::uint8_t flag, double& mean) {
    // Cleared before the first return, because MaskwellGetMeanExposureCount hands this value out
    // on failure too.
    mean = 0.0;
    if (!ValidImage(image, width, height)) return false;
    maskwell::FieldMask field;
    // Must succeed before Accumulate, which sums over the field found here.
    if (!field.Compute(image, width, height, pixelsPerMm, flag != 0)) return false;
    std::uint64_t sum = 0, count = 0;
    field.Accumulate(sum, count);
    if (count == 0) return false;  // an empty field has no mean
    // Both totals are converted before dividing, which keeps the fraction: sum 7 over count 2
    // gives 3.5, not 3.
    mean = static_cast<double>(sum) / static_cast<double>(count);
    return true;
}

}  // namespace

extern "C" {

// The mask is written only after Compute succeeds; a rejected argument or failed search returns 0
// and leaves it untouched.
uint8_t MaskwellGetMask(const uint16_t* image, uint16_t* mask, int32_t width, int32_t height,
                        int32_t pixelsPerMm, uint8_t flag) {
    try {
        if (!ValidImage(image, width, height) || mask == nullptr) return 0;
        maskwell::FieldMask field;
        if (!field.Compute(image, width, height, pixelsPerMm, flag != 0)) return 0;
        field.Fill(mask);
        return 1;
    } catch (...) {
        return 0;
    }
}

uint8_t MaskwellGetMeanExposureCount(const uint16_t* image, int32_t width, int32_t height,
                                     int32_t pixelsPerMm, uint8_t flag, double* mean) {
    // Tested ahead of the try because the success path and the handler both write through the
    // pointer.
    if (mean == nullptr) return 0;
    try {
        double value = 0.0;
        const bool ok = FieldMean(image, width, height, pixelsPerMm, flag, value);
        *mean = value;
        return ok ? 1 : 0;
    } catch (...) {
        *mean = 0.0;
        return 0;
    }
}

uint8_t MaskwellGetEIV(const uint16_t* image, int32_t width, int32_t height, int32_t pixelsPerMm,
                       uint8_t flag, int32_t* eiv) {
    if (eiv == nullptr) return 0;
    *eiv = 0;
    try {
        double mean = 0.0;
        if (!FieldMean(image, width, height, pixelsPerMm, flag, mean)) return 0;
        const auto index = maskwell::ExposureIndex(mean, pixelsPerMm, flag != 0);
        // An empty result counts as failure, and *eiv keeps the 0 set on entry.
        if (!index) return 0;
        *eiv = *index;
        return 1;
    } catch (...) {
        *eiv = 0;
        return 0;
    }
}

}  // extern "C"
