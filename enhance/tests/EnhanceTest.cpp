#include "Enhance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Pyramid.h"
#include "TestInstance.h"
#include "phantom/Phantom.h"

using quillon::testing::Instance;

namespace {

// A band-pass-like layer: noise around a non-zero mean.
std::vector<float> NoisyLayer(int w, int h, std::uint64_t seed = 3, double mean = 12.5, double sigma = 40.0) {
    phantom::NoiseSource noise(seed);
    std::vector<float> v(static_cast<std::size_t>(w) * h);
    for (float& s : v) s = static_cast<float>(mean + sigma * noise.Normal());
    return v;
}

float FloatMean(const std::vector<float>& v) {
    float sum = 0.0f;
    for (float s : v) sum += s;
    return static_cast<float>(static_cast<double>(sum) / v.size());
}

struct GainCase {
    int layer;
    int layerCount;
    float edg, lat;
    double expectedGain;  // 1 with the layer left exactly as it was
};

TEST(Enhance, EdgeAndLatitudeGainsReachTheLayersTheyShould) {
    const GainCase cases[] = {
        // edg = 10: E = 2 on the three finest layers, fading with the layer.
        {0, 12, 10, 0, 2.0}, {1, 12, 10, 0, std::pow(2.0, 2.0 / 3)}, {2, 12, 10, 0, std::pow(2.0, 1.0 / 3)},
        {3, 12, 10, 0, 1.0}, {11, 12, 10, 0, 1.0},
        // lat = 10: A = 2 attenuates the five coarsest band-pass layers.
        {0, 12, 0, 10, 1.0}, {6, 12, 0, 10, 1.0}, {7, 12, 0, 10, std::pow(2.0, -0.2)},
        {9, 12, 0, 10, std::pow(2.0, -0.6)}, {11, 12, 0, 10, 0.5},
    };
    for (const GainCase& c : cases) {
        Instance q;
        const int w = 37, h = 23;
        auto v = NoisyLayer(w, h);
        const auto original = v;
        quillon::Layer layer{w, h, v.data(), v.data(), v.data()};
        quillon::EnhanceCall call{c.layer, c.layerCount, 4095.0f, 1, 1.0f,
                                  static_cast<float>(1 + c.edg / 10), static_cast<float>(1 + c.lat / 10)};
        ASSERT_EQ(quillon::EnhanceLayer(*q, layer, call), 0);
        if (c.expectedGain == 1.0) {
            EXPECT_EQ(std::memcmp(v.data(), original.data(), v.size() * sizeof(float)), 0) << "layer " << c.layer;
            continue;
        }
        const float mu = FloatMean(original);
        for (std::size_t i = 0; i < v.size(); ++i)
            ASSERT_NEAR(v[i], c.expectedGain * (original[i] - mu), 1e-4) << "layer " << c.layer << " sample " << i;
    }
}

TEST(Enhance, ContrastIsAPowerLawOnTheNormalisedAmplitude) {
    for (float exponent : {0.5f, 0.1f}) {
        Instance q;
        auto v = NoisyLayer(50, 40, 9);
        const auto original = v;
        quillon::Layer layer{50, 40, v.data(), v.data(), v.data()};
        ASSERT_EQ(quillon::EnhanceLayer(*q, layer, {3, 12, 4095.0f, 1, exponent, 1.0f, 1.0f}), 0);
        const double mu = FloatMean(original);
        for (std::size_t i = 0; i < v.size(); ++i) {
            double x = std::pow(std::fabs(original[i] - mu) / 4095.0, exponent) * 4095.0;
            ASSERT_NEAR(v[i], original[i] < mu ? -x : x, 1e-3 * std::max(1.0, x));
        }
        // Layer 0 never takes the power law.
        auto v0 = original;
        quillon::Layer finest{50, 40, v0.data(), v0.data(), v0.data()};
        ASSERT_EQ(quillon::EnhanceLayer(*q, finest, {0, 12, 4095.0f, 1, exponent, 1.0f, 1.0f}), 0);
        EXPECT_EQ(v0, original);
    }
}

// The separable 7-tap Gaussian (standard deviation 1.5) of the filter, for
// an interior sample.
double Smoothed(const std::vector<float>& v, int w, int x, int y) {
    double weights[7], sum = 0;
    for (int k = 0; k < 7; ++k) sum += weights[k] = std::exp(-(k - 3) * (k - 3) / 4.5);
    double out = 0;
    for (int a = 0; a < 7; ++a)
        for (int b = 0; b < 7; ++b) out += weights[a] * weights[b] / (sum * sum) * v[(y + a - 3) * w + x + b - 3];
    return out;
}

std::vector<float> Gradients(const std::vector<float>& v, int w, int h) {
    std::vector<float> g(v.size(), 0.0f);
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            auto at = [&](int dx, int dy) { return static_cast<double>(v[(y + dy) * w + x + dx]); };
            double gx = (2 * (at(1, 0) - at(-1, 0)) + (at(1, -1) - at(-1, -1)) + (at(1, 1) - at(-1, 1))) / 8;
            double gy = ((at(-1, -1) - at(-1, 1)) + 2 * (at(0, -1) - at(0, 1)) + (at(1, -1) - at(1, 1))) / 8;
            g[y * w + x] = static_cast<float>(std::sqrt(gx * gx + gy * gy));
        }
    return g;
}

TEST(SelectiveReplacement, FractionDecidesWhichSamplesAreSmoothed) {
    const int w = 40, h = 36;
    const auto original = NoisyLayer(w, h, 5);
    const auto g = Gradients(original, w, h);
    const float largest = *std::max_element(g.begin(), g.end());

    {  // Above 1 no bin reaches the fraction: the threshold is bin 0 and nothing is flat.
        Instance q;
        auto v = original;
        ASSERT_EQ(quillon::SelectiveReplacementFilter(*q, v.data(), w, h, 1.5f), 0);
        EXPECT_EQ(v, original);
    }
    {  // 1: everything below the bin of the largest gradients is flat.
        Instance q;
        auto v = original;
        ASSERT_EQ(quillon::SelectiveReplacementFilter(*q, v.data(), w, h, 1.0f), 0);
        int changed = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * w + x;
                if (g[i] == largest) {
                    EXPECT_EQ(v[i], original[i]) << "the strongest edge stays";
                }
                if (v[i] == original[i]) continue;
                ++changed;
                if (x >= 3 && x < w - 3 && y >= 3 && y < h - 3) {
                    EXPECT_NEAR(v[i], Smoothed(original, w, x, y), 1e-3);
                }
            }
        EXPECT_GT(changed, w * h / 2);
    }
}

TEST(SelectiveReplacement, SmallLayersAreCopiedInTheShortDirection) {
    // Fewer than 7 samples both ways: the smoothing copies every sample, so
    // even flat samples keep their values.
    Instance q;
    auto v = NoisyLayer(6, 6, 11);
    const auto original = v;
    ASSERT_EQ(quillon::SelectiveReplacementFilter(*q, v.data(), 6, 6, 1.0f), 0);
    EXPECT_EQ(v, original);
}

TEST(SelectiveReplacement, RunsOnlyOnTheThreeFinestLayersAndOnlyForAPositiveFraction) {
    const auto original = NoisyLayer(30, 30, 13);
    for (auto [layerIndex, nsr, touched] : {std::tuple{0, 0.5f, true}, {2, 0.5f, true}, {3, 0.5f, false},
                                            {0, 0.0f, false}, {1, -1.0f, false}}) {
        Instance q;
        q->nsr = nsr;
        auto v = original;
        quillon::Layer layer{30, 30, v.data(), v.data(), v.data()};
        ASSERT_EQ(quillon::EnhanceLayer(*q, layer, {layerIndex, 12, 4095.0f, 1, 1.0f, 1.0f, 1.0f}), 0);
        EXPECT_EQ(v != original, touched) << layerIndex << " " << nsr;
    }
}

TEST(SelectiveReplacement, OneAndEightThreadsAgreeOnAPlateSizedLayer) {
    const int w = 1100, h = 1300;
    const auto original = NoisyLayer(w, h, 17);
    std::vector<float> results[2];
    int threads[2] = {1, 8};
    for (int k = 0; k < 2; ++k) {
        Instance q;
        q.Threads(threads[k]);
        results[k] = original;
        ASSERT_EQ(quillon::SelectiveReplacementFilter(*q, results[k].data(), w, h, 0.3f), 0);
    }
    EXPECT_NE(results[0], original);
    EXPECT_EQ(std::memcmp(results[0].data(), results[1].data(), original.size() * sizeof(float)), 0);
}

}  // namespace

// The gains QuillonParamsUsable refuses, shown to leave no sample of a layer
// finite on the controller's path: an edge gain below 0 (its logarithm is
// NaN on the three finest layers), a latitude gain of 0 or below (infinite
// or NaN on the five coarsest), and an edge gain whose finest-layer gain,
// 4095 times it in float32, overflows. Their neighbours are usable and give
// finite layers.
TEST(Enhance, RefusedGainsGiveNoFiniteLayer) {
    struct Case {
        const char* what;
        int layer;
        float edg, lat;
        bool usable;
    };
    const Case cases[] = {
        {"edg below -10, layer 0", 0, -10.5f, 0, false},
        {"edg below -10, layer 2", 2, -10.5f, 0, false},
        {"edg -10: no edges at all", 0, -10.0f, 0, true},
        {"lat -10, the coarsest layer", 11, 0, -10.0f, false},
        {"lat -10, layer 7", 7, 0, -10.0f, false},
        {"lat below -10, layer 9", 9, 0, -12.0f, false},
        {"lat just above -10", 11, 0, -9.999999f, true},
        {"edg whose finest gain overflows", 0, 9e35f, 0, false},
        {"the largest edg that does not", 0, 8e35f, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QuillonParams params{0, c.edg, c.lat, 0, 0, 0, 0};
        EXPECT_EQ(QuillonParamsUsable(&params) != 0, c.usable);
        Instance q;
        const int w = 37, h = 23;
        q.Init(w, h);  // no diagnostic files: the controller's path
        auto v = NoisyLayer(w, h);
        quillon::Layer layer{w, h, v.data(), v.data(), v.data()};
        quillon::EnhanceCall call{c.layer, 12, 4095.0f, 1, 1.0f, static_cast<float>(1.0 + c.edg / 10.0),
                                  static_cast<float>(1.0 + c.lat / 10.0)};
        ASSERT_EQ(quillon::EnhanceLayer(*q, layer, call), 0);
        const auto finite = std::count_if(v.begin(), v.end(), [](float s) { return std::isfinite(s); });
        EXPECT_EQ(finite, c.usable ? static_cast<std::ptrdiff_t>(v.size()) : 0);
    }
}
