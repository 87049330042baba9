/*
 * Holds the vector forms of the image arithmetic to the results of the scalar code, bit for bit,
 * at each vector width the processor can run. A typical test works out a reference with a scalar
 * function, or with vectors switched off, then repeats the work for each entry of VectorLevels()
 * under a VectorLimit guard and compares. The guards change a setting that lives outside the
 * tests, so they must end before the next comparison needs another one. VectorPower is the
 * exception to exact equality: its error is measured against a long double result. Without AVX2
 * and FMA the list of widths is empty, and the loops over it compare nothing.
 */
#include "VectorMath.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "Enhance.h"
#include "Lut.h"
#include "Process.h"
#include "Pyramid.h"
#include "TestInstance.h"
#include "phantom/Phantom.h"

using quillon::testing::Instance;

namespace {

// Compares bytes, not values: 0.0 and -0.0 count as different, and a NaN equals a NaN with the
// same bits, which == would refuse.
bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
    // memcmp takes no null pointer, not even for no bytes.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// Restores the processor's choice however a test ends.
struct ScalarMath {
    ScalarMath() { quillon::AllowVectorMath(false); }
    // Switches vectors on, rather than back to what was set before, so a guard nested in another
    // would end the outer one's effect early.
    ~ScalarMath() { quillon::AllowVectorMath(true); }
};

// AVX2 and FMA are both required. On any other architecture the answer is false, and the tests
// then expect the scalar level.
bool ProcessorHasVectorForms() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

// The four AVX-512 subsets count only together and on top of AVX2 and FMA, so a processor that has
// this level is also tested at the AVX2 one.
bool ProcessorHasAvx512() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    return ProcessorHasVectorForms() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
#else
    return false;
#endif
}

using quillon::VectorLevel;

// Every vector width this processor can run, widest first.
std::vector<VectorLevel> VectorLevels() {
    std::vector<VectorLevel> levels;
    // The order matters: the first entry is taken below as the level that is active when no limit
    // is set.
    if (ProcessorHasAvx512()) levels.push_back(VectorLevel::kAvx512);
    if (ProcessorHasVectorForms()) levels.push_back(VectorLevel::kAvx2);
    return levels;
}

// Caps the width for the life of the object. The destructor sets the widest level, which amounts
// to no cap, and not the cap that was there before; guards of this type therefore do not nest
// either.
struct VectorLimit {
    explicit VectorLimit(VectorLevel widest) { quillon::LimitVectorMath(widest); }
    ~VectorLimit() { quillon::LimitVectorMath(VectorLevel::kAvx512); }
};

const char* Name(VectorLevel level) {
    return level == VectorLevel::kAvx512 ? "AVX-512" : level == VectorLevel::kAvx2 ? "AVX2" : "scalar";
}

TEST(VectorMath, InUseWhereTheProcessorAllows) {
    // A processor with AVX2 and FMA runs the vector forms unless they
    // disagreed with the C library in their first check.
    EXPECT_EQ(quillon::VectorMathActive(), ProcessorHasVectorForms());
    {
        ScalarMath scalar;
        EXPECT_FALSE(quillon::VectorMathActive());
        EXPECT_EQ(quillon::ActiveVectorLevel(), VectorLevel::kScalar);
    }
    // The scalar guard has ended with its block, so the processor's own choice must be back.
    EXPECT_EQ(quillon::VectorMathActive(), ProcessorHasVectorForms());
    const auto levels = VectorLevels();
    EXPECT_EQ(quillon::ActiveVectorLevel(), levels.empty() ? VectorLevel::kScalar : levels.front());
    // This cap lasts to the end of the test. It can only lower the level: a processor without
    // vector forms stays scalar under it.
    VectorLimit avx2(VectorLevel::kAvx2);
    EXPECT_EQ(quillon::ActiveVectorLevel(), ProcessorHasVectorForms() ? VectorLevel::kAvx2 : VectorLevel::kScalar);
}

// The log step over `args` both ways: logs (factor 1, offset 0), their
// fixed-point sum and the range must match bit for bit.
void ExpectLogStretchesAgreeAt(VectorLevel level, const std::vector<float>& args, float minimum, double factor,
                               double offset) {
    SCOPED_TRACE(Name(level));
    VectorLimit limit(level);
    // Both forms overwrite their samples, so each gets its own copy of the arguments.
    std::vector<float> vector = args, scalar = args;
    const float inf = std::numeric_limits<float>::infinity();
    // The range starts inside out, lowest at +infinity and highest at -infinity, so that the first
    // ordinary sample replaces both.
    quillon::LogStretch a{0, inf, -inf}, b{0, inf, -inf};
    quillon::LogExposureStretch(vector.data(), static_cast<std::int64_t>(vector.size()), minimum, factor, offset, a);
    quillon::LogExposureStretchScalar(scalar.data(), static_cast<std::int64_t>(scalar.size()), minimum, factor, offset,
                                      b);
    ASSERT_TRUE(SameBits(vector, scalar));
    EXPECT_TRUE(a.fixedSum == b.fixedSum);
    // The ends of the range are compared as bits too, so that a zero of the wrong sign shows.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(a.lowest), std::bit_cast<std::uint32_t>(b.lowest));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(a.highest), std::bit_cast<std::uint32_t>(b.highest));
}

void ExpectLogStretchesAgree(const std::vector<float>& args, float minimum = 0.0f, double factor = 1.0,
                             double offset = 0.0) {
    for (VectorLevel level : VectorLevels()) ExpectLogStretchesAgreeAt(level, args, minimum, factor, offset);
}

TEST(VectorMath, Log10IsTheLibrarysOnEveryFloatOfTheFirstTwoBinadesAndASpreadBeyond) {
    std::vector<float> args;
    // Stepping the bit pattern by one visits every float in turn: 0x3f800000 is 1.0 and 0x40800000
    // is 4.0, which makes 2^24 arguments.
    for (std::uint32_t bits = 0x3f800000u; bits < 0x40800000u; ++bits) args.push_back(std::bit_cast<float>(bits));
    ExpectLogStretchesAgree(args);
    // Every 13th float up to 2^24, and beyond the vector range, below 1,
    // zero, negative, infinite and NaN arguments (the scalar calls), both
    // at the end and strewn among the others, where a vector run stops and
    // the next one takes over.
    args.clear();
    for (std::uint32_t bits = 0x40800000u; bits < 0x4b800000u; bits += 13) args.push_back(std::bit_cast<float>(bits));
    // 0.99999994 is the largest float below 1, and 1.0000001e7 is the float just after 1.0e7, so
    // the list touches its limits from both sides.
    const float specials[] = {0.0f, -0.0f, 0.5f, 0.99999994f, -3.0f, 1.0e7f, 1.0000001e7f, 3.0e38f,
                              std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN()};
    // The copy is taken before the specials are appended. The last one strewn lands at index 199 x
    // 4999 + 7 = 994808, well inside the 14 million arguments.
    std::vector<float> strewn = args;
    for (std::size_t k = 0; k < 200; ++k) strewn[k * 4999 + k % 8] = specials[k % std::size(specials)];
    args.insert(args.end(), std::begin(specials), std::end(specials));
    ExpectLogStretchesAgree(args);
    ExpectLogStretchesAgree(strewn);
}

TEST(VectorMath, PowerIsWithinTheErrorItsRoundingCheckAllowsFor) {
    if (!quillon::VectorMathActive()) GTEST_SKIP() << "no vector forms on this processor";
    std::mt19937_64 random(7);
    // Drawing the logarithm evenly gives each decade from 1e-12 to 1e3 the same share of the
    // samples; drawing x itself would leave the small values almost untested.
    std::uniform_real_distribution<double> logUniform(std::log(1e-12), std::log(1e3));
    // The largest relative error over all nine exponents. The limit of 2^-40 at the end is a
    // sixteenth of the 2^-36 margin that the rounding check keeps.
    double worst = 0.0;
    for (double exponent : {0.1, 0.3, 0.5, 0.75, 0.95, 1.05, 1.5, 3.0, 6.0}) {
        for (int k = 0; k < 100000; ++k) {
            const double x = std::exp(logUniform(random));
            // The reference is computed in long double, which on x86-64 Linux carries 11 more bits
            // than double, so its own error hardly counts in the difference.
            const long double exact = std::pow(static_cast<long double>(x), static_cast<long double>(exponent));
            const double error = static_cast<double>(std::fabs((quillon::VectorPower(x, exponent) - exact) / exact));
            worst = std::max(worst, error);
        }
    }
    // The check keeps a result only 2^-36 away from a float32 boundary.
    EXPECT_LT(worst, std::ldexp(1.0, -40));
}

// Row samples: image values, or (`extremes`) a mix with subnormal, tiny,
// huge, zero and widely spread values, where float32 steps and the double
// ones could part.
float RowSample(std::mt19937_64& random, bool extremes) {
    // The generator belongs to the caller and has a fixed seed there, so a failing length meets
    // the same samples again on the next run.
    std::uniform_real_distribution<float> image(-3000.0f, 5000.0f);
    if (!extremes) return image(random);
    const float sign = random() % 2 == 0 ? 1.0f : -1.0f;
    switch (random() % 6) {
        case 0: return image(random);
        // Patterns below 0x00800000 have a zero exponent field, which makes the value subnormal
        // or, for pattern 0, zero.
        case 1: return sign * std::bit_cast<float>(static_cast<std::uint32_t>(random() % 0x800000u));  // subnormal
        // Exponents -126 to -121: the smallest normal floats, whose products with a tap weight can
        // drop into the subnormal range.
        case 2: return sign * std::ldexp(1.0f + (random() % 1024) / 1024.0f, -126 + static_cast<int>(random() % 6));
        case 3: return sign * 0.0f;
        // From 2^127 up to 0x7f7ffffe, one step short of the largest float. Each value is finite,
        // but the float32 sum of two with the same sign overflows.
        case 4: return sign * std::bit_cast<float>(0x7f000000u + static_cast<std::uint32_t>(random() % 0x7fffffu));
        default: return sign * std::ldexp(1.0f + (random() % 4096) / 4096.0f, static_cast<int>(random() % 240) - 120);
    }
}

TEST(VectorMath, ReduceRowsAreTheScalarSumsForEveryLength) {
    std::mt19937_64 random(3);
    for (bool extremes : {false, true})
        for (int n = 5; n < 300; ++n) {
            std::vector<float> row(static_cast<std::size_t>(n));
            for (float& v : row) v = RowSample(random, extremes);
            // Output x takes five samples centred on 2x, so the interior is where none of them
            // falls outside the row. For n = 5, last is 2 and output 1 alone remains, which reads
            // samples 0 to 4.
            const int last = (n - 1) / 2;  // outputs 1 .. last − 1 are interior
            // Entry 0 is no interior output. It keeps its -1 in both buffers, so a write there by
            // only one of the forms shows in the comparison.
            std::vector<float> scalar(static_cast<std::size_t>(last), -1.0f);
            {
                // The guard must end with this block: the vector runs below need vectors switched
                // on again.
                ScalarMath off;
                quillon::ReduceRowInterior(row.data(), 1, last, scalar.data());
            }
            for (VectorLevel level : VectorLevels()) {
                VectorLimit limit(level);
                std::vector<float> vector(static_cast<std::size_t>(last), -1.0f);
                quillon::ReduceRowInterior(row.data(), 1, last, vector.data());
                ASSERT_TRUE(SameBits(vector, scalar)) << n << ' ' << Name(level) << (extremes ? " extremes" : "");
            }
        }
}

TEST(VectorMath, ReduceColumnsAreTheScalarSumsForEveryLength) {
    std::mt19937_64 random(5);
    for (bool extremes : {false, true})
        for (int n = 0; n < 100; ++n) {
            // Five rows of n samples lie one after the other. The extra sample keeps the buffer
            // from being empty when n is 0.
            std::vector<float> rows(static_cast<std::size_t>(5 * n) + 1);
            for (float& v : rows) v = RowSample(random, extremes);
            const float* r[5];
            for (int k = 0; k < 5; ++k) r[k] = rows.data() + static_cast<std::size_t>(k) * n;
            std::vector<float> expected(static_cast<std::size_t>(n));
            // The reference applies the five taps one column at a time and does not go through
            // ReduceColumns, so no scalar guard is needed.
            for (int x = 0; x < n; ++x) expected[x] = quillon::ReduceTaps(r[0][x], r[1][x], r[2][x], r[3][x], r[4][x]);
            for (VectorLevel level : VectorLevels()) {
                VectorLimit limit(level);
                std::vector<float> vector(static_cast<std::size_t>(n), -1.0f);
                quillon::ReduceColumns(r, n, vector.data());
                ASSERT_TRUE(SameBits(vector, expected)) << n << ' ' << Name(level) << (extremes ? " extremes" : "");
            }
        }
}

TEST(VectorMath, ExpandColumnsMidwayAreTheDoubleStepsForEveryLength) {
    std::mt19937_64 random(6);
    // Beside the spread of RowSample: pairs whose sum overflows float32,
    // sums around the smallest normal floats and their halves, infinities,
    // NaN and zeros of either sign.
    const float big = std::numeric_limits<float>::max();
    // These pairs part the shortcuts from the exact result. Adding big and big in float32 first
    // gives infinity, though half the sum is big. Halving 0x1p-149 twice in float32 gives 0 + 0,
    // though the sum of the halves is 0x1p-149. Half of 3 x 0x1p-149 lies midway between two
    // floats and goes to the even one, 0x1p-148.
    const std::pair<float, float> edges[] = {{big, big},           {-big, -big},        {big, -big},
                                             {0x1p-124f, 0.0f},    {0x1p-124f, -0x1p-149f}, {0x1.fffffep-125f, 0x1p-149f},
                                             {0x1p-126f, 0x1p-126f}, {0x1p-149f, 0x1p-149f}, {-0.0f, -0.0f},
                                             {0.0f, -0.0f},        {3.0f, -3.0f},       {1.0f, 0x1p-40f},
                                             {0x1p-126f, 0x1p-149f}, {0x1.000002p-125f, 0x1p-149f}, {3 * 0x1p-149f, 0.0f},
                                             {std::numeric_limits<float>::infinity(), 1.0f},
                                             {std::numeric_limits<float>::quiet_NaN(), 1.0f}};
    for (bool extremes : {false, true})
        for (int n = 0; n < 100; ++n) {
            std::vector<float> a(static_cast<std::size_t>(n)), b(static_cast<std::size_t>(n));
            for (int x = 0; x < n; ++x) {
                a[x] = RowSample(random, extremes);
                b[x] = RowSample(random, extremes);
                // About a quarter of the pairs are replaced as a whole, since an edge case depends
                // on both members; they land at changing columns and so in different vector lanes.
                if (extremes && random() % 4 == 0) std::tie(a[x], b[x]) = edges[random() % std::size(edges)];
            }
            std::vector<float> expected(static_cast<std::size_t>(n));
            // The halves are taken and added in double, where neither can overflow or underflow,
            // and the result is rounded to float32 at the end. That is the definition the vector
            // form must meet.
            for (int x = 0; x < n; ++x)
                expected[x] = static_cast<float>(0.5 * static_cast<double>(a[x]) + 0.5 * static_cast<double>(b[x]));
            for (VectorLevel level : VectorLevels()) {
                VectorLimit limit(level);
                std::vector<float> vector(static_cast<std::size_t>(n), -1.0f);
                quillon::ExpandColumnsMidway(a.data(), b.data(), n, vector.data());
                ASSERT_TRUE(SameBits(vector, expected)) << n << ' ' << Name(level) << (extremes ? " extremes" : "");
            }
        }
}

TEST(VectorMath, ExpandRowsAreTheScalarSumsForEveryLength) {
    std::mt19937_64 random(4);
    for (bool extremes : {false, true})
        for (int fine = 6; fine < 300; ++fine) {
            std::vector<float> coarse(static_cast<std::size_t>((fine + 1) / 2)), target(static_cast<std::size_t>(fine));
            for (float& v : coarse) v = RowSample(random, extremes);
            // The row is added to or subtracted from what the target already holds, so the target
            // needs real values and not a constant fill.
            for (float& v : target) v = RowSample(random, extremes);
            // For fine = 6 this gives last = 1 with three coarse samples, so that position 1 has a
            // neighbour on either side.
            const int last = (fine - 4) / 2;
            for (bool add : {true, false}) {
                // Each run starts from the same target. Samples outside the interior must keep
                // their values, and the comparison of the whole row covers them too.
                std::vector<float> scalar = target;
                {
                    ScalarMath off;
                    quillon::ExpandRowInterior(coarse.data(), 1, last, scalar.data(), add);
                }
                for (VectorLevel level : VectorLevels()) {
                    VectorLimit limit(level);
                    std::vector<float> vector = target;
                    // The return value is one past last at each width, so a caller can go on from
                    // there without knowing how the row was split into vectors.
                    EXPECT_EQ(quillon::ExpandRowInterior(coarse.data(), 1, last, vector.data(), add), last + 1);
                    ASSERT_TRUE(SameBits(vector, scalar))
                        << fine << (add ? " add " : " subtract ") << Name(level) << (extremes ? " extremes" : "");
                }
            }
        }
}

TEST(VectorMath, SmallestSampleIsTheRunningMinimumWithNaNLeftOut) {
    std::mt19937_64 random(5);
    std::uniform_real_distribution<float> value(-3000.0f, 5000.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (int n = 0; n < 100; ++n) {
        std::vector<float> v(static_cast<std::size_t>(n));
        for (float& x : v) x = value(random);
        // NaN sits at index 0 and at every seventh after it, so the running minimum meets one
        // before any number.
        for (int k = 0; k < n; k += 7) v[static_cast<std::size_t>(k)] = nan;
        // From n = 21 on, the answer is -infinity for each start. The shorter rows are the ones
        // that test ordinary values, and with a start of -4000, below every sample, the start
        // itself comes back.
        if (n > 20) v[static_cast<std::size_t>(n) - 3] = -inf;  // in the tail or the last full block
        for (float start : {inf, 0.0f, -4000.0f}) {
            float expected = start;
            // The order of the arguments matters: std::min returns its first one when the
            // comparison with NaN is false, so the minimum so far survives. Swapped, the NaN would
            // replace it.
            for (float x : v) expected = std::min(expected, x);
            EXPECT_EQ(quillon::SmallestSample(v.data(), n, start), expected) << n << ' ' << start;
        }
    }
}

TEST(VectorMath, StreamCopyCopiesEveryValueAtEveryAlignment) {
    // The destination is longer than the farthest write, 19 + 150 = 169, so that values written
    // past the end land in checked memory. The source needs 3 + 150 = 153.
    std::vector<float> from(200), to(240);
    std::vector<std::uint16_t> from16(200), to16(240);
    for (std::size_t k = 0; k < from.size(); ++k) {
        from[k] = static_cast<float>(k) + 0.5f;
        from16[k] = static_cast<std::uint16_t>(1000 + k);
    }
    // Twenty offsets take a float destination through all 16 positions within 64 bytes, while the
    // source stays at index 3.
    for (int offset = 0; offset < 20; ++offset)
        for (int count : {0, 1, 7, 8, 15, 16, 17, 31, 33, 64, 150}) {
            // Neither fill occurs in a source, whose values start at 0.5 and 1000, so an element
            // that was skipped or wrongly overwritten cannot pass.
            std::fill(to.begin(), to.end(), -1.0f);
            std::fill(to16.begin(), to16.end(), 0);
            quillon::StreamCopy(to.data() + offset, from.data() + 3, count);
            quillon::StreamCopy(to16.data() + offset, from16.data() + 3, count);
            for (int k = 0; k < 240; ++k) {
                const bool inside = k >= offset && k < offset + count;
                ASSERT_EQ(to[k], inside ? from[k - offset + 3] : -1.0f) << offset << ' ' << count << ' ' << k;
                ASSERT_EQ(to16[k], inside ? from16[k - offset + 3] : 0) << offset << ' ' << count << ' ' << k;
            }
        }
}

// FORMAT and DOSE_SQRT worked out on vector registers: every code, at every
// bit depth, inverted and byte-swapped or not, gives the float32 of the
// definition, and the fixed-point logs sum as looked up.
TEST(VectorMath, TheSquareRootDoseOfEveryCodeIsTheDefinitions) {
    if (!quillon::SqrtDoseOnVectors()) GTEST_SKIP() << "no vector forms on this processor";
    std::vector<std::uint16_t> codes(65536 + 8);
    // The odd multiplier permutes the 16-bit codes: the first 65536 entries hold each code once in
    // scattered order, and the last eight repeat the first eight.
    for (std::size_t k = 0; k < codes.size(); ++k) codes[k] = static_cast<std::uint16_t>(k * 40503u);  // every code
    std::vector<float> logs(65536);
    std::vector<std::int64_t> fixedLogs(logs.size());
    for (std::size_t k = 0; k < logs.size(); ++k) {
        // The table is indexed by the raw code, before any swap or inversion. Its values need not
        // be the logs of this dose, as the test checks only the look-up and the sum.
        logs[k] = quillon::Log10OrZero(static_cast<float>(k) * 0.06f);
        fixedLogs[k] = quillon::ToFixed(logs[k]);
    }
    for (int bits : {16, 12, 8, 1})
        for (int polarity : {1, 2})
            for (int byteOrder : {1, 2}) {
                SCOPED_TRACE(std::to_string(bits) + " bits, polarity " + std::to_string(polarity) + ", byte order " +
                             std::to_string(byteOrder));
                const std::uint32_t maximum = (1u << bits) - 1u;
                // The factor takes the largest formatted value to 4095. At 12 bits that value is
                // 4095 x 16 = 65520, its root 255.97 and the factor about 15.998.
                const float factor = static_cast<float>(4095.0 / std::sqrt(static_cast<double>(maximum) * (1u << (16 - bits))));
                const quillon::SqrtDose dose{maximum, 16 - bits, byteOrder == 2, polarity == 2, factor, fixedLogs.data()};
                std::vector<float> expected(codes.size()), mapped(codes.size(), -1.0f);
                __int128 expectedSum = 0, sum = 0;  // 65544 logs overflow 64 bits, as in Process.cpp
                for (std::size_t k = 0; k < codes.size(); ++k) {
                    // All 65536 codes run at each depth, so the reference also covers codes beyond
                    // the maximum, where an inversion wraps around.
                    const float v = quillon::FormatSample(codes[k], bits, polarity, byteOrder);
                    expected[k] = static_cast<float>(static_cast<double>(factor) * std::sqrt(v));
                    expectedSum += quillon::ToFixed(logs[codes[k]]);
                }
                // In steps of at most 4096, whole vectors each.
                for (std::size_t k = 0; k < codes.size(); k += 4088) {
                    // The 65544 codes make 16 steps of 4088 and a last one of 136. Both are
                    // multiples of 8 but not of 16.
                    const auto count = static_cast<std::int64_t>(std::min<std::size_t>(4088, codes.size() - k));
                    sum += quillon::MapCodesSqrt(codes.data() + k, count, dose, mapped.data() + k);
                }
                ASSERT_TRUE(SameBits(mapped, expected));
                EXPECT_TRUE(sum == expectedSum);
            }
}

// The window bins and the display mapping of `logs` at every vector width
// against the scalar loops.
void ExpectBinsAndDisplayAgree(const std::vector<float>& logs, const std::vector<std::int32_t>& curve, double shift,
                               double lo, double top, double q0, double q1) {
    const auto n = static_cast<std::int64_t>(logs.size());
    std::vector<float> shiftedScalar = logs;
    std::vector<std::int32_t> binsScalar(logs.size());
    quillon::ShiftAndBinScalar(logs.data(), n, shift, lo, top, shiftedScalar.data(), binsScalar.data());
    std::vector<std::uint16_t> displayScalar(logs.size());
    // The last index of the curve is passed as a double; an empty curve would make it -1, so
    // callers hand over a curve with entries.
    quillon::DisplayScalar(logs.data(), n, shift, q0, q1, curve.data(), curve.size() - 1.0, displayScalar.data());
    for (VectorLevel level : VectorLevels()) {
        SCOPED_TRACE(Name(level));
        VectorLimit limit(level);
        std::vector<float> shiftedVector = logs;
        std::vector<std::int32_t> binsVector(logs.size());
        const quillon::BinMapping bins = quillon::MapBins(shift, lo, top, 4);
        quillon::ShiftAndBinStretch(logs.data(), n, bins, shiftedVector.data(), binsVector.data());
        ASSERT_TRUE(SameBits(shiftedVector, shiftedScalar));
        ASSERT_EQ(binsVector, binsScalar);
        // Without the shifted samples the bins take the line where it holds.
        std::fill(binsVector.begin(), binsVector.end(), -1);
        // The buffer was refilled with -1 just above, so the bins of the first call cannot pass
        // for those of this one.
        quillon::ShiftAndBinStretch(logs.data(), n, bins, nullptr, binsVector.data());
        ASSERT_EQ(binsVector, binsScalar);
        std::vector<std::uint16_t> displayVector(logs.size());
        const quillon::DisplayMapping display =
            quillon::MapDisplay(shift, q0, q1, curve.data(), curve.size() - 1.0, 4);
        quillon::DisplayStretch(logs.data(), n, display, displayVector.data());
        ASSERT_EQ(displayVector, displayScalar);
    }
}

TEST(VectorMath, BinsAndDisplayAreTheScalarOnesAtTheEndsAndForEveryRemainder) {
    // Samples at, just inside and just outside the window's ends and the
    // bins' range, signed zeros, infinities and NaN, in every lane position
    // and with every count of samples left over after the last full vector.
    const float inf = std::numeric_limits<float>::infinity();
    // With a shift of 17.25 the samples 517.25 and 3617.25 fall exactly on the window's ends 500
    // and 3600, while 17.75 and 16.75 become 0.5 and -0.5, halfway between whole bins about the
    // start of the range.
    const std::vector<float> specials = {0.0f, -0.0f, 517.25f, 517.2499f, 517.2501f, 3617.25f, 3617.2498f,
                                         3617.2502f, -1.0e30f, 1.0e30f, inf, -inf,
                                         std::numeric_limits<float>::quiet_NaN(), 17.75f, 16.75f, 2017.25f, 4100.0f};
    std::vector<std::int32_t> curve;
    for (std::int16_t v : quillon::ToneCurve(3)) curve.push_back(v);
    for (std::size_t count = 0; count < 40; ++count) {
        std::vector<float> logs(count);
        // There are 17 specials and 7 shares no factor with 17, so any 17 samples in a row hold
        // each of them once. Adding count moves the start, which changes the lane a special falls
        // in.
        for (std::size_t k = 0; k < count; ++k) logs[k] = specials[(k * 7 + count) % specials.size()];
        ExpectBinsAndDisplayAgree(logs, curve, 17.25, 0.0, 4095.0, 500.0, 3600.0);
        // No special lies between -3.5 and -2.5, where this window sits, so the display takes only
        // its ends while the bins still spread over 120 to 3120.
        ExpectBinsAndDisplayAgree(logs, curve, -3.5, 120.0, 3000.0, 0.0, 1.0);
    }
}

// The floats around every step of the bins and of the display index, the
// samples nearest the line's integers: the line must hold or hand them to
// the exact way. Wide and narrow windows, shifts of either sign, and a
// window so narrow that no line holds.
TEST(VectorMath, BinsAndDisplayOnTheLineAreExactAroundEveryStep) {
    if (!quillon::VectorMathActive()) GTEST_SKIP() << "no vector forms on this processor";
    std::vector<std::int32_t> curve;
    for (std::int16_t v : quillon::ToneCurve(1)) curve.push_back(std::max<std::int32_t>(v, 0));
    const double top = curve.size() - 1.0;
    // Adds the float nearest the centre and the 24 floats on either side of it, by stepping the
    // bit pattern. The centre must be farther than that from zero, since the pattern cannot be
    // stepped across it.
    auto around = [](double centre, std::vector<float>& samples) {
        const float c = static_cast<float>(centre);
        for (int k = -24; k <= 24; ++k) {
            const auto bits = std::bit_cast<std::int32_t>(c) + k;
            samples.push_back(std::bit_cast<float>(bits));
        }
    };
    struct Case {
        double shift, q0, q1;
        bool lineHolds;
    };
    for (const Case& c : {Case{17.25, 500.0, 3600.0, true}, Case{-2061.37, -1500.0, 6000.0, true},
                          Case{3120.5, 100.0, 900.0, true}, Case{0.0, 4000.0, 4050.0, true},
                          Case{431.0, 2000.0, 2000.25, false}}) {
        SCOPED_TRACE(c.q1 - c.q0);
        std::vector<float> samples;
        const double span = c.q1 - c.q0;
        // The index changes from j - 1 to j where the scaled sample reaches j - 0.5; solved for
        // the sample, that gives this centre. For the first case and j = 1 it is 0.5 x 3100 / 3003
        // + 517.25 = 517.77.
        for (int j = 1; j <= static_cast<int>(top); ++j) around((j - 0.5) * span / top + c.q0 + c.shift, samples);
        std::vector<std::uint16_t> exact(samples.size()), line(samples.size());
        const auto n = static_cast<std::int64_t>(samples.size());
        quillon::DisplayScalar(samples.data(), n, c.shift, c.q0, c.q1, curve.data(), top, exact.data());
        const quillon::DisplayMapping display = quillon::MapDisplay(c.shift, c.q0, c.q1, curve.data(), top, 4);
        EXPECT_EQ(display.line.usable, c.lineHolds);
        quillon::DisplayStretch(samples.data(), n, display, line.data());
        ASSERT_EQ(line, exact);

        // The bins over the same range, 1 pixel unit each.
        samples.clear();
        // The bins reach 300 beyond the window on both sides: for the first case they start at 200
        // and the top bin is 3700.
        const double lo = std::round(c.q0 - 300.0);
        const double binTop = std::round(span + 600.0);
        for (int j = 1; j <= static_cast<int>(binTop); ++j) around(lo + j - 0.5 + c.shift, samples);
        std::vector<std::int32_t> exactBins(samples.size()), lineBins(samples.size());
        const auto m = static_cast<std::int64_t>(samples.size());
        quillon::ShiftAndBinScalar(samples.data(), m, c.shift, lo, binTop, nullptr, exactBins.data());
        const quillon::BinMapping bins = quillon::MapBins(c.shift, lo, binTop, 4);
        // Bins are one unit wide however narrow the window is, so their line holds in all five
        // cases, also in the one where the display's does not.
        EXPECT_TRUE(bins.line.usable);
        quillon::ShiftAndBinStretch(samples.data(), m, bins, nullptr, lineBins.data());
        ASSERT_EQ(lineBins, exactBins);
    }
}

// The pipeline's own numbers: every band-pass layer's power law with the
// exponents the contrast parameter gives, the log exposure of the rebuilt
// image, its window bins and the display mapping, vector against scalar.
void ExpectPlateStretchesAgree(int width, int height, int pixelsPerMm, std::uint64_t seed) {
    const auto plate = phantom::MakePlate({.width = width, .height = height, .pixelsPerMm = pixelsPerMm, .seed = seed});
    std::vector<float> image(plate.size());
    for (std::size_t i = 0; i < plate.size(); ++i) image[i] = 4095.0f * std::sqrt(plate[i] / 65535.0f);
    Instance q;
    quillon::Pyramid pyramid;
    ASSERT_EQ(quillon::CreatePyramid(*q, image.data(), width, height, pyramid), 0);
    ASSERT_EQ(quillon::Decompose(*q, pyramid), 0);
    const int L = pyramid.LayerCount();
    for (int i = 1; i < L; ++i) {
        const quillon::Layer& layer = pyramid.layers[static_cast<std::size_t>(i)];
        const std::int64_t n = static_cast<std::int64_t>(layer.width) * layer.height;
        // The power law runs on copies, so the layers stay as decomposed and the reconstruction
        // below gives back the plate itself.
        const std::vector<float> samples(layer.image, layer.image + n);
        const float mean = quillon::LayerMean(samples.data(), n);
        for (double exponent : {0.5, 0.1, 0.75}) {  // con 10, 20 and 5
            // Gain s·d·c of the exam's edge and latitude gains on this layer.
            const double gain = 4095.0f * quillon::EdgeFactor(i, 1.2f) * quillon::LatitudeFactor(i, L, 1.2f);
            std::vector<float> scalar = samples;
            quillon::PowerLawStretchScalar(scalar.data(), n, mean, 1.0 / 4095.0, exponent, gain);
            for (VectorLevel level : VectorLevels()) {
                VectorLimit limit(level);
                std::vector<float> vector = samples;
                quillon::PowerLawStretch(vector.data(), n, mean, 1.0 / 4095.0, exponent, gain);
                ASSERT_TRUE(SameBits(vector, scalar)) << "layer " << i << ", exponent " << exponent << ' ' << Name(level);
            }
        }
    }
    ASSERT_EQ(quillon::Reconstruct(*q, pyramid), 0);
    const std::int64_t n = static_cast<std::int64_t>(width) * height;
    std::vector<float> rebuilt(pyramid.layers[0].image, pyramid.layers[0].image + n);
    float minimum = rebuilt[0];
    for (float v : rebuilt) minimum = std::min(minimum, v);
    // Subtracting the minimum makes the smallest argument exactly 0, so the stretch always
    // contains samples that leave the vector range among those that stay in it.
    ExpectLogStretchesAgree(rebuilt, minimum, 2500.0, 4934.848f);

    std::vector<float> logs = rebuilt;
    const float inf = std::numeric_limits<float>::infinity();
    quillon::LogStretch stretch{0, inf, -inf};
    // Run without a limit, at the widest level. The check just above has already compared these
    // logs with the scalar ones, so one set serves for both forms below.
    quillon::LogExposureStretch(logs.data(), n, minimum, 2500.0, 4934.848f, stretch);
    std::vector<std::int32_t> curve;
    for (std::int16_t v : quillon::ToneCurve(1)) curve.push_back(v);
    // The bins start at the rounded lowest shifted log and span the rounded range of the logs, so
    // the plate's own extremes fall at the ends of the bins.
    ExpectBinsAndDisplayAgree(logs, curve, 17.25, std::round(stretch.lowest - 17.25),
                              std::round(stretch.highest - stretch.lowest), 500.0, 3600.0);
    // The samples used after the reconstruction were copied out, so the layers can go. They are
    // handed back through q, which closes when this function returns.
    quillon::FreePyramid(*q, pyramid);
}

TEST(VectorMath, AgreesWithTheLibraryOnEverySampleOfTheTestPlates) {
    ExpectPlateStretchesAgree(1260, 1566, 6, 21);
    ExpectPlateStretchesAgree(1260, 1566, 6, 5);
    ExpectPlateStretchesAgree(2172, 2590, 6, 11);
}

TEST(VectorMath, AgreesWithTheLibraryOnEverySampleOfTheBenchmarkPlate) {
    // Close to 23 million samples at 12 pixels per millimetre. Each float copy of the image takes
    // about 91 MB and several are held at once, so this test needs far more memory than the one
    // above.
    ExpectPlateStretchesAgree(4344, 5256, 12, 1);
}

}  // namespace
