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
#include <algorithm>
#include <memory>
#include <string>

#include "app/command_line.h"
#include "app/frame_loop.h"
#include "app/input_devices.h"
#include "app/panel_input.h"
#include "base/data_file.h"
#include "base/png_file.h"
#include "physics/state_hash.h"
#include "render/frame_drawing.h"
#include "render/ghost_drawing.h"
#include "render/overlay.h"
#include "render/scene_drawing.h"
#include "sandbox/folder_list.h"
#include "sandbox/inspection.h"
#include "sandbox/inspector.h"
#include "sandbox/new_file_name.h"
#include "sandbox/recording.h"
#include "sandbox/rewind.h"
#include "sandbox/scene_request.h"
#include "sandbox/scene_source.h"
#include "sandbox/session.h"
#include "sandbox/snapshot.h"
#include "sandbox/tick.h"
#include "scenes/scene_file.h"

namespace {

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
};

// The window program: the session and what the window adds around it.
struct Program {
    CommandLine commandLine;
    InputDevices inputDevices;  // before the window exists, after it is gone
    Session session;
    Rewind rewind;  // every tick goes through its timeline
    SceneDrawing drawing;
    Overlay overlay;
    Replayer replayer;             // --replay
    Recorder commandLineRecorder;  // --record
    FramePacer framePacer;
    TickScheduler tickScheduler;
    TickInput tickInput;
    FrameCounter frameCounter;
    bool contextGone = false;  // the display lists are released; nothing may draw any more
    bool finished = false;
    bool replayCutShort = false;
    int width = 1, height = 1;
    bool pointerShown = false;  // the cursor is the arrow (pointer mode), not hidden
    PanelInputShare panelInput;
};

// GLUT's callbacks find the program here; set once in main.
Program* program = nullptr;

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
void writeScreenshot(Program& w) {
    const int windowWidth = w.width, windowHeight = w.height;
    const std::string name = newFileName("png");
    const size_t size = 4 * static_cast<size_t>(windowWidth) * static_cast<size_t>(windowHeight);
    std::string pixels(size, '\0');
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, windowWidth, windowHeight, GL_RGBA, GL_UNSIGNED_BYTE, &pixels[0]);
    std::string error;
    if (writePngFile(name.c_str(), reinterpret_cast<const uint8_t*>(pixels.data()), windowWidth, windowHeight, error))
        w.session.messages.showNote("screenshot " + name);
    else
        w.session.messages.showNote("cannot write " + name + ": " + error);
}

// What the timeline panel asked for, between ticks.
void applyTimelineActions(Program& w, const PanelActions& actions) {
    Session& s = w.session;
    Rewind& r = w.rewind;
    if (actions.seek) seekTo(s, r, actions.seekTick);
    if (actions.switchLine >= 0) switchLine(s, r, static_cast<size_t>(actions.switchLine));
    if (actions.compare) toggleComparison(s, r);
    if (actions.check) startRunCheck(s, r);
    if (actions.budget > 0) r.timeline.budget = actions.budget;
}

// Clear, draw, the other line's ghost, contact points, overlay, screenshot,
// swap.
void drawFrame(Program& w) {
    if (w.contextGone) return;
    drawScene(w.drawing, w.session);
    if (w.rewind.ghostShown) {
        const Session& g = *w.rewind.ghost;
        drawGhost(w.drawing, {w.session.camera.position, w.session.camera.rotation}, w.session.world, g.world,
                  g.tools.throws);
    }
    const PanelActions actions =
        w.overlay.draw(w.width, w.height, w.session, {w.frameCounter.perSecond, w.tickScheduler.recentSpeed});
    applyPanelActions(w.session, actions);
    applyTimelineActions(w, actions);
    // What the settings panel changed is input for the next tick.
    for (SessionEvent& e : w.overlay.changes) w.session.events.push_back(std::move(e));
    w.overlay.changes.clear();
    if (w.session.screenshotRequested) {
        w.session.screenshotRequested = false;
        writeScreenshot(w);
    }
    glutSwapBuffers();
}

// The display lists and the overlay go while the context is current; the
// destructors then find nothing left to free that needs it.
void releaseDrawing(Program& w) {
    if (w.contextGone) return;
    w.overlay.shutdown();
    w.drawing.release();
    w.contextGone = true;
}

// What the program reports at its end, once, however it ends: a recording
// under way is closed with its end.
void finish(Program& w) {
    if (w.finished) return;
    w.finished = true;
    const CommandLine& commandLine = w.commandLine;
    const TickScheduler& tickScheduler = w.tickScheduler;
    std::string message;
    // Back in time, a recording holds the line to its last tick: it ends there.
    if (w.session.recorder) toPresent(w.session, w.rewind);
    if (!stopRecording(w.session, message)) std::fprintf(stderr, "tumbler: %s\n", message.c_str());
    if (commandLine.printHash) {
        std::printf("hash %016" PRIx64 "\n", stateHash(w.session.world.bodies));
        std::printf("tick %" PRIu64 "\n", w.session.ticks);
    }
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

int exitCode(const Program& w) { return stopSignal != 0 ? 128 + stopSignal : w.replayCutShort ? CutShortExit : 0; }

// After each replayed tick: a state that differs from the recording's at a
// checkpoint ends the replay with the news; at its end the simulation
// pauses in the recorded final state.
void checkReplay(Program& w) {
    Session& s = w.session;
    const bool verbose = w.commandLine.verbose;
    std::string message;
    if (!s.replayer->checkTick(s.world, message)) {
        s.replayer = nullptr;
        s.simulationRunning = false;
        s.messages.showNote(message, NoteUntilTheUserActs);
        if (verbose) std::fprintf(stderr, "tumbler: %s\n", message.c_str());
        return;
    }
    if (!s.replayer->finished()) return;
    const std::string ticks = std::to_string(s.replayer->ticksDone);
    w.replayCutShort = !s.replayer->complete;
    s.replayer = nullptr;
    s.simulationRunning = false;
    // The outcome stays on the status line until the user acts.
    const std::string outcome =
        w.replayCutShort ? "replay cut short at tick " + ticks + ": the recording has no end; its last checkpoint matched"
                       : "replay finished at tick " + ticks + ": state as recorded";
    s.messages.showNote(outcome, NoteUntilTheUserActs);
    if (verbose) std::fprintf(stderr, "tumbler: %s\n", outcome.c_str());
}

// GLUT calls this with the window's context current just before it destroys
// the window: when the window is closed, and when the program leaves the main
// loop (GLUT then destroys its windows before the loop returns).
void onClose() {
    releaseDrawing(*program);
    // A close request for the game-mode window leaves GLUT's game-mode record
    // pointing at the destroyed window, and GLUT's shutdown then destroys it a
    // second time and crashes. Nothing of GLUT's shutdown is needed here: no
    // game-mode string was set, so the screen mode was never changed, and the
    // server drops the grabs with the connection.
    if (glutGameModeGet(GLUT_GAME_MODE_ACTIVE)) {
        finish(*program);
        std::exit(exitCode(*program));
    }
}

// Pointer mode: the poll's events shared out between the panels and the
// ticks (app/panel_input.h); a left press away from the panels inspects the
// body under the pointer.
void sharePolledInput(Program& w) {
    Session& s = w.session;
    InputDevices& devices = w.inputDevices;
    const PointerClick click =
        w.panelInput.share(s.panels.pointerMode, w.overlay.wantsText, w.overlay.wantsPointer, devices.events,
                           devices.eventCount, devices.pointerInWindow, devices.mouseState.lZ, w.overlay.input);
    if (click.clicked) inspectAlong(s, s.camera.position, pointerRay(s.camera, click.x, click.y, w.width, w.height));
}

// The cursor shown and left free in pointer mode, hidden and held at the
// centre in the look mode.
void showPointerForMode(Program& w) {
    const bool pointer = w.session.panels.pointerMode;
    w.inputDevices.pointerFree = pointer;
    if (pointer == w.pointerShown || w.contextGone) return;
    w.pointerShown = pointer;
    glutSetCursor(pointer ? GLUT_CURSOR_LEFT_ARROW : GLUT_CURSOR_NONE);
}

// One call is one drawn frame: poll, the frame's ticks, draw, swap.
void onIdle() {
    Program& w = *program;
    Session& s = w.session;
    w.inputDevices.poll();
    sharePolledInput(w);
    w.tickInput.add(w.inputDevices.events, w.inputDevices.eventCount, w.inputDevices.mouseState);
    const int64_t start = monotonicNow();
    const int ticks = w.tickScheduler.ticksFor(start, s.timeScale);
    int ran = 0;
    for (; ran < ticks && !s.quitRequested; ++ran) {
        const bool ticked = runTick(s, w.rewind, w.tickInput.nextTick());
        if (!w.contextGone) followTick(w.drawing, s);
        if (ticked && s.replayer) checkReplay(w);
    }
    w.tickScheduler.measured(ran, monotonicNow() - start);
    // A determinism check runs on in slices of about 8 ms a frame.
    const double cost = w.tickScheduler.tickCost > 0.0 ? w.tickScheduler.tickCost : 1e6;
    continueRunCheck(s, w.rewind, std::max(1, static_cast<int>(8e6 / cost)));
    followGhost(s, w.rewind);
    showPointerForMode(w);
    if (stopSignal != 0) s.quitRequested = true;
    w.frameCounter.frameAt(start);
    drawFrame(w);
    if (s.quitRequested) {
        releaseDrawing(w);
        glutLeaveMainLoop();
        return;
    }
    sleepUntil(w.framePacer.nextStart(monotonicNow()));
}

void onDisplay() { drawFrame(*program); }

void onReshape(int width, int height) {
    const Viewport view = viewportFor(width, height);
    program->width = view.width > 0 ? view.width : 1;
    program->height = view.height;
    setProjection(width, height);
}

int run(Program& w, int argc, char** argv) {
    CommandLine& commandLine = w.commandLine;
    Session& session = w.session;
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
    const DataFolder data = DataFolder::find();
    SceneDescription fileScene;
    std::string fileText;
    if (!commandLine.sceneFile.empty()) commandLine.sceneFile = findSceneFile(commandLine.sceneFile, data);
    if (!commandLine.sceneFile.empty() &&
        (!readDataFile(commandLine.sceneFile.c_str(), SceneFileKind, fileText, error) ||
         !parseSceneFileText(commandLine.sceneFile.c_str(), fileText, fileScene, error))) {
        std::fprintf(stderr, "tumbler: %s\n", error.c_str());
        return 2;
    }
    if (commandLine.replay && !w.replayer.load(commandLine.replay, error)) {
        std::fprintf(stderr, "tumbler: %s\n", error.c_str());
        return 2;
    }
    // The snapshot's bytes are kept for a recording that starts from it.
    std::string stateBytes;
    if (commandLine.state && !loadSnapshotFile(session, commandLine.state, error, &stateBytes)) {
        std::fprintf(stderr, "tumbler: %s\n", error.c_str());
        return 2;
    }
    // Without its meshes the sandbox would open a black window: it says
    // where it looked and what to do.
    if (data.missing) {
        std::fprintf(stderr,
                     "tumbler: %s\ntumbler: cannot draw without the meshes; run it from its build folder, or "
                     "install it (README: cmake --install)\n",
                     data.missingMessage().c_str());
        return 1;
    }
    w.drawing.data = data;
    // The display, before GLUT is touched: GLUT would end the program with a
    // message of its own.
    const char* displayName = commandLine.display ? commandLine.display : std::getenv("DISPLAY");
    if (!w.inputDevices.open(displayName)) {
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
    w.inputDevices.bindWindow(glXGetCurrentDrawable());
    w.framePacer.vsyncClaimed = requestSwapInterval();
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
                     w.framePacer.vsyncClaimed ? "requested" : "not available");
    }
    w.overlay.startup();
    w.overlay.panels = true;
    w.overlay.rewind = &w.rewind;
    w.rewind.timeline.budget = commandLine.timelineBudget;
    // The scene list of the picker, Home and End.
    findScenes(session.panels.catalog, folderListPath());
    if (!session.panels.catalog.problem.empty()) {
        std::fprintf(stderr, "tumbler: %s\n", session.panels.catalog.problem.c_str());
    }
    if (commandLine.replay) {
        startReplay(session, w.replayer);
    } else if (commandLine.state) {
        // Restored above, before any window opened.
    } else {
        if (commandLine.sceneFile.empty())
            startBuiltInScene(session, commandLine.scene - 1);
        else
            startFileScene(session, commandLine.sceneFile, fileScene, fileText);
        session.simulationRunning = commandLine.running;
    }
    if (commandLine.record) {
        if (commandLine.state ? !w.commandLineRecorder.openFromSnapshot(commandLine.record, stateBytes, error)
                              : !w.commandLineRecorder.open(commandLine.record, currentRecordingStart(session, fileText),
                                                            error)) {
            std::fprintf(stderr, "tumbler: %s\n", error.c_str());
            releaseDrawing(w);
            return 1;
        }
        session.recorder = &w.commandLineRecorder;
    }
    glutMainLoop();
    releaseDrawing(w);
    finish(w);
    return exitCode(w);
}

}  // namespace

int main(int argc, char** argv) {
    // On the heap: the program's state lives as long as main, and GLUT's
    // callbacks reach it through program.
    std::unique_ptr<Program> state(new Program);
    program = state.get();
    const int code = run(*state, argc, argv);
    program = nullptr;
    return code;
}
