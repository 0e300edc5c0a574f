// What a tick reads from the person at the keyboard: key codes, key and
// button events, mouse counts. The window fills it from the X input devices
// (app/input_devices.h), tumbler-sim from its script, a replay from its
// recording.
#pragma once

#include <cstdint>

// Key codes: keyboard scan codes, as the controls' key table (sandbox/controls.h)
// names them; the table also gives each key's X key symbol.
constexpr uint8_t DIK_ESCAPE = 0x01;
constexpr uint8_t DIK_BACK = 0x0E;  // Backspace
constexpr uint8_t DIK_TAB = 0x0F;
constexpr uint8_t DIK_Q = 0x10;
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
constexpr uint8_t DIK_P = 0x19;
constexpr uint8_t DIK_LBRACKET = 0x1A;
constexpr uint8_t DIK_RBRACKET = 0x1B;
constexpr uint8_t DIK_EQUALS = 0x0D;
constexpr uint8_t DIK_RETURN = 0x1C;
constexpr uint8_t DIK_S = 0x1F;
constexpr uint8_t DIK_F = 0x21;
constexpr uint8_t DIK_G = 0x22;
constexpr uint8_t DIK_H = 0x23;
constexpr uint8_t DIK_J = 0x24;
constexpr uint8_t DIK_K = 0x25;
constexpr uint8_t DIK_L = 0x26;
constexpr uint8_t DIK_C = 0x2E;
constexpr uint8_t DIK_V = 0x2F;
constexpr uint8_t DIK_B = 0x30;
constexpr uint8_t DIK_N = 0x31;
constexpr uint8_t DIK_M = 0x32;
constexpr uint8_t DIK_COMMA = 0x33;
constexpr uint8_t DIK_PERIOD = 0x34;
constexpr uint8_t DIK_SLASH = 0x35;
constexpr uint8_t DIK_BACKSLASH = 0x2B;
constexpr uint8_t DIK_RSHIFT = 0x36;
constexpr uint8_t DIK_SPACE = 0x39;
constexpr uint8_t DIK_F5 = 0x3F;
constexpr uint8_t DIK_F8 = 0x42;
constexpr uint8_t DIK_F9 = 0x43;
constexpr uint8_t DIK_F12 = 0x58;
constexpr uint8_t DIK_RCONTROL = 0x9D;
constexpr uint8_t DIK_HOME = 0xC7;
constexpr uint8_t DIK_UP = 0xC8;
constexpr uint8_t DIK_PRIOR = 0xC9;  // Page Up
constexpr uint8_t DIK_LEFT = 0xCB;
constexpr uint8_t DIK_RIGHT = 0xCD;
constexpr uint8_t DIK_END = 0xCF;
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

// Rows the key table may have: sessions and recordings keep one bit per row.
constexpr int MaxKeyRows = 64;

// The input of one tick: each key's byte (KeyHeld while down) and the
// mouse's counts and buttons.
struct TickKeys {
    uint8_t keys[256] = {};
    MouseState mouse = {};
};
