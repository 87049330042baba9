#pragma once
// Texture-based volume rendering on whatever OpenGL context is current (a
// compatibility profile: Qt's, or a plain EGL one): a volume is one RGBA
// 3-D texture drawn as a stack of blended squares between six clip planes.
// The texture belongs to one holder, which knows the context it was made
// in and the key it was made from, so a texture is rebuilt only when its
// own volume's window or extent changes. The 3-D upload entry point is
// fetched from the context; a context without it draws nothing.
//
// No GL header is needed to use this one. User-interface thread only (the
// thread the contexts are current on).

#include "ws/foundation/Vector3D.h"
#include "ws/gl/VolumeGeometry.h"

#include <array>
#include <cstdint>
#include <functional>

class QSurfaceFormat;

namespace ws::gl {

// The failure texts of the view's pixel format (title "Error").
inline constexpr char kPixelFormatErrorTitle[] = "Error";
inline constexpr char kChoosePixelFormatFailed[] = "ChoosePixelFormat failed";
inline constexpr char kSetPixelFormatFailed[] = "SetPixelFormat failed";

// What a texture was made from: the display range of the volume's current
// image (as the image keeps it) and the three packed voxel ranges
// (PackRange) along columns, rows and slices.
struct TextureKey {
    std::int64_t low = 0, high = 0;
    int columns = 0, rows = 0, slices = 0;
    bool operator==(const TextureKey&) const = default;
};

struct VolumeTextureSource;

// A volume's texture. Destroying the holder releases the texture.
class VolumeTexture {
public:
    VolumeTexture() = default;
    ~VolumeTexture() { Release(); }
    VolumeTexture(const VolumeTexture&) = delete;
    VolumeTexture& operator=(const VolumeTexture&) = delete;

    // 0 for none.
    std::uint32_t Name() const { return name_; }
    const TextureKey& Key() const { return key_; }
    // The texture exists and belongs to the current context.
    bool UsableHere() const;
    // Deletes the texture in the context it was made in: at once when that
    // context is current, else at the next update made in it (a context that
    // goes away takes its textures with it). The name becomes 0.
    void Release();

private:
    friend bool UpdateVolumeTexture(VolumeTexture& holder, const VolumeTextureSource& source);
    std::uint32_t name_ = 0;
    TextureKey key_;
    std::uint64_t context_ = 0;  // the serial of the context it was made in
};

// What UpdateVolumeTexture asks of the volume: its image count, whether its
// extent could be had, the key, and the texels (built only when needed).
struct VolumeTextureSource {
    int images = 0;
    bool hasExtent = false;
    TextureKey key;
    std::function<TexelBlock()> build;
};

// Makes the holder's texture current for the volume in the current context:
// false for 2 images or fewer; a texture made from an equal key in this
// context is kept; else it is replaced: false without the 3-D upload entry
// point (no name is made then) or without texels. The upload is level 0,
// RGBA 8 bits per channel, mirrored repeat on S, T and R, linear filters.
bool UpdateVolumeTexture(VolumeTexture& holder, const VolumeTextureSource& source);

// How the volume is drawn: the model-view matrix (column by column: row
// direction, column direction, normal, (0, 0, 0, 1)), the slice normal in
// volume coordinates (its z sign orders the squares back to front) and the
// interactive flag (100 squares in place of 200).
struct VolumeDrawing {
    std::array<float, 16> modelView{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Vector3D sliceNormal{0, 0, 1};
    bool interactive = false;
};

// Clears colour and depth and draws the holder's texture: eye-linear
// texture coordinates mapping -1..1 to 0..1, six clip planes around the
// cube -1..1, blending by source alpha, squares of side sqrt(3.001). False
// without a texture.
bool DrawVolume(const VolumeTexture& holder, const VolumeDrawing& drawing);

// Deletes the texture of the current context when the name is not 0; the
// name becomes 0.
void DeleteGLTexture(std::uint32_t& name);

// The 16 values of an image plane's matrix (DModule_ImagePlane::GetMatrix)
// as GL floats, in the same order.
std::array<float, 16> ToGLMatrix(const std::array<double, 16>& matrix);

// The view's context state for the volume: flat shading, clear colour
// (0, 0, 0, 0), clear depth 1, depth test less-or-equal.
void PrepareVolumeContext();
// The viewport (GL window coordinates, y upwards), an orthographic box -1..1
// on all three axes, the texture matrix reset. False for an empty rectangle.
bool SetVolumeViewport(int x, int y, int width, int height);

// Where the context's entry points are looked up. The default asks the
// current Qt context, else the current EGL context. A test may put its own
// resolver in place (null puts the default back); the previous one is
// returned.
using ProcResolver = void* (*)(const char* name);
ProcResolver SetProcResolver(ProcResolver resolver);
void* DefaultProcResolver(const char* name);
// The current context (Qt's, else EGL's); null for none.
const void* CurrentContext();
// Forgets the deletes waiting for a plain EGL context about to be destroyed
// (a Qt context's are forgotten when it goes).
void ForgetContext(const void* context);

// The view's window format: double-buffered RGBA, 8 bits a colour channel,
// a 24-bit depth buffer, OpenGL compatibility profile.
QSurfaceFormat VolumeSurfaceFormat();
// The failure text for a context that could not be made (ChoosePixelFormat
// failed) or whose format falls short of colour or depth (SetPixelFormat
// failed); null when it will do.
const char* CheckSurfaceFormat(bool created, const QSurfaceFormat& actual);

}  // namespace ws::gl
