/*
 * Owns a software GL context and two RGBA images of the same size: one the context renders into,
 * one that receives copies. setup must succeed before any drawing or readPixels, and each of its
 * failures ends with everything released.
 */
#include "render/offscreen_context.h"

#include <GL/osmesa.h>

#include <cstdio>

// Any earlier context goes first, so setup can be repeated to change the size.
bool OffscreenContext::setup(int imageWidth, int imageHeight) {
    release();
    OSMesaContext created = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
    if (!created) {
        std::fprintf(stderr, "tumbler: cannot create an OSMesa context\n");
        return false;
    }
    context = created;
    width = imageWidth;
    height = imageHeight;
    colorBuffer = new uint8_t[4 * static_cast<size_t>(width) * height];
    pixels = new uint8_t[4 * static_cast<size_t>(width) * height]();
    if (!OSMesaMakeCurrent(created, colorBuffer, GL_UNSIGNED_BYTE, width, height)) {
        std::fprintf(stderr, "tumbler: cannot make the OSMesa context current\n");
        release();
        return false;
    }
    // Without a current GLX context the GL dispatch of libGL/libOpenGL
    // answers null here: the program's gl* calls do not reach OSMesa.
    if (glGetString(GL_VERSION) == nullptr) {
        std::fprintf(stderr, "tumbler: GL calls do not reach OSMesa; link libOSMesa before libGL\n");
        release();
        return false;
    }
    glViewport(0, 0, width, height);
    return true;
}

// The context is unbound and destroyed before its colour buffer is freed, since it renders into
// that memory. Nulling the pointers makes a second call harmless.
void OffscreenContext::release() {
    if (context) {
        OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
        OSMesaDestroyContext(static_cast<OSMesaContext>(context));
        context = nullptr;
    }
    delete[] colorBuffer;
    delete[] pixels;
    colorBuffer = nullptr;
    pixels = nullptr;
    width = height = 0;
}

void OffscreenContext::readPixels() {
    glFinish();
    // Rows are packed without padding, as pixel() assumes when it computes offsets.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
}
