#pragma once
// Builds pipeline stages from plain sample lists, as the image object does
// from a file.

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "acq/pixelpipe/DiInputPixelTemplate.h"
#include "acq/pixelpipe/DiMonoInputPixelTemplate.h"
#include "acq/pixelpipe/PixelPipeline.h"
#include "acq/pixelpipe/Workers.h"

namespace pixelpipe::test {

template <typename T>
std::unique_ptr<DiInputPixelTemplate<T>> MakeInput(const std::vector<T>& samples, int bitsAllocated, int bitsStored,
                                                   int highBit) {
    auto input = std::make_unique<DiInputPixelTemplate<T>>(bitsAllocated, bitsStored, highBit, 0,
                                                           static_cast<std::uint32_t>(samples.size()));
    if (!samples.empty()) std::memcpy(input->GetSamples(), samples.data(), samples.size() * sizeof(T));
    return input;
}

// Modality stage of extracted samples.
template <typename T>
std::unique_ptr<DiMonoPixel> MakeStage(const std::vector<T>& samples, int bitsStored,
                                       int bitsAllocated = 8 * sizeof(T)) {
    auto input = MakeInput(samples, bitsAllocated, bitsStored, bitsStored - 1);
    input->ExtractStoredBits();
    return CreateModalityStage(input.get());
}

template <typename T>
std::vector<T> SamplesOf(const DiMonoPixel& stage) {
    const T* p = static_cast<const T*>(stage.GetSamples());
    return p == nullptr ? std::vector<T>{} : std::vector<T>(p, p + stage.GetSampleCount());
}

// Deterministic noise with a broad hump (the sum of two uniform draws), like
// a plate's histogram.
template <typename T>
std::vector<T> Noise(std::size_t count, int low, int high, unsigned seed = 7) {
    std::mt19937 random(seed);
    const std::uint32_t span = static_cast<std::uint32_t>(high - low) / 2 + 1;
    std::vector<T> samples(count);
    for (T& s : samples) {
        const std::int64_t v = low + static_cast<std::int64_t>(random() % span) + static_cast<std::int64_t>(random() % span);
        s = static_cast<T>(v > high ? high : v);
    }
    return samples;
}

// Runs a check once with one worker and once with eight.
struct WorkerCounts : ::testing::TestWithParam<int> {
    void SetUp() override { SetWorkerCount(GetParam()); }
    void TearDown() override { SetWorkerCount(0); }
};

}  // namespace pixelpipe::test
