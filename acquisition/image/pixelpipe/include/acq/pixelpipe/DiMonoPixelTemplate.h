#pragma once
// Monochrome buffer of one sample type, with its statistics.

#include <cstdint>
#include <memory>

#include "acq/pixelpipe/DiInputPixel.h"
#include "acq/pixelpipe/DiMonoPixel.h"
#include "acq/pixelpipe/DiPixelRepresentationTemplate.h"

namespace pixelpipe {

// Flags of UpdateMinMax.
inline constexpr int kSetMinMax = 1;
inline constexpr int kFindSecondMinMax = 2;

template <PipelineSample T>
class DiMonoPixelTemplate : public DiMonoPixel, public DiPixelRepresentationTemplate<T> {
public:
    // From an input buffer (may be null): its used sample count, bits and
    // range; the samples are allocated and cleared, unless `allocate` is
    // false (the derived stage takes the input's own array).
    explicit DiMonoPixelTemplate(const DiInputPixel* input, bool allocate = true);
    // From another monochrome buffer (may be null) for `count` samples; the
    // derived stage allocates the samples itself.
    DiMonoPixelTemplate(const DiMonoPixel* other, std::uint32_t count);
    ~DiMonoPixelTemplate() override;

    int GetMinMax(double& lowest, double& highest) const override;
    int MinMaxWindow(int index, double& centre, double& width) override;
    int HistogramWindow(double fraction, double& centre, double& width) const override;
    int Histogram(std::unique_ptr<std::int32_t[]>& counts, std::uint32_t& length) const override;
    int RepresentationCode() const override { return kRepresentationCode<T>; }
    const void* GetSamples() const override { return Samples; }
    void* GetSamples() override { return Samples; }

    // Mode kSetMinMax: lowest and highest become the given values (found by
    // one pass when both are 0) and the second extremes are cleared; mode
    // kFindSecondMinMax: the second lowest and second highest are searched.
    void UpdateMinMax(T lowest, T highest, int mode);

    // The one plane of samples, for the flip and rotate transforms, which
    // work on it in place (a quarter turn puts a new array in its place).
    T** SamplePlanes() { return &Samples; }
    const T* Data() const { return Samples; }
    T* Data() { return Samples; }

protected:
    // Counts of the values LowestValue[0] … HighestValue[0]; null when the
    // counters cannot be had.
    std::unique_ptr<std::int32_t[]> CountValues(std::uint32_t bins) const;

    T* Samples = nullptr;
    T LowestValue[2] = {0, 0};
    T HighestValue[2] = {0, 0};
};

extern template class DiMonoPixelTemplate<std::uint8_t>;
extern template class DiMonoPixelTemplate<std::int8_t>;
extern template class DiMonoPixelTemplate<std::uint16_t>;
extern template class DiMonoPixelTemplate<std::int16_t>;

}  // namespace pixelpipe
