// Pointer mode in the window: the events of a poll shared out between the
// panels (render/overlay.h's PanelInput) and the ticks. The panels get the
// pointer and its buttons (the ticks get the buttons too, and drop them
// with the motion while in pointer mode), and, while a text field has the
// keyboard, the keys going down: those are the field's alone and never
// reach the key table, so no recording sees them. Keys going up reach the
// ticks whatever, so that none stays down there. In the look mode the
// panels get nothing.
#pragma once

#include <cstdint>

#include "sandbox/input.h"

struct PanelInput;

// A left press in pointer mode away from the panels: the body under the
// pointer is to be inspected.
struct PointerClick {
    bool clicked = false;
    int x = 0, y = 0;  // pixels from the window's top left
};

struct PanelInputShare {
    // ImGui reads the buttons' states once a drawn frame: a press released
    // within one poll is shown down for a frame and up in the next.
    bool releaseNextFrame[3] = {};

    // Takes the panels' share of a poll's events (removing the keys that
    // went to a text field from events) into in, as pointerMode,
    // wantsText and wantsPointer (the last drawn frame's) say.
    PointerClick share(bool pointerMode, bool wantsText, bool wantsPointer, InputEvent* events, int& count,
                       const int pointer[2], int32_t wheel, PanelInput& in);
};
