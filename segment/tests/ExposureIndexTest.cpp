/*
 * Checks the exposure index against tabled values, and that a pitch without a factor or a mean
 * that is not positive gives an empty optional.
 */
#include "ExposureIndex.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    double mean;
    int pixelsPerMm;
    bool flag;
    int eiv;
};

TEST(ExposureIndex, ReferenceCountAndItsDoublingsAndFactors) {
    // Each doubling of the mean adds 300: 6331.12 is twice 3165.56 and gives 2300, half of it
    // gives 1700.
    const Case cases[] = {
        {3165.56, 6, true, 2000},        {6331.12, 6, true, 2300}, {1582.78, 6, true, 1700},
        {3165.56, 6, false, 2000},       {3165.56, 12, true, 2143},  // + 300 log2 1.39
        {3165.56, 24, true, 2355},       {3165.56, 9, false, 2103},
        {3165.56, 9, true, 2103},        // whole-plate mode has no 9: the pitch's factor
        {3165.56, 12, false, 2143},
    };
    for (const Case& c : cases) {
        const auto eiv = maskwell::ExposureIndex(c.mean, c.pixelsPerMm, c.flag);
        // *eiv may be read only once a value is known to be there.
        ASSERT_TRUE(eiv.has_value()) << c.mean << " at " << c.pixelsPerMm;
        EXPECT_EQ(*eiv, c.eiv) << c.mean << " at " << c.pixelsPerMm << " flag " << c.flag;
    }
}

TEST(ExposureIndex, NoValueWithoutAFactorOrAPositiveMean) {
    EXPECT_FALSE(maskwell::ExposureIndex(3165.56, 7, true).has_value());
    EXPECT_FALSE(maskwell::ExposureIndex(0.0, 6, true).has_value());
    EXPECT_FALSE(maskwell::ExposureIndex(-1.0, 6, true).has_value());
}

}  // namespace
