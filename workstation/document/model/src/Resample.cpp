// The bicubic resampler of grey images in fixed point.
//
// Each destination pixel is first interpolated vertically in four source
// columns (two extra bits kept), then horizontally; where the two middle
// columns agree within three quarter units the vertical value is taken as
// it is, so that flat areas do not ring. The outer rows and columns, which
// lack a neighbour on one side, are interpolated bilinearly.
//
// How it is computed (the values are those of the pixel-by-pixel rule, in
// the same integer arithmetic): the vertical values of a destination row
// depend only on the row, so they are made once per row for the source
// columns it reads. Inner rows go eight at a time: their vertical values
// are laid out column by column with the eight rows side by side, so that
// the horizontal step of one destination column works on eight rows at once
// with plain vector loads (AVX2 where the processor has it), and an 8 x 8
// transpose stores eight pixels of each row at once.

#include "ws/model/Numeric.h"

#include "ResampleDetail.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstddef>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <vector>

namespace ws {
namespace {

constexpr int kLargestSide = 32000;
constexpr int kStepBits = 14;      // fractional bits of the source steps
constexpr int kFractionShift = 7;  // a position's fraction in 1/128 units
constexpr int kFractionMask = 127;
constexpr int kWhole = 128;  // a fraction of one whole pixel
// Two middle columns closer than this (in quarter units) are a flat area.
constexpr int kFlatLimit = 3;
// Destination rows done together.
constexpr int kLanes = 8;

// Keys' cubic kernel (a = -0.5) at t = i / 128, i = 0..256, times 1024.
struct KernelTable {
    int w[2 * kWhole + 1];
    KernelTable() {
        for (int i = 0; i <= 2 * kWhole; ++i) {
            const double t = i / 128.0;
            const double v = i <= 127 ? 1.5 * t * t * t - 2.5 * t * t + 1
                                      : -0.5 * t * t * t + 2.5 * t * t - 4 * t + 2;
            w[i] = static_cast<int>(1024 * v + 0.5);
        }
    }
};

const int* Kernel() {
    static const KernelTable table;  // made once, safely, by the first caller
    return table.w;
}

// The four tap weights of a fraction f/128.
struct Taps {
    int w0, w1, w2, w3;
};
Taps TapsOf(const int* w, int f) { return {w[kWhole + f], w[f], w[kWhole - f], w[2 * kWhole - f]}; }

// Where a destination row or column reads: source index and fraction.
struct Position {
    int index;
    int fraction;
};

// The positions of n destination pixels over a source side of `side`
// pixels from `origin`. The last source pixel has no right neighbour: a
// position past side - 2 reads side - 2 with the whole weight on the next.
std::vector<Position> Positions(int side, int n, int origin) {
    const std::int64_t step = (static_cast<std::int64_t>(side) << kStepBits) / n;
    std::vector<Position> out(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const std::int64_t p = i * step;
        int index = origin + static_cast<int>(p >> kStepBits);
        int fraction = static_cast<int>((p >> kFractionShift) & kFractionMask);
        if (index > side - 2) {
            index = side - 2;
            fraction = kWhole;
        }
        out[static_cast<std::size_t>(i)] = {index, fraction};
    }
    return out;
}

// Positions that have all four cubic taps inside a side of `side` pixels
// (1 .. side - 3): positions only grow, so these are one run [first, end).
void InnerRun(const std::vector<Position>& p, int side, int& first, int& end) {
    const int n = static_cast<int>(p.size());
    first = 0;
    while (first < n && p[static_cast<std::size_t>(first)].index < 1) ++first;
    end = first;
    while (end < n && p[static_cast<std::size_t>(end)].index < side - 2) ++end;
}

// The vertical loop, compiled for AVX2 as well as for the baseline and
// chosen at load time by the processor (the same integers either way).
#if defined(__x86_64__) && (defined(__clang__) || defined(__GNUC__))
#define WS_RESAMPLE_CLONES [[gnu::target_clones("avx2", "default")]]
#else
#define WS_RESAMPLE_CLONES
#endif

// out[k] = (w0 r0[k] + w1 r1[k] + w2 r2[k] + w3 r3[k]) >> 8.
template <typename Pixel>
inline void VerticalTaps(const Pixel* r0, const Pixel* r1, const Pixel* r2, const Pixel* r3, int n, Taps t, int* out) {
    for (int k = 0; k < n; ++k) out[k] = (t.w0 * r0[k] + t.w1 * r1[k] + t.w2 * r2[k] + t.w3 * r3[k]) >> 8;
}
WS_RESAMPLE_CLONES void Vertical8(const std::uint8_t* r0, const std::uint8_t* r1, const std::uint8_t* r2,
                                  const std::uint8_t* r3, int n, Taps t, int* out) {
    VerticalTaps(r0, r1, r2, r3, n, t, out);
}
WS_RESAMPLE_CLONES void Vertical16(const std::uint16_t* r0, const std::uint16_t* r1, const std::uint16_t* r2,
                                   const std::uint16_t* r3, int n, Taps t, int* out) {
    VerticalTaps(r0, r1, r2, r3, n, t, out);
}
void VerticalRow(const std::uint8_t* r0, const std::uint8_t* r1, const std::uint8_t* r2, const std::uint8_t* r3,
                 int n, Taps t, int* out) {
    Vertical8(r0, r1, r2, r3, n, t, out);
}
void VerticalRow(const std::uint16_t* r0, const std::uint16_t* r1, const std::uint16_t* r2, const std::uint16_t* r3,
                 int n, Taps t, int* out) {
    Vertical16(r0, r1, r2, r3, n, t, out);
}

// The horizontal step of one destination column of eight rows: a holds its
// four source columns with the eight rows side by side.
inline void HorizontalColumn(const int* a, int t0, int t1, int t2, int t3, int max, int* v) {
    for (int lane = 0; lane < kLanes; ++lane) {
        const int b = a[kLanes + lane], c = a[2 * kLanes + lane];
        const int cubic = (t0 * a[lane] + t1 * b + t2 * c + t3 * a[3 * kLanes + lane]) >> 12;
        const int d = b - c;
        const int x = (d > kFlatLimit || d < -kFlatLimit) ? cubic : b >> 2;
        v[lane] = x < 0 ? 0 : (x > max ? max : x);
    }
}

// n destination columns of eight rows: column i reads the four source
// columns from offset[i] of the block (vertical values column by column,
// the eight rows side by side) with the weights w[0..3][i]; out to rows[lane][i].
template <typename Pixel>
void HorizontalPlain(const int* block, const int* offset, const int* const* w, int n, int max, Pixel* const* rows) {
    for (int i = 0; i < n; ++i) {
        int v[kLanes];
        HorizontalColumn(block + static_cast<std::ptrdiff_t>(offset[i]) * kLanes, w[0][i], w[1][i], w[2][i], w[3][i],
                         max, v);
        for (int lane = 0; lane < kLanes; ++lane) rows[lane][i] = static_cast<Pixel>(v[lane]);
    }
}

#if defined(__x86_64__) && (defined(__clang__) || defined(__GNUC__))
// The same with AVX2: eight columns at a time, each column's eight rows in
// one register; the 8 x 8 block is then transposed so that each row's
// eight pixels are stored together.
template <typename Pixel>
[[gnu::target("avx2")]] void HorizontalAvx2(const int* block, const int* offset, const int* const* w, int n, int max,
                                            Pixel* const* rows) {
    const __m256i limit = _mm256_set1_epi32(max), flatLimit = _mm256_set1_epi32(kFlatLimit);
    const __m256i zero = _mm256_setzero_si256();
    int i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        __m256i v[kLanes];
        for (int j = 0; j < kLanes; ++j) {
            const int* a = block + static_cast<std::ptrdiff_t>(offset[i + j]) * kLanes;
            const __m256i c0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
            const __m256i c1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + kLanes));
            const __m256i c2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 2 * kLanes));
            const __m256i c3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 3 * kLanes));
            __m256i sum = _mm256_mullo_epi32(_mm256_set1_epi32(w[0][i + j]), c0);
            sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(_mm256_set1_epi32(w[1][i + j]), c1));
            sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(_mm256_set1_epi32(w[2][i + j]), c2));
            sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(_mm256_set1_epi32(w[3][i + j]), c3));
            const __m256i cubic = _mm256_srai_epi32(sum, 12);
            const __m256i flat = _mm256_srai_epi32(c1, 2);
            const __m256i steep = _mm256_cmpgt_epi32(_mm256_abs_epi32(_mm256_sub_epi32(c1, c2)), flatLimit);
            const __m256i x = _mm256_blendv_epi8(flat, cubic, steep);
            v[j] = _mm256_min_epi32(_mm256_max_epi32(x, zero), limit);
        }
        // Transpose: t[lane] holds columns i .. i + 7 of row lane.
        __m256i t[kLanes], u[kLanes];
        for (int k = 0; k < kLanes; k += 2) {
            t[k] = _mm256_unpacklo_epi32(v[k], v[k + 1]);
            t[k + 1] = _mm256_unpackhi_epi32(v[k], v[k + 1]);
        }
        for (int k = 0; k < kLanes; k += 4) {
            u[k] = _mm256_unpacklo_epi64(t[k], t[k + 2]);
            u[k + 1] = _mm256_unpackhi_epi64(t[k], t[k + 2]);
            u[k + 2] = _mm256_unpacklo_epi64(t[k + 1], t[k + 3]);
            u[k + 3] = _mm256_unpackhi_epi64(t[k + 1], t[k + 3]);
        }
        for (int k = 0; k < 4; ++k) {
            t[k] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x20);
            t[k + 4] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x31);
        }
        for (int lane = 0; lane < kLanes; ++lane) {
            // Values are already within 0 .. max, so the saturating packs keep them.
            const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(t[lane], t[lane]), 0xD8);
            const __m128i low = _mm256_castsi256_si128(words);
            if constexpr (sizeof(Pixel) == 2) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[lane] + i), low);
            } else {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[lane] + i), _mm_packus_epi16(low, low));
            }
        }
    }
    for (; i < n; ++i) {
        int v[kLanes];
        HorizontalColumn(block + static_cast<std::ptrdiff_t>(offset[i]) * kLanes, w[0][i], w[1][i], w[2][i], w[3][i],
                         max, v);
        for (int lane = 0; lane < kLanes; ++lane) rows[lane][i] = static_cast<Pixel>(v[lane]);
    }
}

std::atomic<bool> g_vectorUnitsAllowed{true};

bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have && g_vectorUnitsAllowed.load(std::memory_order_relaxed);
}
#endif

template <typename Pixel>
void HorizontalLanes(const int* block, const int* offset, const int* const* w, int n, int max, Pixel* const* rows) {
#if defined(__x86_64__) && (defined(__clang__) || defined(__GNUC__))
    if (HaveAvx2()) {
        HorizontalAvx2(block, offset, w, n, max, rows);
        return;
    }
#endif
    HorizontalPlain(block, offset, w, n, max, rows);
}

template <typename Pixel>
class Resampler {
public:
    Resampler(const Pixel* src, int width, int height, int maxValue)
        : src_(src), width_(width), height_(height), max_(maxValue), w_(Kernel()) {}

    void Run(Pixel* dst, int dstWidth, int dstHeight, int x0, int y0) {
        dst_ = dst;
        dstWidth_ = dstWidth;
        columns_ = Positions(width_, dstWidth, x0);
        rows_ = Positions(height_, dstHeight, y0);
        PrepareColumns();
        int rowFirst, rowEnd;
        InnerRun(rows_, height_, rowFirst, rowEnd);
        for (int r = 0; r < rowFirst; ++r) BorderRow(r);
        int r = rowFirst;
        if (innerEnd_ > innerFirst_) {
            for (; r + kLanes <= rowEnd; r += kLanes) InnerBlock(r);
        }
        for (; r < rowEnd; ++r) InnerRow(r);
        for (r = rowEnd; r < dstHeight; ++r) BorderRow(r);
    }

private:
    Pixel At(int x, int y) const {
        // Only a side of one pixel reaches outside (its neighbour's weight is 0).
        x = std::clamp(x, 0, width_ - 1);
        y = std::clamp(y, 0, height_ - 1);
        return src_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)];
    }

    Pixel Clamp(int v) const { return static_cast<Pixel>(std::clamp(v, 0, max_)); }
    Pixel* Out(int r) const { return dst_ + static_cast<std::size_t>(r) * static_cast<std::size_t>(dstWidth_); }

    Pixel Bilinear(Position x, Position y) const {
        const int fx = x.fraction, fy = y.fraction;
        const int lower = (fx * At(x.index + 1, y.index + 1) + (kWhole - fx) * At(x.index, y.index + 1)) >> 7;
        const int upper = (fx * At(x.index + 1, y.index) + (kWhole - fx) * At(x.index, y.index)) >> 7;
        return Clamp((fy * lower + (kWhole - fy) * upper) >> 7);
    }

    // The inner destination columns and what they read: source columns
    // first_ .. last_ (X - 1 .. X + 2 of every inner column), their offsets
    // from first_ and their tap weights.
    void PrepareColumns() {
        InnerRun(columns_, width_, innerFirst_, innerEnd_);
        first_ = width_;
        last_ = -1;
        const int n = innerEnd_ - innerFirst_;
        offset_.resize(static_cast<std::size_t>(std::max(n, 0)));
        for (auto& w : taps_) w.resize(offset_.size());
        for (int c = innerFirst_; c < innerEnd_; ++c) {
            const Position p = columns_[static_cast<std::size_t>(c)];
            first_ = std::min(first_, p.index - 1);
            last_ = std::max(last_, p.index + 2);
        }
        for (int i = 0; i < n; ++i) {
            const Position p = columns_[static_cast<std::size_t>(innerFirst_ + i)];
            offset_[static_cast<std::size_t>(i)] = p.index - 1 - first_;
            const Taps t = TapsOf(w_, p.fraction);
            taps_[0][static_cast<std::size_t>(i)] = t.w0;
            taps_[1][static_cast<std::size_t>(i)] = t.w1;
            taps_[2][static_cast<std::size_t>(i)] = t.w2;
            taps_[3][static_cast<std::size_t>(i)] = t.w3;
        }
        const std::size_t span = last_ >= first_ ? static_cast<std::size_t>(last_ - first_ + 1) : 0;
        vertical_.assign(span, 0);
        block_.assign(span * kLanes, 0);
        lanes_.assign(span * kLanes, 0);
    }

    void BorderRow(int r) {
        Pixel* out = Out(r);
        const Position row = rows_[static_cast<std::size_t>(r)];
        for (std::size_t c = 0; c < columns_.size(); ++c) out[c] = Bilinear(columns_[c], row);
    }

    void BorderColumns(int r) {
        Pixel* out = Out(r);
        const Position row = rows_[static_cast<std::size_t>(r)];
        for (int c = 0; c < innerFirst_; ++c) out[c] = Bilinear(columns_[static_cast<std::size_t>(c)], row);
        for (int c = innerEnd_; c < dstWidth_; ++c) out[c] = Bilinear(columns_[static_cast<std::size_t>(c)], row);
    }

    // Vertical interpolation of source columns first_ .. last_ at a row, in
    // quarter units.
    void Vertical(Position row, int* out) const {
        if (first_ > last_) return;
        const Taps t = TapsOf(w_, row.fraction);
        const std::size_t stride = static_cast<std::size_t>(width_);
        const Pixel* r0 = src_ + static_cast<std::size_t>(row.index - 1) * stride + first_;
        const Pixel* r1 = r0 + stride;
        const Pixel* r2 = r1 + stride;
        const Pixel* r3 = r2 + stride;
        VerticalRow(r0, r1, r2, r3, last_ - first_ + 1, t, out);
    }

    // The horizontal step of one destination pixel from its four columns.
    int Horizontal(int a, int b, int c, int d, int i) const {
        if (std::abs(b - c) <= kFlatLimit) return b >> 2;
        return (taps_[0][static_cast<std::size_t>(i)] * a + taps_[1][static_cast<std::size_t>(i)] * b +
                taps_[2][static_cast<std::size_t>(i)] * c + taps_[3][static_cast<std::size_t>(i)] * d) >> 12;
    }

    void InnerRow(int r) {
        Vertical(rows_[static_cast<std::size_t>(r)], vertical_.data());
        Pixel* out = Out(r);
        const int* v = vertical_.data();
        for (int i = 0, n = innerEnd_ - innerFirst_; i < n; ++i) {
            const int* at = v + offset_[static_cast<std::size_t>(i)];
            out[innerFirst_ + i] = Clamp(Horizontal(at[0], at[1], at[2], at[3], i));
        }
        BorderColumns(r);
    }

    // Eight inner rows: their vertical values side by side per column, then
    // eight destination pixels per step.
    void InnerBlock(int r) {
        const std::size_t span = vertical_.size();
        for (int lane = 0; lane < kLanes; ++lane) {
            int* row = lanes_.data() + static_cast<std::size_t>(lane) * span;
            Vertical(rows_[static_cast<std::size_t>(r + lane)], row);
            for (std::size_t k = 0; k < span; ++k) block_[k * kLanes + static_cast<std::size_t>(lane)] = row[k];
        }
        const int n = innerEnd_ - innerFirst_;
        Pixel* rows[kLanes];
        for (int lane = 0; lane < kLanes; ++lane) rows[lane] = Out(r + lane) + innerFirst_;
        const int* weights[4] = {taps_[0].data(), taps_[1].data(), taps_[2].data(), taps_[3].data()};
        HorizontalLanes(block_.data(), offset_.data(), weights, n, max_, rows);
        for (int lane = 0; lane < kLanes; ++lane) BorderColumns(r + lane);
    }

    const Pixel* src_;
    int width_, height_, max_;
    const int* w_;
    Pixel* dst_ = nullptr;
    int dstWidth_ = 0;
    std::vector<Position> columns_, rows_;
    int innerFirst_ = 0, innerEnd_ = 0;  // the inner destination columns
    int first_ = 0, last_ = -1;          // the source columns they read
    std::vector<int> offset_;
    std::array<std::vector<int>, 4> taps_;
    std::vector<int> vertical_;  // one row's vertical values
    std::vector<int> lanes_;     // eight rows' vertical values, row after row
    std::vector<int> block_;     // the same, column after column
};

}  // namespace

namespace resample_detail {

void AllowVectorUnits([[maybe_unused]] bool allowed) {
#if defined(__x86_64__) && (defined(__clang__) || defined(__GNUC__))
    g_vectorUnitsAllowed = allowed;
#endif
}

}  // namespace resample_detail

void ResampleImage(const void* src, int kind, int srcWidth, int srcHeight, void* dst, int dstWidth,
                   int dstHeight, int x0, int y0) {
    auto inRange = [](int side) { return side >= 1 && side <= kLargestSide; };
    if ((kind != kPixels8 && kind != kPixels16) || !src || !dst || !inRange(srcWidth) || !inRange(srcHeight) ||
        !inRange(dstWidth) || !inRange(dstHeight))
        return;
    x0 = std::clamp(x0, 0, srcWidth - 1);
    y0 = std::clamp(y0, 0, srcHeight - 1);
    if (kind == kPixels8) {
        Resampler<std::uint8_t>(static_cast<const std::uint8_t*>(src), srcWidth, srcHeight, 255)
            .Run(static_cast<std::uint8_t*>(dst), dstWidth, dstHeight, x0, y0);
    } else {
        Resampler<std::uint16_t>(static_cast<const std::uint16_t*>(src), srcWidth, srcHeight, 65535)
            .Run(static_cast<std::uint16_t*>(dst), dstWidth, dstHeight, x0, y0);
    }
}

}  // namespace ws
