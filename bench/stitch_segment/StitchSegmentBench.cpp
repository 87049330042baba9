// MaskwellGetEIV on the largest plate (4344 x 5256, 12 px/mm, whole-plate
// mode as the controller calls it) and MosaicorGetImage on two 1674 x 1182
// plates at 6 px/mm. PlateSum is one plain pass over the same plate: the
// memory-traffic floor the exposure index is measured against.
#include "Maskwell.h"
#include "Mosaicor.h"
#include "testing/SyntheticPlates.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <numeric>
#include <vector>

namespace {

const plates::Image16& LargestPlate() {
    static const plates::Image16 plate = [] {
        plates::FieldPlateSpec s;
        s.width = 4344;
        s.height = 5256;
        s.field[0] = {700, 600};
        s.field[1] = {3700, 660};
        s.field[2] = {3650, 4700};
        s.field[3] = {640, 4640};
        s.objectX0 = 1200; s.objectX1 = 3000; s.objectY0 = 1200; s.objectY1 = 4000;
        s.fieldLevel = 20000.0;
        s.noise = 300;
        return plates::MakeFieldPlate(s);
    }();
    return plate;
}

void BM_MaskwellGetEIV(benchmark::State& state) {
    const auto& p = LargestPlate();
    std::int32_t eiv = 0;
    for (auto _ : state) {
        MaskwellGetEIV(p.pixels.data(), p.width, p.height, 12, 1, &eiv);
        benchmark::DoNotOptimize(eiv);
    }
    state.counters["EIV"] = eiv;
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(p.pixels.size()) * 2);
}
BENCHMARK(BM_MaskwellGetEIV)->Unit(benchmark::kMillisecond);

void BM_PlateSum(benchmark::State& state) {
    const auto& p = LargestPlate();
    for (auto _ : state) {
        std::uint64_t sum = std::accumulate(p.pixels.begin(), p.pixels.end(), std::uint64_t{0});
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(p.pixels.size()) * 2);
}
BENCHMARK(BM_PlateSum)->Unit(benchmark::kMillisecond);

void BM_MosaicorJoin(benchmark::State& state) {
    const plates::StitchPairSpec spec;
    const auto pair = plates::MakeStitchPair(spec);
    std::vector<std::uint16_t> out(2u * spec.width * spec.height);
    MosaicorHandle h = nullptr;
    MosaicorOpen(&h, nullptr);
    MosaicorInit(h, spec.height, spec.width, 6, 1);
    std::int32_t rows = 0;
    for (auto _ : state) {
        const std::int32_t status =
            MosaicorGetImage(h, pair.a.pixels.data(), pair.b.pixels.data(), out.data(), &rows);
        benchmark::DoNotOptimize(status);
    }
    MosaicorClose(&h);
    state.counters["rows"] = rows;
}
BENCHMARK(BM_MosaicorJoin)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
