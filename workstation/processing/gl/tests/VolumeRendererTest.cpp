// The volume texture and its drawing on a plain EGL context without a
// display: when a texture is made, kept and replaced, each holder's own key,
// a context without the 3-D upload, what the drawing lights, and textures
// released while another context is current.

#include "gl_context/EglContext.h"
#include "gl_context/UploadCounter.h"
#include "ws/gl/VolumeRenderer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using ws::gl::TexelBlock;
using ws::gl::TextureKey;
using ws::gl::VolumeTexture;
using ws::gl::VolumeTextureSource;

constexpr int kSide = 64;
// A bright voxel is as opaque as it is bright, so the half-bright texels of
// the cube's front face dim what lies behind them: the cube shows at about
// 115 of 255 through 200 squares. Dark voxels are fully transparent.
constexpr int kLit = 90;

void* CountingResolver(const char* name) {
    return gl_context::UploadCounter::Wrap(name, ws::gl::DefaultProcResolver(name));
}

// A context whose driver lacks the 3-D upload.
void* WithoutTexImage3D(const char* name) {
    if (std::strncmp(name, "glTexImage3D", 12) == 0) return nullptr;
    return ws::gl::DefaultProcResolver(name);
}

// A driver that refuses every upload (as one out of texture memory would).
PFNGLTEXIMAGE3DPROC refusedReal = nullptr;
void RefusingTexImage3D(GLenum target, GLint level, GLint internalFormat, GLsizei, GLsizei, GLsizei, GLint border,
                        GLenum format, GLenum type, const void* pixels) {
    refusedReal(target, level, internalFormat, -1, -1, -1, border, format, type, pixels);  // GL_INVALID_VALUE
}
void* RefusingResolver(const char* name) {
    void* found = ws::gl::DefaultProcResolver(name);
    if (!found || std::strcmp(name, "glTexImage3D") != 0) return found;
    refusedReal = reinterpret_cast<PFNGLTEXIMAGE3DPROC>(found);
    return reinterpret_cast<void*>(&RefusingTexImage3D);
}

// A 64^3 volume, dark, with a bright cube of side `cube` at its centre.
TexelBlock CubeVolume(int cube, std::uint8_t inside = 255) {
    const ws::gl::VolumeExtent e{0, kSide, 0, kSide, 0, kSide};
    const int from = (kSide - cube) / 2, to = from + cube;
    return ws::gl::BuildTexels(e, 0, 255, [&](int i, double x, double y) {
        const bool in = i >= from && i < to && x >= from && x < to && y >= from && y < to;
        return in ? static_cast<double>(inside) : 0.0;
    });
}

class VolumeRenderer : public ::testing::Test {
protected:
    void SetUp() override {
        context_ = std::make_unique<gl_context::EglContext>(kSide, kSide);
        ASSERT_TRUE(context_->Ok()) << context_->Error();
        ws::gl::PrepareVolumeContext();
        ASSERT_TRUE(ws::gl::SetVolumeViewport(0, 0, kSide, kSide));
        gl_context::UploadCounter::Count() = 0;
        ws::gl::SetProcResolver(&CountingResolver);
    }
    void TearDown() override {
        ws::gl::SetProcResolver(nullptr);
        if (context_) ws::gl::ForgetContext(context_->Handle());
    }

    // A volume of n images with the given key; builds counts the texel builds.
    VolumeTextureSource Source(int n, TextureKey key, int cube = 16, std::uint8_t inside = 255) {
        VolumeTextureSource s;
        s.images = n;
        s.hasExtent = true;
        s.key = key;
        s.build = [this, cube, inside] {
            ++builds;
            return CubeVolume(cube, inside);
        };
        return s;
    }
    // The red byte of the pixel at (x, y), top row first.
    int Red(const std::vector<std::uint8_t>& pixels, int x, int y) {
        return pixels[(static_cast<std::size_t>(y) * kSide + x) * 4];
    }

    std::unique_ptr<gl_context::EglContext> context_;
    int builds = 0;
    const TextureKey key_{100, 300, ws::gl::PackRange(0, 63), ws::gl::PackRange(0, 63), ws::gl::PackRange(0, 63)};
};

TEST_F(VolumeRenderer, TwoImagesNeverGetATexture) {
    VolumeTexture holder;
    EXPECT_FALSE(ws::gl::UpdateVolumeTexture(holder, Source(2, key_)));
    EXPECT_FALSE(ws::gl::UpdateVolumeTexture(holder, Source(0, key_)));
    EXPECT_EQ(holder.Name(), 0u);
    EXPECT_EQ(builds, 0);
    EXPECT_EQ(gl_context::UploadCounter::Count(), 0);
    EXPECT_FALSE(ws::gl::DrawVolume(holder, {}));
}

TEST_F(VolumeRenderer, AnUnchangedKeyUploadsOnceAndAWindowOrExtentChangeRebuilds) {
    VolumeTexture holder;
    for (int paint = 0; paint < 3; ++paint) ASSERT_TRUE(ws::gl::UpdateVolumeTexture(holder, Source(64, key_)));
    EXPECT_EQ(gl_context::UploadCounter::Count(), 1);
    EXPECT_EQ(builds, 1);
    EXPECT_NE(holder.Name(), 0u);

    TextureKey window = key_;
    window.high = 280;
    ASSERT_TRUE(ws::gl::UpdateVolumeTexture(holder, Source(64, window)));
    EXPECT_EQ(gl_context::UploadCounter::Count(), 2);
    TextureKey extent = window;
    extent.slices = ws::gl::PackRange(3, 60);
    ASSERT_TRUE(ws::gl::UpdateVolumeTexture(holder, Source(64, extent)));
    ASSERT_TRUE(ws::gl::UpdateVolumeTexture(holder, Source(64, extent)));
    EXPECT_EQ(gl_context::UploadCounter::Count(), 3);
    EXPECT_EQ(holder.Key(), extent);

    // An extent that cannot be had keeps the texture but reports false.
    VolumeTextureSource lost = Source(64, extent);
    lost.hasExtent = false;
    const std::uint32_t name = holder.Name();
    EXPECT_FALSE(ws::gl::UpdateVolumeTexture(holder, lost));
    EXPECT_EQ(holder.Name(), name);
}

TEST_F(VolumeRenderer, WithoutThe3DUploadNothingIsDrawnAndNoNameIsMade) {
    ws::gl::SetProcResolver(&WithoutTexImage3D);
    VolumeTexture holder;
    EXPECT_FALSE(ws::gl::UpdateVolumeTexture(holder, Source(64, key_)));
    EXPECT_EQ(holder.Name(), 0u);
    EXPECT_EQ(builds, 0);

    glClearColor(0.5f, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_FALSE(ws::gl::DrawVolume(holder, {}));
    EXPECT_EQ(Red(context_->ReadPixels(), 32, 32), 128);  // not even cleared
    // The context's first name is still free: none was generated.
    GLuint first = 0;
    glGenTextures(1, &first);
    EXPECT_EQ(first, 1u);
    glDeleteTextures(1, &first);
}

TEST_F(VolumeRenderer, AnUploadTheDriverRefusesLeavesNoTexture) {
    ws::gl::SetProcResolver(&RefusingResolver);
    VolumeTexture holder;
    EXPECT_FALSE(ws::gl::UpdateVolumeTexture(holder, Source(64, key_)));
    EXPECT_EQ(holder.Name(), 0u);
    EXPECT_FALSE(glIsTexture(1));
    EXPECT_FALSE(ws::gl::DrawVolume(holder, {}));
}

TEST_F(VolumeRenderer, ABrightCubeInADarkVolumeLightsTheCentreAndLeavesTheCornersBlack) {
    VolumeTexture holder;
    ASSERT_TRUE(ws::gl::UpdateVolumeTexture(holder, Source(64, key_)));
    ASSERT_TRUE(ws::gl::DrawVolume(holder, {}));
    const auto pixels = context_->ReadPixels();
    EXPECT_GT(Red(pixels, 32, 32), kLit);
    EXPECT_EQ(Red(pixels, 0, 0), 0);    // beyond the squares
    EXPECT_EQ(Red(pixels, 10, 10), 0);  // inside the volume, outside the cube
    EXPECT_EQ(Red(pixels, 53, 53), 0);
    // The cube's edge lies about a quarter of the side either way of the
    // centre (the cube spans 24..40 of 64).
    EXPECT_GT(Red(pixels, 26, 32), kLit);
    EXPECT_EQ(Red(pixels, 20, 32), 0);

    // Interactive: half the squares, and the cube is still drawn.
    ASSERT_TRUE(ws::gl::DrawVolume(holder, {.interactive = true}));
    EXPECT_GT(Red(context_->ReadPixels(), 32, 32), kLit);
    // Turned over (normal towards -z) the squares run the other way and
    // the cube shows all the same.
    ws::gl::VolumeDrawing flipped;
    flipped.modelView = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
    flipped.sliceNormal = {0, 0, -1};
    ASSERT_TRUE(ws::gl::DrawVolume(holder, flipped));
    EXPECT_GT(Red(context_->ReadPixels(), 32, 32), kLit);
}

// The fault of one cache key for the whole program: two volumes of equal
// values each get their own texture, and a volume whose window moves to
// the value another volume already has is rebuilt, not left stale.
TEST_F(VolumeRenderer, EachHolderKeepsItsOwnKey) {
    VolumeTexture bright, dark;
    ASSERT_TRUE(ws::gl::UpdateVolumeTexture(bright, Source(64, key_, 16, 255)));
    ASSERT_TRUE(ws::gl::UpdateVolumeTexture(dark, Source(64, key_, 16, 60)));
    EXPECT_NE(bright.Name(), dark.Name());
    EXPECT_EQ(gl_context::UploadCounter::Count(), 2);
    ASSERT_TRUE(ws::gl::DrawVolume(dark, {}));
    const int darkCentre = Red(context_->ReadPixels(), 32, 32);
    ASSERT_TRUE(ws::gl::DrawVolume(bright, {}));
    EXPECT_GT(Red(context_->ReadPixels(), 32, 32), 2 * darkCentre);

    TextureKey moved = key_;
    moved.low = 50;
    ASSERT_TRUE(ws::gl::UpdateVolumeTexture(bright, Source(64, moved)));
    ASSERT_TRUE(ws::gl::UpdateVolumeTexture(dark, Source(64, moved)));
    EXPECT_EQ(gl_context::UploadCounter::Count(), 4);
}

TEST_F(VolumeRenderer, ATextureReleasedUnderAnotherContextIsDeletedInItsOwnLater) {
    auto holder = std::make_unique<VolumeTexture>();
    ASSERT_TRUE(ws::gl::UpdateVolumeTexture(*holder, Source(64, key_)));
    const GLuint name = holder->Name();
    {
        gl_context::EglContext other(8, 8);
        ASSERT_TRUE(other.Ok()) << other.Error();
        VolumeTexture there;
        ASSERT_TRUE(ws::gl::UpdateVolumeTexture(there, Source(64, key_)));
        ASSERT_EQ(there.Name(), name);  // the same number, another texture
        holder.reset();                 // the first context's texture, released here
        EXPECT_TRUE(glIsTexture(name));
        EXPECT_TRUE(there.UsableHere());
        ws::gl::ForgetContext(other.Handle());
    }
    ASSERT_TRUE(context_->MakeCurrent());
    EXPECT_TRUE(glIsTexture(name));  // still waiting for its own context
    VolumeTexture next;
    ASSERT_TRUE(ws::gl::UpdateVolumeTexture(next, Source(64, key_)));
    if (next.Name() != name) {
        EXPECT_FALSE(glIsTexture(name));
    }
    EXPECT_TRUE(next.UsableHere());
}

}  // namespace
