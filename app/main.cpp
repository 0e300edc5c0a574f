// Entry point and frame loop. GLUT's idle callback is the frame: poll the
// input, apply the keys and the camera, step the world while the simulation
// runs, draw, swap. Nothing else drives the program.
#include <GL/freeglut.h>
#include <GL/glx.h>

#include <cstdlib>
#include <cstring>

#include "app/frame.h"
#include "app/frame_loop.h"
#include "app/globals.h"
#include "app/input_devices.h"
#include "render/renderer.h"
#include "scenes/scenes.h"

namespace {

FramePacer framePacer;
bool contextGone = false;  // the display lists are released; nothing may draw any more

bool hasGlxExtension(Display* display, const char* name) {
    const char* list = glXQueryExtensionsString(display, DefaultScreen(display));
    const size_t length = std::strlen(name);
    for (const char* p = list; p && (p = std::strstr(p, name)) != nullptr; p += length)
        if ((p == list || p[-1] == ' ') && (p[length] == ' ' || p[length] == '\0')) return true;
    return false;
}

// Asks the driver to wait for the display before each swap. Drivers without
// vertical sync accept and ignore it; the frame pacer covers them.
void requestSwapInterval() {
    Display* display = glXGetCurrentDisplay();
    const GLXDrawable drawable = glXGetCurrentDrawable();
    if (!display || !drawable) return;
    auto address = [](const char* name) { return glXGetProcAddress(reinterpret_cast<const GLubyte*>(name)); };
    if (hasGlxExtension(display, "GLX_EXT_swap_control")) {
        auto swapInterval = reinterpret_cast<void (*)(Display*, GLXDrawable, int)>(address("glXSwapIntervalEXT"));
        if (swapInterval) swapInterval(display, drawable, 1);
    } else if (hasGlxExtension(display, "GLX_MESA_swap_control")) {
        auto swapInterval = reinterpret_cast<int (*)(unsigned int)>(address("glXSwapIntervalMESA"));
        if (swapInterval) swapInterval(1);
    } else if (hasGlxExtension(display, "GLX_SGI_swap_control")) {
        auto swapInterval = reinterpret_cast<int (*)(int)>(address("glXSwapIntervalSGI"));
        if (swapInterval) swapInterval(1);
    }
}

// Full screen through GLUT's game mode where the server can switch modes;
// elsewhere (servers without the video-mode extension, where entering game
// mode fails and GLUT's next call would end the program) a window at the
// top left corner made full-screen.
void openFullScreenWindow() {
    if (glutGameModeGet(GLUT_GAME_MODE_POSSIBLE)) glutEnterGameMode();
    if (glutGameModeGet(GLUT_GAME_MODE_ACTIVE)) return;
    glutInitWindowPosition(0, 0);
    glutCreateWindow("tumbler");
    glutFullScreen();
}

// Clear, draw, contact points, swap.
void drawFrame() {
    if (contextGone) return;
    drawScene();
    glutSwapBuffers();
}

// The display lists go while the context is current; the global destructors
// then find nothing left to free that needs it.
void releaseDrawing() {
    renderer.release();
    contextGone = true;
}

// GLUT calls this with the window's context current just before it destroys
// the window: when the window is closed, and when the program leaves the main
// loop (GLUT then destroys its windows before the loop returns).
void onClose() {
    releaseDrawing();
    // A close request for the game-mode window leaves GLUT's game-mode record
    // pointing at the destroyed window, and GLUT's shutdown then destroys it a
    // second time and crashes. Nothing of GLUT's shutdown is needed here: no
    // game-mode string was set, so the screen mode was never changed, and the
    // server drops the grabs with the connection.
    if (glutGameModeGet(GLUT_GAME_MODE_ACTIVE)) std::exit(0);
}

}  // namespace

// One call is one frame: poll, keys, camera and mouse tools, step and blast
// field while running, draw, swap.
void onIdle() {
    inputDevices.poll();
    advanceFrame();
    drawFrame();
    if (quitRequested) {
        releaseDrawing();
        glutLeaveMainLoop();
        return;
    }
    sleepUntil(framePacer.nextStart(monotonicNow()));
}

void onDisplay() { drawFrame(); }

void onReshape(int width, int height) { setProjection(width, height); }

int main(int argc, char** argv) {
    glutInit(&argc, argv);
    glutInitWindowSize(1024, 768);
    glutInitWindowPosition(256, 256);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB | GLUT_DEPTH);
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
    openFullScreenWindow();
    glutSetCursor(GLUT_CURSOR_NONE);
    glutIdleFunc(onIdle);
    glutDisplayFunc(onDisplay);
    glutReshapeFunc(onReshape);
    glutCloseFunc(onClose);
    // Under GLX the drawable of the window's context is the X window itself.
    inputDevices.bindWindow(glXGetCurrentDrawable());
    requestSwapInterval();
    buildSpinningStack(world, renderer);
    glutMainLoop();
    return 0;
}
