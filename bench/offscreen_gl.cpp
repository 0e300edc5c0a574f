#include "bench/offscreen_gl.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include "bench/scene_runs.h"
#include "render/offscreen_context.h"

namespace {

// The one software context of the process, as GL's current context is.
OffscreenContext context;
bool ready = false;

}  // namespace

bool useGlContext(int width, int height) {
    if (ready && context.width == width && context.height == height) return true;
    ready = context.setup(width, height);
    if (ready) {
        // As the program's reshape callback: 65 degrees vertical, near 1, far 1000.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(65.0, static_cast<double>(width) / height, 1.0, 1000.0);
        glMatrixMode(GL_MODELVIEW);
    }
    return ready;
}

bool ensureGlContext() { return useGlContext(FrameWidth, FrameHeight); }

const uint8_t* readGlPixels() {
    context.readPixels();
    return context.pixels;
}

