/*
 * Produces a clipped and resized copy of a monochrome image. One base class holds the resulting
 * samples and their extremes, the other carries the geometry and does the scaling. The constructor
 * checks the source, scales it, and only then searches the extremes, because they depend on the
 * new samples.
 */
#include "acq/pixelpipe/DiMonoScaleTemplate.h"

#include "acq/pixelpipe/SampleMemory.h"

namespace pixelpipe {

template <PipelineSample T>
DiMonoScaleTemplate<T>::DiMonoScaleTemplate(const DiMonoPixel* source, std::uint16_t imageWidth,
                                            std::uint16_t imageHeight, std::int32_t clipLeft, std::int32_t clipTop,
                                            std::uint16_t sourceWidth, std::uint16_t sourceHeight,
                                            std::uint16_t targetWidth, std::uint16_t targetHeight,
                                            std::uint32_t frames, int method, std::uint32_t fillLevel)
    : DiMonoPixelTemplate<T>(source, std::uint32_t{targetWidth} * targetHeight * frames),
      DiScaleTemplate<T>(1, imageWidth, imageHeight, clipLeft, clipTop, sourceWidth, sourceHeight, targetWidth,
                         targetHeight, frames) {
    if (source == nullptr || source->GetSampleCount() == 0 || source->RepresentationCode() != kRepresentationCode<T>)
        return;
    // The scaler addresses the source by its full image geometry, so a different sample count is
    // turned away before anything is allocated.
    if (source->GetSampleCount() != std::uint64_t{imageWidth} * imageHeight * frames) return;
    ScaleFromBuffer(static_cast<const T*>(source->GetSamples()), source->GetSignificantBits(), method, fillLevel);
    // Passing two zeros requests a search of the scaled samples.
    this->UpdateMinMax(0, 0, kSetMinMax);
}

template <PipelineSample T>
void DiMonoScaleTemplate<T>::ScaleFromBuffer(const T* samples, std::uint32_t bits, int method,
                                             std::uint32_t fillLevel) {
    if (samples == nullptr) return;
    this->Samples = AllocateSamples<T>(this->SampleCount);
    if (this->Samples == nullptr) return;
    const double maximum = bits < 32 ? static_cast<double>((std::uint64_t{1} << bits) - 1) : 4294967295.0;
    // The fill level is a 16-bit fraction of the largest stored value. With 12 bits, 65535 gives
    // 4095 and 32768 gives 2047.53, truncated to 2047.
    const T fill = static_cast<T>(static_cast<std::int64_t>(maximum * (fillLevel & 65535) / 65535));
    // The addresses of the two pointers serve as plane lists with one entry, matching the single
    // plane given to DiScaleTemplate.
    this->ScaleSamples(&samples, &this->Samples, method, fill);
}

template class DiMonoScaleTemplate<std::uint8_t>;
template class DiMonoScaleTemplate<std::int8_t>;
template class DiMonoScaleTemplate<std::uint16_t>;
template class DiMonoScaleTemplate<std::int16_t>;

}  // namespace pixelpipe
