// The interval form of the field search against the literal full-image form,
// and a hand-worked convex fill.
#include "FieldMask.h"
#include "ReferenceMask.h"
#include "plates/SyntheticPlates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace {

// A failed Compute is recorded with EXPECT_TRUE because ASSERT_TRUE needs a function that returns
// void. The mask starts at 7, so a sample that Fill left unwritten would match neither 0 nor 1.
std::vector<std::uint16_t> LibraryMask(const plates::Image16& p, int ppmm, bool flag) {
    maskwell::FieldMask field;
    EXPECT_TRUE(field.Compute(p.pixels.data(), p.width, p.height, ppmm, flag));
    std::vector<std::uint16_t> mask(p.pixels.size(), 7);
    field.Fill(mask.data());
    return mask;
}

int Ones(const std::vector<std::uint16_t>& mask) {
    return static_cast<int>(std::count(mask.begin(), mask.end(), 1));
}

struct PlateCase {
    std::string name;
    plates::FieldPlateSpec spec;
    int pixelsPerMm;
    bool flag;
};

// The corners go round the rectangle from (x0, y0), and the object takes about its middle half:
// from 96 to 511 the quarter is 415 / 4 = 103, so the object spans x from 199 up to, but not
// including, 408.
plates::FieldPlateSpec Rect(int w, int h, int x0, int y0, int x1, int y1) {
    plates::FieldPlateSpec s;
    s.width = w;
    s.height = h;
    s.field[0] = {double(x0), double(y0)};
    s.field[1] = {double(x1), double(y0)};
    s.field[2] = {double(x1), double(y1)};
    s.field[3] = {double(x0), double(y1)};
    s.objectX0 = x0 + (x1 - x0) / 4;
    s.objectX1 = x1 - (x1 - x0) / 4;
    s.objectY0 = y0 + (y1 - y0) / 4;
    s.objectY1 = y1 - (y1 - y0) / 4;
    s.noise = 400;
    return s;
}

std::vector<PlateCase> Cases() {
    std::vector<PlateCase> cases;
    cases.push_back({"aligned6", Rect(600, 800, 96, 128, 511, 671), 6, true});
    cases.push_back({"offGrid6", Rect(600, 800, 101, 133, 517, 660), 6, false});
    // Only the size is kept from Rect here; the zero corners and the object bounds worked out from
    // them are all replaced below.
    auto tilted = Rect(640, 820, 0, 0, 0, 0);
    tilted.field[0] = {140, 90};
    tilted.field[1] = {560, 150};
    tilted.field[2] = {520, 740};
    tilted.field[3] = {90, 700};
    tilted.objectX0 = 220; tilted.objectX1 = 420; tilted.objectY0 = 260; tilted.objectY1 = 560;
    tilted.noise = 300;
    cases.push_back({"tilted6", tilted, 6, true});
    cases.push_back({"nearBorder9", Rect(900, 1100, 20, 150, 860, 1000), 9, false});
    cases.push_back({"tilted12", [] {
        auto s = Rect(1300, 1500, 0, 0, 0, 0);
        s.field[0] = {250, 200}; s.field[1] = {1100, 260};
        s.field[2] = {1060, 1320}; s.field[3] = {200, 1280};
        s.objectX0 = 400; s.objectX1 = 900; s.objectY0 = 500; s.objectY1 = 1000;
        s.noise = 500;
        return s;
    }(), 12, true});
    cases.push_back({"other24", Rect(1300, 1400, 300, 280, 1000, 1100), 24, true});
    cases.push_back({"wholePlateSizeWithoutFlag", Rect(122, 200, 20, 30, 100, 170), 6, false});
    return cases;
}

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// bytes of the struct.
void PrintTo(const PlateCase& c, std::ostream* os) { *os << c.name; }

class FieldMaskAgainstReference : public ::testing::TestWithParam<PlateCase> {};

TEST_P(FieldMaskAgainstReference, SameMaskAsTheLiteralSearch) {
    const PlateCase& c = GetParam();
    const auto plate = plates::MakeFieldPlate(c.spec);
    const auto expected = reference::Mask(plate.pixels.data(), plate.width, plate.height,
                                          c.pixelsPerMm, c.flag);
    const auto actual = LibraryMask(plate, c.pixelsPerMm, c.flag);
    // Two empty masks would also be equal, so the reference must keep at least one sample for the
    // comparison to mean anything.
    ASSERT_GT(Ones(expected), 0);
    EXPECT_EQ(actual, expected);
}

// The case names become part of the test names, so they have to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Plates, FieldMaskAgainstReference, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// The strips that only graze the field's rim may place a side's line a pixel
// off; everything else of the mask is the object.
TEST(FieldMask, MaskIsTheObjectUpToTheFieldRim) {
    auto spec = Rect(600, 800, 96, 128, 511, 671);
    spec.noise = 0;
    const auto plate = plates::MakeFieldPlate(spec);
    const auto mask = LibraryMask(plate, 6, true);
    int rim = 0;
    for (int y = 0; y < plate.height; ++y) {
        for (int x = 0; x < plate.width; ++x) {
            const bool object = x >= spec.objectX0 && x < spec.objectX1 && y >= spec.objectY0 &&
                                y < spec.objectY1;
            const std::uint16_t value = mask[y * plate.width + x];
            if (object) {
                ASSERT_EQ(value, 1) << x << "," << y;
            } else if (value == 1) {
                // Ones outside the object may lie only in a band two samples wide around the
                // field. A one inside the field but off the object fails, since the bright field
                // itself must be masked out.
                const bool nearRim = x >= 94 && x <= 513 && y >= 126 && y <= 673 &&
                                     !(x >= 96 && x <= 511 && y >= 128 && y <= 671);
                ASSERT_TRUE(nearRim) << x << "," << y;
                ++rim;
            }
        }
    }
    // The field's sides are 511 - 96 + 1 = 416 and 671 - 128 + 1 = 544 samples long, so the stray
    // ones must number fewer than 1920, one per sample of the outline.
    EXPECT_LT(rim, 2 * (416 + 544));
}

// A plus of five bright 16 x 16 blocks on black at 6 px/mm: the marker image
// is the plus itself, and its convex fill cuts the corners on the four lines
// x + y >= 48, y >= x - 31, y <= 110 - x and y <= x + 31.
TEST(FieldMask, ConvexFillOfAPlus) {
    plates::Image16 plate(96, 96, 0);
    const int blocks[5][2] = {{32, 16}, {16, 32}, {32, 32}, {48, 32}, {32, 48}};
    for (const auto& b : blocks)
        for (int y = b[1]; y < b[1] + 16; ++y)
            for (int x = b[0]; x < b[0] + 16; ++x) plate.at(x, y) = 1000;
    maskwell::FieldMask field;
    ASSERT_TRUE(field.Compute(plate.pixels.data(), 96, 96, 6, false));
    const auto& marker = field.MarkerRows();
    // Both ends of a row are inclusive: row 20 crosses only the top block, 32..47, and row 40 the
    // three middle ones, 16..63.
    EXPECT_EQ(marker[20].lo, 32);
    EXPECT_EQ(marker[20].hi, 47);
    EXPECT_EQ(marker[40].lo, 16);
    EXPECT_EQ(marker[40].hi, 63);
    const auto& hull = field.HullRows();
    for (int y = 0; y < 96; ++y) {
        if (y < 16 || y > 63) {
            EXPECT_TRUE(hull[y].Empty()) << y;
            continue;
        }
        // 16 and 63 are the outer sides of the arms, the other terms the four corner cuts. Row 20
        // gives lo = max(16, 28, -11) = 28 and hi = min(63, 51, 90) = 51, wider than the marker's
        // 32..47.
        const int lo = std::max({16, 48 - y, y - 31});
        const int hi = std::min({63, y + 31, 110 - y});
        EXPECT_EQ(hull[y].lo, lo) << y;
        EXPECT_EQ(hull[y].hi, hi) << y;
    }
}

}  // namespace
