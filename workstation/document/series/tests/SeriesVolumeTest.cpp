// The series as a volume: the oblique view's switch, slice spacing repair,
// the volume extent and texture sizes, volume coordinates, and the series'
// volume texture drawn on a plain EGL context without a display.

#include "gl_context/EglContext.h"
#include "gl_context/UploadCounter.h"
#include "qt_support/QtTestSupport.h"
#include "ws/series/Series.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

namespace {

using ws::Image;
using ws::Series;
using ws::Vector3D;

// n axial images of columns x rows, 1 mm pixels, first pixel at z = i
// step; the files state `stated` mm between slices. value(i, x, y) gives
// the pixels (12 bits); the display range is 0..4095.
void MakeStack(Series& series, int n, int columns, int rows, double step, double stated,
               const std::function<int(int, int, int)>& value = {}) {
    for (int i = 0; i < n; ++i) {
        Image& image = series.AddNew()->element;
        ASSERT_TRUE(image.Allocate(columns, rows, 12));
        if (value)
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < columns; ++x) image.SetPixel(y, x, value(i, x, y));
        image.SetPlaneGeometry({0, 0, i * step}, {1, 0, 0}, {0, 1, 0});
        image.plane.spacingX = image.plane.spacingY = 1.0;
        image.plane.sliceSpacing = stated;
        image.SetDisplayRange(0, 4095);
        image.map.image = ws::Rect{0, 0, columns, rows};
    }
    series.referencePlane.Assign(series.First()->element.plane);
    series.SetCurrentImage(n / 2, false);
}

// The box of interest over every image, unscaled.
void BoxAroundImages(Series& series) {
    series.CurrentPlane().Assign(series.referencePlane);
    series.CurrentPlane().SetBoxExtents(0, 0, 0);
    series.ExpandBoxToImages();
}

TEST(SeriesVolume, TheObliqueViewNeedsThreeImagesWithGeometryAndSwitchesBackSorted) {
    Series two;
    MakeStack(two, 2, 16, 16, 2.0, 2.0);
    EXPECT_FALSE(two.SetObliqueView(true));
    EXPECT_EQ(two.Count(), 2u);
    EXPECT_FALSE(two.linkedVolume);
    Series flat;
    MakeStack(flat, 3, 16, 16, 2.0, 2.0);
    flat.referencePlane.spacingX = 0;
    EXPECT_FALSE(flat.SetObliqueView(true));

    Series series;
    MakeStack(series, 3, 16, 16, 2.0, 2.0, [](int i, int, int) { return 100 * (i + 1); });
    series.SetCurrentImage(1, false);
    ASSERT_TRUE(series.SetObliqueView(true));
    ASSERT_TRUE(series.linkedVolume);
    EXPECT_EQ(series.Count(), 1u);
    EXPECT_EQ(series.linkedVolume->Count(), 3u);
    EXPECT_EQ(series.linkedVolume->CurrentIndex(), 1);
    EXPECT_EQ(series.CurrentIndex(), 0);
    EXPECT_EQ(series.imageLayout, 1001);
    EXPECT_EQ(series.CurrentImage()->GetPixel(3, 3), 200);  // a copy of the volume's current image
    // Again on: the volume takes the oblique mode.
    series.obliqueMode = 3;
    EXPECT_TRUE(series.SetObliqueView(true));
    EXPECT_EQ(series.linkedVolume->obliqueMode, 3);

    ASSERT_TRUE(series.SetObliqueView(false));
    EXPECT_FALSE(series.linkedVolume);
    ASSERT_EQ(series.Count(), 3u);
    EXPECT_EQ(series.CurrentIndex(), 1);
    EXPECT_EQ(series.First()->element.GetPixel(0, 0), 100);
    EXPECT_EQ(series.Last()->element.GetPixel(0, 0), 300);
    EXPECT_TRUE(series.SetObliqueView(false));  // already off
}

TEST(SeriesVolume, TheFirstBoxIsTheImagesExtentScaledBy085AboutItsCentre) {
    Series series;
    MakeStack(series, 8, 16, 16, 2.0, 2.0);
    ASSERT_TRUE(series.SetObliqueView(true));
    const ws::DModule_ImagePlane& plane = series.linkedVolume->CurrentPlane();
    EXPECT_NEAR(plane.boxExtents[0], 16 * 0.85, 1e-9);
    EXPECT_NEAR(plane.boxExtents[1], 16 * 0.85, 1e-9);
    EXPECT_NEAR(plane.boxExtents[2], 14 * 0.85, 1e-9);
    EXPECT_NEAR(plane.position.x, 16 * 0.075, 1e-9);
    EXPECT_NEAR(plane.position.z, 14 * 0.075, 1e-9);
}

TEST(SeriesVolume, AWrongSliceSpacingIsRepairedAndANearOneKept) {
    // 20 images 2.5 mm apart whose files say 5 mm; image 7 a little off.
    Series wrong;
    MakeStack(wrong, 20, 8, 8, 2.5, 5.0);
    wrong.At(7)->plane.position.z = 17.6;
    wrong.NormaliseSlicePositions();
    EXPECT_DOUBLE_EQ(wrong.referencePlane.sliceSpacing, 2.5);
    EXPECT_DOUBLE_EQ(wrong.referencePlane.sliceThickness, 2.5);
    EXPECT_NEAR(wrong.At(7)->plane.position.z, 17.5, 1e-9);
    EXPECT_NEAR(wrong.At(19)->plane.position.z, 47.5, 1e-9);
    EXPECT_DOUBLE_EQ(wrong.At(19)->plane.sliceSpacing, 2.5);

    // 2.2 mm against a stated 2.5 (ratio 0.88): left alone.
    Series near;
    MakeStack(near, 20, 8, 8, 2.2, 2.5);
    near.At(7)->plane.position.z = 15.5;
    near.NormaliseSlicePositions();
    EXPECT_DOUBLE_EQ(near.referencePlane.sliceSpacing, 2.5);
    EXPECT_DOUBLE_EQ(near.At(7)->plane.position.z, 15.5);
}

// A stack whose images run against their normal: the repaired spacing
// keeps that direction, and every image stays where it lies (an unsigned
// spacing would rebuild the planes mirrored, 47.5 mm on the other side).
TEST(SeriesVolume, ARepairedStackRunningAgainstItsNormalKeepsItsPlaces) {
    Series series;
    MakeStack(series, 20, 8, 8, -2.5, 5.0);
    series.NormaliseSlicePositions();
    EXPECT_DOUBLE_EQ(series.referencePlane.sliceSpacing, -2.5);
    for (int i : {1, 7, 19}) EXPECT_NEAR(series.At(i)->plane.position.z, -2.5 * i, 1e-9) << "image " << i;
    // Stated as running against the normal, and so it does: kept.
    Series stated;
    MakeStack(stated, 20, 8, 8, -2.5, -2.5);
    stated.At(7)->plane.position.z = -17.6;
    stated.NormaliseSlicePositions();
    EXPECT_DOUBLE_EQ(stated.At(7)->plane.position.z, -17.6);
}

TEST(SeriesVolume, TheExtentOf300By300By40GivesA256By256By32TextureAnd100Gives128) {
    Series big;
    MakeStack(big, 40, 300, 300, 1.0, 1.0);
    BoxAroundImages(big);
    int c0, c1, r0, r1, s0, s1;
    ASSERT_TRUE(big.GetVolumeExtent(c0, c1, r0, r1, s0, s1));
    EXPECT_EQ(c0, 0);
    EXPECT_EQ(c1, 299);
    EXPECT_EQ(r1, 299);
    EXPECT_EQ(s1, 39);
    int w = 0, h = 0, d = 0;
    EXPECT_TRUE(big.BuildVolumeTexture(w, h, d));
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 256);
    EXPECT_EQ(d, 32);

    Series small;
    MakeStack(small, 100, 100, 100, 1.0, 1.0);
    BoxAroundImages(small);
    EXPECT_TRUE(small.BuildVolumeTexture(w, h, d));
    EXPECT_EQ(w, 128);
    EXPECT_EQ(h, 128);
    EXPECT_EQ(d, 128);

    Series none;
    EXPECT_FALSE(none.GetVolumeExtent(c0, c1, r0, r1, s0, s1));
    EXPECT_FALSE(none.BuildVolumeTexture(w, h, d));
    EXPECT_EQ(w, 0);
}

TEST(SeriesVolume, VolumeCoordinatesRunFromTheFirstPixelToTheLastImagesFarCorner) {
    Series series;
    MakeStack(series, 11, 20, 12, 2.0, 2.0);
    const Image& first = series.First()->element;
    const Image& last = series.Last()->element;
    const Vector3D origin = series.PixelToVolumeCoordinates(first, 0, 0);
    const Vector3D far = series.PixelToVolumeCoordinates(last, 20, 12);
    const Vector3D middle = series.PixelToVolumeCoordinates(*series.At(5), 10, 6);
    EXPECT_EQ(origin.x, 0);
    EXPECT_EQ(origin.z, 0);
    EXPECT_DOUBLE_EQ(far.x, 1);
    EXPECT_DOUBLE_EQ(far.y, 1);
    EXPECT_DOUBLE_EQ(far.z, 1);
    EXPECT_DOUBLE_EQ(middle.x, 0.5);
    EXPECT_DOUBLE_EQ(middle.z, 0.5);
}

// --- the series' volume texture on a plain EGL context ---

constexpr int kSide = 64;
// See VolumeRendererTest: a lit cube shows at about 115 of 255.
constexpr int kLit = 90;

void* CountingResolver(const char* name) {
    return gl_context::UploadCounter::Wrap(name, ws::gl::DefaultProcResolver(name));
}
void* WithoutTexImage3D(const char* name) {
    return std::strncmp(name, "glTexImage3D", 12) == 0 ? nullptr : ws::gl::DefaultProcResolver(name);
}

// A dark 64^3 volume with a bright cube of side 16 at its centre.
void MakeCube(Series& series) {
    MakeStack(series, kSide, kSide, kSide, 1.0, 1.0, [](int i, int x, int y) {
        const auto in = [](int v) { return v >= 24 && v < 40; };
        return in(i) && in(x) && in(y) ? 4000 : 20;
    });
}

class SeriesVolumeGl : public ::testing::Test {
protected:
    void SetUp() override {
        context_ = std::make_unique<gl_context::EglContext>(kSide, kSide);
        ASSERT_TRUE(context_->Ok()) << context_->Error();
        ws::gl::PrepareVolumeContext();
        gl_context::UploadCounter::Count() = 0;
        ws::gl::SetProcResolver(&CountingResolver);
    }
    void TearDown() override {
        ws::gl::SetProcResolver(nullptr);
        if (context_) ws::gl::ForgetContext(context_->Handle());
    }
    // One paint of the view's volume pane.
    bool Paint(Series& series) { return ws::gl::SetVolumeViewport(0, 0, kSide, kSide) && series.RenderVolume(); }
    int Red(int x, int y) {
        const auto pixels = context_->ReadPixels();
        return pixels[(static_cast<std::size_t>(y) * kSide + x) * 4];
    }
    int Uploads() const { return gl_context::UploadCounter::Count(); }

    std::unique_ptr<gl_context::EglContext> context_;
};

TEST_F(SeriesVolumeGl, ASeriesOfTwoImagesNeverGetsATexture) {
    Series series;
    MakeStack(series, 2, 16, 16, 1.0, 1.0);
    EXPECT_FALSE(Paint(series));
    EXPECT_FALSE(series.UpdateVolumeTexture(&series));
    EXPECT_FALSE(series.UpdateVolumeTexture(nullptr));
    EXPECT_EQ(series.volumeTexture.Name(), 0u);
    EXPECT_EQ(Uploads(), 0);
    Series empty;
    EXPECT_FALSE(Paint(empty));
}

TEST_F(SeriesVolumeGl, AnUnchangedKeyOverThreePaintsUploadsOnceAndAWindowChangeRebuilds) {
    std::uint32_t name = 0;
    {
        Series series;
        MakeCube(series);
        for (int paint = 0; paint < 3; ++paint) ASSERT_TRUE(Paint(series)) << "paint " << paint;
        EXPECT_EQ(Uploads(), 1);
        Image* current = series.linkedVolume->CurrentImage();
        ASSERT_TRUE(current);
        current->SetDisplayRange(0, 2000);
        ASSERT_TRUE(Paint(series));
        ASSERT_TRUE(Paint(series));
        EXPECT_EQ(Uploads(), 2);
        name = series.volumeTexture.Name();
        EXPECT_TRUE(glIsTexture(name));
    }
    // The series took its texture with it.
    EXPECT_FALSE(glIsTexture(name));
}

TEST_F(SeriesVolumeGl, WithoutThe3DUploadNothingIsDrawnAndNoNameIsMade) {
    ws::gl::SetProcResolver(&WithoutTexImage3D);
    Series series;
    MakeCube(series);
    glClearColor(0.5f, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_FALSE(Paint(series));
    EXPECT_EQ(series.volumeTexture.Name(), 0u);
    EXPECT_EQ(Red(32, 32), 128);
    GLuint first = 0;
    glGenTextures(1, &first);
    EXPECT_EQ(first, 1u);
    glDeleteTextures(1, &first);
}

TEST_F(SeriesVolumeGl, ABrightCubeInADarkVolumeLightsTheCentreAndLeavesACornerBlack) {
    Series series;
    MakeCube(series);
    ASSERT_TRUE(Paint(series));
    EXPECT_GT(Red(32, 32), kLit);
    EXPECT_EQ(Red(0, 0), 0);
    EXPECT_EQ(Red(12, 52), 0);

    const auto pixels = context_->ReadPixels();
    // The framebuffer's alpha is the volume's, not a cover: shown opaque.
    QImage picture(pixels.data(), kSide, kSide, kSide * 4, QImage::Format_RGBX8888);
    const QString path = testing_qt::ScreenshotPath(QStringLiteral("series-volume-cube"));
    EXPECT_TRUE(picture.scaled(256, 256).save(path)) << path.toStdString();
}

// One cache key for the whole program left a series stale when its window
// moved to the value another series had just been rebuilt for: the key is
// each series' own.
TEST_F(SeriesVolumeGl, ASecondSeriesWithEqualValuesGetsItsOwnTextureAndIsRebuiltOnItsOwnChange) {
    Series a, b;
    MakeCube(a);
    MakeCube(b);
    ASSERT_TRUE(Paint(a));
    ASSERT_TRUE(Paint(b));
    EXPECT_EQ(Uploads(), 2);
    EXPECT_NE(a.volumeTexture.Name(), b.volumeTexture.Name());
    EXPECT_EQ(a.volumeTexture.Key(), b.volumeTexture.Key());

    a.linkedVolume->CurrentImage()->SetDisplayRange(0, 3000);
    ASSERT_TRUE(Paint(a));
    EXPECT_EQ(Uploads(), 3);
    b.linkedVolume->CurrentImage()->SetDisplayRange(0, 3000);
    ASSERT_TRUE(Paint(b));
    EXPECT_EQ(Uploads(), 4);
    EXPECT_EQ(a.volumeTexture.Key(), b.volumeTexture.Key());
}

}  // namespace
