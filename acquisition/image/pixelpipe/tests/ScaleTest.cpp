// Scaling: the dispatcher's methods, the fixed-point area interpolation
// against a plain transcription of its walk, and the display stage.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "PipelineTestSupport.h"
#include "acq/pixelpipe/DiMonoScaleTemplate.h"
#include "acq/pixelpipe/DiScaleTemplate.h"

namespace pixelpipe {
namespace {

using Samples = std::vector<std::uint16_t>;

// Runs one image through the scaler and returns the target, row after row. The source area (left,
// top, sw, sh) may reach outside the iw by ih image, which is where `fill` comes in. `image` must
// hold iw * ih samples, since only its bare pointer is handed on.
Samples Scale(const Samples& image, int iw, int ih, int left, int top, int sw, int sh, int tw, int th, int method,
              std::uint16_t fill = 0) {
    DiScaleTemplate<std::uint16_t> scale(1, iw, ih, left, top, sw, sh, tw, th, 1);
    // Prefilled with a value that no expectation contains, so a target sample the scaler leaves
    // unwritten makes the comparison fail.
    Samples target(std::size_t(tw) * th, 0xEEEE);
    const std::uint16_t* source = image.data();
    std::uint16_t* out = target.data();
    scale.ScaleSamples(&source, &out, method, fill);
    return target;
}

// One row of the dispatcher table: `image` holds iw * ih samples and `expected` tw * th, both row
// by row. `left` and `top` may be negative or lie beyond the image.
struct ScaleCase {
    const char* what;
    Samples image;
    int iw, ih, left, top, sw, sh, tw, th, method;
    std::uint16_t fill;
    Samples expected;
};

TEST(Scale, MethodsOfTheDispatcher) {
    // Most cases are one row high, so the sums can be checked by hand: 4 to 2 averages 10 and 20
    // to 15, 30 and 40 to 35. In "area ignores the clip" the area starts at column 1, yet the
    // result is still that of the whole row. With left = -1, a width of 3 covers columns -1, 0 and
    // 1, hence 9, 1, 2.
    const std::vector<ScaleCase> cases = {
        {"area 4 to 2", {10, 20, 30, 40}, 4, 1, 0, 0, 4, 1, 2, 1, 1, 0, {15, 35}},
        {"area 2 to 4", {10, 20}, 2, 1, 0, 0, 2, 1, 4, 1, 1, 0, {10, 10, 20, 20}},
        {"area 2 to 3", {0, 100}, 2, 1, 0, 0, 2, 1, 3, 1, 1, 0, {0, 50, 100}},
        {"area ignores the clip", {10, 20, 30, 40}, 4, 1, 1, 0, 3, 1, 2, 1, 1, 0, {15, 35}},
        {"nearest 3 to 5", {1, 2, 3}, 3, 1, 0, 0, 3, 1, 5, 1, 0, 0, {1, 1, 2, 3, 3}},
        {"average reduce", {10, 20, 30, 40}, 4, 1, 0, 0, 4, 1, 2, 1, 2, 0, {15, 35}},
        {"average expand", {10, 20}, 2, 1, 0, 0, 2, 1, 4, 1, 2, 0, {10, 10, 20, 20}},
        {"replicate", {1, 2, 3, 4}, 2, 2, 0, 0, 2, 2, 4, 4, 0, 0,
         {1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}},
        {"decimate", {1, 2, 3, 4, 5, 6, 7, 8}, 4, 2, 0, 0, 4, 2, 2, 1, 0, 0, {1, 3}},
        {"copy", {1, 2, 3, 4}, 2, 2, 0, 0, 2, 2, 2, 2, 1, 0, {1, 2, 3, 4}},
        {"clip inside", {1, 2, 3, 4, 5, 6, 7, 8, 9}, 3, 3, 1, 1, 2, 2, 2, 2, 1, 0, {5, 6, 8, 9}},
        {"clip with border", {1, 2, 3, 4}, 2, 2, -1, 0, 3, 2, 3, 2, 1, 9, {9, 1, 2, 9, 3, 4}},
        {"clip with border below and right", {1, 2, 3, 4}, 2, 2, 1, 1, 2, 2, 2, 2, 1, 7, {4, 7, 7, 7}},
        {"area outside the image", {1, 2, 3, 4}, 2, 2, 5, 0, 2, 2, 3, 3, 1, 4095,
         {4095, 4095, 4095, 4095, 4095, 4095, 4095, 4095, 4095}},
        // Nearest on an area reaching outside reads the filled border, never
        // outside the image.
        {"nearest with border", {1, 2, 3, 4}, 2, 2, -1, 0, 2, 1, 4, 1, 0, 9, {9, 9, 1, 1}},
    };
    for (const ScaleCase& c : cases)
        EXPECT_EQ(Scale(c.image, c.iw, c.ih, c.left, c.top, c.sw, c.sh, c.tw, c.th, c.method, c.fill), c.expected)
            << c.what;
}

TEST(Scale, DistributeStepsSpreadsTheRareValue) {
    struct Case {
        std::uint16_t large, small;
        std::vector<std::uint16_t> expected;
    };
    // The entries must add up to `large` and differ by at most one: 11 over 4 gives 3 + 3 + 2 + 3,
    // with the single 2 placed inside the table rather than at an end.
    for (const Case& c : {Case{5, 3, {2, 1, 2}}, Case{7, 3, {2, 3, 2}}, Case{6, 3, {2, 2, 2}},
                          Case{10, 4, {2, 3, 3, 2}}, Case{11, 4, {3, 3, 2, 3}}}) {
        std::vector<std::uint16_t> table(c.small);
        DistributeSteps(table.data(), c.large, c.small);
        EXPECT_EQ(table, c.expected) << c.large << " over " << c.small;
    }
}

// The area interpolation's walk exactly as described, one target row after
// the other; `written` tells which target samples the walk reached.
template <typename T>
std::vector<T> ReferenceAreaInterpolate(const std::vector<T>& src, int sw, int sh, int tw, int th,
                                        std::vector<char>& written) {
    // The shift is done in int, so T may be at most 16 bits wide. Only this upper limit is
    // clamped.
    const std::int32_t maxValue = std::is_signed_v<T> ? (1 << (8 * sizeof(T) - 1)) - 1 : (1 << (8 * sizeof(T))) - 1;
    // Scales are in units of 1/4096 and truncated, so a row's weights never add up to more than tw
    // * 4096 and `t` stays inside its row. 2 to 3 gives 6144; 5000 to 12 gives 9 instead of 9.83.
    const std::uint32_t xscale = static_cast<std::uint32_t>(double(tw) / sw * 4096);
    const std::uint32_t yscale = static_cast<std::uint32_t>(double(th) / sh * 4096);
    std::vector<T> out(std::size_t(tw) * th, 0), row(sw);
    written.assign(out.size(), 0);
    // `written` is kept apart from the samples because 0 is a valid result and could not mark an
    // untouched one.
    auto store = [&](T* t, std::int32_t v) {
        *t = static_cast<T>(std::min(v, maxValue));
        written[std::size_t(t - out.data())] = 1;
    };
    // Starts at 2048, half of 4096, so that the later division rounds instead of cutting off. The
    // weights of one target row add up to 4096, so even 65535 * 4096 + 2048 fits 32 bits.
    std::vector<std::int32_t> acc(sw, 2048);
    // `yfill` is what the current target row still needs, `yleft` what the current source row
    // still has to give, both in 1/4096 of a row.
    std::uint32_t yfill = 4096, yleft = yscale;
    bool needRow = true;
    int taken = 0;
    const T* current = nullptr;
    const T* next = src.data();
    for (int y = 0; y < th; ++y) {
        if (sh == th) {
            std::copy_n(next, sw, row.begin());
            next += sw;
        } else {
            // Uses up whole source rows that cannot complete the target row. This ends only if
            // yscale is at least 1, as a step of 0 would never reduce `yfill`.
            while (yleft < yfill) {
                // Once all sh rows are taken, `current` stays on the last one, which then supplies
                // whatever weight the truncated scale left short; nothing is read past the image.
                if (needRow && taken < sh) current = next, next += sw, ++taken;
                for (int x = 0; x < sw; ++x) acc[x] += static_cast<std::int32_t>(yleft) * current[x];
                yfill -= yleft;
                yleft = yscale;
                needRow = true;
            }
            // The row that completes the target may have weight left over, so it stays current for
            // the next target row until `yleft` reaches 0.
            if (needRow && taken < sh) current = next, next += sw, ++taken, needRow = false;
            for (int x = 0; x < sw; ++x) {
                const std::int32_t v = (acc[x] + static_cast<std::int32_t>(yfill) * current[x]) / 4096;
                row[x] = static_cast<T>(std::min(v, maxValue));
                acc[x] = 2048;
            }
            yleft -= yfill;
            if (yleft == 0) yleft = yscale, needRow = true;
            yfill = 4096;
        }
        T* t = out.data() + std::size_t(y) * tw;
        if (sw == tw) {
            for (int x = 0; x < sw; ++x) store(t + x, row[x]);
            continue;
        }
        std::int32_t v = 2048;
        std::uint32_t xfill = 4096;
        bool needSample = false;
        // Traced for {0, 100} to 3 samples: the first source sample has 6144 units, fills target 0
        // with 4096 and leaves 2048 in target 1. The second adds its 2048 there, (2048 + 2048 *
        // 100) / 4096 = 50, and its remaining 4096 fill target 2 with 100.
        for (int x = 0; x < sw; ++x) {
            std::uint32_t xleft = xscale;
            while (xleft >= xfill) {
                // `t` moves on only when more input arrives, so it does not step past the row
                // after the last sample is complete.
                if (needSample) ++t, v = 2048;
                v = (v + static_cast<std::int32_t>(xfill) * row[x]) / 4096;
                store(t, v);
                xleft -= xfill;
                xfill = 4096;
                needSample = true;
            }
            if (xleft > 0) {
                if (needSample) ++t, v = 2048, needSample = false;
                v += static_cast<std::int32_t>(xleft) * row[x];
                xfill -= xleft;
            }
        }
        // Tops up a half-filled last target with the row's last sample. If `needSample` is set,
        // `v` already holds a finished, divided sample and must not be stored again.
        if (xfill > 0) v += static_cast<std::int32_t>(xfill) * row[sw - 1];
        if (!needSample) store(t, v / 4096);
        // What the walk never reaches takes the row's last sample.
        for (int x = 0; x < tw; ++x)
            if (!written[std::size_t(y) * tw + x]) out[std::size_t(y) * tw + x] = row[sw - 1];
    }
    return out;
}

using AreaInterpolation = test::WorkerCounts;
// Every test of the suite runs with both values against the same expectations, so the result must
// not depend on the value.
INSTANTIATE_TEST_SUITE_P(Workers, AreaInterpolation, ::testing::Values(1, 8));

template <typename T>
void ExpectSameAsTheWalk(int sw, int sh, int tw, int th, int low, int high) {
    const std::vector<T> image = test::Noise<T>(std::size_t(sw) * sh, low, high, sw * 31 + th);
    DiScaleTemplate<T> scale(1, sw, sh, 0, 0, sw, sh, tw, th, 1);
    std::vector<T> ours(std::size_t(tw) * th);
    const T* source = image.data();
    T* target = ours.data();
    scale.ScaleSamples(&source, &target, kScaleAreaInterpolate, 0);
    std::vector<char> written;
    const std::vector<T> reference = ReferenceAreaInterpolate<T>(image, sw, sh, tw, th, written);
    // Differences are counted first, so a mismatch gives one message per size and type instead of
    // one per sample.
    std::size_t differences = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) differences += ours[i] != reference[i];
    EXPECT_EQ(differences, 0u) << sw << "x" << sh << " -> " << tw << "x" << th;
}

TEST_P(AreaInterpolation, GivesWhatTheWalkGives) {
    // Besides reductions and enlargements, 97 to 97 columns and 44 to 44 rows take the branches
    // that skip one direction, and 5000 to 12 leaves a target column the walk does not reach.
    const int sizes[][4] = {{640, 480, 213, 160}, {480, 640, 1000, 1333}, {301, 299, 300, 100},
                            {1000, 7, 999, 3},    {7, 1000, 3, 999},      {5000, 3, 12, 2},
                            {97, 89, 97, 40},     {33, 44, 80, 44},       {2, 2, 5, 7}};
    for (const auto& s : sizes) {
        ExpectSameAsTheWalk<std::uint16_t>(s[0], s[1], s[2], s[3], 0, 65535);
        ExpectSameAsTheWalk<std::int16_t>(s[0], s[1], s[2], s[3], -32768, 32767);
        ExpectSameAsTheWalk<std::uint8_t>(s[0], s[1], s[2], s[3], 0, 255);
        ExpectSameAsTheWalk<std::int8_t>(s[0], s[1], s[2], s[3], -128, 127);
    }
}

TEST(AreaInterpolationEdges, RowsTheWalkNeverReachesTakeTheLastSample) {
    // 5000 columns to 12: the truncated scale falls more than a unit short.
    Samples row(5000, 100);
    row.back() = 200;
    // The step is 9, so 5000 samples give 45000 units: targets 0 to 9 are filled, target 10 gets
    // 4040 and is topped up, and target 11 is never reached.
    const Samples out = Scale(row, 5000, 1, 0, 0, 5000, 1, 12, 1, 1);
    EXPECT_EQ(out.back(), 200);
    EXPECT_EQ(out[9], 100);
}

TEST(AreaInterpolationEdges, FactorBelowOneUnitEnds) {
    // 5000 rows to 1: the fixed-point step would be 0 and the walk endless;
    // the rows are averaged instead.
    Samples column(5000, 40);
    EXPECT_EQ(Scale(column, 1, 5000, 0, 0, 1, 5000, 1, 1, 1), (Samples{40}));
}

TEST(MonoScale, BuildsTheDisplayStage) {
    std::unique_ptr<DiMonoPixel> stage = test::MakeStage<std::uint16_t>({10, 20, 30, 40, 50, 60, 70, 80}, 12, 16);
    // Zoom 1: a copy.
    std::unique_ptr<DiMonoPixel> same = CreateDisplayStage(stage.get(), 4, 2, 4, 2);
    EXPECT_EQ(test::SamplesOf<std::uint16_t>(*same), test::SamplesOf<std::uint16_t>(*stage));
    std::unique_ptr<DiMonoPixel> half = CreateDisplayStage(stage.get(), 4, 2, 2, 1);
    // Each target averages a 2 by 2 block: (10 + 20 + 50 + 60) / 4 = 35 and (30 + 40 + 70 + 80) /
    // 4 = 55.
    EXPECT_EQ(test::SamplesOf<std::uint16_t>(*half), (Samples{35, 55}));
    double low = 0, high = 0;
    half->GetMinMax(low, high);
    EXPECT_EQ(low, 35);
    EXPECT_EQ(high, 55);
    // The range follows the 12 significant bits, not the extremes of the scaled samples.
    EXPECT_EQ(half->GetRangeHigh(), 4095);
    // A count that does not match the image size: no samples.
    EXPECT_EQ(CreateDisplayStage(stage.get(), 3, 2, 2, 1)->GetSamples(), nullptr);
    // Without a stage there is no object at all, whereas a mismatched count still returns one that
    // has no samples.
    EXPECT_EQ(CreateDisplayStage(nullptr, 4, 2, 2, 1), nullptr);
}

using DisplayStageExtremes = test::WorkerCounts;
INSTANTIATE_TEST_SUITE_P(Workers, DisplayStageExtremes, ::testing::Values(1, 8));

TEST_P(DisplayStageExtremes, FoundWhicheverPartHoldsThem) {
    // Large enough to be searched in several parts; each extreme sits in
    // a different one, and once right at a part's first sample.
    constexpr int kSide = 1024;
    // The noise stays within 1000 to 3000, so the 7 and 4000 set below are the only possible
    // extremes.
    std::vector<std::uint16_t> samples = test::Noise<std::uint16_t>(kSide * kSide, 1000, 3000);
    for (const auto& [lowAt, highAt] : {std::pair<std::size_t, std::size_t>{kSide * kSide - 1, 0},
                                        {kSide * kSide / 4, kSide * kSide / 2 + 5}}) {
        // A fresh copy each round, or the first round's marks would still supply the extremes in
        // the second.
        std::vector<std::uint16_t> marked = samples;
        marked[lowAt] = 7;
        marked[highAt] = 4000;
        std::unique_ptr<DiMonoPixel> stage = test::MakeStage<std::uint16_t>(marked, 12, 16);
        std::unique_ptr<DiMonoPixel> display = CreateDisplayStage(stage.get(), kSide, kSide, kSide, kSide);
        double low = 0, high = 0;
        ASSERT_EQ(display->GetMinMax(low, high), 1);
        EXPECT_EQ(low, 7) << lowAt;
        EXPECT_EQ(high, 4000) << highAt;
    }
}

TEST(MonoScale, FillLevelScalesToTheSignificantBits) {
    std::unique_ptr<DiMonoPixel> stage = test::MakeStage<std::uint16_t>({1, 2, 3, 4}, 12, 16);
    // The area starts at (10, 10), outside the 2 by 2 image, so the target is fill alone. The
    // level is given on the 16-bit scale, and 65535 becomes 4095, the top of 12 bits.
    std::unique_ptr<DiMonoPixel> outside = CreateScaledStage(stage.get(), 2, 2, 10, 10, 2, 2, 2, 2, 1, 65535);
    EXPECT_EQ(test::SamplesOf<std::uint16_t>(*outside), (Samples{4095, 4095, 4095, 4095}));
}

}  // namespace
}  // namespace pixelpipe
