#pragma once
// Mean and sample standard deviation of a whole stage or of a rectangle of
// it, with the histogram of the rectangle. Samples are read as values of the
// stage's own type, so a signed image keeps its negative samples.

#include <cstdint>
#include <vector>

#include "acq/pixelpipe/DiMonoPixel.h"

namespace pixelpipe {

struct SampleStatistics {
    double mean = 0.0;
    double deviation = 0.0;  // over n − 1; 0 for a single sample
};

// Over every sample; zeros without samples.
SampleStatistics ComputeSampleStatistics(const DiMonoPixel& stage);

struct RegionStatistics {
    std::vector<std::int32_t> histogram;  // counts of lowest … highest
    std::int32_t lowest = 0;
    std::int32_t highest = 0;
    double mean = 0.0;
    double deviation = 0.0;  // over n − 1; 0 for a single sample
};

// Over the samples of the rectangle [left, right) × [top, bottom) of a stage
// `columns` wide. False when the stage has no samples, its lowest sample is
// not below its highest, or the rectangle holds no sample.
bool ComputeRegionStatistics(const DiMonoPixel& stage, std::uint32_t columns, std::int32_t left,
                             std::int32_t top, std::int32_t right, std::int32_t bottom,
                             RegionStatistics& result);

}  // namespace pixelpipe
