// Image::FindMatch of a 256 x 256 template in a 2048 x 2560 CR beside
// OpenCV's cv::matchTemplate (TM_CCOEFF_NORMED), and Image::Transform 4 (a
// quarter turn clockwise) of a 4344 x 5256 16-bit CR beside cv::rotate, all
// on one thread. Run: build/bin/image_bench (see docs/performance.md).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "ws/image/Image.h"

namespace {

constexpr int kMatchWidth = 2048, kMatchHeight = 2560;
constexpr int kTemplateSide = 256;
constexpr int kTemplateLeft = 300, kTemplateTop = 400;
// On the search grid (every 256 / 32 = 8 pixels from 5), where the sparse
// search looks.
constexpr int kPlantedLeft = 1405, kPlantedTop = 1805;
constexpr int kPlateWidth = 4344, kPlateHeight = 5256;

// A synthetic chest CR in 12-bit stored values: a bright mediastinum, two
// darker lung fields with rib shadows, soft-tissue falloff to the edges and
// quantum noise; the template's patch planted once more elsewhere.
void MakeRadiograph(ws::Image& image, int width, int height, bool plant) {
    image.Allocate(width, height, 12);
    std::mt19937 random(17);
    std::normal_distribution<double> noise(0, 25);
    for (int y = 0; y < height; ++y) {
        const double v = static_cast<double>(y) / height;
        for (int x = 0; x < width; ++x) {
            const double u = static_cast<double>(x) / width;
            const double body = 1800 + 900 * std::exp(-std::pow((u - 0.5) / 0.12, 2));
            const bool lung = std::pow((u - 0.3) / 0.15, 2) + std::pow((v - 0.45) / 0.3, 2) < 1 ||
                              std::pow((u - 0.7) / 0.15, 2) + std::pow((v - 0.45) / 0.3, 2) < 1;
            const double ribs = lung ? 250 * std::pow(std::sin(v * 60), 8) : 0;
            const double edge = 600 * (std::abs(u - 0.5) + std::abs(v - 0.5));
            const double value = body - (lung ? 900 : 0) + ribs - edge + noise(random);
            image.SetPixel(y, x, static_cast<std::int64_t>(std::clamp(value, 0.0, 4095.0)));
        }
    }
    if (!plant) return;
    for (int y = 0; y < kTemplateSide; ++y)
        for (int x = 0; x < kTemplateSide; ++x)
            image.SetPixel(kPlantedTop + y, kPlantedLeft + x, image.GetPixel(kTemplateTop + y, kTemplateLeft + x));
}

const ws::Image& MatchImage() {
    static const ws::Image* image = [] {
        auto* i = new ws::Image;
        MakeRadiograph(*i, kMatchWidth, kMatchHeight, true);
        return i;
    }();
    return *image;
}

void BM_ImageFindMatch(benchmark::State& state) {
    ws::Image& image = const_cast<ws::Image&>(MatchImage());
    const ws::Rect templ{kTemplateLeft, kTemplateTop, kTemplateLeft + kTemplateSide, kTemplateTop + kTemplateSide};
    ws::PointI best;
    double score = 0;
    for (auto _ : state) {
        score = image.FindMatch(best, nullptr, templ);
        benchmark::DoNotOptimize(score);
    }
    if (best.x != kPlantedLeft || best.y != kPlantedTop) state.SkipWithError("the planted copy was not found");
    state.counters["score"] = score;
}
BENCHMARK(BM_ImageFindMatch)->Unit(benchmark::kMillisecond);

void BM_OpenCvMatchTemplate(benchmark::State& state) {
    cv::setNumThreads(1);
    const ws::Image& image = MatchImage();
    // OpenCV matches 8-bit or float images: the stored values as floats,
    // converted untimed.
    cv::Mat src(kMatchHeight, kMatchWidth, CV_32F);
    for (int y = 0; y < kMatchHeight; ++y)
        for (int x = 0; x < kMatchWidth; ++x) src.at<float>(y, x) = static_cast<float>(image.GetPixel(y, x));
    const cv::Mat templ = src(cv::Rect(kTemplateLeft, kTemplateTop, kTemplateSide, kTemplateSide)).clone();
    cv::Mat result;
    cv::matchTemplate(src, templ, result, cv::TM_CCOEFF_NORMED);  // untimed: buffers and plans
    cv::Point best;
    for (auto _ : state) {
        cv::matchTemplate(src, templ, result, cv::TM_CCOEFF_NORMED);
        double maxValue = 0;
        // The template's own place scores 1 too: look away from it, as the
        // image's search does.
        cv::Mat mask(result.size(), CV_8U, cv::Scalar(255));
        cv::rectangle(mask, cv::Rect(kTemplateLeft - 128, kTemplateTop - 128, 256, 256), cv::Scalar(0), cv::FILLED);
        cv::minMaxLoc(result, nullptr, &maxValue, nullptr, &best, mask);
        benchmark::DoNotOptimize(maxValue);
    }
    if (best.x != kPlantedLeft || best.y != kPlantedTop) state.SkipWithError("the planted copy was not found");
}
BENCHMARK(BM_OpenCvMatchTemplate)->Unit(benchmark::kMillisecond);

ws::Image& Plate() {
    static ws::Image* image = [] {
        auto* i = new ws::Image;
        MakeRadiograph(*i, kPlateWidth, kPlateHeight, false);
        return i;
    }();
    return *image;
}

void BM_ImageTransformClockwise(benchmark::State& state) {
    ws::Image& image = Plate();
    for (auto _ : state) {
        image.Transform(ws::kRotateClockwise, false);
        benchmark::DoNotOptimize(image.Pixels());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * image.pixelCount);
}
BENCHMARK(BM_ImageTransformClockwise)->Unit(benchmark::kMillisecond);

void BM_OpenCvRotateClockwise(benchmark::State& state) {
    cv::setNumThreads(1);
    ws::Image& image = Plate();
    const cv::Mat src(image.rows, image.columns, CV_16U, image.Pixels(), image.rowBytes);
    // A new target each time, as the image's turn allocates its new buffer.
    for (auto _ : state) {
        cv::Mat dst;
        cv::rotate(src, dst, cv::ROTATE_90_CLOCKWISE);
        benchmark::DoNotOptimize(dst.data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * image.pixelCount);
}
BENCHMARK(BM_OpenCvRotateClockwise)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
