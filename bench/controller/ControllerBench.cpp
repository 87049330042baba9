// One plate through the controller's image pipeline, as the image thread
// runs it: copy out of the image block, raw data file (flushed to disk),
// exposure index, enhancement, publication of the image, then the attribute
// block with the raw file's final name. The progress pacing (one second per
// plate by design) is left out: the owner's sleeps return at once.
//
//   controller_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

#include "CImageProcessing.h"

#include "attributes/CAttributeBlockBuilder.h"
#include "dicomutil/CUidSource.h"
#include "phantom/Phantom.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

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
        return QuillonParams{10.0f, 2.0f, 2.0f, 0.1f, 3.2f, 0.0f, 1};  // a chest exam
    }
    std::string ResourceText(int) const override { return "Scanning..."; }
    void LogLine(const std::string&, bool) const override {}
    void ShowMessage(int) override {}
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
// enhancement knows; plate type 257, enhanced and measured.
void BM_PlateFromBlockToAttributes(benchmark::State& state) {
    constexpr int kWidth = 4344, kHeight = 5256;
    phantom::PlateSpec spec;
    spec.width = kWidth;
    spec.height = kHeight;
    spec.pixelsPerMm = 12;
    const std::vector<std::uint16_t> plate = phantom::MakePlate(spec);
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
        state.PauseTiming();
        fs::remove_all(storage);
        fs::create_directories(storage);
        state.ResumeTiming();
    }
    fs::remove_all(storage);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_PlateFromBlockToAttributes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
