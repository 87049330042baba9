// QuillonGetImage on the largest plate (4344 x 5256) with an exam's
// parameters, beside OpenCV's bare Laplacian pyramid of the same float32
// image. Run: build/bin/quillon_bench (see docs/performance.md).
//
// Every benchmark reports "cpus", the processor time the whole process got
// per unit of wall time while it ran, and "steal", the processors' worth of
// time the hypervisor took from the machine meanwhile. On this shared machine the scheduler
// gives each session an equal share of the processors (autogroups), so a run
// during other sessions' builds may get one or two processors however many
// threads it starts; a figure whose "cpus" is far below its thread count
// measures the machine, not the code. Run with
// --benchmark_enable_random_interleaving=true and several repetitions so
// that both sides see the same conditions.

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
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

double ProcessSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Processor time the hypervisor took from the whole machine so far (the
// "steal" column of /proc/stat), in seconds; 0 where it cannot be read.
double StolenSeconds() {
    std::ifstream stat("/proc/stat");
    std::string cpu;
    long long user, nice, system, idle, iowait, irq, softirq, steal;
    if (!(stat >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal) || cpu != "cpu") return 0.0;
    return static_cast<double>(steal) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Processor time the process got per unit of wall time over the timed loop
// ("cpus"), and the processors' worth of time the hypervisor took from the
// machine meanwhile ("steal"): on a shared host a run with steal measures
// the host, not the code.
class CpuShare {
public:
    CpuShare() : cpu_(ProcessSeconds()), stolen_(StolenSeconds()), wall_(std::chrono::steady_clock::now()) {}
    void Report(benchmark::State& state) const {
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count();
        state.counters["cpus"] = wall > 0.0 ? (ProcessSeconds() - cpu_) / wall : 0.0;
        state.counters["steal"] = wall > 0.0 ? (StolenSeconds() - stolen_) / wall : 0.0;
    }

private:
    double cpu_;
    double stolen_;
    std::chrono::steady_clock::time_point wall_;
};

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
    const CpuShare share;
    for (auto _ : state) {
        if (QuillonGetImage(q, plate.data(), out.data(), 2) != 0) state.SkipWithError("QuillonGetImage failed");
        benchmark::DoNotOptimize(out.data());
    }
    share.Report(state);
    QuillonClose(&q);
}

// The controller's way: a fresh instance for every plate.
void BM_QuillonFreshInstance(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    const float nsr = static_cast<float>(state.range(1)) / 10.0f;
    const auto& plate = LargestPlate();
    std::vector<std::uint16_t> out(plate.size());
    const QuillonParams params = ExamParams(nsr);
    const CpuShare share;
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
    share.Report(state);
}

// OpenCV: pyrDown for every level, then pyrUp and add back; buffers
// allocated once, OpenCV's thread count set to the same number. One untimed
// pass first, as Quillon's steady state has its first plate: it faults in
// the buffers and starts OpenCV's threads, which otherwise land in
// whichever iteration comes first.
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
    auto pass = [&] {
        source.copyTo(gauss[0]);
        for (int k = 1; k <= levels; ++k) cv::pyrDown(gauss[k - 1], gauss[k], gauss[k].size());
        for (int k = levels - 1; k >= 0; --k) {
            cv::pyrUp(gauss[k + 1], up[k], up[k].size());
            cv::add(gauss[k], up[k], gauss[k]);
        }
        benchmark::DoNotOptimize(gauss[0].data);
    };
    pass();
    const CpuShare share;
    for (auto _ : state) pass();
    share.Report(state);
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
    auto pass = [&] {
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
    };
    pass();
    const CpuShare share;
    for (auto _ : state) pass();
    share.Report(state);
    cv::setNumThreads(-1);
}

}  // namespace

BENCHMARK(BM_QuillonSteady)->ArgsProduct({{1, 8}, {0, 3}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QuillonFreshInstance)->ArgsProduct({{8}, {0, 3}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCvPyramid)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCvLaplacian)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
