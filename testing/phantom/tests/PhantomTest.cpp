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

namespace {

phantom::ChestSpec Noiseless(int width, int height, double mmPerColumn, double mmPerRow) {
    phantom::ChestSpec spec;
    spec.width = width;
    spec.height = height;
    spec.mmPerColumn = mmPerColumn;
    spec.mmPerRow = mmPerRow;
    spec.noiseAtDirect = 0;
    spec.overscanPixels = 0;
    return spec;
}

// Where, in mm from the left edge, a row first leaves the direct exposure
// around the chest (the body's outline).
double BodyEdgeMm(const std::vector<std::uint16_t>& plate, int width, int row, double mmPerColumn, double direct) {
    for (int x = 0; x < width; ++x)
        if (plate[static_cast<std::size_t>(row) * width + x] < 0.8 * direct &&
            plate[static_cast<std::size_t>(row) * width + x] > 0.2 * direct)
            return (x + 0.5) * mmPerColumn;
    return -1;
}

}  // namespace

TEST(Chest, TheHeartLiesOnTheViewersRightOfAPaView) {
    const auto spec = Noiseless(360, 432, 1.0, 1.0);  // a 36 × 43 cm plate at 1 mm
    const auto chest = phantom::MakeChest(spec);
    auto at = [&](double u, double v) {
        const int x = static_cast<int>(180 + (u - 0.5) * 340), y = static_cast<int>(216 + (v - 0.5) * 400);
        return chest[static_cast<std::size_t>(y) * 360 + x];
    };
    // At the heart's height the viewer's left (the patient's right lung) is
    // the darker, more exposed side; the heart shadow is on the right.
    EXPECT_GT(at(0.41, 0.58), at(0.59, 0.58) + 1000);
    EXPECT_GT(at(0.31, 0.40), at(0.50, 0.40));  // lung brighter than the spine
}

TEST(Chest, KeepsItsPhysicalShapeWhateverTheSampling) {
    // The same 36 × 43 cm area sampled square and with columns twice as fine.
    const auto square = phantom::MakeChest(Noiseless(360, 432, 1.0, 1.0));
    const auto fine = phantom::MakeChest(Noiseless(720, 432, 0.5, 1.0));
    for (int row : {100, 216, 330}) {
        const double a = BodyEdgeMm(square, 360, row, 1.0, 42000), b = BodyEdgeMm(fine, 720, row, 0.5, 42000);
        ASSERT_GT(a, 0) << row;
        EXPECT_NEAR(a, b, 1.5) << row;
    }
}

TEST(Chest, LyingAlongTheRowsIsTheUprightViewTurnedAQuarter) {
    const int w = 120, h = 150;
    const auto upright = phantom::MakeChest(Noiseless(w, h, 3.0, 3.0));
    auto lyingSpec = Noiseless(h, w, 3.0, 3.0);
    lyingSpec.headAt = phantom::ChestSpec::HeadAt::Left;
    const auto lying = phantom::MakeChest(lyingSpec);
    // Turned a quarter clockwise, the lying plate (h wide, w high) is the
    // upright one: upright(x, y) = lying(column y, row w - 1 - x).
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(upright[static_cast<std::size_t>(y) * w + x],
                      lying[static_cast<std::size_t>(w - 1 - x) * h + y])
                << x << "," << y;
}
