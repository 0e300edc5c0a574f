// What is drawn over the scene in screen space: the status line and the
// crosshair (always), the help (H) and the statistics (Tab). Drawn with Dear ImGui's
// OpenGL 2 backend, which needs nothing beyond OpenGL 1.1 and so draws the
// same in the window and in the offscreen context of tests and benchmarks.
// It takes no pointer input: the mouse stays the camera's.
//
// The overlay saves every piece of fixed-function state before it draws and
// restores it after, so the scene of the next frame is drawn exactly as
// without it. Its content changes only when what it shows changes, so two
// frames of the same state look the same.
#pragma once

#include <cstdint>
#include <string>

// Creates the overlay's context; needs a current GL context. Safe to repeat.
void overlayStartup();
// Frees it while the GL context is still current. Safe to repeat.
void overlayShutdown();

// What the program measures that the overlay shows.
struct FrameRates {
    double framesPerSecond = 0.0;    // drawn frames, over the last second
    double simulationSpeed = 1.0;    // simulated time / real time, 1 when keeping up
};

// Draws the overlay for a viewport of this size over the frame drawn so far.
void drawOverlay(int width, int height, const FrameRates& rates);

// A short note on the status line ("screenshot written ..."), shown for a
// number of ticks: 4 s, or 10 s for an error worth reading; or, for news the
// user must not miss (how a replay ended), until the user acts.
constexpr int NoteTicks = 400;
constexpr int ErrorNoteTicks = 1000;
constexpr int NoteUntilTheUserActs = -1;
void showNote(const std::string& text, int ticks = NoteTicks);
// A scene was built: its description follows its title on the status line
// while it is at its start, and for its first HintTicks steps.
constexpr int HintTicks = 500;
void showSceneHint(const std::string& description);

// The user pressed a key or a button: a note shown until then goes.
void noteUserActed();

// Where the last drawOverlay put its panels, in pixels from the top left.
struct PanelRect {
    bool shown = false;
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
};
struct OverlayLayout {
    PanelRect status, help, statistics;
};
const OverlayLayout& overlayLayout();

// Wheel steps (positive away from the user) while nothing is grabbed: the
// help, where it is shown and does not fit, scrolls.
void scrollHelp(int32_t wheelSteps);

// After each tick: the statistics' step-time history takes the last step's
// time when the tick stepped, and the note's time runs down (the scene
// hint's only in ticks that stepped).
void overlayTick(bool stepped);

// The status line's text as it stands ("1 spinning stack | PAUSED ...").
std::string statusText(const FrameRates& rates);
