// The settings panel's content: the settings of the running scene
// (scenes/scene_settings.h) and the time scale, drawn with Dear ImGui from
// the session, inside a window the caller has begun. What the user changes
// comes back as session events (sandbox/session_event.h) for the caller to
// queue on the session, so that a change is input like a key: applied by
// the next tick, recorded, replayed. Only committed values come back: a
// slider or drag when it is let go, a field on Enter or when it loses the
// focus; a drag is one event, not one per frame.
//
// A classic scene shows what it has: the quality and the time scale.
#pragma once

#include <string>
#include <vector>

#include "sandbox/session_event.h"

struct Session;

struct SettingsPanel {
    // The controls, top to bottom.
    enum Control { TimeScale, Quality, Gravity, Friction, Restitution, Rolling, BounceThreshold, Damping, ControlCount };

    // Where the last frame put a control, in pixels from the top left, for
    // tests that drive it with the mouse.
    struct Rect {
        bool shown = false;
        float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
    };

    // A control's value while the user holds it; otherwise the session's.
    // After a commit it shows the committed value until the session has it
    // (the next tick), or for HoldFrames frames if the session refused it.
    struct Edit {
        float v[3] = {0.0f, 0.0f, 0.0f};
        int whole = 0;
        bool active = false;
        int hold = 0;
        std::string before;  // the session's value when it was committed
    };
    static constexpr int HoldFrames = 30;

    Edit edits[ControlCount];
    Rect rects[ControlCount];
};

// Draws the settings of s into the current ImGui window and appends the
// changes the user committed in this frame to changes.
void drawSettingsPanel(SettingsPanel& panel, const Session& s, std::vector<SessionEvent>& changes);
