#include "Pyramid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "TestInstance.h"
#include "phantom/Phantom.h"

using quillon::testing::Instance;

namespace {

TEST(Pyramid, LayerCountHalvesWhileBothSidesExceedOne) {
    struct Case {
        int w, h, layers;
    };
    for (Case c : {Case{2172, 2590, 12}, {1, 1, 0}, {1, 5000, 0}, {5000, 1, 0}, {2, 2, 1}, {3, 3, 2},
                   {2, 50, 1}, {129, 129, 8}, {4344, 5256, 13}}) {
        EXPECT_EQ(quillon::LayerCount(c.w, c.h), c.layers) << c.w << " x " << c.h;
    }
}

TEST(Pyramid, ReduceOfTwoByTwoIsTheMeanOfTheFour) {
    Instance q;
    const float in[4] = {1.0f, 2.0f, 3.0f, 6.0f};
    float out = 0;
    ASSERT_EQ(quillon::Reduce(*q, in, 2, 2, &out), 0);
    EXPECT_EQ(out, 3.0f);
}

TEST(Pyramid, ReduceMirrorsAboutTheEndSampleWithoutRepeatingIt) {
    // A 3 x 3 ramp along x: the row [0 1 2] is extended to [2 1 | 0 1 2 | 1 0],
    // so the outputs are 0.1 + 0.25 + 0 + 0.25 + 0.1 and 0 + 0.25 + 0.8 + 0.25 + 0.
    Instance q;
    const float alongX[9] = {0, 1, 2, 0, 1, 2, 0, 1, 2};
    float out[4] = {};
    ASSERT_EQ(quillon::Reduce(*q, alongX, 3, 3, out), 0);
    for (int r = 0; r < 2; ++r) {
        EXPECT_NEAR(out[2 * r], 0.7f, 1e-6);
        EXPECT_NEAR(out[2 * r + 1], 1.3f, 1e-6);
    }
    const float alongY[9] = {0, 0, 0, 1, 1, 1, 2, 2, 2};
    ASSERT_EQ(quillon::Reduce(*q, alongY, 3, 3, out), 0);
    for (int c = 0; c < 2; ++c) {
        EXPECT_NEAR(out[c], 0.7f, 1e-6);
        EXPECT_NEAR(out[2 + c], 1.3f, 1e-6);
    }
}

TEST(Pyramid, ExpandSpreadsTheKernelOverEvenAndOddFinePositions) {
    // One bright coarse sample in a row of zeros contributes 0.1, 0.8, 0.1 to
    // the fine samples around its position and 0.5 half-way to its
    // neighbours (columns are constant here, so only the rows show it).
    Instance q;
    std::vector<float> coarse(5 * 3, 0.0f);
    for (int y = 0; y < 3; ++y) coarse[y * 5 + 2] = 1.0f;
    std::vector<float> fine(9 * 5, 0.0f);
    ASSERT_EQ(quillon::Expand(*q, coarse.data(), 5, 3, fine.data(), 9, 5, quillon::ExpandMode::Add), 0);
    const float expected[9] = {0, 0, 0.1f, 0.5f, 0.8f, 0.5f, 0.1f, 0, 0};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 9; ++x) EXPECT_NEAR(fine[y * 9 + x], expected[x], 1e-6) << x << "," << y;
    // A coarse line of one sample expands to copies of it.
    float single = 5.0f;
    std::vector<float> row(2, 1.0f);
    ASSERT_EQ(quillon::Expand(*q, &single, 1, 1, row.data(), 2, 1, quillon::ExpandMode::Subtract), 0);
    EXPECT_EQ(row, (std::vector<float>{-4.0f, -4.0f}));
}

std::vector<float> PlateAsFloat(int w, int h, std::uint64_t seed = 7) {
    phantom::PlateSpec spec{.width = w, .height = h, .pixelsPerMm = 6, .seed = seed, .collimationMm = 2};
    auto raw = phantom::MakePlate(spec);
    std::vector<float> image(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) image[i] = 4095.0f * std::sqrt(raw[i] / 65535.0f);
    return image;
}

std::vector<float> RoundTrip(int w, int h, int threads, const std::vector<float>& image) {
    Instance q;
    q.Threads(threads);
    quillon::Pyramid pyramid;
    EXPECT_EQ(quillon::CreatePyramid(*q, image.data(), w, h, pyramid), 0);
    EXPECT_EQ(quillon::Decompose(*q, pyramid), 0);
    EXPECT_EQ(quillon::Reconstruct(*q, pyramid), 0);
    std::vector<float> out(pyramid.layers[0].image, pyramid.layers[0].image + image.size());
    quillon::FreePyramid(*q, pyramid);
    return out;
}

TEST(Pyramid, DecompositionThenReconstructionGivesBackTheInput) {
    struct Size {
        int w, h;
    };
    // Untiled, tiled (both sides above 128) and mixed sizes, odd and even.
    for (Size s : {Size{1, 50}, {7, 5}, {100, 77}, {129, 300}, {300, 257}, {1000, 1003}}) {
        auto image = PlateAsFloat(s.w, s.h);
        auto out = RoundTrip(s.w, s.h, 8, image);
        float worst = 0;
        for (std::size_t i = 0; i < image.size(); ++i) worst = std::max(worst, std::fabs(out[i] - image[i]));
        EXPECT_LT(worst, 2e-3f) << s.w << " x " << s.h;  // float32 rounding on values up to 4095
    }
}

TEST(Pyramid, OneAndEightThreadsGiveBitIdenticalLayers) {
    for (auto [w, h] : {std::pair{300, 257}, {1000, 1003}, {2172, 2590}}) {
        auto image = PlateAsFloat(w, h);
        auto one = RoundTrip(w, h, 1, image);
        auto eight = RoundTrip(w, h, 8, image);
        EXPECT_EQ(std::memcmp(one.data(), eight.data(), one.size() * sizeof(float)), 0) << w << " x " << h;
    }
}

// Eight threads reduce and subtract large layers in one pass of bands, one
// thread in two passes: every band-pass layer must come out the same, for
// odd and even sizes and for layers of few bands.
TEST(Pyramid, BandPassLayersAreTheSameOnOneAndEightThreads) {
    for (auto [w, h] : {std::pair{1025, 1027}, {2049, 515}, {4097, 260}, {1024, 1024}}) {
        const auto image = PlateAsFloat(w, h, 3);
        std::vector<std::vector<float>> layers[2];
        for (int run = 0; run < 2; ++run) {
            Instance q;
            q.Threads(run == 0 ? 1 : 8);
            quillon::Pyramid pyramid;
            ASSERT_EQ(quillon::CreatePyramid(*q, image.data(), w, h, pyramid), 0);
            ASSERT_EQ(quillon::Decompose(*q, pyramid), 0);
            for (const quillon::Layer& layer : pyramid.layers)
                layers[run].emplace_back(layer.image, layer.image + static_cast<std::size_t>(layer.width) * layer.height);
            quillon::FreePyramid(*q, pyramid);
        }
        ASSERT_EQ(layers[0].size(), layers[1].size());
        for (std::size_t k = 0; k < layers[0].size(); ++k)
            EXPECT_EQ(std::memcmp(layers[0][k].data(), layers[1][k].data(), layers[0][k].size() * sizeof(float)), 0)
                << w << " x " << h << ", layer " << k;
    }
}

}  // namespace
