// The keyboard and mouse, read once per frame into two snapshots.
//
// The program works on polled state, not on events: a key counts in every
// frame in which it is held, a key pressed and released between two polls is
// not seen, and the mouse gives its motion since the previous poll. The
// snapshots are indexed and laid out as the classic PC game-input interface
// lays them out (key bytes by keyboard scan code, 0x80 when held; a mouse
// record of relative counts and four buttons), so the controls read the same
// codes on every platform.
//
// On X11 the devices have a display connection of their own. Key states come
// from the server's key bitmap, with the X key codes of the keys the program
// uses looked up at start-up. Mouse motion comes from XInput2 raw motion
// (device counts, before pointer acceleration) where the server delivers it,
// and otherwise from the pointer's movement since the last poll, the pointer
// being put back at the window centre after every poll. The devices are
// foreground devices: while the program's window does not have the keyboard
// focus every key reads as released, the mouse as idle, and the pointer is
// left alone. Without an X display everything reads as idle for the whole run.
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
    uint8_t keys[256] = {};
    MouseState mouseState = {};

    uint8_t keycodes[64] = {};            // MaxKeyRows: X key code of each key-table row, 0 where none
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

    // Replaces keys and mouseState with the state of this frame.
    void poll();

    // Closes the connection; the snapshots then stay idle. Safe to repeat.
    void release();
};
