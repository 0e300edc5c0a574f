// Entry point and frame loop. GLUT's idle callback is the drawn frame: poll
// the input, run the ticks that real time calls for (keys, camera and tools,
// step and blast field while running), draw the scene and the overlay, swap.
#include <GL/freeglut.h>
#include <GL/glx.h>

#include <csignal>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/command_line.h"
#include "app/frame.h"
#include "app/frame_loop.h"
#include "app/globals.h"
#include "app/input_devices.h"
#include "app/new_file_name.h"
#include "app/overlay.h"
#include "app/recording.h"
#include "app/scene_source.h"
#include "physics/state_hash.h"
#include "physics/world.h"
#include "render/png_file.h"
#include "render/renderer.h"
#include "scenes/scene_file.h"
#include "scenes/scenes.h"

namespace {

CommandLine commandLine;
Replayer replayer;            // --replay
Recorder commandLineRecorder;  // --record
FramePacer framePacer;
TickScheduler tickScheduler;
TickInput tickInput;
bool contextGone = false;  // the display lists are released; nothing may draw any more
bool finished = false;
int windowWidth = 1, windowHeight = 1;


// Ctrl+C and a polite kill end the program like Escape: at the end of a frame.
volatile std::sig_atomic_t stopSignal = 0;
void onStopSignal(int signal) { stopSignal = signal; }

// Drawn frames per second over the last second.
struct FrameCounter {
    int64_t windowStart = -1;
    int frames = 0;
    double perSecond = 0.0;
    void frameAt(int64_t now) {
        if (windowStart < 0) windowStart = now;
        ++frames;
        if (now - windowStart >= 1000000000) {
            perSecond = frames * 1e9 / static_cast<double>(now - windowStart);
            windowStart = now;
            frames = 0;
        }
    }
} frameCounter;

bool hasGlxExtension(Display* display, const char* name) {
    const char* list = glXQueryExtensionsString(display, DefaultScreen(display));
    const size_t length = std::strlen(name);
    for (const char* p = list; p && (p = std::strstr(p, name)) != nullptr; p += length)
        if ((p == list || p[-1] == ' ') && (p[length] == ' ' || p[length] == '\0')) return true;
    return false;
}

// Asks the driver to wait for the display before each swap; true when the
// driver took the request (which not every driver then honours: the frame
// pacer checks).
bool requestSwapInterval() {
    Display* display = glXGetCurrentDisplay();
    const GLXDrawable drawable = glXGetCurrentDrawable();
    if (!display || !drawable) return false;
    auto address = [](const char* name) { return glXGetProcAddress(reinterpret_cast<const GLubyte*>(name)); };
    if (hasGlxExtension(display, "GLX_EXT_swap_control")) {
        auto swapInterval = reinterpret_cast<void (*)(Display*, GLXDrawable, int)>(address("glXSwapIntervalEXT"));
        if (swapInterval) swapInterval(display, drawable, 1);
        return swapInterval != nullptr;
    }
    if (hasGlxExtension(display, "GLX_MESA_swap_control")) {
        auto swapInterval = reinterpret_cast<int (*)(unsigned int)>(address("glXSwapIntervalMESA"));
        return swapInterval && swapInterval(1) == 0;
    }
    if (hasGlxExtension(display, "GLX_SGI_swap_control")) {
        auto swapInterval = reinterpret_cast<int (*)(int)>(address("glXSwapIntervalSGI"));
        return swapInterval && swapInterval(1) == 0;
    }
    return false;
}

// Full screen through GLUT's game mode where the server can switch modes;
// elsewhere (servers without the video-mode extension, where entering game
// mode fails and GLUT's next call would end the program) a window at the
// top left corner made full-screen. Returns what it got, for --verbose.
const char* openFullScreenWindow() {
    if (glutGameModeGet(GLUT_GAME_MODE_POSSIBLE)) glutEnterGameMode();
    if (glutGameModeGet(GLUT_GAME_MODE_ACTIVE)) {
        glutSetWindowTitle("tumbler");  // GLUT calls its game-mode window "FREEGLUT"
        return "full screen through GLUT's game mode";
    }
    glutInitWindowPosition(0, 0);
    glutCreateWindow("tumbler");
    glutFullScreen();
    return "full screen in a window (no game mode on this server)";
}

// The frame as drawn, before the swap, into a new picture; the status line
// says how it went.
void writeScreenshot() {
    const std::string name = newFileName("png");
    const size_t size = 4 * static_cast<size_t>(windowWidth) * static_cast<size_t>(windowHeight);
    std::string pixels(size, '\0');
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, windowWidth, windowHeight, GL_RGBA, GL_UNSIGNED_BYTE, &pixels[0]);
    std::string error;
    if (writePngFile(name.c_str(), reinterpret_cast<const uint8_t*>(pixels.data()), windowWidth, windowHeight, error))
        showNote("screenshot " + name);
    else
        showNote("cannot write " + name + ": " + error);
}

FrameRates frameRates() { return {frameCounter.perSecond, tickScheduler.recentSpeed}; }

// Clear, draw, contact points, overlay, screenshot, swap.
void drawFrame() {
    if (contextGone) return;
    drawScene();
    drawOverlay(windowWidth, windowHeight, frameRates());
    if (screenshotRequested) {
        screenshotRequested = false;
        writeScreenshot();
    }
    glutSwapBuffers();
}

// The display lists and the overlay go while the context is current; the
// global destructors then find nothing left to free that needs it.
void releaseDrawing() {
    if (contextGone) return;
    overlayShutdown();
    renderer.release();
    contextGone = true;
}

uint64_t stateHashOfWorld() { return stateHash(world.bodies); }

// What the program reports at its end, once, however it ends: a recording
// under way is closed with its end.
void finish() {
    if (finished) return;
    finished = true;
    std::string message;
    if (!stopRecording(message)) std::fprintf(stderr, "tumbler: %s\n", message.c_str());
    if (commandLine.printHash) std::printf("hash %016" PRIx64 "\n", stateHash(world.bodies));
    if (commandLine.verbose) {
        const double perFrame =
            tickScheduler.frames > 0 ? static_cast<double>(tickScheduler.ticks) / tickScheduler.frames : 0.0;
        std::fprintf(stderr, "tumbler: %" PRId64 " frames drawn, %" PRId64 " ticks (%.2f per frame), %.2f s dropped\n",
                     tickScheduler.frames, tickScheduler.ticks, perFrame, tickScheduler.dropped * 1e-9);
    }
    std::fflush(stdout);
}

// A replay of a recording without its end: it ran to its last checkpoint,
// and there is no final state to compare with.
constexpr int CutShortExit = 3;
bool replayCutShort = false;

int exitCode() { return stopSignal != 0 ? 128 + stopSignal : replayCutShort ? CutShortExit : 0; }

// After each replayed tick: a state that differs from the recording's at a
// checkpoint ends the replay with the news; at its end the simulation
// pauses in the recorded final state.
void checkReplay() {
    std::string message;
    if (!activeReplayer->checkTick(stateHashOfWorld, message)) {
        activeReplayer = nullptr;
        simulationRunning = false;
        showNote(message, NoteUntilTheUserActs);
        if (commandLine.verbose) std::fprintf(stderr, "tumbler: %s\n", message.c_str());
        return;
    }
    if (!activeReplayer->finished()) return;
    const std::string ticks = std::to_string(activeReplayer->ticksDone);
    replayCutShort = !activeReplayer->complete;
    activeReplayer = nullptr;
    simulationRunning = false;
    // The outcome stays on the status line until the user acts.
    const std::string outcome =
        replayCutShort ? "replay cut short at tick " + ticks + ": the recording has no end; its last checkpoint matched"
                       : "replay finished at tick " + ticks + ": state as recorded";
    showNote(outcome, NoteUntilTheUserActs);
    if (commandLine.verbose) std::fprintf(stderr, "tumbler: %s\n", outcome.c_str());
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
    if (glutGameModeGet(GLUT_GAME_MODE_ACTIVE)) {
        finish();
        std::exit(exitCode());
    }
}

}  // namespace

// One call is one drawn frame: poll, the frame's ticks, draw, swap.
void onIdle() {
    inputDevices.poll();
    tickInput.add(inputDevices.events, inputDevices.eventCount, inputDevices.mouseState);
    const int64_t start = monotonicNow();
    const int ticks = tickScheduler.ticksFor(start);
    int ran = 0;
    for (; ran < ticks && !quitRequested; ++ran) {
        tickInput.nextTick(inputDevices.keys, inputDevices.mouseState);
        advanceTick();
        if (activeReplayer) checkReplay();
    }
    tickScheduler.measured(ran, monotonicNow() - start);
    if (stopSignal != 0) quitRequested = true;
    frameCounter.frameAt(start);
    drawFrame();
    if (quitRequested) {
        releaseDrawing();
        glutLeaveMainLoop();
        return;
    }
    sleepUntil(framePacer.nextStart(monotonicNow()));
}

void onDisplay() { drawFrame(); }

void onReshape(int width, int height) {
    const Viewport view = viewportFor(width, height);
    windowWidth = view.width > 0 ? view.width : 1;
    windowHeight = view.height;
    setProjection(width, height);
}

int main(int argc, char** argv) {
    std::string error;
    if (!parseCommandLine(argc, argv, commandLine, error)) {
        std::fprintf(stderr, "tumbler: %s\nTry 'tumbler --help'.\n", error.c_str());
        return 2;
    }
    if (commandLine.help) {
        std::fputs(helpText().c_str(), stdout);
        return 0;
    }
    if (commandLine.version) {
        std::printf("tumbler %s\n", TUMBLER_VERSION);
        return 0;
    }
    // A scene file or a recording is read before any window opens: a bad
    // one is a bad command line.
    SceneDescription fileScene;
    std::string fileText;
    if (!commandLine.sceneFile.empty()) commandLine.sceneFile = findSceneFile(commandLine.sceneFile);
    if (!commandLine.sceneFile.empty() &&
        (!readDataFile(commandLine.sceneFile.c_str(), SceneFileKind, fileText, error) ||
         !parseSceneFileText(commandLine.sceneFile.c_str(), fileText, fileScene, error))) {
        std::fprintf(stderr, "tumbler: %s\n", error.c_str());
        return 2;
    }
    if (commandLine.replay && !replayer.load(commandLine.replay, error)) {
        std::fprintf(stderr, "tumbler: %s\n", error.c_str());
        return 2;
    }
    // Without its meshes the sandbox would open a black window: it says
    // where it looked (above) and what to do.
    if (dataFolderMissing()) {
        std::fprintf(stderr,
                     "tumbler: cannot draw without the meshes; run it from its build folder, or install it "
                     "(README: cmake --install)\n");
        return 1;
    }
    // The display, before GLUT is touched: GLUT would end the program with a
    // message of its own.
    const char* displayName = commandLine.display ? commandLine.display : std::getenv("DISPLAY");
    if (!inputDevices.open(displayName)) {
        std::fprintf(stderr,
                     "tumbler: cannot open the X display \"%s\"; set DISPLAY, or see README for running in a "
                     "virtual X server\n",
                     displayName ? displayName : "");
        return 1;
    }
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);

    int glutArgc = static_cast<int>(commandLine.glutArguments.size());
    commandLine.glutArguments.push_back(nullptr);
    glutInit(&glutArgc, commandLine.glutArguments.data());
    glutInitWindowSize(commandLine.width, commandLine.height);
    // -geometry's place: a negative offset puts the window's right (bottom)
    // edge that far from the screen's.
    const int left = commandLine.fromRight ? glutGet(GLUT_SCREEN_WIDTH) + commandLine.x - commandLine.width
                                           : commandLine.x;
    const int top = commandLine.fromBottom ? glutGet(GLUT_SCREEN_HEIGHT) + commandLine.y - commandLine.height
                                           : commandLine.y;
    glutInitWindowPosition(left, top);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB | GLUT_DEPTH);
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
    const char* got = "a window";
    if (commandLine.windowed)
        glutCreateWindow("tumbler");
    else
        got = openFullScreenWindow();
    glutSetCursor(GLUT_CURSOR_NONE);
    glutIdleFunc(onIdle);
    glutDisplayFunc(onDisplay);
    glutReshapeFunc(onReshape);
    glutCloseFunc(onClose);
    // Under GLX the drawable of the window's context is the X window itself.
    inputDevices.bindWindow(glXGetCurrentDrawable());
    framePacer.vsyncClaimed = requestSwapInterval();
    if (commandLine.verbose) {
        // The size asked for: a full-screen window gets the screen's (in game
        // mode, the mode's) once the window manager has placed it.
        const bool gameMode = glutGameModeGet(GLUT_GAME_MODE_ACTIVE) != 0;
        const int width = commandLine.windowed ? commandLine.width
                          : gameMode           ? glutGameModeGet(GLUT_GAME_MODE_WIDTH)
                                               : glutGet(GLUT_SCREEN_WIDTH);
        const int height = commandLine.windowed ? commandLine.height
                           : gameMode           ? glutGameModeGet(GLUT_GAME_MODE_HEIGHT)
                                                : glutGet(GLUT_SCREEN_HEIGHT);
        std::fprintf(stderr, "tumbler: %s, %dx%d; vertical sync %s\n", got, width, height,
                     framePacer.vsyncClaimed ? "requested" : "not available");
    }
    overlayStartup();
    if (commandLine.replay) {
        startReplay(replayer);
        activeReplayer = &replayer;
    } else {
        if (commandLine.sceneFile.empty())
            startBuiltInScene(commandLine.scene - 1);
        else
            startFileScene(commandLine.sceneFile, fileScene, fileText);
        simulationRunning = commandLine.running;
    }
    if (commandLine.record) {
        if (!commandLineRecorder.open(commandLine.record, currentRecordingStart(fileText), error)) {
            std::fprintf(stderr, "tumbler: %s\n", error.c_str());
            releaseDrawing();
            return 1;
        }
        activeRecorder = &commandLineRecorder;
    }
    glutMainLoop();
    releaseDrawing();
    finish();
    return exitCode();
}
