// The volume geometry without a context: texture sides, voxel ranges, the
// texels of a stack, volume coordinates, the vector helpers, and the
// window format and its check.

#include "ws/gl/VolumeGeometry.h"
#include "ws/gl/VolumeRenderer.h"

#include <QSurfaceFormat>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using ws::Vector3D;
using ws::gl::VolumeExtent;

// The pairs straddle the points where the rounded logarithm steps: log2(5) + 0.5 = 2.82 truncates
// to 2 and gives 4, while log2(6) + 0.5 = 3.08 gives 8. Ranges 0 to 3 rest on the minimum power of
// 2, and 1000 reaches power 10, which is cut to 256.
TEST(VolumeGeometry, TextureSidesArePowersOfTwoFromFourTo256) {
    const struct {
        int range, side;
    } cases[] = {{0, 4},   {1, 4},     {3, 4},     {5, 4},     {6, 8},     {39, 32},
                 {40, 32}, {100, 128}, {299, 256}, {300, 256}, {362, 256}, {1000, 256}};
    for (const auto& c : cases) EXPECT_EQ(ws::gl::TextureSize(c.range), c.side) << "range " << c.range;
}

TEST(VolumeGeometry, ExtentIsRoundedClampedAndTakesTheWholeStackForAnEmptySliceRange) {
    VolumeExtent e;
    // Columns overshoot the stack on both sides and are clamped to 0 and 299. Rows and slices stay
    // inside and show the rounding alone: 10.49 to 10, 40.5 to 41, 2.6 to 3, 7.4 to 7.
    ASSERT_TRUE(ws::gl::ClampVolumeExtent({-3.2, 10.49, 2.6}, {511.7, 40.5, 7.4}, 300, 200, 40, e));
    EXPECT_EQ(e.col0, 0);
    EXPECT_EQ(e.col1, 299);
    EXPECT_EQ(e.row0, 10);
    EXPECT_EQ(e.row1, 41);
    EXPECT_EQ(e.slice0, 3);
    EXPECT_EQ(e.slice1, 7);

    // Both slice bounds round to 5, so the range is empty and becomes 0..11.
    ASSERT_TRUE(ws::gl::ClampVolumeExtent({0, 0, 5.2}, {20, 20, 5.4}, 64, 64, 12, e));
    EXPECT_EQ(e.slice0, 0);
    EXPECT_EQ(e.slice1, 11);

    // One column wide, a series of one image, no images at all.
    EXPECT_FALSE(ws::gl::ClampVolumeExtent({4, 0, 0}, {4.3, 20, 9}, 64, 64, 12, e));
    // The whole-stack fallback gives 0..0 here, which is still a single voxel.
    EXPECT_FALSE(ws::gl::ClampVolumeExtent({0, 0, 0}, {20, 20, 0}, 64, 64, 1, e));
    // Zero sizes must return before the clamps, whose upper bound would be -1, below the lower
    // bound of 0.
    EXPECT_FALSE(ws::gl::ClampVolumeExtent({0, 0, 0}, {20, 20, 9}, 0, 0, 0, e));
}

TEST(VolumeGeometry, TexelsOfThe300By300By40ExtentAre256By256By32AndOf100Are128) {
    // Only the block's dimensions matter in this test, so the sampler ignores its arguments.
    const auto zero = [](int, double, double) { return 0.0; };
    auto block = ws::gl::BuildTexels({0, 300, 0, 300, 0, 40}, 0, 255, zero);
    ASSERT_TRUE(block.texels);
    EXPECT_EQ(block.width, 256);
    EXPECT_EQ(block.height, 256);
    EXPECT_EQ(block.depth, 32);
    block = ws::gl::BuildTexels({0, 100, 0, 100, 0, 100}, 0, 255, zero);
    ASSERT_TRUE(block.texels);
    EXPECT_EQ(block.width, 128);
    EXPECT_EQ(block.height, 128);
    EXPECT_EQ(block.depth, 128);
    // A range of one voxel gives none.
    EXPECT_FALSE(ws::gl::BuildTexels({0, 100, 0, 1, 0, 100}, 0, 255, zero).texels);
}

TEST(VolumeGeometry, TexelsBlendSlicesClampToTheRangeAndFillTheBottomRowFirst) {
    // Slice i holds 100 i + y everywhere; range 0..400 over 255 levels.
    const VolumeExtent e{0, 8, 0, 8, 0, 8};
    // The value ignores x, so a texel depends only on its slice and row. With a range of 8 and a
    // side of 8, each step along a row or column is exactly one voxel.
    const auto sample = [](int i, double, double y) { return 100.0 * i + y; };
    const auto block = ws::gl::BuildTexels(e, 0, 400, sample);
    ASSERT_TRUE(block.texels);
    ASSERT_EQ(block.width, 8);
    ASSERT_EQ(block.depth, 8);
    // The index follows the order in which BuildTexels writes: columns fastest, then rows, then
    // slices.
    const auto at = [&](int k, int j, int c) {
        return block.texels[(static_cast<std::size_t>(k) * block.height + j) * block.width + c];
    };
    // Slice k = 3: z = 3 x 7 / 8 = 2.625 between slices 2 and 3; row j = 0
    // samples y = 7 (the image's bottom row): 262.5 + 7 -> 171.8 of 255.
    const std::uint32_t level = at(3, 0, 5) & 0xFF;
    // The two samples are 207 and 307, blended as 207 x 0.375 + 307 x 0.625 = 269.5; scaling gives
    // 171.8, and the added 0.5 makes the stored level 172.
    EXPECT_EQ(level, static_cast<std::uint32_t>((262.5 + 7) * 255 / 400 + 0.5));
    EXPECT_EQ(at(3, 0, 5), level * 0x01010101u);
    // Row 7 samples y = 0 and gets level 167, against 172 for row 0, which proves the vertical
    // flip.
    EXPECT_GT(at(3, 0, 0) & 0xFF, at(3, 7, 0) & 0xFF);
    // Values above the range read as its top.
    const auto clamped = ws::gl::BuildTexels(e, 0, 400, [](int, double, double) { return 5000.0; });
    EXPECT_EQ(clamped.texels[0], 0xFFFFFFFFu);
    // An empty range counts as one level wide.
    const auto flat = ws::gl::BuildTexels(e, 10, 10, [](int, double, double) { return 10.0; });
    // The span is raised to 1 to avoid a division by zero, and the sample equals the low end, so
    // the level is 0.
    EXPECT_EQ(flat.texels[0], 0u);
}

TEST(VolumeGeometry, VolumeCoordinatesRunFromTheFirstCornerToTheLastAndLeaveADegenerateBoxAlone) {
    const Vector3D p0{-10, 0, 5}, p1{10, 40, 45};
    // The box spans 20, 40 and 40, so the point gives 10 / 20, 10 / 40 and 40 / 40.
    const Vector3D v = ws::gl::ToVolumeCoordinates({0, 10, 45}, p0, p1);
    EXPECT_DOUBLE_EQ(v.x, 0.5);
    EXPECT_DOUBLE_EQ(v.y, 0.25);
    EXPECT_DOUBLE_EQ(v.z, 1.0);
    // Only z is flat here, yet x and y must also come back undivided: one short axis is enough to
    // return the whole point.
    const Vector3D same = ws::gl::ToVolumeCoordinates({3, 4, 5}, p0, {10, 40, 5});
    EXPECT_EQ(same.x, 3);
    EXPECT_EQ(same.y, 4);
    EXPECT_EQ(same.z, 5);
}

TEST(VolumeGeometry, CrossAndSumWriteTheirResultIntoOut) {
    Vector3D a{1, 0, 0}, b{0, 1, 0}, out;
    EXPECT_EQ(&Vector3D::Cross(out, a, b), &out);
    EXPECT_EQ(out.z, 1);
    // The result must be (0, 0, 1), the same as with a separate output, so a component written
    // early must not feed the later ones.
    Vector3D::Cross(a, a, b);  // out may be an operand
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.z, 1);
    // The sum is b + (2, 3, 4), so y = 4 also shows that the cross products left b at (0, 1, 0).
    b.Sum(out, Vector3D{2, 3, 4});
    EXPECT_EQ(out.x, 2);
    EXPECT_EQ(out.y, 4);
    EXPECT_EQ(out.z, 4);
}

TEST(VolumeGeometry, TheWindowFormatIsDoubleBufferedRgbWithDepthAndFailuresKeepTheirTexts) {
    const QSurfaceFormat wanted = ws::gl::VolumeSurfaceFormat();
    EXPECT_EQ(wanted.swapBehavior(), QSurfaceFormat::DoubleBuffer);
    EXPECT_EQ(wanted.profile(), QSurfaceFormat::CompatibilityProfile);
    EXPECT_EQ(wanted.redBufferSize() + wanted.greenBufferSize() + wanted.blueBufferSize(), 24);
    EXPECT_EQ(wanted.depthBufferSize(), 24);
    EXPECT_EQ(ws::gl::CheckSurfaceFormat(true, wanted), nullptr);

    // The sizes are minimums, so a driver that grants a deeper buffer than requested is accepted.
    QSurfaceFormat deep = wanted;
    deep.setDepthBufferSize(32);
    EXPECT_EQ(ws::gl::CheckSurfaceFormat(true, deep), nullptr);
    // A context that was not created is reported first, even when the format itself would pass.
    EXPECT_STREQ(ws::gl::CheckSurfaceFormat(false, wanted), "ChoosePixelFormat failed");
    // Each variant copies the accepted format and changes one property, so its rejection can come
    // only from that property.
    QSurfaceFormat shallow = wanted;
    shallow.setDepthBufferSize(16);
    QSurfaceFormat few = wanted;
    few.setGreenBufferSize(6);
    QSurfaceFormat core = wanted;
    core.setProfile(QSurfaceFormat::CoreProfile);
    QSurfaceFormat es = wanted;
    es.setRenderableType(QSurfaceFormat::OpenGLES);
    for (const QSurfaceFormat& f : {shallow, few, core, es})
        EXPECT_STREQ(ws::gl::CheckSurfaceFormat(true, f), "SetPixelFormat failed");
    EXPECT_STREQ(ws::gl::kPixelFormatErrorTitle, "Error");
}

}  // namespace
