#pragma once
// Input buffer of one sample type: bit extraction with sign extension and
// the value range of the stored bits.

#include <cstdint>

#include "acq/pixelpipe/DiInputPixel.h"
#include "acq/pixelpipe/DiPixelRepresentationTemplate.h"

namespace pixelpipe {

template <PipelineSample T>
class DiInputPixelTemplate final : public DiInputPixel, public DiPixelRepresentationTemplate<T> {
public:
    // count samples, contents undefined until the loader fills them.
    DiInputPixelTemplate(std::uint32_t bitsAllocated, std::uint32_t bitsStored, std::uint32_t highBit,
                         std::uint32_t firstSample, std::uint32_t count);
    ~DiInputPixelTemplate() override;

    int ComputeSampleRange() override;
    int RepresentationCode() const override { return kRepresentationCode<T>; }
    void* GetSamples() override { return Samples; }
    void ReleaseSamples() override { Samples = nullptr; }
    double LowestSample() const override { return LowestValue; }
    double HighestSample() const override { return HighestValue; }
    void ExtractStoredBits() override;

    const T* Data() const { return Samples; }
    T* Data() { return Samples; }

private:
    bool FindRangeWithTable();
    void FindRangeByComparing();

    std::uint16_t BitsAllocated;
    std::uint16_t BitsStored;
    std::int16_t HighBit;
    T* Samples = nullptr;
    T LowestValue = 0;
    T HighestValue = 0;
};

extern template class DiInputPixelTemplate<std::uint8_t>;
extern template class DiInputPixelTemplate<std::int8_t>;
extern template class DiInputPixelTemplate<std::uint16_t>;
extern template class DiInputPixelTemplate<std::int16_t>;

}  // namespace pixelpipe
