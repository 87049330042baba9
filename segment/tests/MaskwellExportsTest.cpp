// The exports as the controller reaches them: libMaskwell.so opened by path
// from the test program's folder and bound by name.
#include "Maskwell.h"
#include "platform/SharedLibrary.h"
#include "plates/SyntheticPlates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

void Anchor() {}

class MaskwellExports : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(lib_.OpenBeside(reinterpret_cast<const void*>(&Anchor), "libMaskwell.so"))
            << lib_.Error();
        ASSERT_TRUE(lib_.Bind(getMask_, "MaskwellGetMask"));
        ASSERT_TRUE(lib_.Bind(getMean_, "MaskwellGetMeanExposureCount"));
        ASSERT_TRUE(lib_.Bind(getEiv_, "MaskwellGetEIV"));
    }

    platform::SharedLibrary lib_;
    decltype(&MaskwellGetMask) getMask_ = nullptr;
    decltype(&MaskwellGetMeanExposureCount) getMean_ = nullptr;
    decltype(&MaskwellGetEIV) getEiv_ = nullptr;
};

// Field 96..511 x 128..671, object 200..399 x 250..549. The collimated rim
// reads like the object, so the mean is the object's level whether or not a
// fitted side grazes the rim.
plates::FieldPlateSpec AlignedField(double objectLevel) {
    plates::FieldPlateSpec s;
    s.fieldLevel = 20000.0;
    s.objectLevel = objectLevel;
    s.backgroundLevel = objectLevel;
    return s;
}

TEST_F(MaskwellExports, ObjectCountsGiveTheirExposureIndex) {
    const struct { double level; int eiv; } cases[] = {{3166, 2000}, {6331, 2300}, {1583, 1700}};
    for (const auto& c : cases) {
        const auto plate = plates::MakeFieldPlate(AlignedField(c.level));
        double mean = -1.0;
        ASSERT_EQ(getMean_(plate.pixels.data(), plate.width, plate.height, 6, 1, &mean), 1);
        EXPECT_DOUBLE_EQ(mean, c.level);
        std::int32_t eiv = -1;
        ASSERT_EQ(getEiv_(plate.pixels.data(), plate.width, plate.height, 6, 1, &eiv), 1);
        EXPECT_EQ(eiv, c.eiv) << c.level;
    }
}

TEST_F(MaskwellExports, TwelvePixelsPerMmAddsItsFactor) {
    auto spec = AlignedField(3166);
    spec.backgroundLevel = 300.0;  // the sides of this field fit exactly
    spec.width = 1200; spec.height = 1400;
    spec.field[0] = {256, 256}; spec.field[1] = {1023, 256};
    spec.field[2] = {1023, 1151}; spec.field[3] = {256, 1151};
    spec.objectX0 = 400; spec.objectX1 = 800; spec.objectY0 = 500; spec.objectY1 = 900;
    const auto plate = plates::MakeFieldPlate(spec);
    std::int32_t eiv = -1;
    ASSERT_EQ(getEiv_(plate.pixels.data(), plate.width, plate.height, 12, 1, &eiv), 1);
    // trunc(2000 + 300 log2(3166 x 1.39 / 3165.56) + 0.5)
    EXPECT_EQ(eiv, 2143);
}

TEST_F(MaskwellExports, WholePlateSizeWithFlagIsAllOnes) {
    plates::Image16 plate(122, 200, 12000);
    plate.at(5, 5) = 100;
    std::vector<std::uint16_t> mask(plate.pixels.size(), 0);
    ASSERT_EQ(getMask_(plate.pixels.data(), mask.data(), 122, 200, 6, 1), 1);
    EXPECT_TRUE(std::all_of(mask.begin(), mask.end(), [](std::uint16_t v) { return v == 1; }));
    std::int32_t eiv = 0;
    EXPECT_EQ(getEiv_(plate.pixels.data(), 122, 200, 6, 1, &eiv), 1);
}

// All samples equal: every sample lies above half of them, the field is empty
// and has no mean. It must not become a NaN exposure index.
TEST_F(MaskwellExports, EmptyFieldFailsWithZeroInsteadOfNaN) {
    plates::Image16 plate(600, 800, 5000);
    std::vector<std::uint16_t> mask(plate.pixels.size(), 9);
    ASSERT_EQ(getMask_(plate.pixels.data(), mask.data(), 600, 800, 6, 1), 1);
    EXPECT_EQ(std::count(mask.begin(), mask.end(), 0), static_cast<long>(mask.size()));
    double mean = -1.0;
    EXPECT_EQ(getMean_(plate.pixels.data(), 600, 800, 6, 1, &mean), 0);
    EXPECT_EQ(mean, 0.0);
    std::int32_t eiv = -1;
    EXPECT_EQ(getEiv_(plate.pixels.data(), 600, 800, 6, 1, &eiv), 0);
    EXPECT_EQ(eiv, 0);
}

// An object of zero counts has a mean of 0, whose logarithm has no value.
TEST_F(MaskwellExports, ZeroMeanFailsWithZero) {
    const auto plate = plates::MakeFieldPlate(AlignedField(0.0));
    std::int32_t eiv = -1;
    EXPECT_EQ(getEiv_(plate.pixels.data(), plate.width, plate.height, 6, 1, &eiv), 0);
    EXPECT_EQ(eiv, 0);
}

TEST_F(MaskwellExports, UnknownPitchHasNoExposureIndex) {
    const auto plate = plates::MakeFieldPlate(AlignedField(3166));
    std::int32_t eiv = -1;
    EXPECT_EQ(getEiv_(plate.pixels.data(), plate.width, plate.height, 7, 1, &eiv), 0);
    EXPECT_EQ(eiv, 0);
}

TEST_F(MaskwellExports, BadArgumentsFailWithoutTouchingMemory) {
    std::vector<std::uint16_t> image(16, 100), mask(16, 9);
    double mean = -1.0;
    std::int32_t eiv = -1;
    EXPECT_EQ(getMask_(nullptr, mask.data(), 4, 4, 6, 1), 0);
    EXPECT_EQ(getMask_(image.data(), nullptr, 4, 4, 6, 1), 0);
    EXPECT_EQ(getMask_(image.data(), mask.data(), 0, 4, 6, 1), 0);
    EXPECT_EQ(getMask_(image.data(), mask.data(), 4, -1, 6, 1), 0);
    EXPECT_EQ(mask[0], 9);
    EXPECT_EQ(getMean_(nullptr, 4, 4, 6, 1, &mean), 0);
    EXPECT_EQ(mean, 0.0);
    EXPECT_EQ(getMean_(image.data(), 4, 4, 6, 1, nullptr), 0);
    EXPECT_EQ(getEiv_(image.data(), -4, 4, 6, 1, &eiv), 0);
    EXPECT_EQ(eiv, 0);
    EXPECT_EQ(getEiv_(image.data(), 4, 4, 6, 1, nullptr), 0);
}

TEST_F(MaskwellExports, TinyImagesAreHandled) {
    // Smaller than any block or strip: nothing to fit, no side trims.
    std::vector<std::uint16_t> image{100, 900, 900, 100, 900, 900}, mask(6, 9);
    ASSERT_EQ(getMask_(image.data(), mask.data(), 3, 2, 6, 0), 1);
    const std::vector<std::uint16_t> expected{1, 0, 0, 1, 0, 0};
    EXPECT_EQ(mask, expected);
}

}  // namespace
