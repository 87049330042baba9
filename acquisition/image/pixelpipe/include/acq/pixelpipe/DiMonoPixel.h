#pragma once
// A monochrome sample buffer of the pipeline, whatever its sample type: the
// modality stage at image size and the scaled stage at display size. Holds
// the image statistics: extremes, histogram and the two automatic windows.

#include <cstdint>
#include <memory>

namespace pixelpipe {

class DiMonoPixel {
public:
    DiMonoPixel(const DiMonoPixel&) = delete;
    DiMonoPixel& operator=(const DiMonoPixel&) = delete;
    virtual ~DiMonoPixel() = default;

    // Lowest and highest sample; always 1.
    virtual int GetMinMax(double& lowest, double& highest) const = 0;
    // Window over the extremes (index 0) or over the second lowest and second
    // highest sample (index 1); 1 when the width is positive.
    virtual int MinMaxWindow(int index, double& centre, double& width) = 0;
    // Window that cuts `fraction` of the samples at each end of the
    // histogram; 1 when one was found.
    virtual int HistogramWindow(double fraction, double& centre, double& width) const = 0;
    // Counts of every value from the lowest to the highest sample.
    virtual int Histogram(std::unique_ptr<std::int32_t[]>& counts, std::uint32_t& length) const = 0;
    virtual int RepresentationCode() const = 0;
    virtual const void* GetSamples() const = 0;
    virtual void* GetSamples() = 0;

    std::uint32_t GetSampleCount() const { return SampleCount; }
    std::uint32_t GetSignificantBits() const { return SignificantBits; }
    double GetRangeLow() const { return RangeLow; }
    double GetRangeHigh() const { return RangeHigh; }
    // Picks the intermediate type of the output stage for unsigned data.
    bool HasNegativeRange() const { return RangeLow < 0; }

protected:
    DiMonoPixel() = default;

    std::uint32_t SampleCount = 0;
    std::uint32_t SignificantBits = 0;
    double RangeLow = 0;
    double RangeHigh = 0;
};

}  // namespace pixelpipe
