#include "VectorMath.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Vectorised.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QUILLON_HAVE_X86_VECTORS 1
#endif

namespace quillon {

namespace {
// The widest forms tests allow (see LimitVectorMath).
std::atomic<int> vectorLimit{static_cast<int>(VectorLevel::kAvx512)};
bool LevelAllowed(VectorLevel level) { return vectorLimit.load(std::memory_order_relaxed) >= static_cast<int>(level); }
}

float Log10OrZero(float v) { return v < 1.0f ? 0.0f : log10f(v); }

void LogExposureStretchScalar(float* v, std::int64_t count, float minimum, double factor, double offset,
                              LogStretch& stretch) {
    __int128 sum = 0;
    float lo = stretch.lowest, hi = stretch.highest;
    for (std::int64_t i = 0; i < count; ++i) {
        const float logR = Log10OrZero(v[i] - minimum);
        sum += ToFixed(logR);
        const float out = static_cast<float>(factor * logR - offset);
        v[i] = out;
        lo = std::min(lo, out);
        hi = std::max(hi, out);
    }
    stretch.fixedSum += sum;
    stretch.lowest = lo;
    stretch.highest = hi;
}

namespace {

inline float PowerLawSample(float v, float mean, double invScale, double exponent, double gain) {
    const double d = static_cast<double>(v) - static_cast<double>(mean);
    const double out = std::pow(std::fabs(d * invScale), exponent) * gain;
    return static_cast<float>(v < mean ? -out : out);
}

}  // namespace

void PowerLawStretchScalar(float* v, std::int64_t count, float mean, double invScale, double exponent,
                           double gain) {
    for (std::int64_t i = 0; i < count; ++i) v[i] = PowerLawSample(v[i], mean, invScale, exponent, gain);
}

QUILLON_HOT float SmallestSample(const float* v, std::int64_t count, float start) {
    // Sixteen running minima side by side, a select each: the compiler
    // vectorises this, where a single running minimum of floats stays scalar.
    constexpr int kLanes = 16;
    float lanes[kLanes];
    for (float& lane : lanes) lane = start;
    std::int64_t i = 0;
    for (; i + kLanes <= count; i += kLanes)
        for (int k = 0; k < kLanes; ++k) lanes[k] = v[i + k] < lanes[k] ? v[i + k] : lanes[k];
    float m = start;
    for (float lane : lanes) m = std::min(m, lane);
    for (; i < count; ++i) m = std::min(m, v[i]);
    return m;
}

void ShiftAndBinScalar(const float* v, std::int64_t count, double shift, double lo, double top, float* shifted,
                       std::int32_t* bins) {
    for (std::int64_t i = 0; i < count; ++i) {
        const float s = static_cast<float>(static_cast<double>(v[i]) - shift);
        if (shifted != nullptr) shifted[i] = s;
        bins[i] = WindowBin(s, lo, top);
    }
}

namespace {

// The curve entry of a sample.
inline std::int32_t DisplayIndex(float v, double shift, double q0, double span, double top) {
    const float s = static_cast<float>(static_cast<double>(v) - shift);
    const double t = (static_cast<double>(s) - q0) / span;
    const float normalised = static_cast<float>(t < 0.0 ? 0.0 : (1.0 < t ? 1.0 : t));  // std::clamp(t, 0, 1)
    // trunc of a value at least 0.5 is the integer conversion.
    const double index = static_cast<double>(normalised) * top + 0.5;
    return index >= 1.0 ? static_cast<std::int32_t>(top < index ? top : index) : 0;
}

inline std::uint16_t DisplayValue(float v, double shift, double q0, double span, const std::int32_t* curve,
                                  double top) {
    return static_cast<std::uint16_t>(curve[DisplayIndex(v, shift, q0, span, top)]);
}

// Expand's value midway between two coarse samples.
inline float MidwayScalar(float a, float b) {
    return static_cast<float>(0.5 * static_cast<double>(a) + 0.5 * static_cast<double>(b));
}

}  // namespace

void DisplayScalar(const float* v, std::int64_t count, double shift, double q0, double q1, const std::int32_t* curve,
                   double top, std::uint16_t* out) {
    const double span = q1 - q0;
    for (std::int64_t i = 0; i < count; ++i) out[i] = DisplayValue(v[i], shift, q0, span, curve, top);
}


#ifdef QUILLON_HAVE_X86_VECTORS
namespace {

#define QUILLON_AVX2 __attribute__((target("avx2,fma")))
#define QUILLON_AVX2_ONLY __attribute__((target("avx2")))
#define QUILLON_AVX512 __attribute__((target("avx2,fma,avx512f,avx512dq,avx512bw,avx512vl")))

// ---- log10f as the C library computes it --------------------------------
//
// log10f(x), x >= 1: k = the exponent of x, m = x with its exponent cleared
// (1 <= m < 2), y = (float)k, and in float32, in this order:
//   (logf(m) · ivln10 + y · log10_2lo) + y · log10_2hi.
// logf(m): tmp = bits(m) − 0x3f330000, a 16-entry table {1/c, log c}
// indexed by bits 19..22 of tmp, z = m scaled into [c·0.7, c·1.4):
//   r = fma(z, 1/c, −1), y0 = fma(k', ln2, log c), with k' = tmp >> 23,
//   p = fma(r², A0, fma(r, A1, A2)), result = (float)fma(r², p, r + y0).
// The constants are the library's own.
struct LogfEntry {
    double invc, logc;
};
constexpr LogfEntry kLogfTable[16] = {
    {0x1.661ec79f8f3bep+0, -0x1.57bf7808caadep-2}, {0x1.571ed4aaf883dp+0, -0x1.2bef0a7c06ddbp-2},
    {0x1.49539f0f010bp+0, -0x1.01eae7f513a67p-2},  {0x1.3c995b0b80385p+0, -0x1.b31d8a68224e9p-3},
    {0x1.30d190c8864a5p+0, -0x1.6574f0ac07758p-3}, {0x1.25e227b0b8eap+0, -0x1.1aa2bc79c81p-3},
    {0x1.1bb4a4a1a343fp+0, -0x1.a4e76ce8c0e5ep-4}, {0x1.12358f08ae5bap+0, -0x1.1973c5a611cccp-4},
    {0x1.0953f419900a7p+0, -0x1.252f438e10c1ep-5}, {0x1p+0, 0x0p+0},
    {0x1.e608cfd9a47acp-1, 0x1.aa5aa5df25984p-5},  {0x1.ca4b31f026aap-1, 0x1.c5e53aa362eb4p-4},
    {0x1.b2036576afce6p-1, 0x1.526e57720db08p-3}, {0x1.9c2d163a1aa2dp-1, 0x1.bc2860d22477p-3},
    {0x1.886e6037841edp-1, 0x1.1058bc8a07ee1p-2}, {0x1.767dcf5534862p-1, 0x1.4043057b6ee09p-2},
};
constexpr double kLogfLn2 = 0x1.62e42fefa39efp-1;
constexpr double kLogfA0 = -0x1.00ea348b88334p-2;
constexpr double kLogfA1 = 0x1.5575b0be00b6ap-2;
constexpr double kLogfA2 = -0x1.ffffef20a4123p-2;
constexpr float kLog10Of2Lo = 0x1.a84fb6p-21f;
constexpr float kLog10Of2Hi = 0x1.3441p-2f;
constexpr float kInvLn10 = 0x1.bcb7b2p-2f;

struct alignas(64) LogfColumns {
    double invc[16];
    double logc[16];
};
constexpr LogfColumns MakeColumns() {
    LogfColumns c{};
    for (int i = 0; i < 16; ++i) {
        c.invc[i] = kLogfTable[i].invc;
        c.logc[i] = kLogfTable[i].logc;
    }
    return c;
}
constexpr LogfColumns kLogfColumns = MakeColumns();

// The table's doubles split into their low and high 32 bits, for lookups
// by 32-bit permutes: a 16-entry column of halves fills two registers.
struct alignas(32) LogfHalves {
    float invLow[16], invHigh[16], logLow[16], logHigh[16];
};
LogfHalves MakeHalves() {
    LogfHalves h{};
    for (int i = 0; i < 16; ++i) {
        const auto invc = std::bit_cast<std::uint64_t>(kLogfTable[i].invc);
        const auto logc = std::bit_cast<std::uint64_t>(kLogfTable[i].logc);
        h.invLow[i] = std::bit_cast<float>(static_cast<std::uint32_t>(invc));
        h.invHigh[i] = std::bit_cast<float>(static_cast<std::uint32_t>(invc >> 32));
        h.logLow[i] = std::bit_cast<float>(static_cast<std::uint32_t>(logc));
        h.logHigh[i] = std::bit_cast<float>(static_cast<std::uint32_t>(logc >> 32));
    }
    return h;
}
const LogfHalves kLogfHalves = MakeHalves();

// Entries `index` (0..15, from bits 0..3) of a 16-entry column of halves;
// `upper` has the sign bit set where index bit 3 is.
QUILLON_AVX2 inline __m256 LookUp16(const float* column, __m256i index, __m256 upper) {
    return _mm256_blendv_ps(_mm256_permutevar8x32_ps(_mm256_load_ps(column), index),
                            _mm256_permutevar8x32_ps(_mm256_load_ps(column + 8), index), upper);
}

// The double arithmetic of logf for 4 lanes: z = m scaled, k' its exponent
// step, {1/c, log c} the table entries.
QUILLON_AVX2 inline __m128 LogfOf4(__m128 z4, __m128i k4, __m256d invc, __m256d logc) {
    const __m256d z = _mm256_cvtps_pd(z4);
    const __m256d r = _mm256_fmadd_pd(z, invc, _mm256_set1_pd(-1.0));
    const __m256d y0 = _mm256_fmadd_pd(_mm256_cvtepi32_pd(k4), _mm256_set1_pd(kLogfLn2), logc);
    const __m256d r2 = _mm256_mul_pd(r, r);
    __m256d p = _mm256_fmadd_pd(r, _mm256_set1_pd(kLogfA1), _mm256_set1_pd(kLogfA2));
    p = _mm256_fmadd_pd(r2, _mm256_set1_pd(kLogfA0), p);
    const __m256d y = _mm256_fmadd_pd(r2, p, _mm256_add_pd(r, y0));
    return _mm256_cvtpd_ps(y);
}

// logf of 8 floats m in [1, 2) given as their bits. The table is looked up
// by permutes (on this family of processors far cheaper than gathers) with
// the lanes taken in the order 0 1 4 5 2 3 6 7, so that interleaving the
// halves in each 128-bit lane gives the doubles of lanes 0..3 and 4..7.
QUILLON_AVX2 inline __m256 LogfOf8(__m256i bits) {
    const __m256i tmp = _mm256_sub_epi32(bits, _mm256_set1_epi32(0x3f330000));
    const __m256i index =
        _mm256_permutevar8x32_epi32(_mm256_srli_epi32(tmp, 19), _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7));
    const __m256 upper = _mm256_castsi256_ps(_mm256_slli_epi32(index, 28));
    const __m256 invLow = LookUp16(kLogfHalves.invLow, index, upper);
    const __m256 invHigh = LookUp16(kLogfHalves.invHigh, index, upper);
    const __m256 logLow = LookUp16(kLogfHalves.logLow, index, upper);
    const __m256 logHigh = LookUp16(kLogfHalves.logHigh, index, upper);
    const __m256i k = _mm256_srai_epi32(tmp, 23);
    const __m256 z = _mm256_castsi256_ps(
        _mm256_sub_epi32(bits, _mm256_and_si256(tmp, _mm256_set1_epi32(static_cast<int>(0xff800000u)))));
    const __m128 low = LogfOf4(_mm256_castps256_ps128(z), _mm256_castsi256_si128(k),
                               _mm256_castps_pd(_mm256_unpacklo_ps(invLow, invHigh)),
                               _mm256_castps_pd(_mm256_unpacklo_ps(logLow, logHigh)));
    const __m128 high = LogfOf4(_mm256_extractf128_ps(z, 1), _mm256_extracti128_si256(k, 1),
                                _mm256_castps_pd(_mm256_unpackhi_ps(invLow, invHigh)),
                                _mm256_castps_pd(_mm256_unpackhi_ps(logLow, logHigh)));
    return _mm256_set_m128(high, low);
}

// log10f of 8 floats x with 1 <= x < 2^128. The float32 products and sums
// below are not contracted into fused multiply-adds (-ffp-contract=off), as
// in the library.
QUILLON_AVX2 inline __m256 Log10fOf8(__m256 x) {
    const __m256i bits = _mm256_castps_si256(x);
    const __m256 y = _mm256_cvtepi32_ps(_mm256_sub_epi32(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(127)));
    const __m256i m = _mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi32(0x007fffff)),
                                      _mm256_set1_epi32(0x3f800000));
    const __m256 logm = LogfOf8(m);
    const __m256 low = _mm256_mul_ps(y, _mm256_set1_ps(kLog10Of2Lo));
    const __m256 high = _mm256_mul_ps(y, _mm256_set1_ps(kLog10Of2Hi));
    return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(logm, _mm256_set1_ps(kInvLn10)), low), high);
}

// Arguments up to here keep the log below 8, so that its fixed-point value
// l · 2^48 is an integer below 2^51; larger ones, and NaN, take the scalar
// step.
constexpr float kLargestVectorArgument = 1.0e7f;

// The end of a vector log stretch: the lanes' fixed-point sums and ranges
// added up, then the samples after the last full vector one by one.
void FinishLogStretch(const std::int64_t* sums, const float* lows, const float* highs, int lanes, __int128 total,
                      float* rest, std::int64_t restCount, float minimum, double factor, double offset,
                      LogStretch& stretch) {
    LogStretch tail{total, stretch.lowest, stretch.highest};
    for (int k = 0; k < lanes; ++k) {
        tail.fixedSum += sums[k];
        tail.lowest = std::min(tail.lowest, lows[k]);
        tail.highest = std::max(tail.highest, highs[k]);
    }
    LogExposureStretchScalar(rest, restCount, minimum, factor, offset, tail);
    stretch.fixedSum += tail.fixedSum;
    stretch.lowest = tail.lowest;
    stretch.highest = tail.highest;
}

// What a run of vectors carries from one vector to the next: the range of
// the results and, per lane, the sum of the bits of 2^52 + ToFixed(log)
// (see LogRunAvx2).
struct LogLanes {
    __m256 lowest, highest;
    __m256i bitsLow, bitsHigh;
};

constexpr double kTwoTo52 = 4503599627370496.0;

// Whole vectors from `i` up to `end`, stopping at the first with a lane the
// vector form does not take; gives where it stopped. No call in the loop,
// so the sums and the range stay in registers. 2^52 + l · 2^48 is exact in
// one fused multiply-add, and its bits are 2^52's plus the fixed-point log:
// the bits are summed as they are and the 2^52s taken off once a run
// (modulo 2^64, which the true sum, below 2^61 for 1024 vectors, never
// reaches).
QUILLON_AVX2 inline std::int64_t LogRunAvx2(float* v, std::int64_t i, std::int64_t end, __m256 minimum,
                                            __m256d factor, __m256d offset, LogLanes& lanes) {
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 largest = _mm256_set1_ps(kLargestVectorArgument);
    const __m256d scale = _mm256_set1_pd(kFixedScale);
    const __m256d magic = _mm256_set1_pd(kTwoTo52);
    LogLanes a = lanes;
    for (; i < end; i += 8) {
        const __m256 x = _mm256_sub_ps(_mm256_loadu_ps(v + i), minimum);
        if (_mm256_movemask_ps(_mm256_cmp_ps(x, largest, _CMP_LE_OQ)) != 0xFF) break;  // NaN fails too
        // Below 1 the log counts as 0, which is log10f(1) exactly.
        const __m256 log = Log10fOf8(_mm256_max_ps(x, one));
        const __m256d logLow = _mm256_cvtps_pd(_mm256_castps256_ps128(log));
        const __m256d logHigh = _mm256_cvtps_pd(_mm256_extractf128_ps(log, 1));
        a.bitsLow = _mm256_add_epi64(a.bitsLow, _mm256_castpd_si256(_mm256_fmadd_pd(logLow, scale, magic)));
        a.bitsHigh = _mm256_add_epi64(a.bitsHigh, _mm256_castpd_si256(_mm256_fmadd_pd(logHigh, scale, magic)));
        const __m128 outLow = _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_mul_pd(factor, logLow), offset));
        const __m128 outHigh = _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_mul_pd(factor, logHigh), offset));
        const __m256 out = _mm256_set_m128(outHigh, outLow);
        _mm256_storeu_ps(v + i, out);
        a.lowest = _mm256_min_ps(out, a.lowest);  // (out < lo ? out : lo), as std::min(lo, out)
        a.highest = _mm256_max_ps(out, a.highest);
    }
    lanes = a;
    return i;
}

QUILLON_AVX2 void LogExposureStretchAvx2(float* v, std::int64_t count, float minimum, double factor, double offset,
                                         LogStretch& stretch) {
    const __m256 minimumV = _mm256_set1_ps(minimum);
    const __m256d factorV = _mm256_set1_pd(factor);
    const __m256d offsetV = _mm256_set1_pd(offset);
    LogLanes lanes{_mm256_set1_ps(stretch.lowest), _mm256_set1_ps(stretch.highest), _mm256_setzero_si256(),
                   _mm256_setzero_si256()};
    __int128 total = 0;
    constexpr std::int64_t kRunVectors = 1024;
    const std::uint64_t magicBits = std::bit_cast<std::uint64_t>(kTwoTo52);
    const std::int64_t whole = count / 8 * 8;
    std::int64_t i = 0;
    while (i < whole) {
        const std::int64_t stop = std::min(whole, i + 8 * kRunVectors);
        lanes.bitsLow = lanes.bitsHigh = _mm256_setzero_si256();
        const std::int64_t reached = LogRunAvx2(v, i, stop, minimumV, factorV, offsetV, lanes);
        const std::uint64_t vectors = static_cast<std::uint64_t>(reached - i) / 8;
        alignas(32) std::uint64_t bits[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(bits), lanes.bitsLow);
        _mm256_store_si256(reinterpret_cast<__m256i*>(bits + 4), lanes.bitsHigh);
        for (std::uint64_t b : bits) total += static_cast<std::int64_t>(b - vectors * magicBits);
        i = reached;
        if (i < stop) {  // a vector with a lane out of the vector range
            LogStretch part{0, stretch.lowest, stretch.highest};
            LogExposureStretchScalar(v + i, 8, minimum, factor, offset, part);
            total += part.fixedSum;
            lanes.lowest = _mm256_min_ps(_mm256_set1_ps(part.lowest), lanes.lowest);
            lanes.highest = _mm256_max_ps(_mm256_set1_ps(part.highest), lanes.highest);
            i += 8;
        }
    }
    const std::int64_t noSums[8] = {};
    alignas(32) float los[8], his[8];
    _mm256_store_ps(los, lanes.lowest);
    _mm256_store_ps(his, lanes.highest);
    FinishLogStretch(noSums, los, his, 8, total, v + i, count - i, minimum, factor, offset, stretch);
}

// g++ 12's AVX-512 headers start their conversions and permutes from an
// undefined register and then warn that it may be used uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// The same on AVX-512, 16 samples at a time: the two 16-entry columns of
// the table sit in register pairs, so a two-source permute looks them up
// where AVX2 needs gathers.
QUILLON_AVX512 inline __m256 LogfOf8(__m256i bits, __m512d invLow, __m512d invHigh, __m512d logLow, __m512d logHigh) {
    const __m256i tmp = _mm256_sub_epi32(bits, _mm256_set1_epi32(0x3f330000));
    const __m512i index = _mm512_cvtepu32_epi64(_mm256_srli_epi32(tmp, 19));  // the permute takes bits 0..3
    const __m256i k = _mm256_srai_epi32(tmp, 23);
    const __m256i iz = _mm256_sub_epi32(bits, _mm256_and_si256(tmp, _mm256_set1_epi32(static_cast<int>(0xff800000u))));
    const __m512d invc = _mm512_permutex2var_pd(invLow, index, invHigh);
    const __m512d logc = _mm512_permutex2var_pd(logLow, index, logHigh);
    const __m512d z = _mm512_cvtps_pd(_mm256_castsi256_ps(iz));
    const __m512d r = _mm512_fmadd_pd(z, invc, _mm512_set1_pd(-1.0));
    const __m512d y0 = _mm512_fmadd_pd(_mm512_cvtepi32_pd(k), _mm512_set1_pd(kLogfLn2), logc);
    const __m512d r2 = _mm512_mul_pd(r, r);
    __m512d p = _mm512_fmadd_pd(r, _mm512_set1_pd(kLogfA1), _mm512_set1_pd(kLogfA2));
    p = _mm512_fmadd_pd(r2, _mm512_set1_pd(kLogfA0), p);
    const __m512d y = _mm512_fmadd_pd(r2, p, _mm512_add_pd(r, y0));
    return _mm512_cvtpd_ps(y);
}

QUILLON_AVX512 inline __m512i FixedOf8(__m512d log) {
    const __m512d magic = _mm512_set1_pd(kTwoTo52);
    const __m512d shifted = _mm512_add_pd(_mm512_mul_pd(log, _mm512_set1_pd(kFixedScale)), magic);
    return _mm512_sub_epi64(_mm512_castpd_si512(shifted), _mm512_castpd_si512(magic));
}

QUILLON_AVX512 inline __m512 Join(__m256 low, __m256 high) {
    return _mm512_insertf32x8(_mm512_castps256_ps512(low), high, 1);
}

QUILLON_AVX512 void LogExposureStretchAvx512(float* v, std::int64_t count, float minimum, double factor,
                                             double offset, LogStretch& stretch) {
    const __m512d invLow = _mm512_load_pd(kLogfColumns.invc), invHigh = _mm512_load_pd(kLogfColumns.invc + 8);
    const __m512d logLow = _mm512_load_pd(kLogfColumns.logc), logHigh = _mm512_load_pd(kLogfColumns.logc + 8);
    const __m512 minimumV = _mm512_set1_ps(minimum);
    const __m512 one = _mm512_set1_ps(1.0f);
    const __m512 largest = _mm512_set1_ps(kLargestVectorArgument);
    const __m512d factorV = _mm512_set1_pd(factor);
    const __m512d offsetV = _mm512_set1_pd(offset);
    __m512 lo = _mm512_set1_ps(stretch.lowest);
    __m512 hi = _mm512_set1_ps(stretch.highest);
    __m512i sumLow = _mm512_setzero_si512(), sumHigh = _mm512_setzero_si512();
    __int128 total = 0;
    constexpr int kFlushEvery = 1024;  // as in the AVX2 form
    int rounds = 0;
    std::int64_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m512 a = _mm512_sub_ps(_mm512_loadu_ps(v + i), minimumV);
        if (_mm512_cmp_ps_mask(a, largest, _CMP_LE_OQ) != 0xFFFF) {  // false for NaN
            LogStretch part{0, stretch.lowest, stretch.highest};
            LogExposureStretchScalar(v + i, 16, minimum, factor, offset, part);
            total += part.fixedSum;
            lo = _mm512_min_ps(_mm512_set1_ps(part.lowest), lo);
            hi = _mm512_max_ps(_mm512_set1_ps(part.highest), hi);
            continue;
        }
        // log10f as in Log10fOf8; below 1 the log counts as 0.
        const __m512i bits = _mm512_castps_si512(_mm512_max_ps(a, one));
        const __m512 y = _mm512_cvtepi32_ps(_mm512_sub_epi32(_mm512_srli_epi32(bits, 23), _mm512_set1_epi32(127)));
        const __m512i m = _mm512_or_si512(_mm512_and_si512(bits, _mm512_set1_epi32(0x007fffff)),
                                          _mm512_set1_epi32(0x3f800000));
        const __m512 logm = Join(LogfOf8(_mm512_castsi512_si256(m), invLow, invHigh, logLow, logHigh),
                                 LogfOf8(_mm512_extracti64x4_epi64(m, 1), invLow, invHigh, logLow, logHigh));
        const __m512 low = _mm512_mul_ps(y, _mm512_set1_ps(kLog10Of2Lo));
        const __m512 high = _mm512_mul_ps(y, _mm512_set1_ps(kLog10Of2Hi));
        const __m512 log = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(logm, _mm512_set1_ps(kInvLn10)), low), high);
        const __m512d logLowHalf = _mm512_cvtps_pd(_mm512_castps512_ps256(log));
        const __m512d logHighHalf = _mm512_cvtps_pd(_mm512_extractf32x8_ps(log, 1));
        sumLow = _mm512_add_epi64(sumLow, FixedOf8(logLowHalf));
        sumHigh = _mm512_add_epi64(sumHigh, FixedOf8(logHighHalf));
        const __m512 out = Join(_mm512_cvtpd_ps(_mm512_sub_pd(_mm512_mul_pd(factorV, logLowHalf), offsetV)),
                                _mm512_cvtpd_ps(_mm512_sub_pd(_mm512_mul_pd(factorV, logHighHalf), offsetV)));
        _mm512_storeu_ps(v + i, out);
        lo = _mm512_min_ps(out, lo);
        hi = _mm512_max_ps(out, hi);
        if (++rounds == kFlushEvery) {
            alignas(64) std::int64_t lanes[16];
            _mm512_store_si512(lanes, sumLow);
            _mm512_store_si512(lanes + 8, sumHigh);
            for (std::int64_t lane : lanes) total += lane;
            sumLow = sumHigh = _mm512_setzero_si512();
            rounds = 0;
        }
    }
    alignas(64) std::int64_t lanes[16];
    _mm512_store_si512(lanes, sumLow);
    _mm512_store_si512(lanes + 8, sumHigh);
    alignas(64) float los[16], his[16];
    _mm512_store_ps(los, lo);
    _mm512_store_ps(his, hi);
    FinishLogStretch(lanes, los, his, 16, total, v + i, count - i, minimum, factor, offset, stretch);
}
#pragma GCC diagnostic pop

// ---- pow -------------------------------------------------------------------
//
// x^0.5 is the square root; any other x^e = exp(e · ln x) in double with
// the classic argument reductions
// (ln: mantissa in [√½, √2), atanh series; exp: r = y − k·ln2, |r| <= ln2/2,
// rational form). Over the arguments taken here (|e · ln x| <= 700) the
// relative error stays below 2^-40; a result is kept only when it and the
// C library's (within 0.52 ulp of the exact power) must round to the same
// float32, checked with a margin of 2^-36.
constexpr double kLn2Hi = 6.93147180369123816490e-01;
constexpr double kLn2Lo = 1.90821492927058770002e-10;
constexpr double kInvLn2 = 1.44269504088896338700e+00;
constexpr double kLg1 = 6.666666666666735130e-01, kLg2 = 3.999999999940941908e-01, kLg3 = 2.857142874366239149e-01,
                 kLg4 = 2.222219843214978396e-01, kLg5 = 1.818357216161805012e-01, kLg6 = 1.531383769920937332e-01,
                 kLg7 = 1.479819860511658591e-01;
constexpr double kP1 = 1.66666666666666019037e-01, kP2 = -2.77777777770155933842e-03,
                 kP3 = 6.61375632143793436117e-05, kP4 = -1.65339022054652515390e-06,
                 kP5 = 4.13813679705723846039e-08;
constexpr double kLargestExponentOfE = 700.0;
constexpr double kRoundingMargin = 1.4551915228366852e-11;  // 2^-36

// Natural log of 4 positive normal doubles.
QUILLON_AVX2 inline __m256d LnOf4(__m256d x) {
    const __m256i bits = _mm256_castpd_si256(x);
    const __m256i mantissa = _mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi64x(0x000FFFFFFFFFFFFFll)),
                                             _mm256_set1_epi64x(0x3FF0000000000000ll));
    // Biased exponent as a double: 2^52 + e − (2^52 + 1023).
    const __m256d exponent = _mm256_sub_pd(
        _mm256_castsi256_pd(_mm256_or_si256(_mm256_srli_epi64(bits, 52), _mm256_set1_epi64x(0x4330000000000000ll))),
        _mm256_set1_pd(4503599627371519.0));
    const __m256d above = _mm256_castsi256_pd(
        _mm256_cmpgt_epi64(mantissa, _mm256_set1_epi64x(0x3FF6A09E667F3BCDll)));  // mantissa > √2
    __m256d m = _mm256_castsi256_pd(mantissa);
    m = _mm256_blendv_pd(m, _mm256_mul_pd(m, _mm256_set1_pd(0.5)), above);
    const __m256d k = _mm256_add_pd(exponent, _mm256_and_pd(above, _mm256_set1_pd(1.0)));
    const __m256d f = _mm256_sub_pd(m, _mm256_set1_pd(1.0));
    const __m256d s = _mm256_div_pd(f, _mm256_add_pd(_mm256_set1_pd(2.0), f));
    const __m256d z = _mm256_mul_pd(s, s);
    const __m256d w = _mm256_mul_pd(z, z);
    const __m256d t1 = _mm256_mul_pd(
        w, _mm256_fmadd_pd(w, _mm256_fmadd_pd(w, _mm256_set1_pd(kLg6), _mm256_set1_pd(kLg4)), _mm256_set1_pd(kLg2)));
    const __m256d t2 = _mm256_mul_pd(
        z, _mm256_fmadd_pd(
               w, _mm256_fmadd_pd(w, _mm256_fmadd_pd(w, _mm256_set1_pd(kLg7), _mm256_set1_pd(kLg5)), _mm256_set1_pd(kLg3)),
               _mm256_set1_pd(kLg1)));
    const __m256d R = _mm256_add_pd(t2, t1);
    const __m256d hfsq = _mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(0.5), f), f);
    const __m256d inner = _mm256_fmadd_pd(s, _mm256_add_pd(hfsq, R), _mm256_mul_pd(k, _mm256_set1_pd(kLn2Lo)));
    return _mm256_fmsub_pd(k, _mm256_set1_pd(kLn2Hi), _mm256_sub_pd(_mm256_sub_pd(hfsq, inner), f));
}

// e^y of 4 doubles with |y| <= 700.
QUILLON_AVX2 inline __m256d ExpOf4(__m256d y) {
    const __m256d k = _mm256_round_pd(_mm256_mul_pd(y, _mm256_set1_pd(kInvLn2)),
                                      _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256d hi = _mm256_fnmadd_pd(k, _mm256_set1_pd(kLn2Hi), y);
    const __m256d lo = _mm256_mul_pd(k, _mm256_set1_pd(kLn2Lo));
    const __m256d r = _mm256_sub_pd(hi, lo);
    const __m256d t = _mm256_mul_pd(r, r);
    __m256d poly = _mm256_fmadd_pd(t, _mm256_set1_pd(kP5), _mm256_set1_pd(kP4));
    poly = _mm256_fmadd_pd(t, poly, _mm256_set1_pd(kP3));
    poly = _mm256_fmadd_pd(t, poly, _mm256_set1_pd(kP2));
    poly = _mm256_fmadd_pd(t, poly, _mm256_set1_pd(kP1));
    const __m256d c = _mm256_fnmadd_pd(t, poly, r);
    const __m256d quotient = _mm256_div_pd(_mm256_mul_pd(r, c), _mm256_sub_pd(_mm256_set1_pd(2.0), c));
    const __m256d er = _mm256_sub_pd(_mm256_set1_pd(1.0), _mm256_sub_pd(_mm256_sub_pd(lo, quotient), hi));
    const __m128i k32 = _mm256_cvtpd_epi32(k);
    const __m256i scale = _mm256_slli_epi64(_mm256_add_epi64(_mm256_cvtepi32_epi64(k32), _mm256_set1_epi64x(1023)), 52);
    return _mm256_mul_pd(er, _mm256_castsi256_pd(scale));
}

// Four samples of the power law, as float32 magnitudes; `sure` gets a bit
// for each lane whose result is certain.
QUILLON_AVX2 inline __m128 PowerLawOf4(__m128 v, __m256d mean, __m256d invScale, __m256d exponent, __m256d gain,
                                       bool squareRoot, int& sure) {
    const __m256d d = _mm256_sub_pd(_mm256_cvtps_pd(v), mean);
    const __m256d x = _mm256_andnot_pd(_mm256_set1_pd(-0.0), _mm256_mul_pd(d, invScale));
    const __m256d isZero = _mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_EQ_OQ);
    // Subnormal, infinite or NaN arguments, and powers out of range, are
    // left to the library.
    const __m256d normal = _mm256_and_pd(
        _mm256_cmp_pd(x, _mm256_set1_pd(std::numeric_limits<double>::min()), _CMP_GE_OQ),
        _mm256_cmp_pd(x, _mm256_set1_pd(std::numeric_limits<double>::max()), _CMP_LE_OQ));
    __m256d inRange, power;
    if (squareRoot) {
        // x^0.5 (con 10, the usual exam): the correctly rounded square root
        // is within half an ulp of the exact power.
        inRange = normal;
        power = _mm256_sqrt_pd(x);
    } else {
        const __m256d y = _mm256_mul_pd(exponent, LnOf4(_mm256_blendv_pd(_mm256_set1_pd(1.0), x, normal)));
        inRange = _mm256_cmp_pd(_mm256_andnot_pd(_mm256_set1_pd(-0.0), y), _mm256_set1_pd(kLargestExponentOfE),
                                _CMP_LE_OQ);
        power = ExpOf4(_mm256_blendv_pd(_mm256_setzero_pd(), y, inRange));
    }
    __m256d out = _mm256_mul_pd(power, gain);
    // pow(0, e) · gain is +0 for the exponents taken here (e > 0).
    out = _mm256_blendv_pd(out, _mm256_setzero_pd(), isZero);
    const __m128 low = _mm256_cvtpd_ps(_mm256_mul_pd(out, _mm256_set1_pd(1.0 - kRoundingMargin)));
    const __m128 high = _mm256_cvtpd_ps(_mm256_mul_pd(out, _mm256_set1_pd(1.0 + kRoundingMargin)));
    const int computed = _mm256_movemask_pd(_mm256_and_pd(normal, inRange));
    sure = _mm256_movemask_pd(isZero) | (computed & _mm_movemask_ps(_mm_cmpeq_ps(low, high)));
    return _mm256_cvtpd_ps(out);
}

QUILLON_AVX2 void PowerLawStretchAvx2(float* v, std::int64_t count, float mean, double invScale, double exponent,
                                      double gain) {
    const __m256d meanV = _mm256_set1_pd(mean);
    const __m256d invScaleV = _mm256_set1_pd(invScale);
    const __m256d exponentV = _mm256_set1_pd(exponent);
    const __m256d gainV = _mm256_set1_pd(gain);
    const __m256 mean8 = _mm256_set1_ps(mean);
    const __m256 sign = _mm256_set1_ps(-0.0f);
    const bool squareRoot = exponent == 0.5;
    std::int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 in = _mm256_loadu_ps(v + i);
        int sureLow = 0, sureHigh = 0;
        const __m128 low = PowerLawOf4(_mm256_castps256_ps128(in), meanV, invScaleV, exponentV, gainV, squareRoot,
                                       sureLow);
        const __m128 high = PowerLawOf4(_mm256_extractf128_ps(in, 1), meanV, invScaleV, exponentV, gainV, squareRoot,
                                        sureHigh);
        // Negated below the mean: the float32 of −out is −(float32 of out).
        const __m256 below = _mm256_cmp_ps(in, mean8, _CMP_LT_OQ);
        _mm256_storeu_ps(v + i, _mm256_xor_ps(_mm256_set_m128(high, low), _mm256_and_ps(below, sign)));
        const int sure = sureLow | (sureHigh << 4);
        if (sure != 0xFF) {
            alignas(32) float original[8];
            _mm256_store_ps(original, in);
            for (int lane = 0; lane < 8; ++lane)
                if ((sure & (1 << lane)) == 0)
                    v[i + lane] = PowerLawSample(original[lane], mean, invScale, exponent, gain);
        }
    }
    PowerLawStretchScalar(v + i, count - i, mean, invScale, exponent, gain);
}

// x^0.5 on AVX-512, 8 samples at a time: the same square root and the
// same rounding check as PowerLawOf4.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"  // as for the log above
QUILLON_AVX512 void SquareRootLawAvx512(float* v, std::int64_t count, float mean, double invScale, double gain) {
    const __m512d meanV = _mm512_set1_pd(mean), invScaleV = _mm512_set1_pd(invScale), gainV = _mm512_set1_pd(gain);
    const __m256 mean8 = _mm256_set1_ps(mean);
    const __m512d smallest = _mm512_set1_pd(std::numeric_limits<double>::min());
    const __m512d largest = _mm512_set1_pd(std::numeric_limits<double>::max());
    std::int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 in = _mm256_loadu_ps(v + i);
        const __m512d x = _mm512_abs_pd(_mm512_mul_pd(_mm512_sub_pd(_mm512_cvtps_pd(in), meanV), invScaleV));
        const __mmask8 isZero = _mm512_cmp_pd_mask(x, _mm512_setzero_pd(), _CMP_EQ_OQ);
        const __mmask8 normal = _mm512_cmp_pd_mask(x, smallest, _CMP_GE_OQ) & _mm512_cmp_pd_mask(x, largest, _CMP_LE_OQ);
        // pow(0, e) · gain is +0 for the exponents taken here (e > 0).
        const __m512d out = _mm512_maskz_mov_pd(static_cast<__mmask8>(~isZero), _mm512_mul_pd(_mm512_sqrt_pd(x), gainV));
        const __m256 low = _mm512_cvtpd_ps(_mm512_mul_pd(out, _mm512_set1_pd(1.0 - kRoundingMargin)));
        const __m256 high = _mm512_cvtpd_ps(_mm512_mul_pd(out, _mm512_set1_pd(1.0 + kRoundingMargin)));
        const __mmask8 sure = isZero | (normal & _mm256_cmp_ps_mask(low, high, _CMP_EQ_OQ));
        // Negated below the mean: the float32 of −out is −(float32 of out).
        const __m256 magnitude = _mm512_cvtpd_ps(out);
        const __mmask8 below = _mm256_cmp_ps_mask(in, mean8, _CMP_LT_OQ);
        _mm256_storeu_ps(v + i, _mm256_mask_xor_ps(magnitude, below, magnitude, _mm256_set1_ps(-0.0f)));
        if (sure != 0xFF) {
            alignas(32) float original[8];
            _mm256_store_ps(original, in);
            for (int lane = 0; lane < 8; ++lane)
                if ((sure & (1 << lane)) == 0) v[i + lane] = PowerLawSample(original[lane], mean, invScale, 0.5, gain);
        }
    }
    PowerLawStretchScalar(v + i, count - i, mean, invScale, 0.5, gain);
}
#pragma GCC diagnostic pop

QUILLON_AVX2 double VectorPowerAvx2(double x, double exponent) {
    const __m256d y = _mm256_mul_pd(_mm256_set1_pd(exponent), LnOf4(_mm256_set1_pd(x)));
    return _mm256_cvtsd_f64(ExpOf4(y));
}

// ---- window bins and display ---------------------------------------------

QUILLON_AVX2_ONLY void ShiftAndBinAvx2(const float* v, std::int64_t count, double shift, double lo, double top,
                                       float* shifted, std::int32_t* bins) {
    const __m256d shiftV = _mm256_set1_pd(shift), loV = _mm256_set1_pd(lo), topV = _mm256_set1_pd(top);
    const __m256d half = _mm256_set1_pd(0.5), zero = _mm256_setzero_pd(), sign = _mm256_set1_pd(-0.0);
    std::int64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 s4 = _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_cvtps_pd(_mm_loadu_ps(v + i)), shiftV));
        if (shifted != nullptr) _mm_storeu_ps(shifted + i, s4);
        const __m256d s = _mm256_cvtps_pd(s4);
        const __m256d magnitude =
            _mm256_round_pd(_mm256_add_pd(_mm256_andnot_pd(sign, s), half), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m256d rounded = _mm256_blendv_pd(magnitude, _mm256_xor_pd(magnitude, sign),
                                                 _mm256_cmp_pd(s, zero, _CMP_LT_OQ));
        const __m256d b = _mm256_sub_pd(rounded, loV);
        const __m256d limited = _mm256_blendv_pd(b, topV, _mm256_cmp_pd(topV, b, _CMP_LT_OQ));
        const __m256d bin = _mm256_blendv_pd(zero, limited, _mm256_cmp_pd(b, zero, _CMP_GT_OQ));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bins + i), _mm256_cvttpd_epi32(bin));
    }
    ShiftAndBinScalar(v + i, count - i, shift, lo, top, shifted != nullptr ? shifted + i : nullptr, bins + i);
}

QUILLON_AVX2_ONLY void DisplayAvx2(const float* v, std::int64_t count, double shift, double q0, double q1,
                                   const std::int32_t* curve, double top, std::uint16_t* out) {
    const __m256d shiftV = _mm256_set1_pd(shift);
    const __m256d q0V = _mm256_set1_pd(q0), spanV = _mm256_set1_pd(q1 - q0), topV = _mm256_set1_pd(top);
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0), half = _mm256_set1_pd(0.5);
    std::int64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 s = _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_cvtps_pd(_mm_loadu_ps(v + i)), shiftV));
        const __m256d t = _mm256_div_pd(_mm256_sub_pd(_mm256_cvtps_pd(s), q0V), spanV);
        __m256d c = _mm256_blendv_pd(t, zero, _mm256_cmp_pd(t, zero, _CMP_LT_OQ));
        c = _mm256_blendv_pd(c, one, _mm256_cmp_pd(one, c, _CMP_LT_OQ));
        const __m256d index = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_cvtpd_ps(c)), topV), half);
        const __m256d limited = _mm256_blendv_pd(index, topV, _mm256_cmp_pd(topV, index, _CMP_LT_OQ));
        const __m256d taken = _mm256_blendv_pd(zero, limited, _mm256_cmp_pd(index, one, _CMP_GE_OQ));
        const __m128i values = _mm_i32gather_epi32(curve, _mm256_cvttpd_epi32(taken), 4);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi32(values, values));
    }
    DisplayScalar(v + i, count - i, shift, q0, q1, curve, top, out + i);
}

// ---- bins and display on a proven line -------------------------------------

// The line's steps of 8 samples (see StepLine.h); `flagged` gets a bit for
// each lane within the margin of an integer, which the exact way decides.
// NaN gives 0 (the maximum with 0 takes its second operand for NaN), as
// the exact functions do; infinities lie on the line.
QUILLON_AVX2 inline __m256i StepsOf8(__m256 v, const StepLine& line, int& flagged) {
    const __m256 x = _mm256_fmadd_ps(v, _mm256_set1_ps(line.slope), _mm256_set1_ps(line.intercept));
    // x − rint(x) is exact for every float.
    const __m256 fraction = _mm256_sub_ps(x, _mm256_round_ps(x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    const __m256 distance = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), fraction);
    flagged = _mm256_movemask_ps(_mm256_cmp_ps(distance, _mm256_set1_ps(line.margin), _CMP_LT_OQ));
    const __m256 limited = _mm256_min_ps(_mm256_max_ps(x, _mm256_setzero_ps()),
                                         _mm256_set1_ps(static_cast<float>(line.top)));
    return _mm256_cvttps_epi32(limited);
}

QUILLON_AVX2 void BinsOnLineAvx2(const float* v, std::int64_t count, const BinMapping& m, std::int32_t* bins) {
    std::int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        int flagged = 0;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(bins + i), StepsOf8(_mm256_loadu_ps(v + i), m.line, flagged));
        for (; flagged != 0; flagged &= flagged - 1) {
            const std::int64_t k = i + std::countr_zero(static_cast<unsigned>(flagged));
            bins[k] = WindowBin(static_cast<float>(static_cast<double>(v[k]) - m.shift), m.lo, m.top);
        }
    }
    ShiftAndBinScalar(v + i, count - i, m.shift, m.lo, m.top, nullptr, bins + i);
}

QUILLON_AVX2 void DisplayOnLineAvx2(const float* v, std::int64_t count, const DisplayMapping& m, std::uint16_t* out) {
    const double span = m.q1 - m.q0;
    std::int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        int flagged = 0;
        const __m256i index = StepsOf8(_mm256_loadu_ps(v + i), m.line, flagged);
        const __m256i values = _mm256_i32gather_epi32(m.curve, index, 4);
        // Entries are 0..65535: packed in each half, then the halves joined.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(values, values), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_castsi256_si128(packed));
        for (; flagged != 0; flagged &= flagged - 1) {
            const std::int64_t k = i + std::countr_zero(static_cast<unsigned>(flagged));
            out[k] = DisplayValue(v[k], m.shift, m.q0, span, m.curve, m.top);
        }
    }
    DisplayScalar(v + i, count - i, m.shift, m.q0, m.q1, m.curve, m.top, out + i);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"  // as for the log above
QUILLON_AVX512 void ShiftAndBinAvx512(const float* v, std::int64_t count, double shift, double lo, double top,
                                      float* shifted, std::int32_t* bins) {
    const __m512d shiftV = _mm512_set1_pd(shift), loV = _mm512_set1_pd(lo), topV = _mm512_set1_pd(top);
    const __m512d half = _mm512_set1_pd(0.5), zero = _mm512_setzero_pd(), sign = _mm512_set1_pd(-0.0);
    std::int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 s8 = _mm512_cvtpd_ps(_mm512_sub_pd(_mm512_cvtps_pd(_mm256_loadu_ps(v + i)), shiftV));
        if (shifted != nullptr) _mm256_storeu_ps(shifted + i, s8);
        const __m512d s = _mm512_cvtps_pd(s8);
        const __m512d magnitude =
            _mm512_roundscale_pd(_mm512_add_pd(_mm512_abs_pd(s), half), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m512d rounded = _mm512_mask_xor_pd(magnitude, _mm512_cmp_pd_mask(s, zero, _CMP_LT_OQ), magnitude, sign);
        const __m512d b = _mm512_sub_pd(rounded, loV);
        const __m512d limited = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(topV, b, _CMP_LT_OQ), b, topV);
        const __m512d bin = _mm512_maskz_mov_pd(_mm512_cmp_pd_mask(b, zero, _CMP_GT_OQ), limited);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(bins + i), _mm512_cvttpd_epi32(bin));
    }
    ShiftAndBinScalar(v + i, count - i, shift, lo, top, shifted != nullptr ? shifted + i : nullptr, bins + i);
}

// The curve's entries for 8 samples of DisplayValue.
QUILLON_AVX512 inline __m256i DisplayIndexOf8(__m256 v, __m512d shift, __m512d q0, __m512d span, __m512d top) {
    const __m512d zero = _mm512_setzero_pd(), one = _mm512_set1_pd(1.0), half = _mm512_set1_pd(0.5);
    const __m256 s = _mm512_cvtpd_ps(_mm512_sub_pd(_mm512_cvtps_pd(v), shift));
    const __m512d t = _mm512_div_pd(_mm512_sub_pd(_mm512_cvtps_pd(s), q0), span);
    __m512d c = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(t, zero, _CMP_LT_OQ), t, zero);
    c = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(one, c, _CMP_LT_OQ), c, one);
    const __m512d index = _mm512_add_pd(_mm512_mul_pd(_mm512_cvtps_pd(_mm512_cvtpd_ps(c)), top), half);
    const __m512d limited = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(top, index, _CMP_LT_OQ), index, top);
    return _mm512_cvttpd_epi32(_mm512_maskz_mov_pd(_mm512_cmp_pd_mask(index, one, _CMP_GE_OQ), limited));
}

QUILLON_AVX512 void DisplayAvx512(const float* v, std::int64_t count, double shift, double q0, double q1,
                                  const std::int32_t* curve, double top, std::uint16_t* out) {
    const __m512d shiftV = _mm512_set1_pd(shift), q0V = _mm512_set1_pd(q0), spanV = _mm512_set1_pd(q1 - q0);
    const __m512d topV = _mm512_set1_pd(top);
    std::int64_t i = 0;
    for (; i + 16 <= count; i += 16) {
        alignas(64) std::int32_t index[16];
        _mm256_store_si256(reinterpret_cast<__m256i*>(index),
                           DisplayIndexOf8(_mm256_loadu_ps(v + i), shiftV, q0V, spanV, topV));
        _mm256_store_si256(reinterpret_cast<__m256i*>(index + 8),
                           DisplayIndexOf8(_mm256_loadu_ps(v + i + 8), shiftV, q0V, spanV, topV));
        // Plain loads look the curve up faster than a gather does here.
        for (int k = 0; k < 16; ++k) out[i + k] = static_cast<std::uint16_t>(curve[index[k]]);
    }
    DisplayScalar(v + i, count - i, shift, q0, q1, curve, top, out + i);
}
#pragma GCC diagnostic pop

// ---- Reduce along a row ---------------------------------------------------

// acc (float32) + tap · x (double), rounded to float32, for 4 lanes.
QUILLON_AVX2_ONLY inline __m128 AddTap(__m128 acc, double tap, __m128 x) {
    return _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(acc), _mm256_mul_pd(_mm256_set1_pd(tap), _mm256_cvtps_pd(x))));
}

QUILLON_AVX2_ONLY void ReduceRowInteriorAvx2(const float* s, int first, int last, float* out) {
    // Evens to the low half, odds to the high half.
    const __m256i split = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    int j = first;
    for (; j + 4 <= last; j += 4) {
        const __m256 a = _mm256_permutevar8x32_ps(_mm256_loadu_ps(s + 2 * j - 2), split);  // s[2j-2], s[2j-1]
        const __m256 b = _mm256_permutevar8x32_ps(_mm256_loadu_ps(s + 2 * j), split);      // s[2j], s[2j+1]
        const __m128 e = _mm256_castps256_ps128(_mm256_permutevar8x32_ps(_mm256_loadu_ps(s + 2 * j + 2), split));
        __m128 acc = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_set1_pd(kReduceTap0), _mm256_cvtps_pd(_mm256_castps256_ps128(a))));
        acc = AddTap(acc, kReduceTap1, _mm256_extractf128_ps(a, 1));
        acc = AddTap(acc, kReduceTap2, _mm256_castps256_ps128(b));
        acc = AddTap(acc, kReduceTap1, _mm256_extractf128_ps(b, 1));
        acc = AddTap(acc, kReduceTap0, e);
        _mm_storeu_ps(out + j, acc);
    }
    for (; j < last; ++j) out[j] = ReduceTaps(s[2 * j - 2], s[2 * j - 1], s[2 * j], s[2 * j + 1], s[2 * j + 2]);
}

// The same 8 outputs at a time, the steps of the taps 0.05 and 0.25 in
// float32 where that gives the same bits: 0.05 · a is exact in double, so
// its float32 is one float32 multiply; acc + 0.25 · x (0.25 · x exact in
// double) rounded to double and then to float32 is the fused multiply-add
// in float32, since the double rounding of a sum of two 24-bit significands
// through 53 bits never changes the float32 result (53 >= 2 · 24 + 2) and a
// sum in float32's subnormal range is exact in double. The steps of 0.4 and
// the last 0.05, whose products carry 48 bits, stay in double.
QUILLON_AVX2 inline __m256 AddTapInDouble(__m256 acc, __m256d tap, __m256 x) {
    const __m256d low = _mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(acc)),
                                      _mm256_mul_pd(tap, _mm256_cvtps_pd(_mm256_castps256_ps128(x))));
    const __m256d high = _mm256_add_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(acc, 1)),
                                       _mm256_mul_pd(tap, _mm256_cvtps_pd(_mm256_extractf128_ps(x, 1))));
    return _mm256_set_m128(_mm256_cvtpd_ps(high), _mm256_cvtpd_ps(low));
}

QUILLON_AVX2 inline __m256 ReduceTapsOf8(__m256 a, __m256 b, __m256 c, __m256 d, __m256 e) {
    const __m256 quarter = _mm256_set1_ps(0.25f);
    __m256 acc = _mm256_mul_ps(_mm256_set1_ps(static_cast<float>(kReduceTap0)), a);
    acc = _mm256_fmadd_ps(quarter, b, acc);
    acc = AddTapInDouble(acc, _mm256_set1_pd(kReduceTap2), c);
    acc = _mm256_fmadd_ps(quarter, d, acc);
    return AddTapInDouble(acc, _mm256_set1_pd(kReduceTap0), e);
}

// Outputs first .. last − 1, last − first a multiple of 8; reads up to
// s[2·last + 1]. Each pair of loads is split into its even and odd samples
// within the 128-bit lanes, which takes the outputs in the order
// 0 1 4 5 2 3 6 7; one permute puts them back.
QUILLON_AVX2 void ReduceRowInteriorBy8(const float* s, int first, int last, float* out) {
    for (int j = first; j + 8 <= last; j += 8) {
        const float* p = s + 2 * j - 2;
        const __m256 p0 = _mm256_loadu_ps(p), p1 = _mm256_loadu_ps(p + 8);    // s[2j-2] ..
        const __m256 q0 = _mm256_loadu_ps(p + 2), q1 = _mm256_loadu_ps(p + 10);  // s[2j] ..
        const __m256 r0 = _mm256_loadu_ps(p + 4), r1 = _mm256_loadu_ps(p + 12);  // s[2j+2] ..
        const __m256 a = _mm256_shuffle_ps(p0, p1, _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 b = _mm256_shuffle_ps(p0, p1, _MM_SHUFFLE(3, 1, 3, 1));
        const __m256 c = _mm256_shuffle_ps(q0, q1, _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 d = _mm256_shuffle_ps(q0, q1, _MM_SHUFFLE(3, 1, 3, 1));
        const __m256 e = _mm256_shuffle_ps(r0, r1, _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 sums = ReduceTapsOf8(a, b, c, d, e);
        _mm256_storeu_ps(out + j, _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(sums), _MM_SHUFFLE(3, 1, 2, 0))));
    }
}

QUILLON_AVX2 void ReduceColumnsBy8(const float* const rows[5], std::int64_t count, float* out) {
    std::int64_t x = 0;
    for (; x + 8 <= count; x += 8)
        _mm256_storeu_ps(out + x, ReduceTapsOf8(_mm256_loadu_ps(rows[0] + x), _mm256_loadu_ps(rows[1] + x),
                                               _mm256_loadu_ps(rows[2] + x), _mm256_loadu_ps(rows[3] + x),
                                               _mm256_loadu_ps(rows[4] + x)));
    for (; x < count; ++x) out[x] = ReduceTaps(rows[0][x], rows[1][x], rows[2][x], rows[3][x], rows[4][x]);
}

// ---- Expand down the columns -------------------------------------------------

// 0.5 · a + 0.5 · b is exact in double but for one rounding of the sum, and
// a sum of two 24-bit significands rounded through 53 bits and then to
// float32 is the float32 of the exact sum (as in Reduce): float32(v / 2),
// v = a + b. In float32, s = float32(v) then 0.5 · s gives the same: where
// |v| >= 2^-125, v and v / 2 are both normal and halving commutes with the
// rounding; below, v, a multiple of 2^-149 like every float, is exact in
// float32, so 0.5 · s rounds v / 2 itself. Zeros take the same sign both
// ways. Only a sum that is not finite in float32 (overflow, infinite or NaN
// samples) needs the double steps.
QUILLON_AVX2 void ExpandColumnsMidwayBy8(const float* a, const float* b, std::int64_t count, float* out) {
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 sign = _mm256_set1_ps(-0.0f);
    const __m256 largest = _mm256_set1_ps(std::numeric_limits<float>::max());
    std::int64_t x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m256 s = _mm256_add_ps(_mm256_loadu_ps(a + x), _mm256_loadu_ps(b + x));
        const __m256 finite = _mm256_cmp_ps(_mm256_andnot_ps(sign, s), largest, _CMP_LE_OQ);
        if (_mm256_movemask_ps(finite) == 0xFF) {
            _mm256_storeu_ps(out + x, _mm256_mul_ps(s, half));
            continue;
        }
        for (int k = 0; k < 8; ++k) out[x + k] = MidwayScalar(a[x + k], b[x + k]);
    }
    for (; x < count; ++x) out[x] = MidwayScalar(a[x], b[x]);
}

// ---- Expand along a row ---------------------------------------------------

// The factor 2 is taken into the taps: doubling is exact in double and
// commutes with every rounding there (no product or sum of float32 values
// comes near double's range limits), so 2·((t0·a + t2·b) + t0·c) and
// (2t0·a + 2t2·b) + 2t0·c are the same double.
QUILLON_AVX2_ONLY int ExpandRowInteriorAvx2(const float* g, int first, int last, float* target, bool add) {
    const __m256d t0 = _mm256_set1_pd(2.0 * kReduceTap0), t1 = _mm256_set1_pd(2.0 * kReduceTap1);
    const __m256d t2 = _mm256_set1_pd(2.0 * kReduceTap2);
    int i = first;
    for (; i + 3 <= last; i += 4) {
        const __m256d a = _mm256_cvtps_pd(_mm_loadu_ps(g + i - 1));
        const __m256d b = _mm256_cvtps_pd(_mm_loadu_ps(g + i));
        const __m256d c = _mm256_cvtps_pd(_mm_loadu_ps(g + i + 1));
        const __m128 even =
            _mm256_cvtpd_ps(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(t0, a), _mm256_mul_pd(t2, b)), _mm256_mul_pd(t0, c)));
        const __m128 odd = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(t1, b), _mm256_mul_pd(t1, c)));
        const __m256 pairs = _mm256_set_m128(_mm_unpackhi_ps(even, odd), _mm_unpacklo_ps(even, odd));
        float* out = target + 2 * i;
        const __m256 current = _mm256_loadu_ps(out);
        _mm256_storeu_ps(out, add ? _mm256_add_ps(current, pairs) : _mm256_sub_ps(current, pairs));
    }
    return i;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"  // as for the log above

// The same 8 outputs at a time.
QUILLON_AVX512 inline __m256 AddTap8(__m256 acc, double tap, __m256 x) {
    return _mm512_cvtpd_ps(_mm512_add_pd(_mm512_cvtps_pd(acc), _mm512_mul_pd(_mm512_set1_pd(tap), _mm512_cvtps_pd(x))));
}

// Outputs first .. last − 1, last − first a multiple of 8.
QUILLON_AVX512 void ReduceRowInteriorAvx512(const float* s, int first, int last, float* out) {
    const __m512i split = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
    int j = first;
    for (; j + 8 <= last; j += 8) {
        const __m512 a = _mm512_permutexvar_ps(split, _mm512_loadu_ps(s + 2 * j - 2));  // s[2j-2], s[2j-1]
        const __m512 b = _mm512_permutexvar_ps(split, _mm512_loadu_ps(s + 2 * j));      // s[2j], s[2j+1]
        const __m256 e = _mm512_castps512_ps256(_mm512_permutexvar_ps(split, _mm512_loadu_ps(s + 2 * j + 2)));
        __m256 acc = _mm512_cvtpd_ps(_mm512_mul_pd(_mm512_set1_pd(kReduceTap0), _mm512_cvtps_pd(_mm512_castps512_ps256(a))));
        acc = AddTap8(acc, kReduceTap1, _mm512_extractf32x8_ps(a, 1));
        acc = AddTap8(acc, kReduceTap2, _mm512_castps512_ps256(b));
        acc = AddTap8(acc, kReduceTap1, _mm512_extractf32x8_ps(b, 1));
        acc = AddTap8(acc, kReduceTap0, e);
        _mm256_storeu_ps(out + j, acc);
    }
}

QUILLON_AVX512 int ExpandRowInteriorAvx512(const float* g, int first, int last, float* target, bool add) {
    const __m512d t0 = _mm512_set1_pd(kReduceTap0), t1 = _mm512_set1_pd(kReduceTap1), t2 = _mm512_set1_pd(kReduceTap2);
    const __m512d two = _mm512_set1_pd(2.0);
    const __m512i interleave = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    int i = first;
    for (; i + 7 <= last; i += 8) {
        const __m512d a = _mm512_cvtps_pd(_mm256_loadu_ps(g + i - 1));
        const __m512d b = _mm512_cvtps_pd(_mm256_loadu_ps(g + i));
        const __m512d c = _mm512_cvtps_pd(_mm256_loadu_ps(g + i + 1));
        const __m256 even = _mm512_cvtpd_ps(
            _mm512_mul_pd(two, _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(t0, a), _mm512_mul_pd(t2, b)), _mm512_mul_pd(t0, c))));
        const __m256 odd = _mm512_cvtpd_ps(_mm512_mul_pd(two, _mm512_add_pd(_mm512_mul_pd(t1, b), _mm512_mul_pd(t1, c))));
        const __m512 pairs = _mm512_permutex2var_ps(_mm512_castps256_ps512(even), interleave, _mm512_castps256_ps512(odd));
        float* out = target + 2 * i;
        const __m512 current = _mm512_loadu_ps(out);
        _mm512_storeu_ps(out, add ? _mm512_add_ps(current, pairs) : _mm512_sub_ps(current, pairs));
    }
    return ExpandRowInteriorAvx2(g, i, last, target, add);
}
#pragma GCC diagnostic pop

// ---- FORMAT and DOSE_SQRT ----------------------------------------------------

QUILLON_AVX2_ONLY std::int64_t MapCodesSqrtAvx2(const std::uint16_t* in, std::int64_t count, const SqrtDose& d,
                                                float* work) {
    const __m256 scale = _mm256_set1_ps(static_cast<float>(1u << d.shift));
    const __m256 factor = _mm256_set1_ps(d.factor);
    const __m256i maximum = _mm256_set1_epi32(static_cast<int>(d.maximumCode));
    const __m256i low8 = _mm256_set1_epi32(0xFF), low16 = _mm256_set1_epi32(0xFFFF);
    std::int64_t sum = 0;
    for (std::int64_t i = 0; i + 8 <= count; i += 8) {
        __m256i v = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
        if (d.swapBytes) v = _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(v, low8), 8), _mm256_srli_epi32(v, 8));
        if (d.invert) v = _mm256_and_si256(_mm256_sub_epi32(maximum, v), low16);
        const __m256 formatted = _mm256_mul_ps(_mm256_cvtepi32_ps(v), scale);
        _mm256_storeu_ps(work + i, _mm256_mul_ps(_mm256_sqrt_ps(formatted), factor));
        // Eight plain loads: on this family of processors a gather of the
        // same entries costs more than the loads and the sums together.
        for (int k = 0; k < 8; ++k) sum += d.fixedLogOfCode[in[i + k]];
    }
    return sum;
}

// ---- streaming stores -------------------------------------------------------

template <typename T>
QUILLON_AVX2_ONLY void StreamCopyAvx2(T* to, const T* from, std::int64_t count) {
    constexpr std::int64_t kPerVector = 32 / sizeof(T);
    std::int64_t i = 0;
    while (i < count && reinterpret_cast<std::uintptr_t>(to + i) % 32 != 0) {
        to[i] = from[i];
        ++i;
    }
    for (; i + kPerVector <= count; i += kPerVector)
        _mm256_stream_si256(reinterpret_cast<__m256i*>(to + i),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i)));
    _mm_sfence();  // streamed stores are weakly ordered: visible before the pass reports its range done
    for (; i < count; ++i) to[i] = from[i];
}

// ---- choice -----------------------------------------------------------------

// Arguments of the log check: every table interval of logf in every binade
// the pipeline meets, the ends of each binade, and a spread of mantissas.
std::vector<float> LogCheckArguments() {
    std::vector<float> args;
    for (int e = 0; e < 24; ++e) {
        const std::uint32_t base = static_cast<std::uint32_t>(127 + e) << 23;
        for (std::uint32_t m = 0; m < (1u << 23); m += 0x1000u + 0x35u * static_cast<std::uint32_t>(e))
            args.push_back(std::bit_cast<float>(base | m));
        args.push_back(std::bit_cast<float>(base | 0x7fffffu));
        args.push_back(std::bit_cast<float>(base | 1u));
    }
    args.push_back(0.5f);
    args.push_back(0.999999f);
    while (args.size() % 8 != 0) args.push_back(1.0f);
    return args;
}

QUILLON_AVX2 bool VectorFormsAgree() {
    // log10f: the stretch with minimum 0, factor 1 and offset 0 writes the
    // logs themselves.
    const std::vector<float> args = LogCheckArguments();
    std::vector<float> vector = args, scalar = args;
    LogStretch a{0, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    LogStretch b = a;
    LogExposureStretchAvx2(vector.data(), static_cast<std::int64_t>(vector.size()), 0.0f, 1.0, 0.0, a);
    LogExposureStretchScalar(scalar.data(), static_cast<std::int64_t>(scalar.size()), 0.0f, 1.0, 0.0, b);
    for (std::size_t k = 0; k < args.size(); ++k)
        if (std::bit_cast<std::uint32_t>(vector[k]) != std::bit_cast<std::uint32_t>(scalar[k])) return false;
    if (a.fixedSum != b.fixedSum) return false;
    // pow: band-pass-like samples for the exponents con gives.
    std::vector<float> samples;
    for (int k = 0; k < 4096; ++k) samples.push_back(static_cast<float>((k - 2048) * 0.731 + (k % 7) * 1e-3));
    for (double exponent : {0.1, 0.5, 0.75, 0.95, 1.5, 6.0}) {
        std::vector<float> p = samples, q = samples;
        PowerLawStretchAvx2(p.data(), static_cast<std::int64_t>(p.size()), 0.25f, 1.0 / 4095.0, exponent, 4914.0);
        PowerLawStretchScalar(q.data(), static_cast<std::int64_t>(q.size()), 0.25f, 1.0 / 4095.0, exponent, 4914.0);
        for (std::size_t k = 0; k < p.size(); ++k)
            if (std::bit_cast<std::uint32_t>(p[k]) != std::bit_cast<std::uint32_t>(q[k])) return false;
    }
    return true;
}

bool Avx2Usable() {
    static const bool usable = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return usable && LevelAllowed(VectorLevel::kAvx2);
}

bool ProcessorChoice() {
    static const bool usable = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && VectorFormsAgree();
    }();
    return usable;
}

QUILLON_AVX512 bool Avx512FormsAgree() {
    const std::vector<float> args = LogCheckArguments();
    std::vector<float> vector = args, scalar = args;
    LogStretch a{0, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    LogStretch b = a;
    LogExposureStretchAvx512(vector.data(), static_cast<std::int64_t>(vector.size()), 0.0f, 1.0, 0.0, a);
    LogExposureStretchScalar(scalar.data(), static_cast<std::int64_t>(scalar.size()), 0.0f, 1.0, 0.0, b);
    if (std::memcmp(vector.data(), scalar.data(), vector.size() * sizeof(float)) != 0 || a.fixedSum != b.fixedSum)
        return false;
    std::vector<float> samples;
    for (int k = 0; k < 4096; ++k) samples.push_back(static_cast<float>((k - 2048) * 0.731 + (k % 7) * 1e-3));
    std::vector<float> p = samples, q = samples;
    SquareRootLawAvx512(p.data(), static_cast<std::int64_t>(p.size()), 0.25f, 1.0 / 4095.0, 4914.0);
    PowerLawStretchScalar(q.data(), static_cast<std::int64_t>(q.size()), 0.25f, 1.0 / 4095.0, 0.5, 4914.0);
    return std::memcmp(p.data(), q.data(), p.size() * sizeof(float)) == 0;
}

// AVX-512 forms need the AVX2 ones' checks passed too: they share the
// log's table and constants and the power law's rounding check.
bool Avx512Processor() {
    static const bool usable = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
               __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") && ProcessorChoice() &&
               Avx512FormsAgree();
    }();
    return usable;
}

bool Avx512Usable() { return LevelAllowed(VectorLevel::kAvx512) && Avx512Processor(); }

}  // namespace
#endif  // QUILLON_HAVE_X86_VECTORS

bool VectorMathActive() { return ActiveVectorLevel() != VectorLevel::kScalar; }

VectorLevel ActiveVectorLevel() {
#ifdef QUILLON_HAVE_X86_VECTORS
    if (Avx512Usable()) return VectorLevel::kAvx512;
    if (LevelAllowed(VectorLevel::kAvx2) && ProcessorChoice()) return VectorLevel::kAvx2;
#endif
    return VectorLevel::kScalar;
}

void AllowVectorMath(bool allowed) { LimitVectorMath(allowed ? VectorLevel::kAvx512 : VectorLevel::kScalar); }

void LimitVectorMath(VectorLevel widest) { vectorLimit.store(static_cast<int>(widest), std::memory_order_relaxed); }

void LogExposureStretch(float* v, std::int64_t count, float minimum, double factor, double offset,
                        LogStretch& stretch) {
#ifdef QUILLON_HAVE_X86_VECTORS
    if (Avx512Usable()) return LogExposureStretchAvx512(v, count, minimum, factor, offset, stretch);
    if (VectorMathActive()) return LogExposureStretchAvx2(v, count, minimum, factor, offset, stretch);
#endif
    LogExposureStretchScalar(v, count, minimum, factor, offset, stretch);
}

double VectorPower(double x, double exponent) {
#ifdef QUILLON_HAVE_X86_VECTORS
    if (VectorMathActive()) return VectorPowerAvx2(x, exponent);
#endif
    (void)x;
    (void)exponent;
    return std::numeric_limits<double>::quiet_NaN();
}

QUILLON_HOT void ReduceColumnsScalar(const float* const rows[5], std::int64_t count, float* out) {
    const float *r0 = rows[0], *r1 = rows[1], *r2 = rows[2], *r3 = rows[3], *r4 = rows[4];
    for (std::int64_t x = 0; x < count; ++x) out[x] = ReduceTaps(r0[x], r1[x], r2[x], r3[x], r4[x]);
}

QUILLON_HOT void ExpandColumnsMidwayScalar(const float* a, const float* b, std::int64_t count, float* out) {
    for (std::int64_t x = 0; x < count; ++x) out[x] = MidwayScalar(a[x], b[x]);
}

void ExpandColumnsMidway(const float* a, const float* b, std::int64_t count, float* out) {
#ifdef QUILLON_HAVE_X86_VECTORS
    if (VectorMathActive()) return ExpandColumnsMidwayBy8(a, b, count, out);
#endif
    ExpandColumnsMidwayScalar(a, b, count, out);
}

void ReduceColumns(const float* const rows[5], std::int64_t count, float* out) {
#ifdef QUILLON_HAVE_X86_VECTORS
    if (VectorMathActive()) return ReduceColumnsBy8(rows, count, out);
#endif
    ReduceColumnsScalar(rows, count, out);
}

void ReduceRowInterior(const float* s, int first, int last, float* out) {
#ifdef QUILLON_HAVE_X86_VECTORS
    if (Avx2Usable()) {
        // The vector loops read 2n samples from s[2j+2] for n outputs from j
        // (n = 4, 8): keep their last block inside the row's interior reads
        // (up to s[2·last]).
        int vectorLast = first + std::max(0, (last - first - 2) / 4 * 4);
        if (Avx512Usable()) {
            const int wideLast = first + std::max(0, (last - first - 4) / 8 * 8);
            ReduceRowInteriorAvx512(s, first, wideLast, out);
            first = wideLast;
            vectorLast = first + std::max(0, (last - first - 2) / 4 * 4);
        }
        if (!Avx512Usable() && VectorMathActive()) {
            const int by8Last = first + std::max(0, (last - first - 1) / 8 * 8);
            ReduceRowInteriorBy8(s, first, by8Last, out);
            first = by8Last;
            vectorLast = first + std::max(0, (last - first - 2) / 4 * 4);
        }
        ReduceRowInteriorAvx2(s, first, vectorLast, out);
        first = vectorLast;
    }
#endif
    for (int j = first; j < last; ++j) out[j] = ReduceTaps(s[2 * j - 2], s[2 * j - 1], s[2 * j], s[2 * j + 1], s[2 * j + 2]);
}

int ExpandRowInterior(const float* g, int first, int last, float* target, bool add) {
#ifdef QUILLON_HAVE_X86_VECTORS
    if (Avx512Usable())
        first = ExpandRowInteriorAvx512(g, first, last, target, add);
    else if (Avx2Usable())
        first = ExpandRowInteriorAvx2(g, first, last, target, add);
#endif
    for (; first <= last; ++first) {
        const int i = first;
        const float even =
            static_cast<float>(2.0 * ((kReduceTap0 * g[i - 1] + kReduceTap2 * g[i]) + kReduceTap0 * g[i + 1]));
        const float odd = static_cast<float>(2.0 * (kReduceTap1 * g[i] + kReduceTap1 * g[i + 1]));
        if (add) {
            target[2 * i] += even;
            target[2 * i + 1] += odd;
        } else {
            target[2 * i] -= even;
            target[2 * i + 1] -= odd;
        }
    }
    return first;
}

bool SqrtDoseOnVectors() {
#ifdef QUILLON_HAVE_X86_VECTORS
    return Avx2Usable();
#else
    return false;
#endif
}

std::int64_t MapCodesSqrt(const std::uint16_t* in, std::int64_t count, const SqrtDose& dose, float* work) {
#ifdef QUILLON_HAVE_X86_VECTORS
    if (Avx2Usable()) return MapCodesSqrtAvx2(in, count, dose, work);
#endif
    (void)in, (void)count, (void)dose, (void)work;
    return 0;  // not reached: callers ask SqrtDoseOnVectors first
}

void StreamCopy(float* to, const float* from, std::int64_t count) {
#ifdef QUILLON_HAVE_X86_VECTORS
    if (Avx2Usable()) return StreamCopyAvx2(to, from, count);
#endif
    std::copy(from, from + count, to);
}

void StreamCopy(std::uint16_t* to, const std::uint16_t* from, std::int64_t count) {
#ifdef QUILLON_HAVE_X86_VECTORS
    if (Avx2Usable()) return StreamCopyAvx2(to, from, count);
#endif
    std::copy(from, from + count, to);
}

// The lines are fitted only where the vector forms take them: the check
// costs more than a scalar loop saves.
BinMapping MapBins(double shift, double lo, double top, int processors) {
    BinMapping m{shift, lo, top, {}};
    if (VectorMathActive() && top <= kLargestStepLineTop)
        m.line = FitStepLine(
            [&m](float v) { return WindowBin(static_cast<float>(static_cast<double>(v) - m.shift), m.lo, m.top); },
            1.0, 0.5 - shift - lo, static_cast<std::int32_t>(top), processors);
    return m;
}

DisplayMapping MapDisplay(double shift, double q0, double q1, const std::int32_t* curve, double top, int processors) {
    DisplayMapping m{shift, q0, q1, curve, top, {}};
    const double span = q1 - q0;
    if (VectorMathActive() && span > 0.0 && top <= kLargestStepLineTop) {
        // The index is about (v − shift − q0) · top / span + 0.5.
        const double slope = top / span;
        m.line = FitStepLine([&m, span](float v) { return DisplayIndex(v, m.shift, m.q0, span, m.top); }, slope,
                             0.5 - (shift + q0) * slope, static_cast<std::int32_t>(top), processors);
    }
    return m;
}

void ShiftAndBinStretch(const float* v, std::int64_t count, const BinMapping& m, float* shifted, std::int32_t* bins) {
#ifdef QUILLON_HAVE_X86_VECTORS
    if (shifted == nullptr && m.line.usable && VectorMathActive()) return BinsOnLineAvx2(v, count, m, bins);
    if (Avx512Usable()) return ShiftAndBinAvx512(v, count, m.shift, m.lo, m.top, shifted, bins);
    if (Avx2Usable()) return ShiftAndBinAvx2(v, count, m.shift, m.lo, m.top, shifted, bins);
#endif
    ShiftAndBinScalar(v, count, m.shift, m.lo, m.top, shifted, bins);
}

void DisplayStretch(const float* v, std::int64_t count, const DisplayMapping& m, std::uint16_t* out) {
#ifdef QUILLON_HAVE_X86_VECTORS
    if (m.line.usable && VectorMathActive()) return DisplayOnLineAvx2(v, count, m, out);
    if (Avx512Usable()) return DisplayAvx512(v, count, m.shift, m.q0, m.q1, m.curve, m.top, out);
    if (Avx2Usable()) return DisplayAvx2(v, count, m.shift, m.q0, m.q1, m.curve, m.top, out);
#endif
    DisplayScalar(v, count, m.shift, m.q0, m.q1, m.curve, m.top, out);
}

void PowerLawStretch(float* v, std::int64_t count, float mean, double invScale, double exponent, double gain) {
#ifdef QUILLON_HAVE_X86_VECTORS
    // The vector form covers positive exponents and gains, the only ones
    // the parameters give; anything else stays with the library.
    if (exponent > 0.0 && gain > 0.0 && std::isfinite(gain) && VectorMathActive()) {
        if (exponent == 0.5 && Avx512Usable()) return SquareRootLawAvx512(v, count, mean, invScale, gain);
        return PowerLawStretchAvx2(v, count, mean, invScale, exponent, gain);
    }
#endif
    PowerLawStretchScalar(v, count, mean, invScale, exponent, gain);
}

}  // namespace quillon
