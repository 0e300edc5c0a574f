// A window-less OpenGL context rendered in software by Mesa's OSMesa: an RGBA
// colour buffer with a depth buffer, for tests and headless runs.
//
// A program using it must resolve the gl* entry points to libOSMesa, which
// carries its own: link libOSMesa before libGL/libOpenGL (link this library
// before tumbler_graphics), otherwise the calls go to the GLX dispatch and
// draw nothing. setup reports that case.
#pragma once

#include <cstddef>
#include <cstdint>

struct OffscreenContext {
    void* context = nullptr;  // OSMesaContext
    uint8_t* colorBuffer = nullptr;  // OSMesa renders here
    uint8_t* pixels = nullptr;       // last readPixels: RGBA rows, bottom row first
    int width = 0;
    int height = 0;

    OffscreenContext() = default;
    OffscreenContext(const OffscreenContext&) = delete;
    OffscreenContext& operator=(const OffscreenContext&) = delete;
    ~OffscreenContext() { release(); }

    // Creates the context (24-bit depth buffer), makes it current and sets the
    // viewport to the whole image. On failure prints why and returns false.
    bool setup(int width, int height);
    void release();

    // Finishes drawing and copies the colour buffer into pixels.
    void readPixels();
    // RGBA of pixel (x, y) of the last readPixels, y = 0 at the bottom as in OpenGL.
    const uint8_t* pixel(int x, int y) const { return pixels + 4 * (static_cast<size_t>(y) * width + x); }
};
