#pragma once
// Turns a monochrome buffer clockwise by 90, 180 or 270 degrees; does all its
// work in the constructor. For the quarter turns the caller passes the
// target size as the source size swapped. A buffer whose count is not
// columns × rows × frames, or any other angle, is left as it is.

#include <cstdint>

#include "acq/pixelpipe/DiMonoPixelTemplate.h"
#include "acq/pixelpipe/DiTransTemplate.h"

namespace pixelpipe {

template <PipelineSample T>
class DiRotateTemplate final : public DiTransTemplate<T> {
public:
    DiRotateTemplate(DiMonoPixelTemplate<T>* buffer, std::uint16_t sourceColumns, std::uint16_t sourceRows,
                     std::uint16_t targetColumns, std::uint16_t targetRows, std::uint32_t frames, int degrees);

private:
    void TurnQuarter(T** planes, bool clockwise);
};

extern template class DiRotateTemplate<std::uint8_t>;
extern template class DiRotateTemplate<std::int8_t>;
extern template class DiRotateTemplate<std::uint16_t>;
extern template class DiRotateTemplate<std::int16_t>;

}  // namespace pixelpipe
