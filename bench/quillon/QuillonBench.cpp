// QuillonGetImage on the largest plate (4344 x 5256) with an exam's
// parameters, beside OpenCV's bare Laplacian pyramid of the same float32
// image. Run: build/bin/quillon_bench (see docs/performance.md).

#include <benchmark/benchmark.h>

#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "Pyramid.h"
#include "Quillon.h"
#include "QuillonInstance.h"
#include "phantom/Phantom.h"

namespace {

constexpr int kWidth = 4344;
constexpr int kHeight = 5256;

const std::vector<std::uint16_t>& LargestPlate() {
    static const auto plate =
        phantom::MakePlate({.width = kWidth, .height = kHeight, .pixelsPerMm = 12, .seed = 1});
    return plate;
}

// The DOSE image the pyramid of both sides works on.
const std::vector<float>& LargestPlateAsFloat() {
    static const auto image = [] {
        const auto& plate = LargestPlate();
        std::vector<float> f(plate.size());
        for (std::size_t i = 0; i < plate.size(); ++i) f[i] = 4095.0f * std::sqrt(plate[i] / 65535.0f);
        return f;
    }();
    return image;
}

QuillonParams ExamParams(float nsr) { return QuillonParams{10, 2, 2, 0.1f, 3.2f, nsr, 1}; }

// Steady state: one instance, plate after plate, as a batch would run.
void BM_QuillonSteady(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    const float nsr = static_cast<float>(state.range(1)) / 10.0f;
    const auto& plate = LargestPlate();
    std::vector<std::uint16_t> out(plate.size());
    QuillonHandle q = nullptr;
    QuillonCreate(&q, nullptr);
    quillon::SetProcessorCount(q, threads);
    QuillonInit(q, kWidth, kHeight, 16, 1, 1, 1, 2);
    const QuillonParams params = ExamParams(nsr);
    QuillonSetParams(q, &params);
    QuillonGetImage(q, plate.data(), out.data(), 2);  // the first plate warms the instance heap
    for (auto _ : state) {
        if (QuillonGetImage(q, plate.data(), out.data(), 2) != 0) state.SkipWithError("QuillonGetImage failed");
        benchmark::DoNotOptimize(out.data());
    }
    QuillonClose(&q);
}

// The controller's way: a fresh instance for every plate.
void BM_QuillonFreshInstance(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    const float nsr = static_cast<float>(state.range(1)) / 10.0f;
    const auto& plate = LargestPlate();
    std::vector<std::uint16_t> out(plate.size());
    const QuillonParams params = ExamParams(nsr);
    for (auto _ : state) {
        QuillonHandle q = nullptr;
        QuillonCreate(&q, nullptr);
        quillon::SetProcessorCount(q, threads);
        QuillonInit(q, kWidth, kHeight, 16, 1, 1, 1, 2);
        QuillonSetParams(q, &params);
        if (QuillonGetImage(q, plate.data(), out.data(), 2) != 0) state.SkipWithError("QuillonGetImage failed");
        benchmark::DoNotOptimize(out.data());
        QuillonClose(&q);
    }
}

// OpenCV: pyrDown for every level, then pyrUp and add back; buffers
// allocated once, OpenCV's thread count set to the same number.
void BM_OpenCvPyramid(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    cv::setNumThreads(threads);
    const auto& image = LargestPlateAsFloat();
    const int levels = quillon::LayerCount(kWidth, kHeight);
    std::vector<cv::Mat> gauss(levels + 1), up(levels);
    cv::Mat source(kHeight, kWidth, CV_32F, const_cast<float*>(image.data()));
    gauss[0] = source.clone();
    for (int k = 1; k <= levels; ++k) {
        gauss[k].create((gauss[k - 1].rows + 1) / 2, (gauss[k - 1].cols + 1) / 2, CV_32F);
        up[k - 1].create(gauss[k - 1].size(), CV_32F);
    }
    for (auto _ : state) {
        source.copyTo(gauss[0]);
        for (int k = 1; k <= levels; ++k) cv::pyrDown(gauss[k - 1], gauss[k], gauss[k].size());
        for (int k = levels - 1; k >= 0; --k) {
            cv::pyrUp(gauss[k + 1], up[k], up[k].size());
            cv::add(gauss[k], up[k], gauss[k]);
        }
        benchmark::DoNotOptimize(gauss[0].data);
    }
    cv::setNumThreads(-1);
}

// The same with the band-pass layers made too (down, up, subtract; then up
// and add), the full work of a Laplacian decomposition and reconstruction.
void BM_OpenCvLaplacian(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    cv::setNumThreads(threads);
    const auto& image = LargestPlateAsFloat();
    const int levels = quillon::LayerCount(kWidth, kHeight);
    std::vector<cv::Mat> layer(levels + 1), up(levels);
    cv::Mat source(kHeight, kWidth, CV_32F, const_cast<float*>(image.data()));
    layer[0] = source.clone();
    for (int k = 1; k <= levels; ++k) {
        layer[k].create((layer[k - 1].rows + 1) / 2, (layer[k - 1].cols + 1) / 2, CV_32F);
        up[k - 1].create(layer[k - 1].size(), CV_32F);
    }
    for (auto _ : state) {
        source.copyTo(layer[0]);
        for (int k = 0; k < levels; ++k) {
            cv::pyrDown(layer[k], layer[k + 1], layer[k + 1].size());
            cv::pyrUp(layer[k + 1], up[k], up[k].size());
            cv::subtract(layer[k], up[k], layer[k]);
        }
        for (int k = levels - 1; k >= 0; --k) {
            cv::pyrUp(layer[k + 1], up[k], up[k].size());
            cv::add(layer[k], up[k], layer[k]);
        }
        benchmark::DoNotOptimize(layer[0].data);
    }
    cv::setNumThreads(-1);
}

}  // namespace

BENCHMARK(BM_QuillonSteady)->ArgsProduct({{1, 8}, {0, 3}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QuillonFreshInstance)->ArgsProduct({{8}, {0, 3}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCvPyramid)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCvLaplacian)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
