// The volume texture and its drawing pass in plain OpenGL 1.x calls (the
// fixed-function texgen, clip planes and quads of a compatibility
// profile), with the 3-D upload fetched from the current context.
//
// A texture name means something only in the context that made it, and the
// view's context is current only while it paints. So each holder keeps the
// serial of its context: a holder released while another context (or none)
// is current leaves its name to be deleted at the next update in its own
// context, and a context that is gone takes its names with it.

#include "ws/gl/VolumeRenderer.h"

#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <QObject>
#include <QOpenGLContext>
#include <QSurfaceFormat>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ws::gl {
namespace {

using TexImage3DFn = void (*)(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                              GLsizei depth, GLint border, GLenum format, GLenum type, const void* pixels);

constexpr int kSlices = 200;
constexpr int kInteractiveSlices = 100;

// The contexts seen so far (by address, while they live) and the names left
// to delete in each.
struct Registry {
    std::unordered_map<const void*, std::uint64_t> serials;
    std::uint64_t next = 1;
    std::vector<std::pair<std::uint64_t, GLuint>> pending;
};

Registry& Contexts() {
    static Registry* registry = new Registry;  // outlives every holder
    return *registry;
}

ProcResolver& Resolver() {
    static ProcResolver resolver = nullptr;
    return resolver;
}

void* Resolve(const char* name) { return Resolver() ? Resolver()(name) : DefaultProcResolver(name); }

// The serial of a live context, 0 when unknown.
std::uint64_t LookupSerial(const void* context) {
    if (!context) return 0;
    const auto found = Contexts().serials.find(context);
    return found == Contexts().serials.end() ? 0 : found->second;
}

// The current context's serial, given on first sight; a Qt context is
// forgotten when it goes. 0 without a current context.
std::uint64_t CurrentSerial() {
    const void* context = CurrentContext();
    if (!context) return 0;
    if (const std::uint64_t known = LookupSerial(context)) return known;
    const std::uint64_t serial = Contexts().next++;
    Contexts().serials.emplace(context, serial);
    if (QOpenGLContext* qt = QOpenGLContext::currentContext(); qt && qt == context)
        QObject::connect(qt, &QOpenGLContext::aboutToBeDestroyed, [context] { ForgetContext(context); });
    return serial;
}

bool IsLive(std::uint64_t serial) {
    for (const auto& [context, s] : Contexts().serials)
        if (s == serial) return true;
    return false;
}

void DeletePendingOf(std::uint64_t serial) {
    auto& pending = Contexts().pending;
    for (auto it = pending.begin(); it != pending.end();) {
        if (it->first == serial) {
            std::uint32_t name = it->second;
            DeleteGLTexture(name);
            it = pending.erase(it);
        } else {
            ++it;
        }
    }
}

bool HasExtension(const char* wanted) {
    const auto* all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (!all) return false;
    const std::size_t length = std::strlen(wanted);
    for (const char* at = std::strstr(all, wanted); at; at = std::strstr(at + 1, wanted))
        if ((at == all || at[-1] == ' ') && (at[length] == ' ' || at[length] == '\0')) return true;
    return false;
}

// glTexImage3D from OpenGL 1.2 on, else the extension's glTexImage3DEXT;
// null when the context has neither.
TexImage3DFn FindTexImage3D() {
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (!version) return nullptr;
    int major = 0, minor = 0;
    const bool desktop = std::sscanf(version, "%d.%d", &major, &minor) == 2;
    const char* name = nullptr;
    if (desktop && (major > 1 || (major == 1 && minor >= 2))) name = "glTexImage3D";
    else if (HasExtension("GL_EXT_texture3D")) name = "glTexImage3DEXT";
    return name ? reinterpret_cast<TexImage3DFn>(Resolve(name)) : nullptr;
}

void ClearErrors() {
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

}  // namespace

void* DefaultProcResolver(const char* name) {
    if (QOpenGLContext* qt = QOpenGLContext::currentContext()) return reinterpret_cast<void*>(qt->getProcAddress(name));
    if (eglGetCurrentContext() != EGL_NO_CONTEXT) return reinterpret_cast<void*>(eglGetProcAddress(name));
    return nullptr;
}

ProcResolver SetProcResolver(ProcResolver resolver) { return std::exchange(Resolver(), resolver); }

const void* CurrentContext() {
    if (QOpenGLContext* qt = QOpenGLContext::currentContext()) return qt;
    const EGLContext egl = eglGetCurrentContext();
    return egl == EGL_NO_CONTEXT ? nullptr : egl;
}

void ForgetContext(const void* context) {
    const std::uint64_t serial = LookupSerial(context);
    if (!serial) return;
    Contexts().serials.erase(context);
    auto& pending = Contexts().pending;
    std::erase_if(pending, [serial](const auto& entry) { return entry.first == serial; });
}

void DeleteGLTexture(std::uint32_t& name) {
    if (name == 0) return;
    const GLuint texture = name;
    glDeleteTextures(1, &texture);
    name = 0;
}

bool VolumeTexture::UsableHere() const {
    return name_ != 0 && context_ != 0 && context_ == LookupSerial(CurrentContext());
}

void VolumeTexture::Release() {
    if (name_ == 0) return;
    if (context_ != 0 && context_ == LookupSerial(CurrentContext())) DeleteGLTexture(name_);
    else if (IsLive(context_)) Contexts().pending.emplace_back(context_, name_);
    name_ = 0;
    context_ = 0;
    key_ = TextureKey{};
}

bool UpdateVolumeTexture(VolumeTexture& holder, const VolumeTextureSource& source) {
    if (source.images <= 2) return false;
    const std::uint64_t here = CurrentSerial();
    if (here == 0) return false;
    DeletePendingOf(here);
    if (holder.name_ != 0) {
        if (!source.hasExtent) return false;
        if (holder.context_ == here && holder.key_ == source.key) return true;
        holder.Release();
    }
    const TexImage3DFn upload = FindTexImage3D();
    if (!upload || !source.build) return false;
    const TexelBlock block = source.build();
    if (!block.texels) return false;

    ClearErrors();
    GLuint name = 0;
    glGenTextures(1, &name);
    if (name == 0) return false;
    glBindTexture(GL_TEXTURE_3D, name);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_MIRRORED_REPEAT);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_MIRRORED_REPEAT);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_MIRRORED_REPEAT);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    upload(GL_TEXTURE_3D, 0, GL_RGBA8, block.width, block.height, block.depth, 0, GL_RGBA, GL_UNSIGNED_BYTE,
           block.texels.get());
    // A texture the driver could not take would draw as nothing, or as
    // whatever its memory held: it is not kept.
    if (glGetError() != GL_NO_ERROR) {
        std::uint32_t failed = name;
        DeleteGLTexture(failed);
        return false;
    }
    holder.name_ = name;
    holder.key_ = source.key;
    holder.context_ = here;
    return true;
}

bool DrawVolume(const VolumeTexture& holder, const VolumeDrawing& drawing) {
    if (!holder.UsableHere()) return false;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(drawing.modelView.data());

    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    // Eye planes given under the model-view matrix: the coordinates follow
    // the volume, -1..1 on each axis to 0..1.
    static const GLfloat planes[3][4] = {{0.5f, 0, 0, 0.5f}, {0, 0.5f, 0, 0.5f}, {0, 0, 0.5f, 0.5f}};
    static const GLenum coordinates[3] = {GL_S, GL_T, GL_R};
    static const GLenum generation[3] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R};
    for (int k = 0; k < 3; ++k) {
        glTexGeni(coordinates[k], GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
        glTexGenfv(coordinates[k], GL_EYE_PLANE, planes[k]);
        glEnable(generation[k]);
    }
    static const GLdouble clips[6][4] = {{-1, 0, 0, 1}, {1, 0, 0, 1},  {0, -1, 0, 1},
                                         {0, 1, 0, 1},  {0, 0, -1, 1}, {0, 0, 1, 1}};
    for (int k = 0; k < 6; ++k) {
        glClipPlane(GL_CLIP_PLANE0 + k, clips[k]);
        glEnable(GL_CLIP_PLANE0 + k);
    }

    const int n = drawing.interactive ? kInteractiveSlices : kSlices;
    const double side = std::sqrt(3.001);
    double step = side / n;
    if (drawing.sliceNormal.z < 0) step = -step;
    const auto h = static_cast<GLfloat>(side / 2);
    glBindTexture(GL_TEXTURE_3D, holder.Name());
    glEnable(GL_TEXTURE_3D);
    glBegin(GL_QUADS);
    for (int i = 0; i < n; ++i) {
        const auto z = static_cast<GLfloat>(-n * step / 2 + i * step);
        glVertex3f(-h, -h, z);
        glVertex3f(h, -h, z);
        glVertex3f(h, h, z);
        glVertex3f(-h, h, z);
    }
    glEnd();

    glDisable(GL_TEXTURE_3D);
    for (int k = 0; k < 6; ++k) glDisable(GL_CLIP_PLANE0 + k);
    for (GLenum g : generation) glDisable(g);
    return true;
}

std::array<float, 16> ToGLMatrix(const std::array<double, 16>& matrix) {
    std::array<float, 16> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(matrix[i]);
    return out;
}

void PrepareVolumeContext() {
    glShadeModel(GL_FLAT);
    glClearColor(0, 0, 0, 0);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
}

bool SetVolumeViewport(int x, int y, int width, int height) {
    if (width <= 0 || height <= 0) return false;
    glViewport(x, y, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, -1, 1);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    return true;
}

QSurfaceFormat VolumeSurfaceFormat() {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    format.setDepthBufferSize(24);
    return format;
}

const char* CheckSurfaceFormat(bool created, const QSurfaceFormat& actual) {
    if (!created) return kChoosePixelFormatFailed;
    // The drawing pass needs the fixed-function pipeline of desktop OpenGL.
    if (actual.renderableType() == QSurfaceFormat::OpenGLES || actual.profile() == QSurfaceFormat::CoreProfile)
        return kSetPixelFormatFailed;
    if (actual.redBufferSize() < 8 || actual.greenBufferSize() < 8 || actual.blueBufferSize() < 8 ||
        actual.depthBufferSize() < 24)
        return kSetPixelFormatFailed;
    return nullptr;
}

}  // namespace ws::gl
