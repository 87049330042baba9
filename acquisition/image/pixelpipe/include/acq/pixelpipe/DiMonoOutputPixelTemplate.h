#pragma once
// Windowed 8-bit output of one source sample type. T2, the intermediate
// type, decides how RangeLow becomes the table offset (signed or unsigned
// 32-bit); T3 is always unsigned 8-bit.

#include <cstdint>

#include "acq/pixelpipe/DiMonoOutputPixel.h"
#include "acq/pixelpipe/DiMonoPixelTemplate.h"

namespace pixelpipe {

template <PipelineSample T1, typename T2, typename T3 = std::uint8_t>
class DiMonoOutputPixelTemplate final : public DiMonoOutputPixel, public DiPixelRepresentationTemplate<T3> {
public:
    static_assert(std::is_same_v<T3, std::uint8_t>, "the output is always unsigned 8-bit");

    // buffer: where to write (null: the stage allocates and owns it). A width
    // below 1 maps the whole value range of the data linearly instead of a
    // window.
    DiMonoOutputPixelTemplate(std::uint8_t* buffer, const DiMonoPixel* source, double centre, double width,
                              std::uint8_t low, std::uint8_t high, std::uint32_t columns, std::uint32_t rows,
                              std::uint32_t frame);
    ~DiMonoOutputPixelTemplate() override;

    const std::uint8_t* GetOutput() const override { return Output; }
    void Rewindow(const DiMonoPixel* source, double centre, double width, std::uint8_t low, std::uint8_t high,
                  std::uint32_t frame) override;
    void DetachOutput() override;

private:
    struct Mapping;
    void CountFrameSamples(const DiMonoPixel* source, std::uint32_t frame);
    void MapWindow(const DiMonoPixel* source, std::uint32_t start, double centre, double width, std::uint8_t low,
                   std::uint8_t high);
    void MapFullRange(const DiMonoPixel* source, std::uint32_t start, std::uint8_t low, std::uint8_t high);
    void Map(const DiMonoPixel* source, std::uint32_t start, const Mapping& mapping);

    std::uint8_t* Output = nullptr;
    bool OwnsOutput = false;
};

extern template class DiMonoOutputPixelTemplate<std::uint8_t, std::uint32_t>;
extern template class DiMonoOutputPixelTemplate<std::uint8_t, std::int32_t>;
extern template class DiMonoOutputPixelTemplate<std::int8_t, std::int32_t>;
extern template class DiMonoOutputPixelTemplate<std::uint16_t, std::uint32_t>;
extern template class DiMonoOutputPixelTemplate<std::uint16_t, std::int32_t>;
extern template class DiMonoOutputPixelTemplate<std::int16_t, std::int32_t>;

}  // namespace pixelpipe
