/*
 * Sets up offscreen drawing in a chain of steps, where the first one that fails leaves its reason
 * in Error() and ends the constructor without an exception. Callers therefore check Ok() before
 * they draw. ReadPixels reads whatever framebuffer is bound in the current context, so after
 * working with another context MakeCurrent has to come first.
 */
#pragma once
// A compatibility-profile OpenGL context on Mesa's EGL surfaceless platform
// with a framebuffer object bound for drawing: renderer tests need no X
// server and no window. One per test; the constructor makes it current,
// the destructor releases and destroys it.

#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace gl_context {

class EglContext {
public:
    EglContext(int width, int height) : width_(width), height_(height) {
        // An extension function, so its address is asked for at run time and may be missing.
        auto getDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!getDisplay) {
            Fail("no eglGetPlatformDisplayEXT");
            return;
        }
        display_ = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        // Initialising a display that is already initialised succeeds, which lets later contexts
        // in the same process share it.
        if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, &major, &minor)) {
            Fail("the surfaceless display cannot be opened");
            return;
        }
        // EGL starts with OpenGL ES as its current API, so without this call the context would not
        // be a desktop one.
        if (!eglBindAPI(EGL_OPENGL_API)) {
            Fail("no desktop OpenGL");
            return;
        }
        const EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                     EGL_NONE};
        // No config is needed, because the pixel formats come from the renderbuffers below and not
        // from an EGL surface.
        context_ = eglCreateContext(display_, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        if (context_ == EGL_NO_CONTEXT) {
            Fail("no compatibility context");
            return;
        }
        // Without surfaces there is no default framebuffer, so drawing depends on the framebuffer
        // object made next.
        if (!eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) {
            Fail("cannot make it current");
            return;
        }
        glGenFramebuffers(1, &framebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glGenRenderbuffers(2, buffers_);
        glBindRenderbuffer(GL_RENDERBUFFER, buffers_[0]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, buffers_[0]);
        glBindRenderbuffer(GL_RENDERBUFFER, buffers_[1]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, buffers_[1]);
        // A width or height of 0 ends here, since an attachment without area is incomplete.
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            Fail("incomplete framebuffer");
            return;
        }
        // The initial viewport comes from the surface, and this context has none.
        glViewport(0, 0, width, height);
        ok_ = true;
    }
    ~EglContext() {
        if (context_ != EGL_NO_CONTEXT) {
            // GL names belong to the current context, so deleting them under another one could hit
            // that one's objects. Otherwise they go when the context is destroyed.
            if (eglGetCurrentContext() == context_) {
                if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
                if (buffers_[0]) glDeleteRenderbuffers(2, buffers_);
            }
            // Releases whichever context is current on this thread; a context that stays current
            // would not be destroyed until it is released.
            eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(display_, context_);
        }
        // The display stays initialised: EGL displays are per process, and
        // terminating it would pull it from under a later test's context.
    }
    EglContext(const EglContext&) = delete;
    EglContext& operator=(const EglContext&) = delete;

    // Makes this context (and its framebuffer) current again.
    bool MakeCurrent() const {
        // The framebuffer binding is part of the context's state and comes back with it.
        return context_ != EGL_NO_CONTEXT && eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
    }
    bool Ok() const { return ok_; }
    const std::string& Error() const { return error_; }
    const void* Handle() const { return context_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

    // The framebuffer's RGBA bytes, top row first.
    std::vector<std::uint8_t> ReadPixels() const {
        std::vector<std::uint8_t> bottomUp(static_cast<std::size_t>(width_) * height_ * 4);
        glFinish();
        // Rows are packed without padding. With an alignment of 8, a row of 3 pixels would take 16
        // bytes instead of 12.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
        std::vector<std::uint8_t> out(bottomUp.size());
        const std::size_t row = static_cast<std::size_t>(width_) * 4;
        // OpenGL delivers the bottom row first, so the rows are turned over: with a height of 3,
        // output row 0 comes from row 2.
        for (int y = 0; y < height_; ++y)
            std::copy_n(bottomUp.begin() + static_cast<std::ptrdiff_t>((height_ - 1 - y) * row), row,
                        out.begin() + static_cast<std::ptrdiff_t>(y * row));
        return out;
    }

private:
    void Fail(const char* why) { error_ = why; }

    int width_ = 0, height_ = 0;
    bool ok_ = false;
    std::string error_;
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
    GLuint framebuffer_ = 0;
    GLuint buffers_[2] = {0, 0};
};

}  // namespace gl_context
