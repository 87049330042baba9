// MaskwellGetEIV on the largest plate (4344 x 5256, 12 px/mm, flag set as the
// controller calls it; the size is no whole-image size, so the full field
// search runs) and MosaicorGetImage on two 1674 x 1182 plates at 6 px/mm.
// PlateSum is one vectorised summing pass over the same plate: the memory
// floor of a single thread that the exposure index (two passes) is measured
// against.
#include "Maskwell.h"
#include "Mosaicor.h"
#include "plates/SyntheticPlates.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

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

#if defined(__x86_64__) && defined(__GNUC__)
// Sixteen samples per step: biased by 32768 into signed lanes, summed in pairs
// by a multiply-add, gathered into 64 bits before a 32-bit lane could overflow.
__attribute__((target("avx2"))) std::uint64_t SumAvx2(const std::uint16_t* p, std::size_t n) {
    constexpr std::size_t kPieceVectors = 16384;
    const __m256i bias = _mm256_set1_epi16(static_cast<short>(0x8000));
    const __m256i ones = _mm256_set1_epi16(1);
    std::uint64_t total = 0;
    std::size_t i = 0;
    while (n - i >= 16) {
        const std::size_t vectors = std::min(kPieceVectors, (n - i) / 16);
        __m256i acc = _mm256_setzero_si256();
        for (std::size_t v = 0; v < vectors; ++v, i += 16) {
            const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
            acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_xor_si256(s, bias), ones));
        }
        alignas(32) std::int32_t lanes[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), acc);
        for (std::int32_t lane : lanes) total += static_cast<std::int64_t>(lane);
        total += static_cast<std::uint64_t>(vectors) * 16 * 32768;
    }
    for (; i < n; ++i) total += p[i];
    return total;
}
#endif

std::uint64_t PlateSum(const std::vector<std::uint16_t>& pixels) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (__builtin_cpu_supports("avx2")) return SumAvx2(pixels.data(), pixels.size());
#endif
    return std::accumulate(pixels.begin(), pixels.end(), std::uint64_t{0});
}

void BM_PlateSum(benchmark::State& state) {
    const auto& p = LargestPlate();
    const std::uint64_t expected =
        std::accumulate(p.pixels.begin(), p.pixels.end(), std::uint64_t{0});
    std::uint64_t sum = 0;
    for (auto _ : state) {
        sum = PlateSum(p.pixels);
        benchmark::DoNotOptimize(sum);
    }
    if (sum != expected) state.SkipWithError("vectorised sum differs from the plain sum");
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
