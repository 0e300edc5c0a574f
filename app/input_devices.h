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
// clicks.
//
// The devices open their connection when the program has read its command
// line (GLUT's -display may name the display), before the window exists.
#pragma once

#include <cstdint>

// Key codes: keyboard scan codes, as the controls' key table (app/controls.h)
// names them; the table also gives each key's X key symbol.
constexpr uint8_t DIK_ESCAPE = 0x01;
constexpr uint8_t DIK_BACK = 0x0E;  // Backspace
constexpr uint8_t DIK_TAB = 0x0F;
constexpr uint8_t DIK_1 = 0x02;
constexpr uint8_t DIK_2 = 0x03;
constexpr uint8_t DIK_3 = 0x04;
constexpr uint8_t DIK_4 = 0x05;
constexpr uint8_t DIK_5 = 0x06;
constexpr uint8_t DIK_6 = 0x07;
constexpr uint8_t DIK_E = 0x12;
constexpr uint8_t DIK_R = 0x13;
constexpr uint8_t DIK_I = 0x17;
constexpr uint8_t DIK_O = 0x18;
constexpr uint8_t DIK_RETURN = 0x1C;
constexpr uint8_t DIK_S = 0x1F;
constexpr uint8_t DIK_F = 0x21;
constexpr uint8_t DIK_G = 0x22;
constexpr uint8_t DIK_H = 0x23;
constexpr uint8_t DIK_J = 0x24;
constexpr uint8_t DIK_L = 0x26;
constexpr uint8_t DIK_C = 0x2E;
constexpr uint8_t DIK_V = 0x2F;
constexpr uint8_t DIK_B = 0x30;
constexpr uint8_t DIK_N = 0x31;
constexpr uint8_t DIK_RSHIFT = 0x36;
constexpr uint8_t DIK_SPACE = 0x39;
constexpr uint8_t DIK_F9 = 0x43;
constexpr uint8_t DIK_F12 = 0x58;
constexpr uint8_t DIK_RCONTROL = 0x9D;
constexpr uint8_t DIK_UP = 0xC8;
constexpr uint8_t DIK_PRIOR = 0xC9;  // Page Up
constexpr uint8_t DIK_LEFT = 0xCB;
constexpr uint8_t DIK_RIGHT = 0xCD;
constexpr uint8_t DIK_DOWN = 0xD0;
constexpr uint8_t DIK_NEXT = 0xD1;  // Page Down

constexpr uint8_t KeyHeld = 0x80;

// A key or button going down or up.
struct InputEvent {
    enum Kind : uint8_t { KeyDown, KeyUp, ButtonDown, ButtonUp };
    Kind kind = KeyDown;
    uint8_t code = 0;     // keys: the key code, 0 for a key the key table does not name; buttons: 0 left, 1 right, 2 middle
    int16_t x = 0, y = 0; // the pointer in the window, pixels from its top left corner, when polled
    char text[8] = {};    // what a key going down types, UTF-8 ("" for none)

    bool isKey() const { return kind == KeyDown || kind == KeyUp; }
    bool down() const { return kind == KeyDown || kind == ButtonDown; }
};

// Events a poll keeps; more between two polls (a stalled program) lose the
// oldest.
constexpr int MaxInputEvents = 256;

// Mouse motion since the previous poll, in device counts, and the buttons.
struct MouseState {
    int32_t lX;  // positive to the right
    int32_t lY;  // positive towards the user (down on the screen)
    int32_t lZ;  // wheel steps: positive away from the user (X's button 4), negative towards
    uint8_t rgbButtons[4];  // non-zero while held: 0 left, 1 right, 2 middle
};

struct InputDevices {
    void* display = nullptr;  // the devices' own X connection (Display*); null without a display
    unsigned long window = 0;  // the program's window; 0 until bindWindow
    // The input of the tick that runs next (app/frame_loop.h's TickInput
    // fills it from the polls' events, the headless runner from its script).
    uint8_t keys[256] = {};
    MouseState mouseState = {};
    // What the last poll found: the key and button changes since the one
    // before, in order, and the pointer's place in the window.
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
