// The keyboard and mouse, read once per drawn frame.
//
// Every press and release of a key or button that reaches the program is an
// event, kept in order however long the frame: a key tapped within one frame
// is seen going down and up again. The ticks then take the events in order
// (app/frame_loop.h), each tick at most one change per key, so a press
// released within a frame is held down for at least one tick. The mouse
// gives its motion since the previous poll. Key codes are indexed as the
// classic PC game-input interface lays them out (key bytes by keyboard scan
// code, 0x80 when held; a mouse record of relative counts and four buttons),
// so the controls read the same codes on every platform.
//
// On X11 the devices have a display connection of their own. Presses and
// releases come from XInput2 raw key and button events, which the server
// sends to every client that asks, whatever the grabs (full-screen mode grabs
// keyboard and pointer on the toolkit's connection); where the server lacks
// them, from changes in the server's key bitmap between polls (a tap within a
// frame is then not seen). Mouse motion comes from raw motion (device
// counts, before pointer acceleration) where the server delivers it, and
// otherwise from the pointer's movement since the last poll, the pointer
// being put back at the window centre after every poll. The devices are
// foreground devices: while the program's window does not have the keyboard
// focus, every key reads as released (what was down is let go), the mouse as
// idle, and the pointer is left alone; when the focus comes back, the keys
// down at that moment go down. Without an X display everything reads as idle
// for the whole run.
//
// Each key event also carries what it types (with Shift) and each button
// event the pointer's place in the window, for panels that take text and
// clicks; in pointer mode (pointerFree) the pointer stays where the user
// puts it.
//
// The devices open their connection when the program has read its command
// line (GLUT's -display may name the display), before the window exists.
#pragma once

#include <cstdint>

#include "sandbox/input.h"

struct InputDevices {
    void* display = nullptr;  // the devices' own X connection (Display*); null without a display
    unsigned long window = 0;  // the program's window; 0 until bindWindow
    // What the last poll found: the mouse's counts since the one before
    // (its buttons: as they are now), the key and button changes since then,
    // in order, and the pointer's place in the window.
    MouseState mouseState = {};
    InputEvent events[MaxInputEvents];
    int eventCount = 0;
    int pointerInWindow[2] = {};

    uint8_t keycodes[64] = {};            // MaxKeyRows: X key code of each key-table row, 0 where none
    uint8_t codeOfKeycode[256] = {};      // the key code of each X key code, 0 for keys the table does not name
    uint8_t shiftKeycodes[2] = {};        // X key codes of the Shift keys
    bool rawKeys = false;                 // XInput2 raw key and button events are selected
    bool focused = false;                 // the window had the keyboard focus at the last poll
    bool shiftDown = false;               // as the raw events tell, for the text of key events
    uint8_t down[256] = {};               // keys as reported by the events so far
    uint8_t buttonsDown[4] = {};
    int xinputOpcode = -1;                // XInput2 raw motion is selected when >= 0
    uint8_t deviceMode[256] = {};         // per source device: 0 unknown, 1 relative, 2 absolute axes
    int8_t scrollAxis[256] = {};          // per source device: its vertical scroll valuator + 1, 0 for none
    double scrollIncrement[256] = {};     // per source device: valuator units per wheel step
    double scrollRemainder = 0.0;         // fractions of wheel steps carried to the next poll
    bool rawMotionLastPoll = false;       // relative raw motion arrived during the previous poll
    double rawRemainder[2] = {};          // fractions of counts carried to the next poll
    int pointerX = 0;                     // root position of the pointer after the last poll
    int pointerY = 0;
    // Pointer mode: the pointer is the user's, for the panels, and is not
    // put back at the window centre (its motion is still counted).
    bool pointerFree = false;

    InputDevices() = default;
    InputDevices(const InputDevices&) = delete;
    InputDevices& operator=(const InputDevices&) = delete;
    ~InputDevices() { release(); }

    // Opens the devices' own connection to the display GLUT is about to use
    // (null: $DISPLAY) and looks up the keys; the window does not exist
    // yet. False, with the snapshots idle for the whole run, when the display
    // cannot be opened.
    bool open(const char* displayName);

    // Makes the devices foreground devices of this X window (0 unbinds).
    void bindWindow(unsigned long xWindow);

    // Reads what happened since the last poll into events, eventCount,
    // pointerInWindow and mouseState's counts (its buttons: as they are now).
    void poll();

    // Closes the connection; the snapshots then stay idle. Safe to repeat.
    void release();
};
