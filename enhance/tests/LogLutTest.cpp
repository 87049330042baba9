/*
 * Checks the steps that turn a reconstructed image into display values against numbers worked out
 * by hand: the tone curves, the 4096-entry table built from a curve and a window, the scaling of
 * samples to 0..1, the log exposure with its shift, and the search for the window's two ends.
 * Window and level count in decades and become table positions at 1250 per decade. The window
 * search runs on one-row images made from a histogram, so an expected end can be worked out from
 * bin numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Log.h"
#include "Lut.h"
#include "TestInstance.h"

using quillon::testing::Instance;

namespace {

TEST(ToneCurves, PassThroughTheMeasuredRowsAndNeverDecrease) {
    struct Row {
        int mode, entry, value;
    };
    // The last row of each mode is also the curve's last entry, as the sizes below show: modes 1
    // and 2 stop at 4094, and only mode 3 of these reaches 4095.
    const Row rows[] = {{1, 0, 0}, {1, 300, 103}, {1, 1502, 909}, {1, 3003, 4094}, {2, 206, 83}, {2, 1030, 1449},
                        {2, 2060, 4094}, {3, 256, 83}, {3, 1534, 1552}, {3, 2301, 3391}, {3, 2557, 4095}};
    for (Row r : rows) EXPECT_EQ(quillon::ToneCurve(r.mode)[r.entry], r.value) << r.mode << "@" << r.entry;
    const std::size_t sizes[] = {4096, 3004, 2061, 2558};
    for (int mode = 0; mode < 4; ++mode) {
        auto curve = quillon::ToneCurve(mode);
        ASSERT_EQ(curve.size(), sizes[mode]);
        for (std::size_t i = 1; i < curve.size(); ++i) ASSERT_GE(curve[i], curve[i - 1]) << mode << "@" << i;
    }
    EXPECT_TRUE(quillon::ToneCurve(4).empty());
    EXPECT_STREQ(quillon::ToneCurveName(2), "Latitude");
    EXPECT_STREQ(quillon::ToneCurveName(-1), "");
}

TEST(ToneCurves, LinearModeRoundsTheNormalisedValue) {
    std::vector<float> v = {0.0f, 0.5f, 1.0f, 0.25f};
    // Each value is scaled by 4095 and rounded: 0.5 gives 2047.5 and so 2048, 0.25 gives 1023.75
    // and so 1024. Cutting off the fraction would fail on both.
    quillon::ApplyToneCurve(v.data(), 4, quillon::ToneCurve(0), 1);
    EXPECT_EQ(v, (std::vector<float>{0, 2048, 4095, 1024}));
}

TEST(VoiLut, WindowEndsMapToTheCurveEnds) {
    for (int mode = 0; mode < 4; ++mode) {
        auto curve = quillon::ToneCurve(mode);
        // The fill of -1 makes an entry left unwritten show: outside the window it misses the
        // fixed value, inside it the check that nothing decreases.
        std::vector<std::int16_t> lut(4096, -1);
        // The ends lie half a window either side of the level: 1.65 - 1.55 = 0.1 decade and 1.65 +
        // 1.55 = 3.2 decades, each times 1250.
        quillon::BuildVoiLut(3.1f, 1.65f, curve, lut.data());  // p0 = 125, p1 = 4000
        for (int x = 0; x < 125; ++x) ASSERT_EQ(lut[x], 0);
        EXPECT_EQ(lut[125], curve.front());
        EXPECT_EQ(lut[4000], curve.back());
        // Past the upper end the table holds 4095 whatever the curve, so for modes 1 and 2 it
        // rises by one between entries 4000 and 4001.
        for (int x = 4001; x < 4096; ++x) ASSERT_EQ(lut[x], 4095);
        for (int x = 1; x < 4096; ++x) ASSERT_GE(lut[x], lut[x - 1]) << mode << "@" << x;
    }
}

TEST(VoiLut, MetOrCrossedEndsGiveAStepAtTheLowerEnd) {
    std::vector<std::int16_t> lut(4096);
    quillon::BuildVoiLut(0.0f, 1.0f, quillon::ToneCurve(1), lut.data());  // p0 = p1 = 1250
    EXPECT_EQ(lut[1249], 0);
    EXPECT_EQ(lut[1250], 4095);
    EXPECT_EQ(lut[1251], 4095);
    // A negative window crosses the ends: 1.0 + 0.2 = 1.2 decades becomes the lower and 0.8 the
    // upper. Only the lower one places the step.
    quillon::BuildVoiLut(-0.4f, 1.0f, quillon::ToneCurve(1), lut.data());  // p0 = 1500 > p1 = 1000
    EXPECT_EQ(lut[1499], 0);
    EXPECT_EQ(lut[1500], 4095);
}

TEST(VoiLut, ExportUsesTheStoredWindowLevelAndMode) {
    Instance q;
    q.Init(64, 64);
    // The curve comes from the last parameter, window and level from the call after it, so both
    // must be set before the table is exported.
    ASSERT_EQ(q.SetParams(QuillonParams{0, 0, 0, 0, 0, 0, 2}), 0);
    ASSERT_EQ(QuillonSetWindowAndLevel(q.get(), 3.1f, 1.65f), 0);
    std::vector<std::int16_t> lut(4096), expected(4096);
    ASSERT_EQ(QuillonGetVOILUT(q.get(), lut.data()), 0);
    quillon::BuildVoiLut(3.1f, 1.65f, quillon::ToneCurve(2), expected.data());
    EXPECT_EQ(lut, expected);
}

TEST(Normalize, MapsTheWindowOntoZeroToOne) {
    struct Case {
        double q0, q1;
        std::vector<float> in, out;
    };
    const Case cases[] = {
        {100, 200, {100, 200, 50, 250, 150}, {0, 1, 0, 1, 0.5f}},
        {100, 100, {100, 99, 101}, {1, 0, 1}},   // met ends: a step, no division by zero
        {200, 100, {150, 199, 200, 300}, {0, 0, 1, 1}},
    };
    // Where q1 is not above q0, a sample at q0 or higher gives 1 and the others 0: with 200..100,
    // 199 gives 0 and 200 gives 1.
    for (const Case& c : cases) {
        auto v = c.in;
        quillon::Normalize(v.data(), static_cast<std::int64_t>(v.size()), c.q0, c.q1, 1);
        EXPECT_EQ(v, c.out) << c.q0 << ".." << c.q1;
    }
}

TEST(LogExposure, IsTheShiftedLogOfTheReconstructionAboveItsMinimum) {
    Instance q;  // dose mode 3: 2500 per decade of the square root, offset 4934.848
    const std::vector<float> dose = {100.0f, 0.5f, 1000.0f, 10.0f};
    std::vector<float> image = {5.0f, 3.0f, 103.0f, 13.0f};
    quillon::SampleRange range;
    ASSERT_EQ(quillon::LogExposure(*q, image.data(), quillon::MinimumOf(image.data(), 4, 1),
                                   quillon::SumOfLogs(dose.data(), 4, 1), 4, range),
              0);
    const double sumDose = 2 + 0 + 3 + 1;  // log10 of values below 1 counts as 0
    const double sumRec = std::log10(2.0) + 0 + 2 + 1;  // of the image less its minimum 3
    // The shift gives the result the mean log of the dose. The sums 3.301 and 6 make it 2500 x
    // (3.301 - 6) / 4 = -1686.86, and the four results then average 2500 x 1.5 - 4934.848 =
    // -1184.848.
    const double shift = 2500 * sumRec / 4 - 2500 * sumDose / 4;
    const double expected[4] = {2500 * std::log10(2.0) - 4934.848 - shift, -4934.848 - shift,
                                2500 * 2 - 4934.848 - shift, 2500 - 4934.848 - shift};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(image[i], expected[i], 2e-3) << i;
    EXPECT_EQ(range.min, image[1]);
    EXPECT_EQ(range.max, image[2]);
}

TEST(LogExposure, SumsAreExactWhateverTheThreadCount) {
    std::vector<float> v(1 << 20);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = 0.5f + static_cast<float>(i % 4093) * 1.37f;
    // A plain floating-point sum changes with the order of addition, and so with the way samples
    // are split among threads. The comparisons below allow no tolerance for that.
    const double one = quillon::SumOfLogs(v.data(), static_cast<std::int64_t>(v.size()), 1);
    EXPECT_EQ(one, quillon::SumOfLogs(v.data(), static_cast<std::int64_t>(v.size()), 8));
    EXPECT_EQ(one, quillon::SumOfLogs(v.data(), static_cast<std::int64_t>(v.size()), 3));
    // Counting equal values first gives the same sum.
    std::vector<float> values(4093);
    std::vector<std::int64_t> counts(4093, 0);
    // 2^20 is 256 x 4093 + 768, so the first 768 values are counted 257 times and the others 256
    // times.
    for (std::size_t i = 0; i < v.size(); ++i) {
        values[i % 4093] = v[i];
        ++counts[i % 4093];
    }
    EXPECT_EQ(one, quillon::SumOfLogs(values.data(), counts.data(), values.size()));
}

// A log image whose histogram is given bin by bin (bin b holds value b).
std::vector<float> FromHistogram(const std::vector<int>& counts) {
    std::vector<float> v;
    for (std::size_t b = 0; b < counts.size(); ++b) v.insert(v.end(), counts[b], static_cast<float>(b));
    return v;
}

// EXPECT is needed here: a gtest ASSERT returns without a value and does not compile in a function
// that returns one.
quillon::WindowEnds Extract(const std::vector<float>& v, bool upperAtTop = false) {
    Instance q;
    quillon::WindowEnds ends;
    EXPECT_EQ(quillon::ExtractWindow(*q, v.data(), nullptr, static_cast<int>(v.size()), 1, upperAtTop, ends), 0);
    return ends;
}

TEST(ExtractWindow, LowEndIsTheStartOfTheFirstRunOfFullBins) {
    std::vector<int> counts(400, 0);
    // The single samples in bins 0 and 399 only stretch the range to 0..399. Without the dip at
    // bin 51 the run would end at bin 52 and p0 would be two bins lower.
    counts[0] = 1;
    for (int b = 50; b < 60; ++b) counts[b] = 150;
    counts[51] = 20;  // breaks the first run
    counts[399] = 1;
    const auto ends = Extract(FromHistogram(counts));
    // Run of three full bins ends at bin 54: p0 = vmin + range x (54 - 2 + 0.5) / N.
    EXPECT_FLOAT_EQ(ends.p0, static_cast<float>(399.0 * (52.5 / 400)));
}

TEST(ExtractWindow, WithoutFullBinsTheLowEndIsNearTheTop) {
    // No bin of 3 counts as full, and p0 comes out as if a run had ended at bin 200, one past the
    // last: 200 - 2 + 0.5 = 198.5.
    std::vector<int> counts(200, 3);
    const auto ends = Extract(FromHistogram(counts));
    EXPECT_FLOAT_EQ(ends.p0, static_cast<float>(199.0 * (200 - 1.5) / 200));
}

TEST(ExtractWindow, UpperEndIsTheValleyBelowADirectExposureSpike) {
    std::vector<int> counts(261, 0);
    for (int b = 0; b < 100; ++b) counts[b] = 1000;  // the body
    for (int b = 100; b < 200; ++b) counts[b] = 1;
    // The peak lies 10 bins below the top, and the bin just under it, 249, gives the upper end:
    // 249.5 / 261 x 260 = 248.5.
    counts[250] = 5000;  // direct exposure
    counts[260] = 1;
    const auto spike = Extract(FromHistogram(counts));
    EXPECT_FLOAT_EQ(spike.p1, static_cast<float>((249 + 0.5) / 261 * 260));
    // Asked for the top of the range, or with the peak far below the top,
    // the upper end is the top bin.
    const float top = static_cast<float>((260 + 0.5) / 261 * 260);
    EXPECT_FLOAT_EQ(Extract(FromHistogram(counts), true).p1, top);
    counts.resize(700, 0);
    counts[699] = 1;  // now the peak lies 449 bins below the top
    EXPECT_FLOAT_EQ(Extract(FromHistogram(counts)).p1, static_cast<float>((699 + 0.5) / 700 * 699));
}

}  // namespace

// A log-exposure image that overflowed (extreme defined parameters on some
// plates) is no window: the search fails with the parameters' status instead
// of casting an infinite range to bin numbers.
TEST(ExtractWindow, AnImageThatIsNotFiniteGivesNoWindow) {
    for (const float bad : {INFINITY, -INFINITY}) {
        std::vector<float> v(500, 1200.0f);
        // With 900 beside 1200 the finite samples span a range of their own, so the failure comes
        // from the infinite sample alone.
        v[0] = 900.0f;
        v[250] = bad;
        Instance q;
        quillon::WindowEnds ends;
        EXPECT_EQ(quillon::ExtractWindow(*q, v.data(), nullptr, static_cast<int>(v.size()), 1, false, ends),
                  QUILLON_ERR_PARAMS)
            << bad;
    }
}
