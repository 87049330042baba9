/*
 * Checks numerical routines for matrices, curves and images against values worked by hand, slower
 * plain formulas or a second call. Several routines work in place or write through pointers, so
 * the tests keep copies or fill the outputs beforehand to show what a refused call leaves alone.
 * The resampler is compared pixel for pixel with PlainResample, with vector units allowed and
 * without, so a change to its rounding has to be made in both. Random images come from generators
 * with fixed seeds, which makes runs repeatable.
 */
#include "ws/model/Numeric.h"

#include "ResampleDetail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using ws::Point2D;

// A matrix made by AllocMatrix from rows of values, freed with the test.
class Matrix {
public:
    // Needs at least one row, and rows as long as the first, whose length sets the column count.
    explicit Matrix(const std::vector<std::vector<double>>& rows)
        : n_(static_cast<int>(rows.size())), m_(ws::AllocMatrix(n_, static_cast<int>(rows[0].size()))) {
        for (int r = 0; r < n_; ++r)
            for (std::size_t c = 0; c < rows[0].size(); ++c) m_[r][c] = rows[r][c];
    }
    // Passes n_ for both sizes, so the class is meant for square matrices.
    ~Matrix() { ws::FreeMatrix(m_, n_, n_); }
    double** get() { return m_; }
    double at(int r, int c) const { return m_[r][c]; }

private:
    // Must stay declared before m_: members are initialised in this order, and the allocation of
    // m_ uses n_.
    int n_;
    double** m_;
};

TEST(Numeric, MatricesInvertSolveAndRegularise) {
    EXPECT_EQ(ws::AllocMatrix(0, 3), nullptr);
    EXPECT_EQ(ws::AllocMatrix(2, -1), nullptr);

    Matrix diagonal({{2, 0}, {0, 4}});
    ASSERT_TRUE(ws::InvertMatrix(diagonal.get(), 2));
    EXPECT_DOUBLE_EQ(diagonal.at(0, 0), 0.5);
    EXPECT_DOUBLE_EQ(diagonal.at(1, 1), 0.25);
    EXPECT_DOUBLE_EQ(diagonal.at(0, 1), 0.0);

    Matrix singular({{1, 2}, {2, 4}});
    EXPECT_FALSE(ws::InvertMatrix(singular.get(), 2));
    // Elimination finds the second row to be twice the first and leaves no pivot. The caller still
    // gets the original values back, not a half-reduced matrix.
    EXPECT_EQ(singular.at(0, 1), 2);  // left as it was
    EXPECT_EQ(singular.at(1, 1), 4);
    // The matrix really has 2 rows, so this size has to be refused before an element is read.
    EXPECT_FALSE(ws::InvertMatrix(singular.get(), 1001));
    EXPECT_FALSE(ws::InvertMatrix(nullptr, 2));

    Matrix general({{4, 7, 2}, {3, 6, 1}, {2, 5, 3}});
    // InvertMatrix overwrites its argument, so a second matrix keeps the original values for the
    // product check.
    Matrix copy({{4, 7, 2}, {3, 6, 1}, {2, 5, 3}});
    ASSERT_TRUE(ws::InvertMatrix(general.get(), 3));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double sum = 0;
            for (int k = 0; k < 3; ++k) sum += copy.at(r, k) * general.at(k, c);
            EXPECT_NEAR(sum, r == c ? 1 : 0, 1e-12);
        }

    // Pivoting exchanges the rows.
    Matrix swapped({{0, 1}, {1, 0}});
    double b[2] = {2, 3};
    // The solution replaces the right-hand side. The equations read x1 = 2 and x0 = 3, so b
    // becomes (3, 2).
    ASSERT_TRUE(ws::SolveLinearSystem(swapped.get(), b, 2));
    EXPECT_DOUBLE_EQ(b[0], 3);
    EXPECT_DOUBLE_EQ(b[1], 2);
    // A singular direction gives 0.
    Matrix flat({{1, 1}, {1, 1}});
    double c[2] = {2, 2};
    // The second row reduces to 0 = 0. That unknown is set to 0 and the call still succeeds,
    // whereas a matrix with no pivot at all, as below, is refused.
    ASSERT_TRUE(ws::SolveLinearSystem(flat.get(), c, 2));
    EXPECT_DOUBLE_EQ(c[1], 0);
    // The vector type is spelled out because braces round a single number can be read in more than
    // one way.
    Matrix zero(std::vector<std::vector<double>>{{0}});
    double d[1] = {5};
    EXPECT_FALSE(ws::SolveLinearSystem(zero.get(), d, 1));

    Matrix ten(std::vector<std::vector<double>>{{10}});
    // The result is a new matrix that the caller frees. For one element it is a / (a x a +
    // penalty), here 10 / 200 = 0.05, half the plain inverse of 0.1.
    double** r = ws::RegularisedInverse(ten.get(), 1, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_DOUBLE_EQ(r[0][0], 10.0 / (100 + 100));
    ws::FreeMatrix(r, 1, 1);
    // Without a penalty the operator is the plain inverse.
    Matrix two({{2, 1}, {1, 3}});
    r = ws::RegularisedInverse(two.get(), 2, 2);
    ASSERT_NE(r, nullptr);
    // The determinant is 2 x 3 - 1 x 1 = 5, so the entries are 3 / 5 and -1 / 5.
    EXPECT_NEAR(r[0][0], 0.6, 1e-12);
    EXPECT_NEAR(r[0][1], -0.2, 1e-12);
    ws::FreeMatrix(r, 2, 2);
}

// A gamma-variate input and a tissue curve that is the input convolved
// with an exponential residue of the given flow and transit.
struct PerfusionCurves {
    std::vector<double> input;
    std::vector<Point2D> tissue;
};

PerfusionCurves MakeCurves(int n, double flow, double transit) {
    PerfusionCurves c;
    // The first two samples are 0, then the curve is t x t x exp(-t / 1.5) with t = i - 2. It
    // peaks at t = 3, which is index 5.
    for (int i = 0; i < n; ++i) c.input.push_back(i < 2 ? 0 : std::pow(i - 2, 2) * std::exp(-(i - 2) / 1.5));
    for (int i = 0; i < n; ++i) {
        double sum = 0;
        // Discrete convolution with a time step of 1: sample i sums the inputs up to i, each
        // weighted by the residue at its age k.
        for (int k = 0; k <= i; ++k) sum += c.input[i - k] * flow * std::exp(-k / transit);
        c.tissue.push_back({static_cast<double>(i), sum});
    }
    return c;
}

TEST(Numeric, DeconvolutionRecoversFlowAndRebuildsForAChangedInput) {
    PerfusionCurves c = MakeCurves(40, 2.0, 4.0);
    double flow = 0, transit = 0;
    ASSERT_TRUE(ws::DeconvolveCurve(c.tissue.data(), c.input.data(), 40, &flow, &transit));
    // Only lower bounds are checked, well under the 2 and 4 the curves were made with, so this
    // does not pin the accuracy.
    EXPECT_GT(flow, 0.5);
    EXPECT_GT(transit, 1.0);
    const double kept = flow;
    EXPECT_FALSE(ws::DeconvolveCurve(c.tissue.data(), c.input.data(), 3, &flow, &transit));
    EXPECT_EQ(flow, kept) << "untouched for a refused curve";

    // The same array with a changed value that is neither at index 2 nor 4:
    // the matrix kept from the first call must not be used for it.
    double first = 0;
    ws::DeconvolveCurve(c.tissue.data(), c.input.data(), 40, &first, &transit);
    c.input[3] *= 3;
    double again = 0;
    ws::DeconvolveCurve(c.tissue.data(), c.input.data(), 40, &again, &transit);
    std::vector<double> elsewhere = c.input;  // a fresh array: a fresh matrix
    double fresh = 0;
    ws::DeconvolveCurve(c.tissue.data(), elsewhere.data(), 40, &fresh, &transit);
    // Both checks are needed. The first shows that the change reaches the result at all, the
    // second that nothing of the old matrix is left in it.
    EXPECT_NE(again, first);
    EXPECT_DOUBLE_EQ(again, fresh);

    // Only the residue's sign counts against the result.
    std::vector<Point2D> none(40, Point2D{0, 0});
    // Unlike the refusal of a short curve, this failure does write the flow, as -1.
    EXPECT_FALSE(ws::DeconvolveCurve(none.data(), c.input.data(), 40, &flow, &transit));
    EXPECT_EQ(flow, -1.0);
}

TEST(Numeric, ConvolutionCopiesTheNearestComputedPixelIntoItsBorders) {
    const int w = 5, h = 4;
    std::vector<double> src(w * h), dst(w * h, -1);
    // The ramp makes the mean easy to check: round pixel (1, 1) the values 0, 1, 2, 5, 6, 7, 10,
    // 11 and 12 add up to 54, and 54 / 9 = 6 is the pixel itself.
    for (int i = 0; i < w * h; ++i) src[i] = i;
    const std::vector<double> box(9, 1.0 / 9);
    // The last argument is the radius, so the kernel needs (2 x 1 + 1) squared = 9 weights.
    ws::Convolve2D(src.data(), box.data(), dst.data(), w, h, 1);
    // Inside, the mean of the 3 x 3 neighbourhood; a linear ramp keeps its value.
    EXPECT_NEAR(dst[1 * w + 1], src[1 * w + 1], 1e-12);
    EXPECT_NEAR(dst[2 * w + 3], src[2 * w + 3], 1e-12);
    EXPECT_DOUBLE_EQ(dst[0], dst[1 * w + 1]);                 // corner from (1, 1)
    EXPECT_DOUBLE_EQ(dst[3 * w + 4], dst[2 * w + 3]);         // corner from (3, 2)
    EXPECT_DOUBLE_EQ(dst[0 * w + 2], dst[1 * w + 2]);         // top band
    EXPECT_DOUBLE_EQ(dst[2 * w + 0], dst[2 * w + 1]);         // left band
    std::vector<double> tiny(4, 7), out(4, 0);
    ws::Convolve2D(tiny.data(), box.data(), out.data(), 2, 2, 1);
    EXPECT_EQ(out, tiny) << "too small for the kernel: copied";
}

TEST(Numeric, MomentsColoursAndCurveMeasures) {
    std::vector<double> row0{0, 0, 0}, row1{0, 4, 0}, row2{0, 0, 0};
    const double* v[3] = {row0.data(), row1.data(), row2.data()};
    ws::ImageMoments m;
    ws::ComputeImageMoments(v, m, 3, 3, false);
    EXPECT_DOUBLE_EQ(m.mass, 4);
    EXPECT_DOUBLE_EQ(m.meanI, 1);
    EXPECT_DOUBLE_EQ(m.meanJ, 1);
    EXPECT_DOUBLE_EQ(m.varianceI, 0);
    EXPECT_DOUBLE_EQ(m.max, 4);
    ws::ComputeImageMoments(v, m, 3, 3, true);
    // With the flag set each value counts as the maximum minus itself: the eight zeros become 4
    // and the centre 0, giving 32. The centroid stays at 1 by symmetry.
    EXPECT_DOUBLE_EQ(m.mass, 4 * 9 - 4);
    EXPECT_DOUBLE_EQ(m.meanI, 1);

    struct Blend {
        std::uint32_t c1;
        double w1;
        std::uint32_t c2;
        double w2;
        std::uint32_t expected;
    };
    // Each channel is a weighted sum that is not divided by the total weight, so weights 1 and 1
    // with black return the first colour unchanged. 255 x 0.5 = 127.5 rounds up to 0x80.
    const Blend blends[] = {
        {0x0000FF, 0.5, 0xFF0000, 0.5, 0x800080},  // red and blue: (128, 0, 128)
        {0xFFFFFF, 2, 0xFFFFFF, 2, 0xFFFFFF},      // clamped at 255
        {0x102030, -1, 0x000000, 0, 0x000000},     // clamped at 0
        {0x204060, 1, 0x000000, 1, 0x204060},
    };
    for (const Blend& b : blends) EXPECT_EQ(ws::BlendColors(b.c1, b.w1, b.c2, b.w2), b.expected);

    const Point2D peak[] = {{0, 1}, {1, 3}, {2, 3}, {3, 2}};
    // Indices 1 and 2 tie at 3, and the first one wins.
    EXPECT_EQ(ws::FindPeakIndex(peak, 4), 1);
    EXPECT_EQ(ws::FindPeakIndex(peak, 1), 0);
    const Point2D parabola[] = {{0, 1}, {1, 3}, {2, 1}};
    EXPECT_DOUBLE_EQ(ws::FindPeakPosition(parabola, 3, -1), 1.0);
    // An index of 0 or more names the peak, and -1 asks for a search. An end point lacks a
    // neighbour for the parabola, so its own x is returned.
    EXPECT_DOUBLE_EQ(ws::FindPeakPosition(parabola, 3, 0), 0.0);
    EXPECT_DOUBLE_EQ(ws::FindPeakPosition(parabola, 3, 2), 2.0);
    EXPECT_DOUBLE_EQ(ws::FindPeakPosition(nullptr, 3, -1), -1.0);
    const Point2D skewed[] = {{0, 0}, {1, 4}, {2, 2}};
    EXPECT_NEAR(ws::FindPeakPosition(skewed, 3, -1), 7.0 / 6, 1e-12);  // y = 7x - 3x^2

    const Point2D area[] = {{0, 0}, {1, 2}, {2, 2}};
    EXPECT_DOUBLE_EQ(ws::CurveArea(area, 3, 0, 2, false), 3.0);
    // The flag replaces trapezoids by steps at the height of the right-hand point: 2 + 2 = 4 in
    // place of 1 + 2 = 3. Indices outside the curve are clamped, and a reversed range gives 0.
    EXPECT_DOUBLE_EQ(ws::CurveArea(area, 3, 0, 2, true), 4.0);
    EXPECT_DOUBLE_EQ(ws::CurveArea(area, 3, -5, 99, false), 3.0);
    EXPECT_DOUBLE_EQ(ws::CurveArea(area, 3, 2, 1, false), 0.0);
    // Trapezoids over t x y, with values 0, 2 and 4, give 4, divided by the curve's area of 3.
    EXPECT_DOUBLE_EQ(ws::CurveMeanTime(area, 3), 4.0 / 3.0);

    std::vector<Point2D> line5, line12, falling;
    for (int i = 0; i < 5; ++i) line5.push_back({static_cast<double>(i), 2.0 * i});
    for (int i = 0; i < 12; ++i) line12.push_back({static_cast<double>(i), 2.0 * i});
    for (int i = 0; i < 4; ++i) falling.push_back({static_cast<double>(i), -3.0 * i * i});
    EXPECT_DOUBLE_EQ(ws::FindMaxSlope(line5.data(), 5), 2.0);
    EXPECT_DOUBLE_EQ(ws::FindMaxSlope(line12.data(), 12), 2.0);  // the 3-point fits
    EXPECT_DOUBLE_EQ(ws::FindMaxSlope(falling.data(), 4), -3.0);  // the largest negative slope

    struct Ratio {
        double v, a, b, expected;
    };
    // The ratio is the interval's width over the sum of the distances from v to both ends, so it
    // is 1 inside. For v = 0 and 10..20 it is 10 / (10 + 20). An empty interval gives 1 only at
    // its own point.
    const Ratio ratios[] = {{0, 10, 20, 10.0 / 30}, {15, 20, 10, 1.0}, {30, 10, 20, 10.0 / 30},
                            {5, 5, 5, 1.0},         {4, 5, 5, 0.0}};
    for (const Ratio& r : ratios) EXPECT_DOUBLE_EQ(ws::IntervalRatio(r.v, r.a, r.b), r.expected);
}

// The resampler as its description reads, pixel by pixel, for comparison.
template <typename Pixel>
std::vector<Pixel> PlainResample(const std::vector<Pixel>& s, int sw, int sh, int dw, int dh, int x0, int y0,
                                 int maxValue) {
    // Cubic weights for distances 0 to 2 in steps of 1/128, scaled by 1024. Halfway between pixels
    // they are 576 for the inner two and -63 for the outer two, since the cast cuts -63.5 toward
    // zero, so that sum is 1026.
    int w[257];
    for (int i = 0; i <= 256; ++i) {
        const double t = i / 128.0;
        w[i] = i <= 127 ? static_cast<int>(1024 * (1.5 * t * t * t - 2.5 * t * t + 1) + 0.5)
                        : static_cast<int>(1024 * (-0.5 * t * t * t + 2.5 * t * t - 4 * t + 2) + 0.5);
    }
    auto at = [&](int x, int y) -> int {
        x = std::min(std::max(x, 0), sw - 1);  // a side of one pixel
        y = std::min(std::max(y, 0), sh - 1);
        return s[static_cast<std::size_t>(y) * sw + x];
    };
    // Source steps are kept with 14 fraction bits. For 64 to 192 the step is 5461, so column 4
    // gives 21844: pixel 1 and, from the top 7 fraction bits, 42 / 128.
    const long long sx = static_cast<long long>(sw) * 16384 / dw, sy = static_cast<long long>(sh) * 16384 / dh;
    std::vector<Pixel> d(static_cast<std::size_t>(dw) * dh);
    for (int r = 0; r < dh; ++r) {
        int Y = y0 + static_cast<int>((r * sy) >> 14), fy = static_cast<int>(((r * sy) >> 7) & 127);
        // Past the last pair the position is pinned to it with fy = 128, which puts the full
        // weight on the last row. Otherwise fy stays within 0..127.
        if (Y > sh - 2) Y = sh - 2, fy = 128;
        for (int c = 0; c < dw; ++c) {
            int X = x0 + static_cast<int>((c * sx) >> 14), fx = static_cast<int>(((c * sx) >> 7) & 127);
            if (X > sw - 2) X = sw - 2, fx = 128;
            int v;
            // The cubic reads from one pixel before to two pixels after the position, so a place
            // without all of those uses the bilinear rule.
            if (Y < 1 || Y >= sh - 2 || X < 1 || X >= sw - 2) {
                // Rows are blended first and cut, then the columns. Another order of the shifts
                // could change the lowest bit and break the exact comparison.
                v = (fy * ((fx * at(X + 1, Y + 1) + (128 - fx) * at(X, Y + 1)) >> 7) +
                     (128 - fy) * ((fx * at(X + 1, Y) + (128 - fx) * at(X, Y)) >> 7)) >> 7;
            } else {
                int col[4];
                for (int k = 0; k < 4; ++k)
                    col[k] = (w[128 + fy] * at(X - 1 + k, Y - 1) + w[fy] * at(X - 1 + k, Y) +
                              w[128 - fy] * at(X - 1 + k, Y + 1) + w[256 - fy] * at(X - 1 + k, Y + 2)) >> 8;
                // The shift by 8 leaves column values at four times the pixel scale. Inner columns
                // that differ by less than one grey level count as flat and skip the horizontal
                // pass, so the result is col[1] / 4. The full path removes the same factor with
                // its shift by 12.
                if (std::abs(col[1] - col[2]) > 3)
                    v = (w[128 + fx] * col[0] + w[fx] * col[1] + w[128 - fx] * col[2] + w[256 - fx] * col[3]) >> 12;
                else
                    v = col[1] >> 2;
            }
            // The negative outer weights can push the cubic past either end of the pixel range,
            // and the cast would wrap without this clamp.
            d[static_cast<std::size_t>(r) * dw + c] = static_cast<Pixel>(std::min(std::max(v, 0), maxValue));
        }
    }
    return d;
}

TEST(Numeric, ResampleMatchesThePlainFormulasPixelForPixel) {
    struct Case {
        int sw, sh, dw, dh, x0, y0;
    };
    const Case cases[] = {
        {64, 48, 192, 144, 0, 0},   // magnified by 3
        {64, 48, 37, 53, 0, 0},     // shrunk one way, stretched the other
        {64, 48, 100, 100, 10, 7},  // from an origin inside
        {2, 2, 7, 5, 0, 0},         // bilinear border rule only
        {5, 4, 11, 9, 0, 0},
        {1, 1, 4, 3, 0, 0},         // a single pixel
        {1, 9, 5, 20, 0, 0},        // a single column
    };
    // Declared outside the loops, so the two passes see different noise. Each result is compared
    // with the plain formulas, not with the other pass.
    std::mt19937 random(7);
    for (const bool vector : {true, false})
    for (const Case& c : cases) {
        ws::resample_detail::AllowVectorUnits(vector);
        std::vector<std::uint16_t> ramp(static_cast<std::size_t>(c.sw) * c.sh);
        std::vector<std::uint8_t> bytes(ramp.size());
        for (int y = 0; y < c.sh; ++y)
            for (int x = 0; x < c.sw; ++x) {
                // A 16-bit ramp with edges and noise, so that both the flat
                // rule and the cubic taps (and their overshoot) are used.
                const int v = (x * 900 + y * 300) + ((x / 8 + y / 8) % 2) * 20000 + static_cast<int>(random() % 64);
                // The ramp reaches 63 x 900 + 47 x 300 = 70800 on the largest source, so without
                // the limit it would wrap in 16 bits.
                ramp[static_cast<std::size_t>(y) * c.sw + x] = static_cast<std::uint16_t>(std::min(v, 65535));
                // Values sit close to 0 and 255, so that overshoot at the edges has to be clamped.
                bytes[static_cast<std::size_t>(y) * c.sw + x] = static_cast<std::uint8_t>(((x + y) % 3 == 0 ? 250 : 4) + (random() % 3));
            }
        std::vector<std::uint16_t> out(static_cast<std::size_t>(c.dw) * c.dh, 1);
        ws::ResampleImage(ramp.data(), ws::kPixels16, c.sw, c.sh, out.data(), c.dw, c.dh, c.x0, c.y0);
        EXPECT_EQ(out, PlainResample(ramp, c.sw, c.sh, c.dw, c.dh, c.x0, c.y0, 65535)) << c.sw << "x" << c.sh;
        std::vector<std::uint8_t> out8(static_cast<std::size_t>(c.dw) * c.dh, 1);
        ws::ResampleImage(bytes.data(), ws::kPixels8, c.sw, c.sh, out8.data(), c.dw, c.dh, c.x0, c.y0);
        EXPECT_EQ(out8, PlainResample(bytes, c.sw, c.sh, c.dw, c.dh, c.x0, c.y0, 255)) << c.sw << "x" << c.sh;
        // The switch outlives the call, so it is put back for the tests that follow. The checks
        // above are EXPECT and do not leave the loop early.
        ws::resample_detail::AllowVectorUnits(true);
    }

    // A flat image stays flat within the rounding of the kernel's weights
    // (their sum is 1024 only within one or two), and its border exactly.
    std::vector<std::uint16_t> flat(16 * 16, 1234), out(48 * 48, 0);
    ws::ResampleImage(flat.data(), ws::kPixels16, 16, 16, out.data(), 48, 48, 0, 0);
    for (std::uint16_t v : out) ASSERT_NEAR(v, 1234, 3);
    // Bilinear weights add up to exactly 128, so border pixels have no rounding drift.
    EXPECT_EQ(out[0], 1234);
    // A single-pixel source fills the destination with its value (it used
    // to be read at column -1).
    const std::uint16_t one = 777;
    std::vector<std::uint16_t> filled(12, 0);
    ws::ResampleImage(&one, ws::kPixels16, 1, 1, filled.data(), 4, 3, 0, 0);
    for (std::uint16_t v : filled) EXPECT_EQ(v, 777);
    // Refused: unknown kind, no buffer, a side outside 1..32000.
    std::vector<std::uint16_t> untouched(4, 9);
    ws::ResampleImage(flat.data(), 3, 16, 16, untouched.data(), 2, 2, 0, 0);
    ws::ResampleImage(flat.data(), ws::kPixels16, 16, 16, untouched.data(), 0, 2, 0, 0);
    ws::ResampleImage(nullptr, ws::kPixels16, 16, 16, untouched.data(), 2, 2, 0, 0);
    // The buffer holds only 256 pixels, so the width has to be refused before the source is read.
    ws::ResampleImage(flat.data(), ws::kPixels16, 32001, 1, untouched.data(), 2, 2, 0, 0);
    EXPECT_EQ(untouched, std::vector<std::uint16_t>(4, 9));
}

TEST(Numeric, DetectLinesMapsARidgeAndNothingOnAFlatImage) {
    // A bright vertical ridge, rows 5 to 34 of column 20, on a noisy background.
    const int rows = 40, columns = 40;
    std::mt19937 random(3);
    std::vector<std::int32_t> image(rows * columns);
    for (std::int32_t& v : image) v = 90 + static_cast<int>(random() % 21);
    // The background is 90..110, so the ridge stands about 60 above it, three times the spread of
    // the noise.
    for (int r = 5; r < 35; ++r) image[r * columns + 20] += 60;
    ws::DetectLines(image.data(), rows, columns, false, 0, 1000);
    for (int r = 5; r < 34; ++r) {
        // The result replaces the image, and a bright line comes out negative. The range -70..-40
        // leaves room for noise round the contrast of 60.
        EXPECT_LT(image[r * columns + 20], -40) << "row " << r << ": minus the ridge's contrast";
        EXPECT_GT(image[r * columns + 20], -70) << "row " << r;
    }
    // Columns 18 to 22 are left out, because the ridge's own response spreads to its neighbours.
    int strongest = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            if (std::abs(c - 20) >= 3) strongest = std::max(strongest, std::abs(image[r * columns + c]));
    EXPECT_LT(strongest, 30) << "away from the ridge only the noise's faint lines";

    std::vector<std::int32_t> flat(rows * columns, 100);
    ws::DetectLines(flat.data(), rows, columns, true, 0, 1000);
    for (std::int32_t v : flat) ASSERT_EQ(v, 0);
    std::vector<std::int32_t> small(16, 5);
    // An image that is too small returns 0 and keeps its input, whereas the flat image above was
    // overwritten with zeros.
    EXPECT_EQ(ws::DetectLines(small.data(), 4, 4, false, 0, 10), 0.0);
    EXPECT_EQ(small, std::vector<std::int32_t>(16, 5)) << "fewer than 5 rows: untouched";
}

}  // namespace
