#pragma once
// Counts the 3-D texture uploads that reach the context: a test's entry
// point resolver hands every name through Wrap, which puts a counting
// forwarder in place of glTexImage3D.

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

namespace gl_context {

class UploadCounter {
public:
    static int& Count() {
        static int count = 0;
        return count;
    }
    // found is what the real resolver gave for the name.
    static void* Wrap(const char* name, void* found) {
        if (!found || std::strcmp(name, "glTexImage3D") != 0) return found;
        Real() = reinterpret_cast<PFNGLTEXIMAGE3DPROC>(found);
        return reinterpret_cast<void*>(&Counting);
    }

private:
    static PFNGLTEXIMAGE3DPROC& Real() {
        static PFNGLTEXIMAGE3DPROC real = nullptr;
        return real;
    }
    static void Counting(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLsizei depth,
                         GLint border, GLenum format, GLenum type, const void* pixels) {
        ++Count();
        Real()(target, level, internalFormat, width, height, depth, border, format, type, pixels);
    }
};

}  // namespace gl_context
