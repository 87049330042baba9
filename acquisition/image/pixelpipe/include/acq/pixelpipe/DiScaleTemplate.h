#pragma once
// Scaling transform: cuts a source area out of an image (with a fill value
// where it reaches outside) and resamples it to the target size by the
// method the sizes and the method number select.

#include <cstdint>

#include "acq/pixelpipe/DiTransTemplate.h"

namespace pixelpipe {

// Method numbers of ScaleSamples.
inline constexpr int kScaleNearest = 0;
inline constexpr int kScaleAreaInterpolate = 1;  // fixed point; the image object's method
inline constexpr int kScaleAverage = 2;          // floating point

template <PipelineSample T>
class DiScaleTemplate : public DiTransTemplate<T> {
public:
    DiScaleTemplate(int planes, std::uint16_t imageWidth, std::uint16_t imageHeight, std::int32_t clipLeft,
                    std::int32_t clipTop, std::uint16_t sourceWidth, std::uint16_t sourceHeight,
                    std::uint16_t targetWidth, std::uint16_t targetHeight, std::uint32_t frames, int requestedBits = 0);

    // The dispatcher: one plane of source samples (image size × frames) into
    // one plane of target samples (target size × frames). Nothing happens
    // when either is null or a size is 0.
    void ScaleSamples(const T* const* source, T* const* target, int method, T fill);

private:
    bool AreaInsideImage() const;
    void FillSamples(T* target, T fill) const;
    void CopySamples(const T* source, T* target) const;
    void ClipSamples(const T* source, T* target) const;
    void ClipSamplesWithBorder(const T* source, T* target, T fill) const;
    void ReplicateSamples(const T* source, T* target) const;
    void DecimateSamples(const T* source, T* target) const;
    void NearestSamples(const T* source, T* target) const;
    void AreaInterpolate(const T* source, T* target);
    void AverageExpand(const T* source, T* target) const;
    void AverageReduce(const T* source, T* target) const;
    void Resample(const T* source, T* target, int method, T fill);

    std::size_t AreaStart() const;

    std::int32_t ClipLeft;
    std::int32_t ClipTop;
    std::uint16_t ImageWidth;
    std::uint16_t ImageHeight;
};

// Fills `table` (small entries) with values that sum to `large`, the rarer
// of two neighbouring values spread evenly: 5 over 3 gives 2, 1, 2.
void DistributeSteps(std::uint16_t* table, std::uint16_t large, std::uint16_t small);

extern template class DiScaleTemplate<std::uint8_t>;
extern template class DiScaleTemplate<std::int8_t>;
extern template class DiScaleTemplate<std::uint16_t>;
extern template class DiScaleTemplate<std::int16_t>;

}  // namespace pixelpipe
