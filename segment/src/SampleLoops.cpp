#include "SampleLoops.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#define MASKWELL_AVX2_PATH 1
#include <immintrin.h>
#endif

namespace maskwell {

namespace {

// ---- plain set ----------------------------------------------------------

inline std::uint32_t WidenRange(std::uint32_t range, std::uint32_t other) {
    return PackRange(std::min(RangeSmallest(range), RangeSmallest(other)),
                     std::max(RangeLargest(range), RangeLargest(other)));
}

// Columns [from, to) of the rows [y0, y1) as one block: its column sums, sum
// and range, and each row's sum added to rowSums[y - y0] where given. Also
// the AVX2 set's short last block of a row of blocks.
void SumBlockPlain(const std::uint16_t* image, int W, int y0, int y1, int from, int to,
                   std::uint32_t* columns, std::uint32_t& sumOut, std::uint32_t& rangeOut,
                   std::uint32_t* rowSums) {
    std::uint32_t sum = 0;
    std::uint16_t smallest = 65535, largest = 0;
    for (int x = from; x < to; ++x) columns[x] = 0;
    for (int y = y0; y < y1; ++y) {
        const std::uint16_t* row = image + static_cast<std::size_t>(y) * W;
        std::uint32_t rowSum = 0;
        for (int x = from; x < to; ++x) {
            columns[x] += row[x];
            rowSum += row[x];
            smallest = std::min(smallest, row[x]);
            largest = std::max(largest, row[x]);
        }
        if (rowSums) rowSums[y - y0] += rowSum;
    }
    for (int x = from; x < to; ++x) sum += columns[x];
    sumOut = sum;
    rangeOut = PackRange(smallest, largest);
}

// Where the row sums of the group of column chunk k go, rows from y0; null
// for a chunk before fullFrom.
std::uint32_t* GroupRowsAt(std::uint32_t* rowSums, int H, int B, int fullFrom, int k, int y0) {
    if (!rowSums || k * B < fullFrom) return nullptr;
    return rowSums + static_cast<std::size_t>((k * B - fullFrom) / (4 * B)) * H + y0;
}

void ClearGroupRows(std::uint32_t* rowSums, int W, int H, int B, int fullFrom) {
    if (!rowSums || fullFrom >= W) return;
    const int groups = (W - fullFrom + 4 * B - 1) / (4 * B);
    std::fill(rowSums, rowSums + static_cast<std::size_t>(groups) * H, 0u);
}

void SumBlocksPlain(const std::uint16_t* __restrict image, int W, int H, int B,
                    std::uint32_t* __restrict colSums, std::uint32_t* __restrict blockSums,
                    std::uint32_t* __restrict blockRanges, int colChunks, int fullFrom,
                    std::uint32_t* rowSums, std::uint32_t* partSums, std::uint16_t& largestOut) {
    ClearGroupRows(rowSums, W, H, B, fullFrom);
    std::uint16_t largest = 0;
    for (int j = 0, y0 = 0; y0 < H; ++j, y0 += B) {
        const int y1 = std::min(H, y0 + B);
        std::uint32_t* columns = colSums + static_cast<std::size_t>(j) * W;
        std::uint32_t* sums = blockSums + static_cast<std::size_t>(j) * colChunks;
        std::uint32_t* ranges = blockRanges + static_cast<std::size_t>(j) * colChunks;
        for (int x = 0; x < W; ++x) columns[x] = 0;
        for (int k = 0; k < colChunks; ++k) {
            sums[k] = 0;
            ranges[k] = PackRange(65535, 0);
        }
        // Row after row, so that the plate is read as one stream.
        for (int y = y0; y < y1; ++y) {
            const std::uint16_t* __restrict row = image + static_cast<std::size_t>(y) * W;
            for (int x = 0; x < W; ++x) columns[x] += row[x];
            for (int k = 0; k < colChunks; ++k) {
                std::uint32_t sum = 0;
                std::uint16_t smallest = 65535, top = 0;
                for (int x = k * B, end = std::min(W, k * B + B); x < end; ++x) {
                    sum += row[x];
                    smallest = std::min(smallest, row[x]);
                    top = std::max(top, row[x]);
                }
                sums[k] += sum;
                ranges[k] = WidenRange(ranges[k], PackRange(smallest, top));
                if (std::uint32_t* group = GroupRowsAt(rowSums, H, B, fullFrom, k, y)) *group += sum;
            }
        }
        for (int k = 0; k < colChunks; ++k) largest = std::max(largest, RangeLargest(ranges[k]));
        if (partSums && y1 - y0 == B) {
            std::uint32_t* parts = partSums + static_cast<std::size_t>(j) * colChunks * (kBlockParts - 1);
            for (int k = 0; k < colChunks; ++k) {
                std::uint32_t sum = 0;
                for (int q = 1; q < kBlockParts; ++q) {
                    for (int y = y0 + (q - 1) * (B / kBlockParts); y < y0 + q * (B / kBlockParts); ++y)
                        for (int x = k * B, end = std::min(W, k * B + B); x < end; ++x)
                            sum += image[static_cast<std::size_t>(y) * W + x];
                    parts[k * (kBlockParts - 1) + q - 1] = sum;
                }
            }
        }
    }
    largestOut = largest;
}

bool SumBlocksPlainSet(const std::uint16_t* image, int W, int H, int B, std::uint32_t* colSums,
                       std::uint32_t* blockSums, std::uint32_t* blockRanges, int colChunks, int fullFrom,
                       std::uint32_t* rowSums, std::uint32_t* partSums, std::uint16_t& largest) {
    SumBlocksPlain(image, W, H, B, colSums, blockSums, blockRanges, colChunks, fullFrom, rowSums, partSums, largest);
    return partSums != nullptr;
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

// The kept columns of one row of blocks: those of every row of it (`all`,
// where blocks count whole) and those of any row (`any`, outside which
// nothing is kept).
struct KeptSpan {
    Interval all, any;
};

KeptSpan SpanOfRows(const Interval* kept, int y0, int y1) {
    KeptSpan s{{0, 0x7FFFFFFF}, {0x7FFFFFFF, -1}};
    for (int y = y0; y < y1; ++y) {
        const Interval k = kept[y];
        if (k.Empty()) {
            s.all = {1, 0};
            continue;
        }
        s.all = {std::max(s.all.lo, k.lo), std::min(s.all.hi, k.hi)};
        s.any = {std::min(s.any.lo, k.lo), std::max(s.any.hi, k.hi)};
    }
    return s;
}

// The masked sum by blocks of one row of blocks [y0, y1): whole blocks by
// their range, and `read(y, from, to)` for each row's kept part of the others.
template <typename Read>
void SumKeptBlockRow(int W, int B, int y0, int y1, const std::uint32_t* sums,
                     const std::uint32_t* ranges, const Interval* kept, std::uint16_t limit,
                     std::uint64_t& sum, std::uint64_t& count, Read read) {
    const KeptSpan span = SpanOfRows(kept, y0, y1);
    if (span.any.Empty()) return;
    for (int k = span.any.lo / B, last = span.any.hi / B; k <= last; ++k) {
        if (RangeSmallest(ranges[k]) >= limit) continue;  // nothing of it is below
        const int x0 = k * B, x1 = std::min(W, x0 + B);
        if (span.all.lo <= x0 && x1 - 1 <= span.all.hi && RangeLargest(ranges[k]) < limit) {
            sum += sums[k];
            count += static_cast<std::uint64_t>(x1 - x0) * static_cast<std::uint64_t>(y1 - y0);
            continue;
        }
        for (int y = y0; y < y1; ++y) {
            const int from = std::max(x0, kept[y].lo), to = std::min(x1, kept[y].hi + 1);
            if (from < to) read(y, from, to);
        }
    }
}

void SumKeptPlain(const std::uint16_t* image, int W, int H, int B, const std::uint32_t* blockSums,
                  const std::uint32_t* blockRanges, int colChunks, const Interval* kept,
                  std::uint16_t limit, std::uint64_t& sumOut, std::uint64_t& countOut) {
    std::uint64_t sum = 0, count = 0;
    for (int j = 0, y0 = 0; y0 < H; ++j, y0 += B) {
        const std::size_t at = static_cast<std::size_t>(j) * colChunks;
        SumKeptBlockRow(W, B, y0, std::min(H, y0 + B), blockSums + at, blockRanges + at, kept, limit,
                        sum, count, [&](int y, int from, int to) {
                            SumBelowRange(image + static_cast<std::size_t>(y) * W, from, to, limit,
                                          sum, count);
                        });
    }
    sumOut = sum;
    countOut = count;
}

std::uint32_t SumRunPlain(const std::uint16_t* row, int from, int to) {
    std::uint32_t sum = 0;
    for (int x = from; x < to; ++x) sum += row[x];
    return sum;
}

constexpr SampleLoops kPlain{SumBlocksPlainSet, SumBelowPlain, SumKeptPlain, SumRunPlain};

// ---- AVX2 set -----------------------------------------------------------

#ifdef MASKWELL_AVX2_PATH
#define MASKWELL_AVX2 __attribute__((target("avx2")))

MASKWELL_AVX2 std::uint32_t LaneSum(__m256i v) {
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(s));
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

constexpr int kSamplesPerLine = 32;  // 16-bit samples in a 64-byte cache line

// The pass by tiles: kVectors runs of sixteen columns side by side (one or
// more whole blocks of kB columns) read down the rows of one row of blocks,
// two rows at a time, every sum and range in registers. Samples are biased by
// -32768 into signed lanes so that one multiply-add by 1 sums a column's two
// samples (the two rows interleaved); each column sum then lacks 32768 per
// row, given back when the tile is done, and a lone last row is paired with a
// row of zeros, which counts in the bias. The column sums come out of the
// interleave in the order 0-3, 8-11 | 4-7, 12-15 of each run and are put in
// order once per tile. The plate is read down 2 x kB rows at once, which the
// processor's own prefetcher does not follow: each row's lines a few tiles
// ahead are fetched into the second-level cache, and near the end of a row
// of blocks the same columns' lines at the start of the next row of blocks,
// so that its first tiles do not wait on memory.
constexpr int kAheadSamples = 256;

// Where a tile at column x, `columns` wide, in the row of blocks from row y0
// fetches ahead of its rows (in samples from each row's start of the tile):
// kAheadSamples on, or past the row's end the next row of blocks' start (the
// B - 1 rows after the row's successor); nothing new in the last row of
// blocks.
inline std::ptrdiff_t FetchAhead(int x, int columns, int W, int H, int B, int y0) {
    if (x + kAheadSamples + columns <= W) return kAheadSamples;
    return y0 + B < H ? kAheadSamples + static_cast<std::ptrdiff_t>(B - 1) * W : 0;
}

// Two rows' sums from their biased eight-lane partial sums over n samples each.
MASKWELL_AVX2 inline void AddRowPair(__m256i a, __m256i b, int n, std::uint32_t* out, bool second) {
    const __m256i t = _mm256_hadd_epi32(a, b);  // a01 a23 b01 b23 | a45 a67 b45 b67
    const __m256i u = _mm256_hadd_epi32(t, t);  // a0-3 b0-3 .. | a4-7 b4-7 ..
    const __m128i v = _mm_add_epi32(_mm256_castsi256_si128(u), _mm256_extracti128_si256(u, 1));
    const std::uint32_t given = 32768u * static_cast<std::uint32_t>(n);
    out[0] += static_cast<std::uint32_t>(_mm_cvtsi128_si32(v)) + given;
    if (second) out[1] += static_cast<std::uint32_t>(_mm_extract_epi32(v, 1)) + given;
}

template <int kB, int kVectors>
MASKWELL_AVX2 inline void TileAvx2(const std::uint16_t* __restrict top, int W, int rows,
                                   std::ptrdiff_t ahead, std::uint32_t* __restrict columns,
                                   std::uint32_t* __restrict sums, std::uint32_t* __restrict ranges,
                                   std::uint32_t* rowSums, __m256i& largest) {
    static_assert(kB % 16 == 0 && (kVectors * 16) % kB == 0);
    constexpr int kPerBlock = kB / 16, kBlocks = kVectors / kPerBlock;
    constexpr int kLines = kVectors * 16 / kSamplesPerLine;
    const __m256i bias = _mm256_set1_epi16(static_cast<short>(0x8000));
    const __m256i ones = _mm256_set1_epi16(1);
    __m256i lo[kVectors], hi[kVectors], low[kBlocks], high[kBlocks];
    for (int v = 0; v < kVectors; ++v) lo[v] = hi[v] = _mm256_setzero_si256();
    for (int b = 0; b < kBlocks; ++b) {
        low[b] = _mm256_set1_epi16(-1);
        high[b] = _mm256_setzero_si256();
    }
    int r = 0;
    for (; r + 1 < rows; r += 2) {
        const std::uint16_t* a = top + static_cast<std::size_t>(r) * W;
        const std::uint16_t* b = a + W;
        for (int l = 0; l < (kLines > 0 ? kLines : 1); ++l) {
            _mm_prefetch(reinterpret_cast<const char*>(a + ahead + l * kSamplesPerLine), _MM_HINT_T1);
            _mm_prefetch(reinterpret_cast<const char*>(b + ahead + l * kSamplesPerLine), _MM_HINT_T1);
        }
#pragma GCC unroll 4
        for (int v = 0; v < kVectors; ++v) {
            const __m256i ra = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 16 * v));
            const __m256i rb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 16 * v));
            low[v / kPerBlock] = _mm256_min_epu16(low[v / kPerBlock], _mm256_min_epu16(ra, rb));
            high[v / kPerBlock] = _mm256_max_epu16(high[v / kPerBlock], _mm256_max_epu16(ra, rb));
            const __m256i sa = _mm256_xor_si256(ra, bias), sb = _mm256_xor_si256(rb, bias);
            lo[v] = _mm256_add_epi32(lo[v], _mm256_madd_epi16(_mm256_unpacklo_epi16(sa, sb), ones));
            hi[v] = _mm256_add_epi32(hi[v], _mm256_madd_epi16(_mm256_unpackhi_epi16(sa, sb), ones));
        }
        if (rowSums) {  // the few tiles whose rows' own sums are kept
            __m256i rowA = _mm256_setzero_si256(), rowB = _mm256_setzero_si256();
            for (int v = 0; v < kVectors; ++v) {
                const __m256i ra = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 16 * v));
                const __m256i rb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 16 * v));
                rowA = _mm256_add_epi32(rowA, _mm256_madd_epi16(_mm256_xor_si256(ra, bias), ones));
                rowB = _mm256_add_epi32(rowB, _mm256_madd_epi16(_mm256_xor_si256(rb, bias), ones));
            }
            AddRowPair(rowA, rowB, 16 * kVectors, rowSums + r, true);
        }
    }
    if (r < rows) {  // a lone last row, with a row of zeros (biased: -32768)
        const std::uint16_t* a = top + static_cast<std::size_t>(r) * W;
#pragma GCC unroll 4
        for (int v = 0; v < kVectors; ++v) {
            const __m256i ra = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 16 * v));
            low[v / kPerBlock] = _mm256_min_epu16(low[v / kPerBlock], ra);
            high[v / kPerBlock] = _mm256_max_epu16(high[v / kPerBlock], ra);
            const __m256i sa = _mm256_xor_si256(ra, bias);
            lo[v] = _mm256_add_epi32(lo[v], _mm256_madd_epi16(_mm256_unpacklo_epi16(sa, bias), ones));
            hi[v] = _mm256_add_epi32(hi[v], _mm256_madd_epi16(_mm256_unpackhi_epi16(sa, bias), ones));
        }
        if (rowSums) {
            __m256i rowA = _mm256_setzero_si256();
            for (int v = 0; v < kVectors; ++v) {
                const __m256i ra = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 16 * v));
                rowA = _mm256_add_epi32(rowA, _mm256_madd_epi16(_mm256_xor_si256(ra, bias), ones));
            }
            AddRowPair(rowA, rowA, 16 * kVectors, rowSums + r, false);
        }
    }
    const __m256i given = _mm256_set1_epi32(32768 * ((rows + 1) / 2 * 2));
    for (int b = 0; b < kBlocks; ++b) {
        __m256i sum = _mm256_setzero_si256();
        for (int v = b * kPerBlock; v < (b + 1) * kPerBlock; ++v) {
            const __m256i first = _mm256_add_epi32(_mm256_permute2x128_si256(lo[v], hi[v], 0x20), given);
            const __m256i second = _mm256_add_epi32(_mm256_permute2x128_si256(lo[v], hi[v], 0x31), given);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(columns + 16 * v), first);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(columns + 16 * v + 8), second);
            sum = _mm256_add_epi32(sum, _mm256_add_epi32(first, second));
        }
        sums[b] = LaneSum(sum);
        ranges[b] = LaneRange16(low[b], high[b]);
        largest = _mm256_max_epu16(largest, high[b]);
    }
}

// Block sizes that are multiples of 16. A tile of 32 columns (64 at B = 64)
// keeps its column sums and each block's range in registers: a wider one
// would not fit the sixteen and spill them to the stack on every row. The
// blocks after the last whole tile go one by one, the short last block the
// plain way.
template <int kB>
MASKWELL_AVX2 void SumBlocksTilesAvx2(const std::uint16_t* image, int W, int H,
                                      std::uint32_t* colSums, std::uint32_t* blockSums,
                                      std::uint32_t* blockRanges, int colChunks, int fullFrom,
                                      std::uint32_t* rowSums, std::uint16_t& largestOut) {
    constexpr int kTileVectors = kB == 64 ? 4 : 2, kTileBlocks = kTileVectors * 16 / kB;
    const int fullChunks = W / kB, fullTiles = fullChunks / kTileBlocks;
    ClearGroupRows(rowSums, W, H, kB, fullFrom);
    __m256i largest = _mm256_setzero_si256();
    std::uint16_t shortLargest = 0;
    for (int j = 0, y0 = 0; y0 < H; ++j, y0 += kB) {
        const int rows = std::min(kB, H - y0);
        const std::uint16_t* band = image + static_cast<std::size_t>(y0) * W;
        std::uint32_t* columns = colSums + static_cast<std::size_t>(j) * W;
        std::uint32_t* sums = blockSums + static_cast<std::size_t>(j) * colChunks;
        std::uint32_t* ranges = blockRanges + static_cast<std::size_t>(j) * colChunks;
        int k = 0;
        for (int t = 0; t < fullTiles; ++t, k += kTileBlocks)
            TileAvx2<kB, kTileVectors>(band + k * kB, W, rows, FetchAhead(k * kB, kTileVectors * 16, W, H, kB, y0),
                                       columns + k * kB, sums + k, ranges + k,
                                       GroupRowsAt(rowSums, H, kB, fullFrom, k, y0), largest);
        for (; k < fullChunks; ++k)
            TileAvx2<kB, kB / 16>(band + k * kB, W, rows, FetchAhead(k * kB, kB, W, H, kB, y0), columns + k * kB,
                                  sums + k, ranges + k, GroupRowsAt(rowSums, H, kB, fullFrom, k, y0), largest);
        if (fullChunks < colChunks) {
            SumBlockPlain(image, W, y0, y0 + rows, fullChunks * kB, W, columns, sums[fullChunks],
                          ranges[fullChunks], GroupRowsAt(rowSums, H, kB, fullFrom, fullChunks, y0));
            shortLargest = std::max(shortLargest, RangeLargest(ranges[fullChunks]));
        }
    }
    const std::uint32_t range = LaneRange16(largest, largest);
    largestOut = std::max(shortLargest, RangeLargest(range));
}

// Block sizes that are a multiple of 8 but not of 16 (24 at 9 px/mm): the
// plate row after row as one stream, eight samples at a time, each group of
// eight widened once for the column sums (and the row's group sums) and
// taken as it is for the block's range; a block's sum comes from its column
// sums once its rows are done, the short last block the plain way.
template <int kB>
MASKWELL_AVX2 void SumBlocksRowsAvx2(const std::uint16_t* image, int W, int H,
                                     std::uint32_t* colSums, std::uint32_t* blockSums,
                                     std::uint32_t* blockRanges, int colChunks, int fullFrom,
                                     std::uint32_t* rowSums, std::uint16_t& largestOut) {
    static_assert(kB % 8 == 0);
    ClearGroupRows(rowSums, W, H, kB, fullFrom);
    const int fullChunks = W / kB;
    struct Lanes {
        __m128i v;
    };
    std::vector<Lanes> lows(static_cast<std::size_t>(fullChunks) + 1), highs(lows.size());
    __m128i largest = _mm_setzero_si128();
    std::uint16_t shortLargest = 0;
    for (int j = 0, y0 = 0; y0 < H; ++j, y0 += kB) {
        const int y1 = std::min(H, y0 + kB);
        std::uint32_t* columns = colSums + static_cast<std::size_t>(j) * W;
        std::uint32_t* sums = blockSums + static_cast<std::size_t>(j) * colChunks;
        std::uint32_t* ranges = blockRanges + static_cast<std::size_t>(j) * colChunks;
        for (int k = 0; k < fullChunks; ++k) {
            lows[k].v = _mm_set1_epi16(-1);
            highs[k].v = _mm_setzero_si128();
        }
        for (int y = y0; y < y1; ++y) {
            const std::uint16_t* row = image + static_cast<std::size_t>(y) * W;
            const bool first = y == y0;
            __m256i group = _mm256_setzero_si256();
            for (int k = 0; k < fullChunks; ++k) {
                const int x0 = k * kB;
                __m128i lo = lows[k].v, hi = highs[k].v;
#pragma GCC unroll 8
                for (int u = 0; u < kB / 8; ++u) {
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x0 + 8 * u));
                    lo = _mm_min_epu16(lo, v);
                    hi = _mm_max_epu16(hi, v);
                    const __m256i wide = _mm256_cvtepu16_epi32(v);
                    __m256i* column = reinterpret_cast<__m256i*>(columns + x0 + 8 * u);
                    _mm256_storeu_si256(column, first ? wide : _mm256_add_epi32(_mm256_loadu_si256(column), wide));
                    group = _mm256_add_epi32(group, wide);
                }
                lows[k].v = lo;
                highs[k].v = hi;
                // A group of four chunks ends: its row sum where it is kept.
                if (k % 4 == 3 || k + 1 == fullChunks) {
                    if (std::uint32_t* out = GroupRowsAt(rowSums, H, kB, fullFrom, k, y)) *out += LaneSum(group);
                    group = _mm256_setzero_si256();
                }
            }
        }
        for (int k = 0; k < fullChunks; ++k) {
            __m256i sum = _mm256_setzero_si256();
            for (int u = 0; u < kB / 8; ++u)
                sum = _mm256_add_epi32(sum, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns + k * kB + 8 * u)));
            sums[k] = LaneSum(sum);
            const std::uint32_t lo = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_minpos_epu16(lows[k].v))) & 0xFFFF;
            const std::uint32_t notHi = static_cast<std::uint32_t>(
                _mm_cvtsi128_si32(_mm_minpos_epu16(_mm_xor_si128(highs[k].v, _mm_set1_epi16(-1))))) & 0xFFFF;
            ranges[k] = lo | (0xFFFF - notHi) << 16;
            largest = _mm_max_epu16(largest, highs[k].v);
        }
        if (fullChunks < colChunks) {
            SumBlockPlain(image, W, y0, y1, fullChunks * kB, W, columns, sums[fullChunks], ranges[fullChunks],
                          GroupRowsAt(rowSums, H, kB, fullFrom, fullChunks, y0));
            shortLargest = std::max(shortLargest, RangeLargest(ranges[fullChunks]));
        }
    }
    const std::uint32_t notTop = static_cast<std::uint32_t>(
        _mm_cvtsi128_si32(_mm_minpos_epu16(_mm_xor_si128(largest, _mm_set1_epi16(-1))))) & 0xFFFF;
    largestOut = std::max(shortLargest, static_cast<std::uint16_t>(0xFFFF - notTop));
}

MASKWELL_AVX2 void SumBlocksAvx2(const std::uint16_t* image, int W, int H, int B,
                                 std::uint32_t* colSums, std::uint32_t* blockSums,
                                 std::uint32_t* blockRanges, int colChunks, int fullFrom,
                                 std::uint32_t* rowSums, std::uint16_t& largest) {
    switch (B) {
        case 16: return SumBlocksTilesAvx2<16>(image, W, H, colSums, blockSums, blockRanges, colChunks, fullFrom, rowSums, largest);
        case 32: return SumBlocksTilesAvx2<32>(image, W, H, colSums, blockSums, blockRanges, colChunks, fullFrom, rowSums, largest);
        case 64: return SumBlocksTilesAvx2<64>(image, W, H, colSums, blockSums, blockRanges, colChunks, fullFrom, rowSums, largest);
        case 24: return SumBlocksRowsAvx2<24>(image, W, H, colSums, blockSums, blockRanges, colChunks, fullFrom, rowSums, largest);
        default: break;
    }
    SumBlocksPlain(image, W, H, B, colSums, blockSums, blockRanges, colChunks, fullFrom, rowSums, nullptr, largest);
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

// The masked sum by blocks, one row of blocks ahead: the parts a row of
// blocks reads again (they lie scattered over the plate, which has long left
// the cache) are listed and fetched while the row before is read.
MASKWELL_AVX2 void SumKeptAvx2(const std::uint16_t* image, int W, int H, int B,
                               const std::uint32_t* blockSums, const std::uint32_t* blockRanges,
                               int colChunks, const Interval* kept, std::uint16_t limit,
                               std::uint64_t& sumOut, std::uint64_t& countOut) {
    // The samples read again go through the signed multiply-add (limit at
    // most 32768, which half the largest sample never passes).
    if (limit == 0 || limit > 32768) {
        SumKeptPlain(image, W, H, B, blockSums, blockRanges, colChunks, kept, limit, sumOut, countOut);
        return;
    }
    struct Piece {
        const std::uint16_t* row;
        int from, to;
    };
    std::vector<Piece> pieces[2];
    std::uint64_t sum = 0, count = 0;
    const int rowChunks = (H + B - 1) / B;
    for (int j = 0; j <= rowChunks; ++j) {
        std::vector<Piece>& listed = pieces[j % 2];
        listed.clear();
        if (j < rowChunks) {
            const int y0 = j * B;
            const std::size_t at = static_cast<std::size_t>(j) * colChunks;
            SumKeptBlockRow(W, B, y0, std::min(H, y0 + B), blockSums + at, blockRanges + at, kept,
                            limit, sum, count, [&](int y, int from, int to) {
                                const std::uint16_t* row = image + static_cast<std::size_t>(y) * W;
                                for (int x = from; x < to; x += kSamplesPerLine)
                                    _mm_prefetch(reinterpret_cast<const char*>(row + x), _MM_HINT_T1);
                                _mm_prefetch(reinterpret_cast<const char*>(row + to - 1), _MM_HINT_T1);
                                listed.push_back({row, from, to});
                            });
        }
        // The pieces are short (a block's width at most): their lanes are
        // gathered into the totals once per kPiecesPerGather pieces, before a
        // 16-bit lane count (four a piece at most) could overflow.
        constexpr int kPiecesPerGather = 4096;
        const __m256i highest = _mm256_set1_epi16(static_cast<short>(limit - 1));
        const __m256i ones = _mm256_set1_epi16(1);
        __m256i pairSums = _mm256_setzero_si256(), counts = _mm256_setzero_si256();
        int gathered = 0;
        for (const Piece& p : pieces[(j + 1) % 2]) {
            int x = p.from;
            for (; p.to - x >= 16; x += 16) {
                const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p.row + x));
                const __m256i in = _mm256_cmpeq_epi16(_mm256_min_epu16(v, highest), v);
                pairSums = _mm256_add_epi32(pairSums, _mm256_madd_epi16(_mm256_and_si256(v, in), ones));
                counts = _mm256_sub_epi16(counts, in);
            }
            SumBelowRange(p.row, x, p.to, limit, sum, count);
            if (++gathered == kPiecesPerGather) {
                sum += LaneSum(pairSums);
                count += LaneSum(_mm256_madd_epi16(counts, ones));
                pairSums = counts = _mm256_setzero_si256();
                gathered = 0;
            }
        }
        sum += LaneSum(pairSums);
        count += LaneSum(_mm256_madd_epi16(counts, ones));
    }
    sumOut = sum;
    countOut = count;
}

MASKWELL_AVX2 std::uint32_t SumRunAvx2(const std::uint16_t* row, int from, int to) {
    const __m256i bias = _mm256_set1_epi16(static_cast<short>(0x8000));
    const __m256i ones = _mm256_set1_epi16(1);
    __m256i acc = _mm256_setzero_si256();
    int x = from;
    for (; x + 16 <= to; x += 16) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_xor_si256(v, bias), ones));
    }
    std::uint32_t sum = LaneSum(acc) + 32768u * static_cast<std::uint32_t>(x - from);
    for (; x < to; ++x) sum += row[x];
    return sum;
}

// The AVX2 pass keeps no part sums (its tiles have no registers left for them).
MASKWELL_AVX2 bool SumBlocksAvx2Set(const std::uint16_t* image, int W, int H, int B, std::uint32_t* colSums,
                                    std::uint32_t* blockSums, std::uint32_t* blockRanges, int colChunks,
                                    int fullFrom, std::uint32_t* rowSums, std::uint32_t*, std::uint16_t& largest) {
    SumBlocksAvx2(image, W, H, B, colSums, blockSums, blockRanges, colChunks, fullFrom, rowSums, largest);
    return false;
}

constexpr SampleLoops kAvx2{SumBlocksAvx2Set, SumBelowAvx2, SumKeptAvx2, SumRunAvx2};

// ---- AVX-512 set --------------------------------------------------------

// The pass thirty-two samples to a vector (the whole of a cache line), half
// the instructions of the AVX2 set for the same work, and thirty-two
// registers, so that a tile of two lines keeps every column sum and range in
// registers (the AVX2 tile of a block of 64 spills). Blocks of 24, the masked
// sum and the runs of a row go the AVX2 way: their reads again wait on
// memory, and 32-sample forms of them were no faster (slower at 6 px/mm).
// The pass's multiply-adds and their sums are one instruction (VNNI), which
// the set therefore asks of the processor with AVX-512 F, BW and VL.
#define MASKWELL_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vnni")))

// The halves of a vector (the low one as its register's lower half, the high
// one masked: the intrinsics' plain forms trip a false uninitialised warning
// in this compiler's header).
MASKWELL_AVX512 inline __m256i Low256(__m512i v) {
    return __builtin_shufflevector(reinterpret_cast<__v8di>(v), reinterpret_cast<__v8di>(v), 0, 1, 2, 3);
}
MASKWELL_AVX512 inline __m256i High256(__m512i v) { return _mm512_maskz_extracti64x4_epi64(0xFF, v, 1); }

MASKWELL_AVX512 inline std::uint32_t Range256(__m256i smallest, __m256i largest) {
    const __m128i low = _mm_min_epu16(_mm256_castsi256_si128(smallest), _mm256_extracti128_si256(smallest, 1));
    const __m128i high = _mm_max_epu16(_mm256_castsi256_si128(largest), _mm256_extracti128_si256(largest, 1));
    const std::uint32_t lo = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_minpos_epu16(low))) & 0xFFFF;
    const std::uint32_t notHi = static_cast<std::uint32_t>(
        _mm_cvtsi128_si32(_mm_minpos_epu16(_mm_xor_si128(high, _mm_set1_epi16(-1))))) & 0xFFFF;
    return lo | (0xFFFF - notHi) << 16;
}

MASKWELL_AVX512 inline std::uint32_t Range512(__m512i smallest, __m512i largest) {
    return Range256(_mm256_min_epu16(Low256(smallest), High256(smallest)),
                    _mm256_max_epu16(Low256(largest), High256(largest)));
}

MASKWELL_AVX512 inline std::uint32_t LaneSum512(__m512i v) {
    const __m256i s = _mm256_add_epi32(Low256(v), High256(v));
    __m128i t = _mm_add_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
    t = _mm_add_epi32(t, _mm_shuffle_epi32(t, _MM_SHUFFLE(1, 0, 3, 2)));
    t = _mm_add_epi32(t, _mm_shuffle_epi32(t, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(t));
}

// The lanes [0, n) of a vector of 32 samples (none for n <= 0).
MASKWELL_AVX512 inline __mmask32 FirstLanes(int n) {
    return n >= 32 ? ~__mmask32{0} : n <= 0 ? __mmask32{0} : static_cast<__mmask32>((1u << n) - 1u);
}

// A tile's vector of 32 samples, and the same biased into signed lanes; in a
// masked tile the lanes past the plate are not read and count nothing.
template <bool kMasked>
MASKWELL_AVX512 inline __m512i LoadTile(const std::uint16_t* p, __mmask32 in) {
    return kMasked ? _mm512_maskz_loadu_epi16(in, p) : _mm512_loadu_si512(reinterpret_cast<const void*>(p));
}
template <bool kMasked>
MASKWELL_AVX512 inline __m512i BiasTile(__m512i s, __m512i bias, __mmask32 in) {
    return kMasked ? _mm512_maskz_mov_epi16(in, _mm512_xor_si512(s, bias)) : _mm512_xor_si512(s, bias);
}

// Each block's sum over the first `rows` rows of a tile (its columns [0,
// width)), from the tile's biased column sums after those rows, as part q of
// its part sums: lanes past the plate hold nothing, the others lack 32768 a
// row. At B = 16 a vector holds two blocks, whose columns the interleave
// mixes: put in order first.
template <int kB, int kVectors>
MASKWELL_AVX512 inline void PartSums(const __m512i* lo, const __m512i* hi, int width, int rows, int q,
                                     std::uint32_t* parts) {
    constexpr int kColumns = 32 * kVectors, kStride = kBlockParts - 1;
    const std::uint32_t perColumn = 32768u * static_cast<std::uint32_t>(rows);
    auto given = [&](int b) { return perColumn * static_cast<std::uint32_t>(std::clamp(width - b * kB, 0, kB)); };
    if constexpr (kB == 16) {
        const __m512i firstHalf = _mm512_set_epi64(11, 10, 3, 2, 9, 8, 1, 0);
        const __m512i secondHalf = _mm512_set_epi64(15, 14, 7, 6, 13, 12, 5, 4);
        for (int v = 0; v < kVectors && 32 * v < width; ++v) {
            parts[2 * v * kStride + q - 1] =
                LaneSum512(_mm512_permutex2var_epi64(lo[v], firstHalf, hi[v])) + given(2 * v);
            if (32 * v + 16 < width)
                parts[(2 * v + 1) * kStride + q - 1] =
                    LaneSum512(_mm512_permutex2var_epi64(lo[v], secondHalf, hi[v])) + given(2 * v + 1);
        }
    } else {
        constexpr int kPer = kB / 32;
        for (int b = 0; b < kColumns / kB && b * kB < width; ++b) {
            __m512i sum = _mm512_add_epi32(lo[b * kPer], hi[b * kPer]);
            for (int v = b * kPer + 1; v < (b + 1) * kPer; ++v) sum = _mm512_add_epi32(sum, _mm512_add_epi32(lo[v], hi[v]));
            parts[b * kStride + q - 1] = LaneSum512(sum) + given(b);
        }
    }
}

// Two rows' sums from their biased eight-lane partial sums, as AddRowPair.
MASKWELL_AVX512 inline void AddRowPair512(__m256i a, __m256i b, int n, std::uint32_t* out) {
    const __m256i t = _mm256_hadd_epi32(a, b);
    const __m256i u = _mm256_hadd_epi32(t, t);
    const __m128i v = _mm_add_epi32(_mm256_castsi256_si128(u), _mm256_extracti128_si256(u, 1));
    const std::uint32_t given = 32768u * static_cast<std::uint32_t>(n);
    out[0] += static_cast<std::uint32_t>(_mm_cvtsi128_si32(v)) + given;
    out[1] += static_cast<std::uint32_t>(_mm_extract_epi32(v, 1)) + given;
}

// The pass by tiles, as TileAvx2: kVectors vectors of 32 columns side by
// side read down a row of blocks two rows at a time, the samples biased into
// signed lanes for the multiply-add. The interleave leaves each vector's
// column sums in the order 0-3, 8-11, 16-19, 24-27 | 4-7, 12-15, 20-23, 28-31,
// put in order once per tile. kMasked: only the first `width` columns of the
// tile are the plate's (the last tile of a row of blocks, which may end in a
// short block); the rest is neither read nor stored.
template <int kB, int kVectors, bool kMasked>
MASKWELL_AVX512 inline void TileAvx512(const std::uint16_t* __restrict top, int W, int rows, int width,
                                       std::ptrdiff_t ahead, std::uint32_t* __restrict columns,
                                       std::uint32_t* __restrict sums, std::uint32_t* __restrict ranges,
                                       std::uint32_t* rowSums, std::uint32_t* __restrict partRows,
                                       __m512i& largest) {
    static_assert(kB % 16 == 0 && (kVectors * 32) % kB == 0);
    constexpr int kColumns = 32 * kVectors;
    const __m512i bias = _mm512_set1_epi16(static_cast<short>(0x8000));
    const __m512i ones = _mm512_set1_epi16(1);
    __mmask32 in[kVectors];
    for (int v = 0; v < kVectors; ++v) in[v] = kMasked ? FirstLanes(width - 32 * v) : ~__mmask32{0};
    const int n = kMasked ? width : kColumns;
    __m512i lo[kVectors], hi[kVectors], low[kVectors], high[kVectors];
    for (int v = 0; v < kVectors; ++v) {
        lo[v] = hi[v] = high[v] = _mm512_setzero_si512();
        low[v] = _mm512_set1_epi16(-1);
    }
    int r = 0;
    for (; r + 1 < rows; r += 2) {
        const std::uint16_t* a = top + static_cast<std::size_t>(r) * W;
        const std::uint16_t* b = a + W;
        for (int l = 0; l < kVectors; ++l) {
            _mm_prefetch(reinterpret_cast<const char*>(a + ahead + l * kSamplesPerLine), _MM_HINT_T1);
            _mm_prefetch(reinterpret_cast<const char*>(b + ahead + l * kSamplesPerLine), _MM_HINT_T1);
        }
        __m512i rowA = _mm512_setzero_si512(), rowB = _mm512_setzero_si512();
#pragma GCC unroll 4
        for (int v = 0; v < kVectors; ++v) {
            const __m512i ra = LoadTile<kMasked>(a + 32 * v, in[v]), rb = LoadTile<kMasked>(b + 32 * v, in[v]);
            if (kMasked) {
                low[v] = _mm512_mask_min_epu16(low[v], in[v], low[v], _mm512_min_epu16(ra, rb));
            } else {
                low[v] = _mm512_min_epu16(low[v], _mm512_min_epu16(ra, rb));
            }
            high[v] = _mm512_max_epu16(high[v], _mm512_max_epu16(ra, rb));
            const __m512i sa = BiasTile<kMasked>(ra, bias, in[v]), sb = BiasTile<kMasked>(rb, bias, in[v]);
            lo[v] = _mm512_dpwssd_epi32(lo[v], _mm512_unpacklo_epi16(sa, sb), ones);
            hi[v] = _mm512_dpwssd_epi32(hi[v], _mm512_unpackhi_epi16(sa, sb), ones);
            if (rowSums) {  // the few tiles whose rows' own sums are kept
                rowA = _mm512_dpwssd_epi32(rowA, sa, ones);
                rowB = _mm512_dpwssd_epi32(rowB, sb, ones);
            }
        }
        if (rowSums) AddRowPair512(_mm256_add_epi32(Low256(rowA), High256(rowA)),
                                   _mm256_add_epi32(Low256(rowB), High256(rowB)), n, rowSums + r);
        constexpr int kPartRows = kB / kBlockParts;
        static_assert(kPartRows % 2 == 0, "a part ends on a row pair");
        if (partRows && (r + 2) % kPartRows == 0 && r + 2 < kB)
            PartSums<kB, kVectors>(lo, hi, width, r + 2, (r + 2) / kPartRows, partRows);
    }
    if (r < rows) {  // a lone last row, with a row of zeros (biased: -32768)
        const std::uint16_t* a = top + static_cast<std::size_t>(r) * W;
        __m512i rowA = _mm512_setzero_si512();
#pragma GCC unroll 4
        for (int v = 0; v < kVectors; ++v) {
            const __m512i ra = LoadTile<kMasked>(a + 32 * v, in[v]);
            if (kMasked) {
                low[v] = _mm512_mask_min_epu16(low[v], in[v], low[v], ra);
            } else {
                low[v] = _mm512_min_epu16(low[v], ra);
            }
            high[v] = _mm512_max_epu16(high[v], ra);
            const __m512i sa = BiasTile<kMasked>(ra, bias, in[v]);
            lo[v] = _mm512_dpwssd_epi32(lo[v], _mm512_unpacklo_epi16(sa, bias), ones);
            hi[v] = _mm512_dpwssd_epi32(hi[v], _mm512_unpackhi_epi16(sa, bias), ones);
            if (rowSums) rowA = _mm512_dpwssd_epi32(rowA, sa, ones);
        }
        if (rowSums) rowSums[r] += LaneSum512(rowA) + 32768u * static_cast<std::uint32_t>(n);
    }
    const __m512i given = _mm512_set1_epi32(32768 * ((rows + 1) / 2 * 2));
    const __m512i firstHalf = _mm512_set_epi64(11, 10, 3, 2, 9, 8, 1, 0);
    const __m512i secondHalf = _mm512_set_epi64(15, 14, 7, 6, 13, 12, 5, 4);
    alignas(64) std::uint32_t ordered[kMasked ? kColumns : 1];
    __m512i halves[2 * kVectors];
    for (int v = 0; v < kVectors; ++v) {
        halves[2 * v] = _mm512_add_epi32(_mm512_permutex2var_epi64(lo[v], firstHalf, hi[v]), given);
        halves[2 * v + 1] = _mm512_add_epi32(_mm512_permutex2var_epi64(lo[v], secondHalf, hi[v]), given);
        largest = _mm512_max_epu16(largest, high[v]);
        if (kMasked) {
            _mm512_store_si512(reinterpret_cast<void*>(ordered + 32 * v), halves[2 * v]);
            _mm512_store_si512(reinterpret_cast<void*>(ordered + 32 * v + 16), halves[2 * v + 1]);
        } else {
            _mm512_storeu_si512(reinterpret_cast<void*>(columns + 32 * v), halves[2 * v]);
            _mm512_storeu_si512(reinterpret_cast<void*>(columns + 32 * v + 16), halves[2 * v + 1]);
        }
    }
    if (kMasked) {
        for (int x = 0; x < width; ++x) columns[x] = ordered[x];
        for (int b = 0, x0 = 0; x0 < width; ++b, x0 += kB) {
            std::uint32_t sum = 0;
            for (int x = x0; x < std::min(width, x0 + kB); ++x) sum += ordered[x];
            sums[b] = sum;
        }
    }
    // Each block's sum and range: half a vector at B = 16, one at 32, two at 64.
    constexpr int kBlocks = kColumns / kB;
    for (int b = 0; b < kBlocks; ++b) {
        if (kMasked && b * kB >= width) break;
        if constexpr (kB == 16) {
            const int v = b / 2;
            if (!kMasked) sums[b] = LaneSum512(halves[2 * v + b % 2]);
            ranges[b] = b % 2 == 0 ? Range256(Low256(low[v]), Low256(high[v])) : Range256(High256(low[v]), High256(high[v]));
        } else {
            constexpr int kPer = kB / 32;
            __m512i sum = _mm512_setzero_si512(), smallest = low[b * kPer], top = high[b * kPer];
            for (int v = b * kPer; v < (b + 1) * kPer; ++v) {
                sum = _mm512_add_epi32(sum, _mm512_add_epi32(halves[2 * v], halves[2 * v + 1]));
                smallest = _mm512_min_epu16(smallest, low[v]);
                top = _mm512_max_epu16(top, high[v]);
            }
            if (!kMasked) sums[b] = LaneSum512(sum);
            ranges[b] = Range512(smallest, top);
        }
    }
}

// Blocks of 16, 32 and 64: tiles of two vectors (64 columns: four blocks at
// B = 16, which is one group of the rows' sums, two at 32, one at 64) and a
// masked tile for what is left of a row of blocks, the short block with it.
template <int kB>
MASKWELL_AVX512 void SumBlocksTilesAvx512(const std::uint16_t* image, int W, int H,
                                          std::uint32_t* colSums, std::uint32_t* blockSums,
                                          std::uint32_t* blockRanges, int colChunks, int fullFrom,
                                          std::uint32_t* rowSums, std::uint32_t* partSums,
                                          std::uint16_t& largestOut) {
    constexpr int kTileVectors = 2, kTileColumns = 32 * kTileVectors, kTileBlocks = kTileColumns / kB;
    static_assert(kTileColumns <= 4 * kB, "a tile lies within one group of the rows' sums");
    const int fullTiles = W / kTileColumns, rest = W - fullTiles * kTileColumns;
    ClearGroupRows(rowSums, W, H, kB, fullFrom);
    __m512i largest = _mm512_setzero_si512();
    for (int j = 0, y0 = 0; y0 < H; ++j, y0 += kB) {
        const int rows = std::min(kB, H - y0);
        const std::uint16_t* band = image + static_cast<std::size_t>(y0) * W;
        std::uint32_t* columns = colSums + static_cast<std::size_t>(j) * W;
        std::uint32_t* sums = blockSums + static_cast<std::size_t>(j) * colChunks;
        std::uint32_t* ranges = blockRanges + static_cast<std::size_t>(j) * colChunks;
        std::uint32_t* parts =
            partSums && rows == kB ? partSums + static_cast<std::size_t>(j) * colChunks * (kBlockParts - 1) : nullptr;
        int k = 0;
        for (int t = 0; t < fullTiles; ++t, k += kTileBlocks)
            TileAvx512<kB, kTileVectors, false>(band + k * kB, W, rows, kTileColumns,
                                                FetchAhead(k * kB, kTileColumns, W, H, kB, y0), columns + k * kB,
                                                sums + k, ranges + k, GroupRowsAt(rowSums, H, kB, fullFrom, k, y0),
                                                parts ? parts + k * (kBlockParts - 1) : nullptr, largest);
        if (rest > 0)
            TileAvx512<kB, kTileVectors, true>(band + k * kB, W, rows, rest,
                                               FetchAhead(k * kB, kTileColumns, W, H, kB, y0), columns + k * kB,
                                               sums + k, ranges + k, GroupRowsAt(rowSums, H, kB, fullFrom, k, y0),
                                               parts ? parts + k * (kBlockParts - 1) : nullptr, largest);
    }
    largestOut = RangeLargest(Range512(largest, largest));
}

MASKWELL_AVX512 bool SumBlocksAvx512(const std::uint16_t* image, int W, int H, int B,
                                     std::uint32_t* colSums, std::uint32_t* blockSums,
                                     std::uint32_t* blockRanges, int colChunks, int fullFrom,
                                     std::uint32_t* rowSums, std::uint32_t* partSums, std::uint16_t& largest) {
    switch (B) {
        case 16: SumBlocksTilesAvx512<16>(image, W, H, colSums, blockSums, blockRanges, colChunks, fullFrom, rowSums, partSums, largest); break;
        case 32: SumBlocksTilesAvx512<32>(image, W, H, colSums, blockSums, blockRanges, colChunks, fullFrom, rowSums, partSums, largest); break;
        case 64: SumBlocksTilesAvx512<64>(image, W, H, colSums, blockSums, blockRanges, colChunks, fullFrom, rowSums, partSums, largest); break;
        default:  // other sizes (24 at 9 px/mm): the AVX2 pass, without part sums
            SumBlocksAvx2(image, W, H, B, colSums, blockSums, blockRanges, colChunks, fullFrom, rowSums, largest);
            return false;
    }
    return partSums != nullptr;
}

constexpr SampleLoops kAvx512{SumBlocksAvx512, SumBelowAvx2, SumKeptAvx2, SumRunAvx2};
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

const SampleLoops* Avx512SampleLoops() {
#ifdef MASKWELL_AVX2_PATH
    static const bool hasAvx512 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
                                  __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
                                  __builtin_cpu_supports("avx512vnni");
    return hasAvx512 ? &kAvx512 : nullptr;
#else
    return nullptr;
#endif
}

const SampleLoops& BestSampleLoops() {
    if (const SampleLoops* avx512 = Avx512SampleLoops()) return *avx512;
    const SampleLoops* avx2 = Avx2SampleLoops();
    return avx2 ? *avx2 : kPlain;
}

std::vector<NamedSampleLoops> AllSampleLoops() {
    return {{"plain", &kPlain}, {"avx2", Avx2SampleLoops()}, {"avx512", Avx512SampleLoops()}};
}

}  // namespace maskwell
