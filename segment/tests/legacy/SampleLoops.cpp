#include "SampleLoops.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#define MASKWELL_AVX2_PATH 1
#include <immintrin.h>
#endif

namespace maskwell_legacy {

namespace {

// ---- plain set ----------------------------------------------------------

// A row's chunk range into its pair's slot: the first row of a pair writes
// it, the second widens it.
inline void StoreRange(std::uint32_t& slot, std::uint32_t range, bool secondOfPair) {
    if (secondOfPair)
        range = PackRange(std::min(RangeSmallest(slot), RangeSmallest(range)),
                          std::max(RangeLargest(slot), RangeLargest(range)));
    slot = range;
}

void SumBlocksPlain(const std::uint16_t* __restrict image, int W, int H, int B,
                    std::uint32_t* __restrict colSums, std::uint32_t* __restrict rowSums,
                    std::uint32_t* __restrict ranges, int colChunks, std::uint16_t& largestOut) {
    std::uint16_t largest = 0;
    for (int y = 0; y < H; ++y) {
        const std::uint16_t* __restrict row = image + static_cast<std::size_t>(y) * W;
        std::uint32_t* __restrict columns = colSums + static_cast<std::size_t>(y / B) * W;
        if (y % B == 0) {
            for (int x = 0; x < W; ++x) columns[x] = row[x];
        } else {
            for (int x = 0; x < W; ++x) columns[x] += row[x];
        }
        std::uint32_t* __restrict chunks = rowSums + static_cast<std::size_t>(y) * colChunks;
        std::uint32_t* __restrict pairRanges = ranges + static_cast<std::size_t>(y / 2) * colChunks;
        for (int k = 0; k < colChunks; ++k) {
            std::uint32_t sum = 0;
            std::uint16_t smallest = 65535, top = 0;
            for (int x = k * B, end = std::min(W, k * B + B); x < end; ++x) {
                sum += row[x];
                smallest = std::min(smallest, row[x]);
                top = std::max(top, row[x]);
            }
            chunks[k] = sum;
            StoreRange(pairRanges[k], PackRange(smallest, top), y % 2 == 1);
            largest = std::max(largest, top);
        }
    }
    largestOut = largest;
}

// Samples below `limit` in row[from, to): added to sum and count.
void SumBelowRange(const std::uint16_t* row, int from, int to, std::uint16_t limit,
                   std::uint64_t& sum, std::uint64_t& count) {
    // 32-bit partial sums cannot overflow over 65536 samples of 16 bits.
    constexpr int kPiece = 65536;
    for (; from < to; from += kPiece) {
        const int end = std::min(to, from + kPiece);
        std::uint32_t pieceSum = 0, pieceCount = 0;
        for (int x = from; x < end; ++x) {
            const bool in = row[x] < limit;
            pieceSum += in ? row[x] : 0u;
            pieceCount += in ? 1u : 0u;
        }
        sum += pieceSum;
        count += pieceCount;
    }
}

void SumBelowPlain(const std::uint16_t* image, int W, int H, const Interval* kept,
                   std::uint16_t limit, std::uint64_t& sumOut, std::uint64_t& countOut) {
    std::uint64_t sum = 0, count = 0;
    for (int y = 0; y < H; ++y) {
        const std::uint16_t* row = image + static_cast<std::size_t>(y) * W;
        SumBelowRange(row, kept[y].lo, kept[y].hi + 1, limit, sum, count);
    }
    sumOut = sum;
    countOut = count;
}

// One row's kept run [from, to) by chunks: whole chunks by their range, the
// rest read. `read` sums the samples below the limit of row[a, b).
template <typename Read>
void SumKeptRow(int W, int B, const std::uint32_t* sums, const std::uint32_t* ranges, Interval kept,
                std::uint16_t limit, std::uint64_t& sum, std::uint64_t& count, Read read) {
    if (kept.Empty()) return;
    for (int k = kept.lo / B, last = kept.hi / B; k <= last; ++k) {
        const int x0 = k * B, x1 = std::min(W, x0 + B);
        const int from = std::max(x0, kept.lo), to = std::min(x1, kept.hi + 1);
        if (RangeSmallest(ranges[k]) >= limit) continue;  // nothing of it is below
        if (from == x0 && to == x1 && RangeLargest(ranges[k]) < limit) {
            sum += sums[k];
            count += static_cast<std::uint64_t>(x1 - x0);
            continue;
        }
        read(from, to);
    }
}

void SumKeptPlain(const std::uint16_t* image, int W, int H, int B, const std::uint32_t* rowSums,
                  const std::uint32_t* ranges, int colChunks, const Interval* kept,
                  std::uint16_t limit, std::uint64_t& sumOut, std::uint64_t& countOut) {
    std::uint64_t sum = 0, count = 0;
    for (int y = 0; y < H; ++y) {
        const std::uint16_t* row = image + static_cast<std::size_t>(y) * W;
        SumKeptRow(W, B, rowSums + static_cast<std::size_t>(y) * colChunks,
                   ranges + static_cast<std::size_t>(y / 2) * colChunks, kept[y], limit, sum, count,
                   [&](int from, int to) { SumBelowRange(row, from, to, limit, sum, count); });
    }
    sumOut = sum;
    countOut = count;
}

void MarkReachingPlain(const std::uint32_t* __restrict chunks, int count, std::uint32_t need,
                       int y, int* __restrict firstRow, int* __restrict lastRow) {
    for (int k = 0; k < count; ++k) {
        const bool reaches = chunks[k] >= need;
        firstRow[k] = reaches ? std::min(firstRow[k], y) : firstRow[k];
        lastRow[k] = reaches ? y : lastRow[k];
    }
}

constexpr SampleLoops kPlain{SumBlocksPlain, SumBelowPlain, SumKeptPlain, MarkReachingPlain};

// ---- AVX2 set -----------------------------------------------------------

#ifdef MASKWELL_AVX2_PATH
#define MASKWELL_AVX2 __attribute__((target("avx2")))

MASKWELL_AVX2 std::uint32_t LaneSum(__m256i v) {
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(s));
}

MASKWELL_AVX2 std::uint32_t LaneMax(__m256i v) {
    __m128i m = _mm_max_epu32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    m = _mm_max_epu32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
    m = _mm_max_epu32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(m));
}

MASKWELL_AVX2 std::uint32_t LaneMin(__m256i v) {
    __m128i m = _mm_min_epu32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    m = _mm_min_epu32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
    m = _mm_min_epu32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(m));
}

// Smallest and largest of sixteen 16-bit lanes, packed (PackRange): the
// processor's horizontal minimum of eight lanes, on the samples and on their
// complements.
MASKWELL_AVX2 std::uint32_t LaneRange16(__m256i smallest, __m256i largest) {
    const __m128i low = _mm_min_epu16(_mm256_castsi256_si128(smallest), _mm256_extracti128_si256(smallest, 1));
    const __m128i high = _mm_max_epu16(_mm256_castsi256_si128(largest), _mm256_extracti128_si256(largest, 1));
    const std::uint32_t lo = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_minpos_epu16(low))) & 0xFFFF;
    const std::uint32_t notHi = static_cast<std::uint32_t>(
        _mm_cvtsi128_si32(_mm_minpos_epu16(_mm_xor_si128(high, _mm_set1_epi16(-1))))) & 0xFFFF;
    return lo | (0xFFFF - notHi) << 16;
}

// Largest of sixteen 16-bit lanes.
MASKWELL_AVX2 std::uint16_t LaneMax16(__m256i v) {
    const __m256i wide = _mm256_max_epu32(_mm256_and_si256(v, _mm256_set1_epi32(0xFFFF)),
                                          _mm256_srli_epi32(v, 16));
    return static_cast<std::uint16_t>(LaneMax(wide));
}

// The eight lane sums of v[0] .. v[7], in that order, in one vector.
MASKWELL_AVX2 __m256i LaneSums8(const __m256i (&v)[8]) {
    const __m256i v01 = _mm256_hadd_epi32(v[0], v[1]), v23 = _mm256_hadd_epi32(v[2], v[3]);
    const __m256i v45 = _mm256_hadd_epi32(v[4], v[5]), v67 = _mm256_hadd_epi32(v[6], v[7]);
    // Each 128-bit half now holds the sums of that half of v[0..3] (v[4..7]).
    const __m256i low = _mm256_hadd_epi32(v01, v23), high = _mm256_hadd_epi32(v45, v67);
    return _mm256_add_epi32(_mm256_permute2x128_si256(low, high, 0x20),
                            _mm256_permute2x128_si256(low, high, 0x31));
}

// One chunk of one row, eight samples at a time: each group is widened to
// 32 bits once and serves the column sums, the chunk's sum (returned as eight
// lanes) and the maximum. kB is the block size when known at compile time
// (the loop then unrolls), 0 for any multiple of 8 given in b.
template <int kB, bool kFirstRowOfChunk>
MASKWELL_AVX2 inline __m256i ChunkAvx2(const std::uint16_t* __restrict row,
                                       std::uint32_t* __restrict columns, int x0, int b,
                                       __m256i& low, __m256i& top) {
    const int size = kB != 0 ? kB : b;
    __m256i chunk = _mm256_setzero_si256();
    for (int x = x0; x < x0 + size; x += 8) {
        const __m256i v =
            _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)));
        __m256i* column = reinterpret_cast<__m256i*>(columns + x);
        _mm256_storeu_si256(column,
                            kFirstRowOfChunk ? v : _mm256_add_epi32(_mm256_loadu_si256(column), v));
        chunk = _mm256_add_epi32(chunk, v);
        low = _mm256_min_epu32(low, v);
        top = _mm256_max_epu32(top, v);
    }
    return chunk;
}

// One row into the block sums and ranges. Chunk sums are reduced eight
// chunks at a time; the columns after the last whole chunk go the plain way.
template <int kB, bool kFirstRowOfChunk>
MASKWELL_AVX2 void SumRowAvx2(const std::uint16_t* __restrict row, int W, int b,
                              std::uint32_t* __restrict columns, std::uint32_t* __restrict chunks,
                              std::uint32_t* __restrict ranges, bool secondOfPair, int colChunks,
                              std::uint16_t& largest) {
    const int size = kB != 0 ? kB : b;
    const int fullChunks = W / size;
    const __m256i none = _mm256_set1_epi32(0xFFFF);
    int k = 0;
    for (; k + 8 <= fullChunks; k += 8) {
        __m256i eight[8];
        for (int i = 0; i < 8; ++i) {
            __m256i low = none, top = _mm256_setzero_si256();
            eight[i] = ChunkAvx2<kB, kFirstRowOfChunk>(row, columns, (k + i) * size, size, low, top);
            const std::uint32_t hi = LaneMax(top);
            StoreRange(ranges[k + i], LaneMin(low) | hi << 16, secondOfPair);
            largest = std::max(largest, static_cast<std::uint16_t>(hi));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(chunks + k), LaneSums8(eight));
    }
    for (; k < fullChunks; ++k) {
        __m256i low = none, top = _mm256_setzero_si256();
        chunks[k] = LaneSum(ChunkAvx2<kB, kFirstRowOfChunk>(row, columns, k * size, size, low, top));
        const std::uint32_t hi = LaneMax(top);
        StoreRange(ranges[k], LaneMin(low) | hi << 16, secondOfPair);
        largest = std::max(largest, static_cast<std::uint16_t>(hi));
    }
    if (fullChunks == colChunks) return;
    std::uint32_t sum = 0;
    std::uint16_t smallest = 65535, top = 0;
    for (int x = fullChunks * size; x < W; ++x) {
        columns[x] = kFirstRowOfChunk ? row[x] : columns[x] + row[x];
        sum += row[x];
        smallest = std::min(smallest, row[x]);
        top = std::max(top, row[x]);
    }
    chunks[fullChunks] = sum;
    StoreRange(ranges[fullChunks], PackRange(smallest, top), secondOfPair);
    largest = std::max(largest, top);
}

template <int kB>
MASKWELL_AVX2 void SumRowsAvx2(const std::uint16_t* image, int W, int H, int b,
                               std::uint32_t* colSums, std::uint32_t* rowSums, std::uint32_t* ranges,
                               int colChunks, std::uint16_t& largestOut) {
    std::uint16_t largest = 0;
    for (int y = 0; y < H; ++y) {
        const std::uint16_t* row = image + static_cast<std::size_t>(y) * W;
        std::uint32_t* columns = colSums + static_cast<std::size_t>(y / b) * W;
        std::uint32_t* chunks = rowSums + static_cast<std::size_t>(y) * colChunks;
        std::uint32_t* pairRanges = ranges + static_cast<std::size_t>(y / 2) * colChunks;
        const bool second = y % 2 == 1;
        if (y % b == 0)
            SumRowAvx2<kB, true>(row, W, b, columns, chunks, pairRanges, second, colChunks, largest);
        else
            SumRowAvx2<kB, false>(row, W, b, columns, chunks, pairRanges, second, colChunks, largest);
    }
    largestOut = largest;
}

// Block sums of chunk sizes that are multiples of 16 take two rows at a time,
// sixteen columns at a time. Samples are biased by -32768 into signed lanes so
// that one multiply-add by 1 sums two of them: the two rows' samples of a
// column (interleaved) for the column sums, neighbouring samples of one row
// for its chunk sums. Each sum then lacks 32768 per sample, given back when a
// chunk is reduced or a chunk row is complete. While a chunk row builds up,
// its column sums stay in the lane order of the interleave (columns 0-3, 8-11
// in the first vector, 4-7, 12-15 in the second); ColumnsInOrder restores it.
// A lone last row is paired with a row of zeros, which counts in the bias.
// The first row of a pair is summed on its own first (its chunk sums), so
// that the plate is read as one stream, row after row, and the pair's pass
// finds that row in the first-level cache: two rows read side by side from
// memory go at little more than half the speed of one stream.
constexpr int kBias = 32768;
constexpr int kSamplesPerLine = 32;  // 16-bit samples in a 64-byte cache line

// The lines kAheadSamples past one chunk of a row, fetched into the
// second-level cache: the plate is one stream, and on a busy host the
// processor's own prefetcher alone leaves the pass waiting on memory. Near
// the plate's end the address lies past it, which a prefetch (a hint that
// never faults) allows.
constexpr int kAheadSamples = 2048;
template <int kB>
MASKWELL_AVX2 inline void PrefetchAhead(const std::uint16_t* at) {
    for (int p = 0; p < kB; p += kSamplesPerLine)
        _mm_prefetch(reinterpret_cast<const char*>(at + kAheadSamples + p), _MM_HINT_T1);
}

// The chunk sums of one row, as eight biased lanes per chunk.
template <int kB>
MASKWELL_AVX2 void RowPartsAvx2(const std::uint16_t* __restrict row, int chunksEnd,
                                std::uint32_t* __restrict part) {
    const __m256i bias = _mm256_set1_epi16(static_cast<short>(0x8000));
    const __m256i ones = _mm256_set1_epi16(1);
    for (int k = 0, x = 0; x < chunksEnd; ++k) {
        PrefetchAhead<kB>(row + x);
        __m256i sum = _mm256_setzero_si256();
#pragma GCC unroll 4
        for (int i = 0; i < kB / 16; ++i, x += 16) {
            const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
            sum = _mm256_add_epi32(sum, _mm256_madd_epi16(_mm256_xor_si256(r, bias), ones));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(part + 8 * k), sum);
    }
}

// The second row of a pair (b; zeros for a lone row) with the first (a,
// already in the cache): b's chunk sums, the pair's column sums and the
// pair's range of each chunk.
template <int kB, bool kFirstPair, bool kLone>
MASKWELL_AVX2 void SumRowPairAvx2(const std::uint16_t* __restrict a,
                                  const std::uint16_t* __restrict b, int chunksEnd,
                                  std::uint32_t* __restrict columns,
                                  std::uint32_t* __restrict partB,
                                  std::uint32_t* __restrict ranges, __m256i& largest) {
    __m256i top = largest;
    const __m256i bias = _mm256_set1_epi16(static_cast<short>(0x8000));
    const __m256i ones = _mm256_set1_epi16(1);
    for (int k = 0, x = 0; x < chunksEnd; ++k) {
        if (!kLone) PrefetchAhead<kB>(b + x);
        __m256i sumB = _mm256_setzero_si256();
        __m256i low = _mm256_set1_epi16(-1), high = _mm256_setzero_si256();
#pragma GCC unroll 4
        for (int i = 0; i < kB / 16; ++i, x += 16) {
            const __m256i ra = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x));
            const __m256i rb = kLone ? ra : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x));
            low = _mm256_min_epu16(low, _mm256_min_epu16(ra, rb));
            high = _mm256_max_epu16(high, _mm256_max_epu16(ra, rb));
            const __m256i sa = _mm256_xor_si256(ra, bias);
            const __m256i sb = kLone ? bias : _mm256_xor_si256(rb, bias);  // a row of zeros, biased
            if (!kLone) sumB = _mm256_add_epi32(sumB, _mm256_madd_epi16(sb, ones));
            __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(sa, sb), ones);
            __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(sa, sb), ones);
            __m256i* column = reinterpret_cast<__m256i*>(columns + x);
            if (!kFirstPair) {
                lo = _mm256_add_epi32(lo, _mm256_loadu_si256(column));
                hi = _mm256_add_epi32(hi, _mm256_loadu_si256(column + 1));
            }
            _mm256_storeu_si256(column, lo);
            _mm256_storeu_si256(column + 1, hi);
        }
        if (!kLone) _mm256_storeu_si256(reinterpret_cast<__m256i*>(partB + 8 * k), sumB);
        ranges[k] = LaneRange16(low, high);
        top = _mm256_max_epu16(top, high);
    }
    largest = top;
}

template <int kB>
auto PairPass(bool firstPair, bool lone) {
    if (lone) return firstPair ? SumRowPairAvx2<kB, true, true> : SumRowPairAvx2<kB, false, true>;
    return firstPair ? SumRowPairAvx2<kB, true, false> : SumRowPairAvx2<kB, false, false>;
}

MASKWELL_AVX2 __m256i LoadPart(const std::uint32_t* part, int k) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(part + 8 * k));
}

// Chunk sums of one row from the eight-lane partial sums of its whole chunks.
MASKWELL_AVX2 void ReduceChunks(const std::uint32_t* part, int fullChunks, int B,
                                std::uint32_t* chunks) {
    const std::uint32_t bias = static_cast<std::uint32_t>(kBias) * static_cast<std::uint32_t>(B);
    int k = 0;
    for (; k + 8 <= fullChunks; k += 8) {
        __m256i eight[8];
        for (int i = 0; i < 8; ++i) eight[i] = LoadPart(part, k + i);
        const __m256i sums = _mm256_add_epi32(LaneSums8(eight), _mm256_set1_epi32(bias));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(chunks + k), sums);
    }
    for (; k < fullChunks; ++k) chunks[k] = LaneSum(LoadPart(part, k)) + bias;
}

// The interleaved, biased column sums of a finished chunk row (rowSlots rows,
// a zero row included) as plain sums in column order.
MASKWELL_AVX2 void ColumnsInOrder(std::uint32_t* columns, int chunksEnd, int rowSlots) {
    const __m256i bias = _mm256_set1_epi32(kBias * rowSlots);
    for (int x = 0; x < chunksEnd; x += 16) {
        __m256i* column = reinterpret_cast<__m256i*>(columns + x);
        const __m256i low = _mm256_loadu_si256(column), high = _mm256_loadu_si256(column + 1);
        const __m256i first = _mm256_permute2x128_si256(low, high, 0x20);
        const __m256i second = _mm256_permute2x128_si256(low, high, 0x31);
        _mm256_storeu_si256(column, _mm256_add_epi32(first, bias));
        _mm256_storeu_si256(column + 1, _mm256_add_epi32(second, bias));
    }
}

// Columns after the last whole chunk of rows a and b (b null for a lone row):
// their column sums, the short chunk's sums and the pair's range there.
void SumShortChunk(const std::uint16_t* a, const std::uint16_t* b, int from, int W, bool first,
                   std::uint32_t* columns, std::uint32_t* chunkA, std::uint32_t* chunkB,
                   std::uint32_t* range) {
    std::uint32_t sumA = 0, sumB = 0;
    std::uint16_t low = 65535, high = 0;
    for (int x = from; x < W; ++x) {
        const std::uint32_t valueB = b ? b[x] : 0u;
        columns[x] = (first ? 0u : columns[x]) + a[x] + valueB;
        sumA += a[x];
        sumB += valueB;
        low = std::min({low, a[x], b ? b[x] : a[x]});
        high = std::max({high, a[x], b ? b[x] : a[x]});
    }
    *chunkA = sumA;
    if (b) *chunkB = sumB;
    *range = PackRange(low, high);
}

template <int kB>
MASKWELL_AVX2 void SumRowPairsAvx2(const std::uint16_t* image, int W, int H,
                                   std::uint32_t* colSums, std::uint32_t* rowSums,
                                   std::uint32_t* ranges, int colChunks, std::uint16_t& largestOut) {
    const int fullChunks = W / kB, chunksEnd = fullChunks * kB;
    // Eight lanes of partial sums per whole chunk, for both rows of a pair.
    std::vector<std::uint32_t> parts(16 * static_cast<std::size_t>(fullChunks) + 16);
    std::uint32_t* partA = parts.data();
    std::uint32_t* partB = partA + 8 * fullChunks + 8;
    __m256i largest = _mm256_setzero_si256();
    std::uint16_t tailLargest = 0;
    for (int y0 = 0; y0 < H; y0 += kB) {
        const int y1 = std::min(H, y0 + kB);
        std::uint32_t* columns = colSums + static_cast<std::size_t>(y0 / kB) * W;
        for (int y = y0; y < y1; y += 2) {
            const std::uint16_t* a = image + static_cast<std::size_t>(y) * W;
            const std::uint16_t* b = y + 1 < y1 ? a + W : nullptr;
            const bool first = y == y0;
            std::uint32_t* pairRanges = ranges + static_cast<std::size_t>(y / 2) * colChunks;
            RowPartsAvx2<kB>(a, chunksEnd, partA);
            PairPass<kB>(first, !b)(a, b, chunksEnd, columns, partB, pairRanges, largest);
            std::uint32_t* chunksA = rowSums + static_cast<std::size_t>(y) * colChunks;
            ReduceChunks(partA, fullChunks, kB, chunksA);
            if (b) ReduceChunks(partB, fullChunks, kB, chunksA + colChunks);
            if (fullChunks < colChunks) {
                SumShortChunk(a, b, chunksEnd, W, first, columns, chunksA + fullChunks,
                              chunksA + colChunks + fullChunks, pairRanges + fullChunks);
                tailLargest = std::max(tailLargest, RangeLargest(pairRanges[fullChunks]));
            }
        }
        ColumnsInOrder(columns, chunksEnd, (y1 - y0 + 1) / 2 * 2);
    }
    largestOut = std::max(tailLargest, LaneMax16(largest));
}

MASKWELL_AVX2 void SumBlocksAvx2(const std::uint16_t* image, int W, int H, int B,
                                 std::uint32_t* colSums, std::uint32_t* rowSums, std::uint32_t* ranges,
                                 int colChunks, std::uint16_t& largest) {
    switch (B) {
        case 16: return SumRowPairsAvx2<16>(image, W, H, colSums, rowSums, ranges, colChunks, largest);
        case 32: return SumRowPairsAvx2<32>(image, W, H, colSums, rowSums, ranges, colChunks, largest);
        case 64: return SumRowPairsAvx2<64>(image, W, H, colSums, rowSums, ranges, colChunks, largest);
        case 24: return SumRowsAvx2<24>(image, W, H, B, colSums, rowSums, ranges, colChunks, largest);
        default: break;
    }
    // Other sizes: chunks are walked in whole groups of eight samples.
    if (B % 8 == 0) return SumRowsAvx2<0>(image, W, H, B, colSums, rowSums, ranges, colChunks, largest);
    SumBlocksPlain(image, W, H, B, colSums, rowSums, ranges, colChunks, largest);
}

// Sixteen samples at a time: a sample is in when min(sample, limit - 1) is the
// sample itself. The sums of pairs of kept samples come from a multiply-add by
// 1, which reads its lanes as signed: the caller keeps limit <= 32768. Lanes
// are gathered into the 64-bit totals every kPieceVectors vectors, before a
// 32-bit lane total or a 16-bit lane count could overflow.
MASKWELL_AVX2 void SumBelowRangeAvx2(const std::uint16_t* row, int from, int to,
                                     std::uint16_t limit, std::uint64_t& sum,
                                     std::uint64_t& count) {
    constexpr int kPieceVectors = 4096;
    const __m256i highest = _mm256_set1_epi16(static_cast<short>(limit - 1));
    const __m256i ones = _mm256_set1_epi16(1);
    int x = from;
    while (to - x >= 16) {
        const int vectors = std::min(kPieceVectors, (to - x) / 16);
        __m256i pairSums = _mm256_setzero_si256();
        __m256i counts = _mm256_setzero_si256();
        for (int i = 0; i < vectors; ++i, x += 16) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
            const __m256i in = _mm256_cmpeq_epi16(_mm256_min_epu16(v, highest), v);
            pairSums = _mm256_add_epi32(pairSums, _mm256_madd_epi16(_mm256_and_si256(v, in), ones));
            counts = _mm256_sub_epi16(counts, in);
        }
        sum += LaneSum(pairSums);
        count += LaneSum(_mm256_madd_epi16(counts, ones));
    }
    SumBelowRange(row, x, to, limit, sum, count);
}

MASKWELL_AVX2 void SumBelowAvx2(const std::uint16_t* image, int W, int H, const Interval* kept,
                                std::uint16_t limit, std::uint64_t& sumOut,
                                std::uint64_t& countOut) {
    // Kept samples are below the limit; above 32768 they would not fit the
    // signed lanes of the multiply-add. Half the largest sample never gets there.
    if (limit == 0 || limit > 32768) {
        SumBelowPlain(image, W, H, kept, limit, sumOut, countOut);
        return;
    }
    std::uint64_t sum = 0, count = 0;
    for (int y = 0; y < H; ++y) {
        const std::uint16_t* row = image + static_cast<std::size_t>(y) * W;
        // Kept runs of rows with gaps between them defeat the processor's
        // prefetcher (the pass takes two to three times as long): the next
        // row's run is fetched while this one is summed.
        if (y + 1 < H) {
            const std::uint16_t* next = row + W;
            for (int x = kept[y + 1].lo; x <= kept[y + 1].hi; x += kSamplesPerLine)
                _mm_prefetch(reinterpret_cast<const char*>(next + x), _MM_HINT_T0);
        }
        SumBelowRangeAvx2(row, kept[y].lo, kept[y].hi + 1, limit, sum, count);
    }
    sumOut = sum;
    countOut = count;
}

// The masked sum from the chunk tables, eight whole chunks at a time: those
// below the limit add their row sums, those at or above it nothing, and the
// rest, with the chunks a kept run cuts, are read again some rows later,
// their samples fetched meanwhile (they lie scattered over the plate, which
// has long left the cache).
class KeptSumAvx2 {
public:
    KeptSumAvx2(const std::uint16_t* image, int W, int B, const std::uint32_t* rowSums,
                const std::uint32_t* ranges, int colChunks, std::uint16_t limit)
        : image_(image), W_(W), B_(B), rowSums_(rowSums), ranges_(ranges), colChunks_(colChunks),
          wholeChunks_(W / B), limit_(limit) {
        for (auto& row : pieces_) row.reserve(static_cast<std::size_t>(colChunks) + 2);
    }

    MASKWELL_AVX2 void Run(int H, const Interval* kept, std::uint64_t& sumOut, std::uint64_t& countOut) {
        for (int y = 0; y < H + kRowsAhead; ++y) {
            if (y < H) Classify(y, kept[y]);
            if (y >= kRowsAhead) ReadPieces(y - kRowsAhead);
        }
        sumOut = sum_;
        countOut = count_;
    }

private:
    struct Piece {
        int from, to;
    };
    static constexpr int kRowsAhead = 8;

    const std::uint16_t* Row(int y) const { return image_ + static_cast<std::size_t>(y) * W_; }
    std::vector<Piece>& PiecesOf(int y) { return pieces_[static_cast<std::size_t>(y) % pieces_.size()]; }

    void AddPiece(int y, int from, int to) {
        std::vector<Piece>& row = PiecesOf(y);
        const std::uint16_t* samples = Row(y);
        for (int x = from; x < to; x += kSamplesPerLine)
            _mm_prefetch(reinterpret_cast<const char*>(samples + x), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(samples + to - 1), _MM_HINT_T0);
        if (!row.empty() && row.back().to == from) row.back().to = to;
        else row.push_back({from, to});
    }

    void Chunk(int y, int k, Interval kept, const std::uint32_t* sums, const std::uint32_t* ranges) {
        const int x0 = k * B_, x1 = std::min(W_, x0 + B_);
        const int from = std::max(x0, kept.lo), to = std::min(x1, kept.hi + 1);
        if (RangeSmallest(ranges[k]) >= limit_) return;
        if (from == x0 && to == x1 && RangeLargest(ranges[k]) < limit_) {
            sum_ += sums[k];
            count_ += static_cast<std::uint64_t>(x1 - x0);
            return;
        }
        AddPiece(y, from, to);
    }

    MASKWELL_AVX2 void Classify(int y, Interval kept) {
        if (kept.Empty()) return;
        const std::uint32_t* sums = rowSums_ + static_cast<std::size_t>(y) * colChunks_;
        const std::uint32_t* ranges = ranges_ + static_cast<std::size_t>(y / 2) * colChunks_;
        const int last = kept.hi / B_;
        const int wholeFrom = (kept.lo + B_ - 1) / B_;
        const int wholeTo = std::min((kept.hi + 1) / B_, wholeChunks_);  // whole chunks inside: [from, to)
        int k = kept.lo / B_;
        for (; k < wholeFrom && k <= last; ++k) Chunk(y, k, kept, sums, ranges);
        const __m256i limits = _mm256_set1_epi32(limit_);
        const __m256i lowHalf = _mm256_set1_epi32(0xFFFF);
        __m256i acc0 = _mm256_setzero_si256(), acc1 = _mm256_setzero_si256();
        int whole = 0;
        for (; k + 8 <= wholeTo; k += 8) {
            const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ranges + k));
            const __m256i below = _mm256_cmpgt_epi32(limits, _mm256_srli_epi32(r, 16));
            const __m256i some = _mm256_cmpgt_epi32(limits, _mm256_and_si256(r, lowHalf));
            const __m256i taken = _mm256_and_si256(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + k)), below);
            acc0 = _mm256_add_epi64(acc0, _mm256_cvtepu32_epi64(_mm256_castsi256_si128(taken)));
            acc1 = _mm256_add_epi64(acc1, _mm256_cvtepu32_epi64(_mm256_extracti128_si256(taken, 1)));
            whole += __builtin_popcount(static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(below))));
            unsigned straddling = static_cast<unsigned>(
                _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_andnot_si256(below, some))));
            while (straddling != 0) {
                const int i = __builtin_ctz(straddling);
                straddling &= straddling - 1;
                AddPiece(y, (k + i) * B_, (k + i + 1) * B_);
            }
        }
        const __m256i acc = _mm256_add_epi64(acc0, acc1);
        const __m128i pair = _mm_add_epi64(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
        sum_ += static_cast<std::uint64_t>(_mm_cvtsi128_si64(pair)) +
                static_cast<std::uint64_t>(_mm_extract_epi64(pair, 1));
        count_ += static_cast<std::uint64_t>(whole) * static_cast<std::uint64_t>(B_);
        for (; k <= last; ++k) Chunk(y, k, kept, sums, ranges);
    }

    MASKWELL_AVX2 void ReadPieces(int y) {
        std::vector<Piece>& row = PiecesOf(y);
        for (const Piece& p : row) SumBelowRangeAvx2(Row(y), p.from, p.to, limit_, sum_, count_);
        row.clear();
    }

    const std::uint16_t* image_;
    int W_, B_;
    const std::uint32_t* rowSums_;
    const std::uint32_t* ranges_;
    int colChunks_, wholeChunks_;
    std::uint16_t limit_;
    std::uint64_t sum_ = 0, count_ = 0;
    std::array<std::vector<Piece>, kRowsAhead + 1> pieces_;
};

MASKWELL_AVX2 void SumKeptAvx2(const std::uint16_t* image, int W, int H, int B,
                               const std::uint32_t* rowSums, const std::uint32_t* ranges,
                               int colChunks, const Interval* kept, std::uint16_t limit,
                               std::uint64_t& sum, std::uint64_t& count) {
    // The samples read again go through the signed multiply-add (limit at
    // most 32768, which half the largest sample never passes).
    if (limit == 0 || limit > 32768) {
        SumKeptPlain(image, W, H, B, rowSums, ranges, colChunks, kept, limit, sum, count);
        return;
    }
    KeptSumAvx2(image, W, B, rowSums, ranges, colChunks, limit).Run(H, kept, sum, count);
}

// Eight chunks at a time: a sum reaches `need` when max(sum, need) is the sum.
MASKWELL_AVX2 void MarkReachingAvx2(const std::uint32_t* chunks, int count, std::uint32_t need,
                                    int y, int* firstRow, int* lastRow) {
    const __m256i needs = _mm256_set1_epi32(static_cast<int>(need));
    const __m256i row = _mm256_set1_epi32(y);
    int k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m256i sums = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunks + k));
        const __m256i reaches = _mm256_cmpeq_epi32(_mm256_max_epu32(sums, needs), sums);
        __m256i* first = reinterpret_cast<__m256i*>(firstRow + k);
        __m256i* last = reinterpret_cast<__m256i*>(lastRow + k);
        const __m256i firstNow = _mm256_loadu_si256(first);
        _mm256_storeu_si256(first, _mm256_blendv_epi8(firstNow, _mm256_min_epi32(firstNow, row),
                                                      reaches));
        _mm256_storeu_si256(last, _mm256_blendv_epi8(_mm256_loadu_si256(last), row, reaches));
    }
    MarkReachingPlain(chunks + k, count - k, need, y, firstRow + k, lastRow + k);
}

constexpr SampleLoops kAvx2{SumBlocksAvx2, SumBelowAvx2, SumKeptAvx2, MarkReachingAvx2};
#endif

}  // namespace

const SampleLoops& PlainSampleLoops() { return kPlain; }

const SampleLoops* Avx2SampleLoops() {
#ifdef MASKWELL_AVX2_PATH
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    return hasAvx2 ? &kAvx2 : nullptr;
#else
    return nullptr;
#endif
}

const SampleLoops& BestSampleLoops() {
    const SampleLoops* avx2 = Avx2SampleLoops();
    return avx2 ? *avx2 : kPlain;
}

}  // namespace maskwell_legacy
