// ResampleImage magnifying a 512 x 512 16-bit CT slice by 3 (to 1536 x
// 1536), beside OpenCV's cv::resize with INTER_CUBIC on the same data, both
// on one thread. Run: build/bin/docmodel_bench (see docs/performance.md).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "ResampleDetail.h"
#include "ws/model/Numeric.h"

namespace {

constexpr int kSide = 512;
constexpr int kFactor = 3;

// A synthetic axial CT slice in stored values (HU + 1024, 12 bits): air,
// a body ellipse of soft tissue with two lungs, a spine and noise.
const std::vector<std::uint16_t>& Slice() {
    static const std::vector<std::uint16_t> slice = [] {
        std::vector<std::uint16_t> s(kSide * kSide);
        std::mt19937 random(11);
        std::normal_distribution<double> noise(0, 12);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                auto inside = [&](double cx, double cy, double rx, double ry) {
                    return std::pow((x - cx) / rx, 2) + std::pow((y - cy) / ry, 2) < 1;
                };
                double hu = -1000;
                if (inside(256, 270, 220, 170)) hu = 40;
                if (inside(180, 250, 60, 90) || inside(332, 250, 60, 90)) hu = -850;
                if (inside(256, 380, 28, 28)) hu = 700;
                const double v = hu + 1024 + noise(random);
                s[static_cast<std::size_t>(y) * kSide + x] = static_cast<std::uint16_t>(std::clamp(v, 0.0, 4095.0));
            }
        return s;
    }();
    return slice;
}

// Argument 1: the AVX2 path where the processor has it; 0: the portable
// path that processors without AVX2 run.
void BM_ResampleImage(benchmark::State& state) {
    ws::resample_detail::AllowVectorUnits(state.range(0) != 0);
    const auto& src = Slice();
    std::vector<std::uint16_t> dst(static_cast<std::size_t>(kSide * kFactor) * kSide * kFactor);
    for (auto _ : state) {
        ws::ResampleImage(src.data(), ws::kPixels16, kSide, kSide, dst.data(), kSide * kFactor, kSide * kFactor, 0, 0);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(dst.size()));
    ws::resample_detail::AllowVectorUnits(true);
}
BENCHMARK(BM_ResampleImage)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_OpenCvResizeCubic(benchmark::State& state) {
    cv::setNumThreads(1);
    const auto& slice = Slice();
    const cv::Mat src(kSide, kSide, CV_16U, const_cast<std::uint16_t*>(slice.data()));
    cv::Mat dst(kSide * kFactor, kSide * kFactor, CV_16U);
    cv::resize(src, dst, dst.size(), 0, 0, cv::INTER_CUBIC);  // untimed: tables and buffers
    for (auto _ : state) {
        cv::resize(src, dst, dst.size(), 0, 0, cv::INTER_CUBIC);
        benchmark::DoNotOptimize(dst.data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(dst.total()));
}
BENCHMARK(BM_OpenCvResizeCubic)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
