/*
 * Checks generated plates against exact sample values, so that a change in their geometry or
 * levels shows up here. The noise test compares two sources of one seed; the others build an image
 * from a spec or by hand and read single samples with at(x, y).
 */
#include "plates/SyntheticPlates.h"

#include <gtest/gtest.h>

namespace {

TEST(SyntheticPlates, NoiseIsReproducibleAndBounded) {
    plates::NoiseSource first(42), second(42);
    bool sawBothEnds = false;
    int low = 0, high = 0;
    for (int i = 0; i < 2000; ++i) {
        // Both sources must be drawn equally often, or the comparison would slip out of step.
        const int v = first.Next(3);
        EXPECT_EQ(v, second.Next(3));
        ASSERT_GE(v, -3);
        ASSERT_LE(v, 3);
        low += v == -3;
        high += v == 3;
    }
    sawBothEnds = low > 0 && high > 0;
    EXPECT_TRUE(sawBothEnds);
    EXPECT_EQ(first.Next(0), 0);
}

TEST(SyntheticPlates, StitchPairPutsMarkersWhereItSays) {
    plates::StitchPairSpec spec;
    spec.noise = 0;
    const auto pair = plates::MakeStitchPair(spec);
    EXPECT_EQ(pair.a.at(pair.aLeftX, pair.aRow), 1650);   // 1500 x gain 1.1
    EXPECT_EQ(pair.b.at(pair.bRightX, pair.bRow), 1500);
    EXPECT_EQ(pair.b.at(pair.bRightX + spec.markerRadius + 1, pair.bRow), 20000);
    EXPECT_EQ(pair.b.at(pair.bRightX + spec.markerRadius, pair.bRow), 1500);
    // Image b starts height - overlap rows down in a: with 100 and 20, row 90 of a is row 10 of b.
    EXPECT_EQ(pair.bRow, spec.markerRowA - (spec.height - spec.overlap));
    EXPECT_EQ(pair.bLeftX, spec.markerLeftX - spec.shiftX);
}

TEST(SyntheticPlates, TurnedReversesTheSampleArray) {
    plates::Image16 image(3, 2);
    for (int i = 0; i < 6; ++i) image.pixels[i] = static_cast<std::uint16_t>(i);
    const auto turned = plates::Turned(image);
    // Sample i moves to 5 - i, which reverses rows and columns alike.
    EXPECT_EQ(turned.at(0, 0), 5);
    EXPECT_EQ(turned.at(2, 1), 0);
}

TEST(SyntheticPlates, FieldPlateHasFieldObjectAndBackground) {
    plates::FieldPlateSpec spec;
    const auto plate = plates::MakeFieldPlate(spec);
    EXPECT_EQ(plate.at(10, 10), 300);
    EXPECT_EQ(plate.at(100, 130), 12000);
    EXPECT_EQ(plate.at(300, 300), 3166);
    EXPECT_EQ(plate.at(511, 671), 12000);  // corners are inside
    EXPECT_EQ(plate.at(512, 671), 300);
}

}  // namespace
