#pragma once
// First stage of the monochrome pixel pipeline: the stored samples of the
// DICOM pixel data, turned from their stored bits into plain values. It
// lives only while an image is loaded; the modality stage is built from it.

#include <cstdint>

namespace pixelpipe {

class DiInputPixel {
public:
    DiInputPixel(const DiInputPixel&) = delete;
    DiInputPixel& operator=(const DiInputPixel&) = delete;
    virtual ~DiInputPixel() = default;

    // 1 when the lowest and highest sample were found, 0 without samples.
    // ExtractStoredBits must have run: the search relies on every sample
    // lying inside RangeLow … RangeHigh.
    virtual int ComputeSampleRange() = 0;
    virtual int RepresentationCode() const = 0;
    // The loader fills the buffer through this pointer; null without samples.
    virtual void* GetSamples() = 0;
    // Forgets the sample array without freeing it (FreeSampleMemory).
    virtual void ReleaseSamples() = 0;
    virtual double LowestSample() const = 0;
    virtual double HighestSample() const = 0;
    virtual void ExtractStoredBits() = 0;

    std::uint32_t GetSampleCount() const { return SampleCount; }
    std::uint32_t GetSignificantBits() const { return SignificantBits; }
    std::uint32_t GetFirstSample() const { return FirstSample; }
    std::uint32_t GetUsedSampleCount() const { return UsedSampleCount; }
    double GetRangeLow() const { return RangeLow; }
    double GetRangeHigh() const { return RangeHigh; }

protected:
    DiInputPixel() = default;

    std::uint32_t SampleCount = 0;
    std::uint32_t SignificantBits = 0;
    std::uint32_t FirstSample = 0;
    std::uint32_t UsedSampleCount = 0;
    double RangeLow = 0;
    double RangeHigh = 0;
};

}  // namespace pixelpipe
