// What is drawn over the scene in screen space: the status line
// (sandbox/status_line.h) and the crosshair (always), the help (H) and the
// statistics (Tab), all read from the session. Drawn with Dear ImGui's
// OpenGL 2 backend, which needs nothing beyond OpenGL 1.1 and so draws the
// same in the window and in the offscreen context of tests and benchmarks.
// It takes no pointer input: the mouse stays the camera's.
//
// The overlay saves every piece of fixed-function state before it draws and
// restores it after, so the scene of the next frame is drawn exactly as
// without it. Its content changes only when what it shows changes, so two
// frames of the same state look the same.
#pragma once

#include <vector>

#include "render/settings_panel.h"
#include "sandbox/messages.h"
#include "sandbox/session_event.h"

struct Session;

// Where the last draw put its panels, in pixels from the top left.
struct PanelRect {
    bool shown = false;
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
};
struct OverlayLayout {
    PanelRect status, help, statistics, settings;
};

struct Overlay {
    bool started = false;
    OverlayLayout layout;
    // The settings panel (render/settings_panel.h), at the top right while
    // showSettings; the changes the user committed in it, for the caller to
    // queue on the session (Session::events) and then clear.
    bool showSettings = false;
    SettingsPanel settings;
    std::vector<SessionEvent> changes;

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
    // drawn so far.
    void draw(int width, int height, const Session& s, const FrameRates& rates);
};
