#pragma once
// Scaled stage: a monochrome buffer at display size made from the modality
// stage when it is built. Afterwards it is an ordinary monochrome buffer.

#include <cstdint>

#include "acq/pixelpipe/DiMonoPixelTemplate.h"
#include "acq/pixelpipe/DiScaleTemplate.h"

namespace pixelpipe {

template <PipelineSample T>
class DiMonoScaleTemplate final : public DiMonoPixelTemplate<T>, public DiScaleTemplate<T> {
public:
    // Without samples when the source is missing, empty, or its count is not
    // image width × image height × frames. fillLevel 0 … 65535 of the
    // source's significant bits fills what lies outside the image.
    DiMonoScaleTemplate(const DiMonoPixel* source, std::uint16_t imageWidth, std::uint16_t imageHeight,
                        std::int32_t clipLeft, std::int32_t clipTop, std::uint16_t sourceWidth,
                        std::uint16_t sourceHeight, std::uint16_t targetWidth, std::uint16_t targetHeight,
                        std::uint32_t frames, int method, std::uint32_t fillLevel);

private:
    void ScaleFromBuffer(const T* samples, std::uint32_t bits, int method, std::uint32_t fillLevel);
};

extern template class DiMonoScaleTemplate<std::uint8_t>;
extern template class DiMonoScaleTemplate<std::int8_t>;
extern template class DiMonoScaleTemplate<std::uint16_t>;
extern template class DiMonoScaleTemplate<std::int16_t>;

}  // namespace pixelpipe
