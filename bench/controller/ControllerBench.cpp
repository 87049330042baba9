// One plate through the controller's image pipeline, as the image thread
// runs it: out of the image block, raw data file (queued to its writer),
// exposure index, enhancement, publication of the image, then the attribute
// block with the raw file's final name. The progress pacing (one second per
// plate by design) is left out: the owner's sleeps return at once.
// Beside it in the same run, the enhancement alone on the same plate, one
// instance plate after plate on 8 threads (as bench/quillon's steady run,
// through the controller's binding of the library).
//
//   controller_bench --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true

#include "CImageProcessing.h"

#include "attributes/CAttributeBlockBuilder.h"
#include "dicomutil/CUidSource.h"
#include "imaging/CImageLibraries.h"
#include "imaging/CQuillon.h"
#include "phantom/Phantom.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 4344, kHeight = 5256;
constexpr QuillonParams kChestExam{10.0f, 2.0f, 2.0f, 0.1f, 3.2f, 0.0f, 1};

class BenchOwner final : public ksctrl::IImageOwner {
public:
    ksctrl::PlateParameters parameters;
    ksctrl::PlateParameters CurrentPlateParameters() const override { return parameters; }
    bool SecondPlatePending() const override { return false; }
    void SetSecondPlatePending(bool) override {}
    void SignalPlateDone() override {}
    void PostScan(std::int32_t, const std::string&, std::int32_t) override {}
    void SleepMs(std::int64_t) const override {}
    std::optional<QuillonParams> ExamParameters(const std::string&) const override {
        return kChestExam;
    }
    std::string ResourceText(int) const override { return "Scanning..."; }
    void LogLine(const std::string&, bool) const override {}
    void ShowMessage(int) override {}
    // The controller's "EnhancementThreads" default.
    std::int32_t EnhancementThreads() const override { return 8; }
};

vanto::ImageBlock* MakeBlock(const std::vector<std::uint16_t>& plate, int width, int height) {
    auto* block = static_cast<vanto::ImageBlock*>(std::calloc(1, sizeof(vanto::ImageBlock)));
    block->width = static_cast<std::uint32_t>(width);
    block->height = static_cast<std::uint32_t>(height);
    block->byteCount = block->width * block->height * 2;
    block->pixels = static_cast<std::uint16_t*>(std::malloc(block->byteCount));
    std::memcpy(block->pixels, plate.data(), block->byteCount);
    return block;
}

// The 35 × 43 cm plate at 300 dpi (12 px/mm), the largest plate the
// enhancement knows.
const std::vector<std::uint16_t>& LargestPlate() {
    static const std::vector<std::uint16_t> plate = [] {
        phantom::PlateSpec spec;
        spec.width = kWidth;
        spec.height = kHeight;
        spec.pixelsPerMm = 12;
        return phantom::MakePlate(spec);
    }();
    return plate;
}

double ProcessSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// The "steal" column of /proc/stat, in seconds; 0 where it cannot be read.
double StolenSeconds() {
    std::ifstream stat("/proc/stat");
    std::string cpu;
    long long user, nice, system, idle, iowait, irq, softirq, steal;
    if (!(stat >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal) || cpu != "cpu") return 0.0;
    return static_cast<double>(steal) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// "cpus": processor time the process got per second of wall time over the
// loop; "steal": the processors' worth the hypervisor took meanwhile. A
// ratio of two figures holds only where both saw the same.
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

// Plate type 257, enhanced and measured, at full access. Argument 0: until
// the attribute block is built (the image is announced; the raw data file
// is on its way on its writer, which is let finish outside the timing, as
// the reader's next plate is seconds away); 1: until the raw data file has
// its final name as well.
void BM_PlateFromBlockToAttributes(benchmark::State& state) {
    const bool untilNamed = state.range(0) != 0;
    const std::vector<std::uint16_t>& plate = LargestPlate();
    const fs::path storage = fs::temp_directory_path() / "controller_bench";
    fs::create_directories(storage);
    BenchOwner owner;
    owner.parameters.resolution = 300;
    owner.parameters.plateType = 257;
    owner.parameters.examProtocol = "Chest_PA_Adult";
    rawdata::CRawDataFile raw(storage);
    ksctrl::CImageProcessing pipeline(owner, raw);
    dicomutil::CSystemClock clock;
    dicomutil::CUidSource uids("", clock);
    const attributes::CAttributeBlockBuilder builder(clock, uids);
    const CpuShare share;
    for (auto _ : state) {
        state.PauseTiming();
        vanto::ImageBlock* block = MakeBlock(plate, kWidth, kHeight);
        state.ResumeTiming();
        pipeline.TakePlate(block);
        const auto image = pipeline.Finished();
        attributes::ScanDescription scan;
        scan.examProtocol = image->parameters.examProtocol;
        scan.exposureIndexText = image->exposureIndexText;
        scan.resolution = image->parameters.resolution;
        scan.rows = image->rows;
        scan.columns = image->columns;
        scan.plateType = image->parameters.plateType;
        benchmark::DoNotOptimize(builder.Build(scan, attributes::kFullAccess, &raw));
        if (untilNamed) raw.Flush();
        state.PauseTiming();
        raw.Flush();
        fs::remove_all(storage);
        fs::create_directories(storage);
        state.ResumeTiming();
    }
    share.Report(state);
    fs::remove_all(storage);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_PlateFromBlockToAttributes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The enhancement alone, steady: one instance of the library the controller
// loads, the same plate again and again on 8 threads, output beside input.
void BM_EnhancementSteady8Threads(benchmark::State& state) {
    const std::vector<std::uint16_t>& plate = LargestPlate();
    std::vector<std::uint16_t> out(plate.size());
    int loaded = 0;
    imaging::CQuillon quillon(loaded);
    if (loaded == 0) {
        state.SkipWithError("libQuillon.so not found beside the benchmark");
        return;
    }
    quillon.Create(nullptr);
    quillon.SetThreadCount(8);
    quillon.Init(kWidth, kHeight, 16, 1, 1, 1, 2);  // as the controller: no dumps, no overscan mask
    quillon.SetParams(&kChestExam);
    quillon.GetImage(plate.data(), out.data(), QUILLON_OUTPUT_DISPLAY);  // warms the instance
    const CpuShare share;
    for (auto _ : state) {
        if (quillon.GetImage(plate.data(), out.data(), QUILLON_OUTPUT_DISPLAY) == 0)
            state.SkipWithError("QuillonGetImage failed");
        benchmark::DoNotOptimize(out.data());
    }
    share.Report(state);
    quillon.Close();
}
BENCHMARK(BM_EnhancementSteady8Threads)->Unit(benchmark::kMillisecond)->UseRealTime();

// Parts of the plate's route one by one, as the controller's pipeline runs
// them: the enhancement through a binding made for the one plate (the
// library loaded, an instance made, run on 8 threads in place, closed and
// unloaded again) and the exposure index through its own binding.
void BM_EnhancementAsTheControllerRunsIt(benchmark::State& state) {
    const std::vector<std::uint16_t>& plate = LargestPlate();
    std::vector<std::uint16_t> image(plate.size());
    const imaging::CImageLibraries libraries;
    const CpuShare share;
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(plate.begin(), plate.end(), image.begin());
        state.ResumeTiming();
        if (libraries.Enhance(image.data(), image.data(), &kChestExam, kWidth, kHeight, 8) != imaging::kEnhanced)
            state.SkipWithError("the enhancement failed");
        benchmark::DoNotOptimize(image.data());
    }
    share.Report(state);
}
BENCHMARK(BM_EnhancementAsTheControllerRunsIt)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExposureIndexAsTheControllerRunsIt(benchmark::State& state) {
    const std::vector<std::uint16_t>& plate = LargestPlate();
    const imaging::CImageLibraries libraries;
    for (auto _ : state) benchmark::DoNotOptimize(libraries.ComputeExposureIndex(plate.data(), kWidth, kHeight, 12));
}
BENCHMARK(BM_ExposureIndexAsTheControllerRunsIt)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
