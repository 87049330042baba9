#pragma once
// Last stage of the pipeline: one unsigned byte per sample of the scaled
// display buffer, through the window. Polarity comes from the caller's low
// and high output values (255 and 0 for an inverted display).

#include <cstdint>

#include "acq/pixelpipe/DiMonoPixel.h"

namespace pixelpipe {

class DiMonoOutputPixel {
public:
    DiMonoOutputPixel(const DiMonoOutputPixel&) = delete;
    DiMonoOutputPixel& operator=(const DiMonoOutputPixel&) = delete;
    virtual ~DiMonoOutputPixel() = default;

    int RepresentationCode() const { return 0; }  // always unsigned 8-bit
    // FrameSize bytes, row-major without gaps; null without output.
    virtual const std::uint8_t* GetOutput() const = 0;
    // Maps the source again with a window (also for a width below 1) into
    // the existing output.
    virtual void Rewindow(const DiMonoPixel* source, double centre, double width, std::uint8_t low,
                          std::uint8_t high, std::uint32_t frame) = 0;
    // The stage forgets its output; the caller frees it (FreeSampleMemory)
    // when the stage had allocated it.
    virtual void DetachOutput() = 0;
    int PlaneCount() const { return 1; }

    std::uint32_t GetSampleCount() const { return SampleCount; }
    std::uint32_t GetFrameSize() const { return FrameSize; }

protected:
    DiMonoOutputPixel() = default;

    std::uint32_t SampleCount = 0;
    std::uint32_t FrameSize = 0;
};

}  // namespace pixelpipe
