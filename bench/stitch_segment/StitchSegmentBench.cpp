// MaskwellGetEIV on the largest plate (4344 x 5256, 12 px/mm, flag set as the
// controller calls it; the size is no whole-image size, so the full field
// search runs) and MosaicorGetImage on two 1674 x 1182 plates at 6 px/mm.
// PlateSum is one vectorised summing pass over the same plate: the memory
// floor of a single thread that the exposure index is measured against
// (PlateSumAvx512, the same pass 32 samples a step, where that is faster).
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

// The same pass 32 samples a step, for the fairness of the reference: where
// it is the faster of the two on a machine, the goal is measured against it.
__attribute__((target("avx512f,avx512bw"))) std::uint64_t SumAvx512(const std::uint16_t* p, std::size_t n) {
    constexpr std::size_t kPieceVectors = 16384;
    const __m512i bias = _mm512_set1_epi16(static_cast<short>(0x8000));
    const __m512i ones = _mm512_set1_epi16(1);
    std::uint64_t total = 0;
    std::size_t i = 0;
    while (n - i >= 32) {
        const std::size_t vectors = std::min(kPieceVectors, (n - i) / 32);
        __m512i acc = _mm512_setzero_si512();
        for (std::size_t v = 0; v < vectors; ++v, i += 32) {
            const __m512i s = _mm512_loadu_si512(reinterpret_cast<const void*>(p + i));
            acc = _mm512_add_epi32(acc, _mm512_madd_epi16(_mm512_xor_si512(s, bias), ones));
        }
        alignas(64) std::int32_t lanes[16];
        _mm512_store_si512(reinterpret_cast<void*>(lanes), acc);
        for (std::int32_t lane : lanes) total += static_cast<std::int64_t>(lane);
        total += static_cast<std::uint64_t>(vectors) * 32 * 32768;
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

#if defined(__x86_64__) && defined(__GNUC__)
void BM_PlateSumAvx512(benchmark::State& state) {
    if (!__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("avx512bw")) {
        state.SkipWithError("this processor has no AVX-512 BW");
        return;
    }
    const auto& p = LargestPlate();
    const std::uint64_t expected =
        std::accumulate(p.pixels.begin(), p.pixels.end(), std::uint64_t{0});
    std::uint64_t sum = 0;
    for (auto _ : state) {
        sum = SumAvx512(p.pixels.data(), p.pixels.size());
        benchmark::DoNotOptimize(sum);
    }
    if (sum != expected) state.SkipWithError("AVX-512 sum differs from the plain sum");
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(p.pixels.size()) * 2);
}
BENCHMARK(BM_PlateSumAvx512)->Unit(benchmark::kMillisecond);
#endif

#if defined(__x86_64__) && defined(__GNUC__)
// The pass a block-table field search would make: for every 32 x 32 block of
// the plate (12 px/mm) its sum and its smallest and largest sample, one table
// written once per block. Not the library's code: a measure of how near such
// a pass comes to PlateSum, in two forms. Rows: the plate read row after row
// as one stream, each chunk's running block sum and range kept in a small
// array that stays in the first-level cache. Tiles: four blocks side by side
// read row by row down their 32 rows with their sums in registers, each row's
// lines three tiles ahead fetched into the second-level cache (fetched only
// one tile ahead, or into the first-level cache, the tiles ran at half the
// speed: the processor's own prefetcher does not follow 32 rows at once).
struct BlockTables {
    std::vector<std::uint32_t> sums, ranges;
    std::uint16_t largest = 0;
};

__attribute__((target("avx2"))) inline std::uint32_t PackedRange(__m256i low, __m256i high) {
    const __m128i l = _mm_min_epu16(_mm256_castsi256_si128(low), _mm256_extracti128_si256(low, 1));
    const __m128i h = _mm_max_epu16(_mm256_castsi256_si128(high), _mm256_extracti128_si256(high, 1));
    const std::uint32_t lo = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_minpos_epu16(l))) & 0xFFFF;
    const std::uint32_t notHi = static_cast<std::uint32_t>(
        _mm_cvtsi128_si32(_mm_minpos_epu16(_mm_xor_si128(h, _mm_set1_epi16(-1))))) & 0xFFFF;
    return lo | (0xFFFF - notHi) << 16;
}

__attribute__((target("avx2"))) inline std::uint32_t Lanes(__m256i v) {
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(s));
}

constexpr int kBlock = 32;
constexpr int kAhead = 1024;  // samples fetched ahead of the row pass
constexpr int kTile = 4;       // blocks side by side in the tile pass
constexpr int kTilesAhead = 3;

// Whole blocks only (the plate's last partial blocks are left out: a measure).
__attribute__((target("avx2"))) void BlockTablesRows(const plates::Image16& p, BlockTables& t) {
    const int W = p.width, chunks = W / kBlock, bands = p.height / kBlock;
    const __m256i bias = _mm256_set1_epi16(static_cast<short>(0x8000)), ones = _mm256_set1_epi16(1);
    struct alignas(32) Acc {
        __m256i sum, low, high;
    };
    std::vector<Acc> acc(static_cast<std::size_t>(chunks));
    __m256i top = _mm256_setzero_si256();
    for (int j = 0; j < bands; ++j) {
        for (Acc& a : acc) a = {_mm256_setzero_si256(), _mm256_set1_epi16(-1), _mm256_setzero_si256()};
        for (int y = j * kBlock; y < j * kBlock + kBlock; ++y) {
            const std::uint16_t* a = p.pixels.data() + static_cast<std::size_t>(y) * W;
            Acc* __restrict c = acc.data();
            for (int k = 0; k < chunks; ++k) {
                const int x = k * kBlock;
                _mm_prefetch(reinterpret_cast<const char*>(a + x + kAhead), _MM_HINT_T0);
                const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x));
                const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x + 16));
                const __m256i s = _mm256_add_epi32(_mm256_madd_epi16(_mm256_xor_si256(a0, bias), ones),
                                                   _mm256_madd_epi16(_mm256_xor_si256(a1, bias), ones));
                c[k].sum = _mm256_add_epi32(c[k].sum, s);
                c[k].low = _mm256_min_epu16(c[k].low, _mm256_min_epu16(a0, a1));
                c[k].high = _mm256_max_epu16(c[k].high, _mm256_max_epu16(a0, a1));
            }
        }
        for (int k = 0; k < chunks; ++k) {
            const std::size_t at = static_cast<std::size_t>(j) * chunks + k;
            t.sums[at] = Lanes(acc[k].sum) + 32768u * kBlock * kBlock;
            t.ranges[at] = PackedRange(acc[k].low, acc[k].high);
            top = _mm256_max_epu16(top, acc[k].high);
        }
    }
    t.largest = static_cast<std::uint16_t>(PackedRange(top, top) >> 16);
}

__attribute__((target("avx2"))) void BlockTablesTiles(const plates::Image16& p, BlockTables& t) {
    const int W = p.width, chunks = W / kBlock, bands = p.height / kBlock;
    const __m256i bias = _mm256_set1_epi16(static_cast<short>(0x8000)), ones = _mm256_set1_epi16(1);
    __m256i top = _mm256_setzero_si256();
    for (int j = 0; j < bands; ++j) {
        const std::uint16_t* band = p.pixels.data() + static_cast<std::size_t>(j) * kBlock * W;
        for (int k0 = 0; k0 < chunks; k0 += kTile) {
            const int tile = std::min(kTile, chunks - k0);
            __m256i sum[kTile], low[kTile], high[kTile];
            for (int i = 0; i < kTile; ++i) {
                sum[i] = _mm256_setzero_si256();
                low[i] = _mm256_set1_epi16(-1);
                high[i] = _mm256_setzero_si256();
            }
            for (int r = 0; r < kBlock; ++r) {
                const std::uint16_t* row = band + static_cast<std::size_t>(r) * W + k0 * kBlock;
                for (int i = 0; i < kTile; ++i)
                    _mm_prefetch(reinterpret_cast<const char*>(row + (kTilesAhead * kTile + i) * kBlock), _MM_HINT_T1);
#pragma GCC unroll 4
                for (int i = 0; i < kTile; ++i) {
                    if (i >= tile) break;
                    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i * kBlock));
                    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i * kBlock + 16));
                    sum[i] = _mm256_add_epi32(sum[i], _mm256_add_epi32(_mm256_madd_epi16(_mm256_xor_si256(v0, bias), ones),
                                                                       _mm256_madd_epi16(_mm256_xor_si256(v1, bias), ones)));
                    low[i] = _mm256_min_epu16(low[i], _mm256_min_epu16(v0, v1));
                    high[i] = _mm256_max_epu16(high[i], _mm256_max_epu16(v0, v1));
                }
            }
            for (int i = 0; i < tile; ++i) {
                const std::size_t at = static_cast<std::size_t>(j) * chunks + k0 + i;
                t.sums[at] = Lanes(sum[i]) + 32768u * kBlock * kBlock;
                t.ranges[at] = PackedRange(low[i], high[i]);
                top = _mm256_max_epu16(top, high[i]);
            }
        }
    }
    t.largest = static_cast<std::uint16_t>(PackedRange(top, top) >> 16);
}

template <void (*Pass)(const plates::Image16&, BlockTables&)>
void BM_BlockTablePass(benchmark::State& state) {
    if (!__builtin_cpu_supports("avx2")) {
        state.SkipWithError("no AVX2");
        return;
    }
    const auto& p = LargestPlate();
    const std::size_t blocks = static_cast<std::size_t>(p.width / kBlock) * (p.height / kBlock);
    BlockTables t{std::vector<std::uint32_t>(blocks), std::vector<std::uint32_t>(blocks), 0};
    for (auto _ : state) {
        Pass(p, t);
        benchmark::DoNotOptimize(t.sums.data());
        benchmark::DoNotOptimize(t.largest);
    }
    // The block (3, 5) against its samples, so that both forms measure a pass that is right.
    std::uint32_t sum = 0;
    std::uint16_t low = 65535, high = 0;
    const int chunks = p.width / kBlock;
    for (int y = 3 * kBlock; y < 4 * kBlock; ++y)
        for (int x = 5 * kBlock; x < 6 * kBlock; ++x) {
            sum += p.at(x, y);
            low = std::min(low, p.at(x, y));
            high = std::max(high, p.at(x, y));
        }
    if (t.sums[3 * chunks + 5] != sum || t.ranges[3 * chunks + 5] != (low | std::uint32_t{high} << 16))
        state.SkipWithError("block tables differ from the plain sums");
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(p.pixels.size()) * 2);
}
BENCHMARK_TEMPLATE(BM_BlockTablePass, BlockTablesRows)->Name("BlockTablePassRows")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_BlockTablePass, BlockTablesTiles)->Name("BlockTablePassTiles")->Unit(benchmark::kMillisecond);
#endif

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
