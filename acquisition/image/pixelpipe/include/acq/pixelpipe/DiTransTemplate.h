#pragma once
// Geometry shared by the flip, rotate and scale transforms.

#include <cstdint>

#include "acq/pixelpipe/DiPixelRepresentationTemplate.h"

namespace pixelpipe {

template <PipelineSample T>
class DiTransTemplate {
public:
    virtual ~DiTransTemplate() = default;

    std::uint16_t GetSourceWidth() const { return SourceWidth; }
    std::uint16_t GetSourceHeight() const { return SourceHeight; }
    int GetSampleBits() const { return SampleBits; }

protected:
    // A requested bit count from 1 to the width of T is kept; any other
    // becomes the width of T.
    DiTransTemplate(int planes, std::uint16_t sourceWidth, std::uint16_t sourceHeight, std::uint16_t targetWidth,
                    std::uint16_t targetHeight, std::uint32_t frames, int requestedBits = 0)
        : Planes(planes), SourceWidth(sourceWidth), SourceHeight(sourceHeight), TargetWidth(targetWidth),
          TargetHeight(targetHeight), FrameCount(frames),
          SampleBits(requestedBits >= 1 && requestedBits <= DiPixelRepresentationTemplate<T>::kBits
                         ? requestedBits
                         : DiPixelRepresentationTemplate<T>::kBits) {}

    std::int32_t Planes;
    std::uint16_t SourceWidth;
    std::uint16_t SourceHeight;
    std::uint16_t TargetWidth;
    std::uint16_t TargetHeight;
    std::uint32_t FrameCount;
    std::int32_t SampleBits;
};

}  // namespace pixelpipe
