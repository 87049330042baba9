#include "phantom/Phantom.h"

#include <gtest/gtest.h>

namespace {

TEST(Phantom, SameSpecGivesSamePlateAndSeedChangesNoise) {
    phantom::PlateSpec spec{.width = 320, .height = 240, .pixelsPerMm = 6};
    auto a = phantom::MakePlate(spec);
    EXPECT_EQ(a, phantom::MakePlate(spec));
    spec.seed = 2;
    EXPECT_NE(a, phantom::MakePlate(spec));
}

TEST(Phantom, HasOverscanCollimationAndDirectExposure) {
    phantom::PlateSpec spec{.width = 1260, .height = 1566, .pixelsPerMm = 6};
    auto p = phantom::MakePlate(spec);
    auto at = [&](int x, int y) { return p[static_cast<size_t>(y) * spec.width + x]; };
    EXPECT_LT(at(2, 700), 200);                  // overscan
    EXPECT_LT(at(40, 700), 1500);                // collimated border
    EXPECT_GT(at(spec.width / 2, 100), 30000);   // direct exposure above the body
    int body = at(spec.width / 2, spec.height / 2);
    EXPECT_GT(body, 1500);
    EXPECT_LT(body, 30000);
}

}  // namespace
