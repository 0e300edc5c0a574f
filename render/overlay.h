// What is drawn over the scene in screen space: the status line
// (sandbox/status_line.h) and the crosshair (always), the help (H) and the
// statistics (Tab), all read from the session; and where panels are on (the
// window, tumbler-sim --panels) the scene picker in pointer mode
// (render/scene_picker.h) and the inspector while a body is inspected
// (render/inspector_panel.h). Drawn with Dear ImGui's OpenGL 2 backend,
// which needs nothing beyond OpenGL 1.1 and so draws the same in the window
// and in the offscreen context of tests and benchmarks.
//
// Only the panels take pointer input, and only in pointer mode: the window
// hands them the pointer, its buttons and typed text (PanelInput); in the
// look mode they get nothing and the mouse is the camera's. A panel that is
// not shown is not built at all: its ImGui window does not exist in that
// frame.
//
// The overlay saves every piece of fixed-function state before it draws and
// restores it after, so the scene of the next frame is drawn exactly as
// without it. Its content changes only when what it shows changes, so two
// frames of the same state look the same.
#pragma once

#include <string>
#include <vector>

#include "render/panel_rect.h"
#include "render/scene_picker.h"
#include "render/settings_panel.h"
#include "sandbox/messages.h"
#include "sandbox/panel_state.h"
#include "sandbox/session_event.h"

struct Rewind;
struct Session;

// Where the last draw put its panels.
struct OverlayLayout {
    PanelRect status, help, statistics, settings, picker, inspector, timeline;
};

// The pointer as the panels see it in pointer mode, in pixels from the
// window's top left, and what was typed while a text field had focus.
struct PanelInput {
    bool active = false;  // pointer mode: the rest counts
    float x = 0.0f, y = 0.0f;
    bool buttons[3] = {};  // left, right, middle
    float wheel = 0.0f;    // steps, positive away from the user
    std::string text;      // UTF-8
    // Editing keys held: Backspace, Delete, Left, Right, Home, End, Enter,
    // Escape, Tab (ImGui's key indices: EditKey).
    bool keys[9] = {};
};
enum EditKey { EditBackspace, EditDelete, EditLeft, EditRight, EditHome, EditEnd, EditEnter, EditEscape, EditTab };

// How many ImGui frames built each panel (a test's and a benchmark's
// counter: a hidden panel is never built).
struct PanelBuilds {
    long picker = 0;
    long inspector = 0;
    long settings = 0;
    long timeline = 0;
};

struct Overlay {
    bool started = false;
    bool panels = false;  // the picker and the inspector are drawn (the window, tumbler-sim --panels)
    OverlayLayout layout;
    // The settings panel (render/settings_panel.h), at the top left in
    // pointer mode or while showSettings; the changes the user committed in
    // it, for the caller to queue on the session (Session::events) and then
    // clear.
    bool showSettings = false;
    SettingsPanel settings;
    std::vector<SessionEvent> changes;
    ScenePicker picker;
    // The rewind timeline the window keeps (sandbox/rewind.h): where the
    // session stands in time on the status line, and in pointer mode the
    // timeline panel (render/timeline_panel.h). Null: neither.
    const Rewind* rewind = nullptr;
    PanelInput input;       // for the next draw; its text is taken by it
    PanelInput lastInput;   // what the last draw gave ImGui
    PanelBuilds builds;
    // After a draw: ImGui wants the keyboard for a text field (typed keys
    // then go to the panels, not to the key table), or the pointer is over
    // a panel (a click there is the panel's, not an inspection).
    bool wantsText = false;
    bool wantsPointer = false;

    Overlay() = default;
    Overlay(const Overlay&) = delete;
    Overlay& operator=(const Overlay&) = delete;
    ~Overlay() { shutdown(); }

    // Creates the overlay's ImGui context; needs a current GL context. Safe
    // to repeat. One overlay at a time: ImGui's current context is the
    // library's own.
    void startup();
    // Frees it while the GL context is still current. Safe to repeat.
    void shutdown();
    // Draws the overlay of s for a viewport of this size over the frame
    // drawn so far; returns what the panels were asked for.
    PanelActions draw(int width, int height, const Session& s, const FrameRates& rates);
};
