// Extremes, histogram, the two automatic windows, and the mean, deviation
// and region statistics.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "PipelineTestSupport.h"
#include "acq/pixelpipe/SampleStatistics.h"

namespace pixelpipe {
namespace {

// The 0.5 % cut written out plainly: count every value, then walk the
// counts from each end.
struct CutWindow {
    int low, high;
};
CutWindow BruteForceCut(const std::vector<std::uint16_t>& samples, double fraction) {
    std::vector<std::size_t> counts(65536, 0);
    for (auto s : samples) ++counts[s];
    const int lowest = *std::min_element(samples.begin(), samples.end());
    const int highest = *std::max_element(samples.begin(), samples.end());
    const std::size_t threshold = static_cast<std::size_t>(fraction * samples.size());
    // The lower bound is one above the value whose count completes the
    // threshold from below; the upper bound the value that completes it
    // from above.
    std::size_t sum = 0;
    int low = lowest;
    for (int v = lowest; v <= highest && sum < threshold; ++v) {
        sum += counts[v];
        low = v + 1;
    }
    sum = 0;
    int high = highest + 1;
    for (int v = highest; v >= lowest && sum < threshold; --v) {
        sum += counts[v];
        high = v;
    }
    return {low, high};
}

using Statistics = test::WorkerCounts;
INSTANTIATE_TEST_SUITE_P(Workers, Statistics, ::testing::Values(1, 8));

TEST_P(Statistics, HistogramWindowCutsHalfAPercentAtEachEnd) {
    const std::size_t count = 2048 * 2560;
    std::vector<std::uint16_t> samples = test::Noise<std::uint16_t>(count, 40, 4000);
    std::unique_ptr<DiMonoPixel> stage = test::MakeStage(samples, 12, 16);
    EXPECT_EQ(static_cast<std::size_t>(0.005 * count), 26214u);
    const CutWindow expected = BruteForceCut(samples, 0.005);
    double centre = 0, width = 0;
    ASSERT_EQ(stage->HistogramWindow(0.005, centre, width), 1);
    EXPECT_EQ(centre, (expected.low + expected.high) / 2.0);
    EXPECT_EQ(width, expected.high - expected.low);
}

TEST_P(Statistics, WindowsOfDegenerateImages) {
    double centre = -1, width = -1;
    // Uniform: no window of any kind.
    std::unique_ptr<DiMonoPixel> uniform = test::MakeStage<std::uint16_t>(std::vector<std::uint16_t>(500, 77), 12, 16);
    EXPECT_EQ(uniform->MinMaxWindow(0, centre, width), 0);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(uniform->HistogramWindow(0.005, centre, width), 0);
    std::unique_ptr<std::int32_t[]> counts;
    std::uint32_t length = 0;
    EXPECT_EQ(uniform->Histogram(counts, length), 0);

    // 8-bit with highest 255 and a threshold of 0: the upper bound 256 wraps
    // to 0 in the sample type.
    std::unique_ptr<DiMonoPixel> full = test::MakeStage<std::uint8_t>({0, 10, 255, 128}, 8);
    EXPECT_EQ(full->HistogramWindow(0.005, centre, width), 0);

    // Two distinct values: the second lowest is the highest and the second
    // highest the lowest, so the width is negative.
    std::unique_ptr<DiMonoPixel> two = test::MakeStage<std::uint16_t>({100, 900, 100, 900}, 12, 16);
    EXPECT_EQ(two->MinMaxWindow(1, centre, width), 0);
    EXPECT_EQ(width, -800);
    EXPECT_EQ(two->MinMaxWindow(0, centre, width), 1);
    EXPECT_EQ(centre, 500);
    EXPECT_EQ(width, 800);
    EXPECT_EQ(two->MinMaxWindow(2, centre, width), 0);
}

TEST_P(Statistics, SecondExtremesAndHistogram) {
    std::vector<std::int16_t> samples = test::Noise<std::int16_t>(300000, -1500, 1500);
    samples[9] = -2000;
    samples[10] = 1990;
    std::unique_ptr<DiMonoPixel> stage = test::MakeStage(samples, 12, 16);
    std::vector<std::int16_t> sorted = samples;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    double centre = 0, width = 0;
    ASSERT_EQ(stage->MinMaxWindow(1, centre, width), 1);
    EXPECT_EQ(width, sorted[sorted.size() - 2] - sorted[1]);

    std::unique_ptr<std::int32_t[]> counts;
    std::uint32_t length = 0;
    ASSERT_EQ(stage->Histogram(counts, length), 1);
    EXPECT_EQ(length, 1990u + 2000u + 1u);
    EXPECT_EQ(counts[0], 1);
    EXPECT_EQ(counts[length - 1], 1);
    std::int64_t total = 0;
    for (std::uint32_t i = 0; i < length; ++i) total += counts[i];
    EXPECT_EQ(total, 300000);
}

TEST_P(Statistics, MeanAndDeviationReadSignedSamplesAsSigned) {
    std::unique_ptr<DiMonoPixel> stage = test::MakeStage<std::int16_t>({-10, -20, 30, 40, 10}, 12, 16);
    const SampleStatistics s = ComputeSampleStatistics(*stage);
    EXPECT_DOUBLE_EQ(s.mean, 10.0);
    EXPECT_DOUBLE_EQ(s.deviation, std::sqrt((400.0 + 900.0 + 400.0 + 900.0 + 0.0) / 4.0));
    // One sample deviates by nothing (no division by n − 1 = 0).
    EXPECT_EQ(ComputeSampleStatistics(*test::MakeStage<std::uint16_t>({5}, 12, 16)).deviation, 0.0);
}

TEST(RegionStatistics, CountsTheRectangleOnly) {
    // 4 × 3 image; the rectangle [1, 3) × [0, 2) holds 2, 3, 6, 7.
    std::unique_ptr<DiMonoPixel> stage =
        test::MakeStage<std::uint16_t>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 12, 16);
    RegionStatistics r;
    ASSERT_TRUE(ComputeRegionStatistics(*stage, 4, 1, 0, 3, 2, r));
    EXPECT_EQ(r.lowest, 2);
    EXPECT_EQ(r.highest, 7);
    EXPECT_EQ(r.histogram, (std::vector<std::int32_t>{1, 1, 0, 0, 1, 1}));
    EXPECT_DOUBLE_EQ(r.mean, 4.5);
    EXPECT_DOUBLE_EQ(r.deviation, std::sqrt((6.25 + 2.25 + 2.25 + 6.25) / 3));

    // A rectangle reaching outside counts only what lies inside.
    ASSERT_TRUE(ComputeRegionStatistics(*stage, 4, 3, 2, 100, 100, r));
    EXPECT_EQ(r.histogram, (std::vector<std::int32_t>{1}));
    EXPECT_EQ(r.deviation, 0.0);  // one sample
    EXPECT_FALSE(ComputeRegionStatistics(*stage, 4, 10, 10, 20, 20, r));
}

TEST(RegionStatistics, SignedImageWithNegativeMinimumStaysInItsCounters) {
    std::unique_ptr<DiMonoPixel> stage = test::MakeStage<std::int16_t>({-2048, -100, 50, 2047}, 12, 16);
    RegionStatistics r;
    ASSERT_TRUE(ComputeRegionStatistics(*stage, 2, 0, 0, 2, 2, r));
    EXPECT_EQ(r.lowest, -2048);
    EXPECT_EQ(r.highest, 2047);
    ASSERT_EQ(r.histogram.size(), 4096u);
    EXPECT_EQ(r.histogram.front(), 1);
    EXPECT_EQ(r.histogram[-100 + 2048], 1);
    EXPECT_EQ(r.histogram.back(), 1);
    EXPECT_DOUBLE_EQ(r.mean, (-2048 - 100 + 50 + 2047) / 4.0);
}

}  // namespace
}  // namespace pixelpipe
