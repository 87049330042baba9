#pragma once
// Modality stage: the image's monochrome buffer, the extracted input
// samples as they are (no rescale is applied to what is displayed) with the
// extremes taken over from the input buffer. An input holding exactly the
// stage's samples hands its array over (it is left without samples);
// otherwise the samples are copied.

#include <cstdint>

#include "acq/pixelpipe/DiInputPixelTemplate.h"
#include "acq/pixelpipe/DiMonoPixelTemplate.h"

namespace pixelpipe {

// T2, the intermediate type, has no effect on the result; it is kept so the
// four instantiations read as the image object names them.
template <PipelineSample T1, typename T2, PipelineSample T3>
class DiMonoInputPixelTemplate final : public DiMonoPixelTemplate<T3> {
public:
    static_assert(std::is_same_v<T1, T3>, "the modality stage keeps the input's sample type");
    // The input must be a DiInputPixelTemplate<T1> whose stored bits were
    // extracted; the caller destroys it afterwards and reads no samples of
    // it.
    explicit DiMonoInputPixelTemplate(DiInputPixel* input);
};

extern template class DiMonoInputPixelTemplate<std::uint8_t, std::uint32_t, std::uint8_t>;
extern template class DiMonoInputPixelTemplate<std::int8_t, std::int32_t, std::int8_t>;
extern template class DiMonoInputPixelTemplate<std::uint16_t, std::uint32_t, std::uint16_t>;
extern template class DiMonoInputPixelTemplate<std::int16_t, std::int32_t, std::int16_t>;

}  // namespace pixelpipe
