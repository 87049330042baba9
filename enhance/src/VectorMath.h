#pragma once
// The two per-sample steps that call the C library's transcendental
// functions — the log exposure (log10f) and the contrast power law (pow) —
// over a stretch of samples. Each gives exactly the bits of the plain loop
// of scalar calls; where the processor allows, 8 samples at a time:
//
// - log10f: the C library's single-precision log10 and the logf it calls,
//   the same operations in the same order on vector registers (the result
//   is not correctly rounded, so only the same arithmetic gives its bits).
// - pow: a double-precision vector pow whose error is far below what the
//   rounding to float32 could see; a sample whose result lies so close to a
//   float32 rounding boundary that the error could matter is computed again
//   with the C library's pow.
//
// The vector forms are used only on a processor with AVX2 and FMA (where the
// C library takes its FMA forms too) and only after they agreed with the
// scalar calls on a fixed set of arguments the first time they are needed.
// On a processor with AVX-512 the log, the square-root power law, the window
// bins and the display mapping run on 512-bit registers, the log's table
// looked up by permutes instead of gathers; the log and power-law forms pass
// the same check first.

#include <cmath>
#include <cstdint>

#include "StepLine.h"

namespace quillon {

// A log10f value of an argument >= 1 lies in [0, 39) and is a multiple of
// 2^-48 (its smallest non-zero value is about 2^-24.2), so it converts to a
// 64-bit fixed-point number exactly and sums exactly in 128 bits: the sum no longer depends on its order, hence not on
// the thread count either.
constexpr double kFixedScale = 281474976710656.0;  // 2^48

inline std::int64_t ToFixed(float logValue) {
    return static_cast<std::int64_t>(static_cast<double>(logValue) * kFixedScale);
}

inline double FromFixed(__int128 sum) {
    // Split to keep the conversion exact before the final rounding.
    const auto high = static_cast<std::int64_t>(sum >> 64);
    const auto low = static_cast<std::uint64_t>(sum);
    return (std::ldexp(static_cast<double>(high), 64) + static_cast<double>(low)) / kFixedScale;
}

// log10 in single precision as the C library gives it; values below 1 count
// as log 0.
float Log10OrZero(float v);

struct LogStretch {
    __int128 fixedSum = 0;  // sum of ToFixed(log) over the samples
    float lowest;           // smallest and largest result written
    float highest;
};

// LOG's step: every sample v becomes float(factor · l − offset) with
// l = Log10OrZero(v − minimum); the fixed-point logs are added to
// `stretch.fixedSum` and the results widen [lowest, highest].
void LogExposureStretch(float* samples, std::int64_t count, float minimum, double factor, double offset,
                        LogStretch& stretch);

// The contrast step of a layer: every sample v becomes
// ±float(pow(|(v − mean) · invScale|, exponent) · gain), negative below the mean.
void PowerLawStretch(float* samples, std::int64_t count, float mean, double invScale, double exponent,
                     double gain);

// Two passes of plain IEEE arithmetic that g++ does not vectorise by itself
// (conditional conversions and a table lookup), written out for AVX2 and
// AVX-512. The operations are the scalar ones, in the same order, so the
// bits are too; where a straight line is proven for the image, most samples
// take it instead.

// The window search's bin of a sample s: s rounded half away from zero,
// minus `lo`, limited to 0..top (NaN: 0). trunc(|s| + 0.5) with the sign of
// s is that rounding for every float: below 2^52 the sum is exact, above it
// s is an even integer.
inline std::int32_t WindowBin(float s, double lo, double top) {
    const double magnitude = std::trunc(std::fabs(static_cast<double>(s)) + 0.5);
    const double b = (s < 0.0f ? -magnitude : magnitude) - lo;
    return static_cast<std::int32_t>(b > 0.0 ? (top < b ? top : b) : 0.0);
}

// The window search's bin of a sample v shifted by `shift`:
// s = float32(v − shift), bin = WindowBin(s, lo, top). Fixed for a whole
// image, with the straight line that gives most bins at a fraction of the
// cost where the vector forms are in use (see StepLine.h).
struct BinMapping {
    double shift = 0.0;
    double lo = 0.0;
    double top = 0.0;
    StepLine line;
};
BinMapping MapBins(double shift, double lo, double top, int processors);

// The bins of every sample. With `shifted` (which may be `samples`
// itself), s is written there too.
void ShiftAndBinStretch(const float* samples, std::int64_t count, const BinMapping& mapping, float* shifted,
                        std::int32_t* bins);

// NORMALIZE, LUT and output for q0 < q1, after LOG's shift: s = float32(v −
// shift), t = (s − q0) / (q1 − q0) limited to 0..1 and rounded to float32,
// then curve[trunc(t · top + 0.5)] (NaN: entry 0). `curve` holds top + 1
// entries of 0..65535. Fixed for a whole image, like BinMapping.
struct DisplayMapping {
    double shift = 0.0;
    double q0 = 0.0;
    double q1 = 0.0;
    const std::int32_t* curve = nullptr;
    double top = 0.0;
    StepLine line;
};
DisplayMapping MapDisplay(double shift, double q0, double q1, const std::int32_t* curve, double top, int processors);
void DisplayStretch(const float* samples, std::int64_t count, const DisplayMapping& mapping, std::uint16_t* out);

// FORMAT and DOSE_SQRT of raw codes worked out instead of looked up: the
// formatted code v (bytes swapped, inverted modulo 65536, times 2^shift,
// exact in float32), then float32(factor · sqrtf(v)), which one float32
// multiply gives since the product of two float32 is exact in double. The
// sum of the fixed-point logs of the results is returned, looked up by raw
// code in `fixedLogOfCode` (ToFixed of each code's log). Only where SqrtDoseOnVectors
// (AVX2); `count` a multiple of 8 (the caller's table maps the rest) and at
// most 4096, so that the sum stays in 64 bits.
struct SqrtDose {
    std::uint32_t maximumCode;  // 2^bits − 1
    int shift;                  // 16 − bits
    bool swapBytes;
    bool invert;
    float factor;
    const std::int64_t* fixedLogOfCode;
};
bool SqrtDoseOnVectors();
std::int64_t MapCodesSqrt(const std::uint16_t* in, std::int64_t count, const SqrtDose& dose, float* work);

// The pyramid's kernel taps [0.05, 0.25, 0.4, 0.25, 0.05] are float32
// values; products are taken in double.
constexpr double kReduceTap0 = static_cast<double>(0.05f);
constexpr double kReduceTap1 = static_cast<double>(0.25f);
constexpr double kReduceTap2 = static_cast<double>(0.4f);

// One Reduce output, summed in float32 in tap order.
inline float ReduceTaps(float a, float b, float c, float d, float e) {
    float acc = static_cast<float>(kReduceTap0 * a);
    acc = static_cast<float>(acc + kReduceTap1 * b);
    acc = static_cast<float>(acc + kReduceTap2 * c);
    acc = static_cast<float>(acc + kReduceTap1 * d);
    acc = static_cast<float>(acc + kReduceTap0 * e);
    return acc;
}

// One Reduce row, outputs `first` up to `last` − 1, all interior (their five
// taps inside the row): out[j] = the float32 sum in tap order of the float32
// taps times s[2j−2 .. 2j+2], each step rounded to float32, as Reduce's
// scalar loop gives it.
void ReduceRowInterior(const float* s, int first, int last, float* out);

// Reduce down the columns: out[x] = ReduceTaps of the five rows' samples x,
// x = 0 .. count − 1.
void ReduceColumns(const float* const rows[5], std::int64_t count, float* out);

// An Expand column pass between two coarse rows at equal taps (odd fine
// rows): out[x] = float32(0.5 · a[x] + 0.5 · b[x]), products and sum in
// double, x = 0 .. count − 1.
void ExpandColumnsMidway(const float* a, const float* b, std::int64_t count, float* out);

// The interior pairs of an Expand row pass, i = first .. last: with the
// coarse row g, even = float32(2((t0·g[i−1] + t2·g[i]) + t0·g[i+1])) and
// odd = float32(2(t1·g[i] + t1·g[i+1])) (products and sums in double) are
// added to (or, without `add`, subtracted from) target[2i] and target[2i+1].
// Returns the first pair not done.
int ExpandRowInterior(const float* g, int first, int last, float* target, bool add);

// The smallest of `start` and the samples, NaN samples left out, as
// std::min taken sample by sample gives it, except that a smallest value of
// zero may come out with either sign (the log exposure subtracts it, which
// gives the same for both).
float SmallestSample(const float* samples, std::int64_t count, float start);

// Copies `count` values with stores that go around the cache where the
// processor allows, fenced before returning. For results a pass writes
// without reading and that no later step reads while they could still be
// in cache (plates are several times the cache): a plain store first reads
// every line it writes, a third more memory traffic.
void StreamCopy(float* to, const float* from, std::int64_t count);
void StreamCopy(std::uint16_t* to, const std::uint16_t* from, std::int64_t count);

// Whether the vector forms are in use. Tests switch them off to compare with
// the scalar calls; `allowed` true restores the processor's choice.
bool VectorMathActive();
void AllowVectorMath(bool allowed);
// The widest forms in use: AVX-512 (F, DQ, BW, VL) where the processor has
// it, else AVX2. Tests limit them to compare every form the processor can
// run; kAvx512 restores the processor's choice.
enum class VectorLevel { kScalar, kAvx2, kAvx512 };
VectorLevel ActiveVectorLevel();
void LimitVectorMath(VectorLevel widest);

// The vector pow of one positive argument, for tests of its error; NaN
// where the vector forms are not in use.
double VectorPower(double x, double exponent);

// The scalar definitions, for tests that compare stretch by stretch.
void LogExposureStretchScalar(float* samples, std::int64_t count, float minimum, double factor, double offset,
                              LogStretch& stretch);
void PowerLawStretchScalar(float* samples, std::int64_t count, float mean, double invScale, double exponent,
                           double gain);
void ShiftAndBinScalar(const float* samples, std::int64_t count, double shift, double lo, double top, float* shifted,
                       std::int32_t* bins);
void DisplayScalar(const float* samples, std::int64_t count, double shift, double q0, double q1,
                   const std::int32_t* curve, double top, std::uint16_t* out);

}  // namespace quillon
