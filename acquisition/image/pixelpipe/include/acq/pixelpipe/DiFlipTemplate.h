#pragma once
// Mirrors a monochrome buffer in place; does all its work in the
// constructor. A buffer whose count is not columns × rows × frames is left
// as it is.

#include <cstdint>

#include "acq/pixelpipe/DiMonoPixelTemplate.h"
#include "acq/pixelpipe/DiTransTemplate.h"

namespace pixelpipe {

template <PipelineSample T>
class DiFlipTemplate final : public DiTransTemplate<T> {
public:
    DiFlipTemplate(DiMonoPixelTemplate<T>* buffer, std::uint16_t columns, std::uint16_t rows, std::uint32_t frames,
                   bool horizontal, bool vertical);

private:
    void MirrorHorizontal(T* samples);
    void MirrorVertical(T* samples);
    void TurnHalf(T* samples);
};

// The half turn, shared with the rotation.
template <PipelineSample T>
void TurnFramesHalf(T* samples, std::uint32_t frameSize, std::uint32_t frames);

extern template class DiFlipTemplate<std::uint8_t>;
extern template class DiFlipTemplate<std::int8_t>;
extern template class DiFlipTemplate<std::uint16_t>;
extern template class DiFlipTemplate<std::int16_t>;

}  // namespace pixelpipe
