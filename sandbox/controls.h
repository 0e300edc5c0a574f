// Keyboard commands and the mouse-look camera: each tick they turn the tick's
// input into actions on the session, through the one key table below, from which the
// input layer takes the keys it reads, the headless runner its key names,
// and the on-screen help, --help and the README their lists.
#pragma once

#include <cstdint>
#include <string>

#include "math/vecmath.h"

struct Session;

// World units the camera moves per tick per held movement key.
constexpr float CameraStep = 0.05f;
// Radians the camera turns per mouse count.
constexpr float MouseSensitivity = 0.003f;

// Held rows act in every tick in which their key or button is down; pressed
// rows act once, in the tick in which it goes down (it was up the previous
// time the row was looked at).
enum class Trigger : uint8_t { Held, Pressed };

// Commands act before the camera turns, tools after it: the tools aim along
// the view of this tick.
enum class Stage : uint8_t { Keys, Tools };

// One row of the key table: a key or mouse button and what it does.
struct KeyRow {
    uint8_t code;       // key code (keyboard scan code, see input_devices.h); 0 for a button
    int8_t button;      // mouse button (0 left, 1 right, 2 middle); -1 for a key
    uint32_t keysym;    // X key symbol; 0 for a button
    const char* name;   // the name scripts use: tumbler-sim --hold NAME:A-B
    const char* label;  // the key as the help shows it
    const char* help;   // what it does; null: shares the help line of the row before
    Trigger trigger;
    Stage stage;
    void (*action)(Session& s);
    // Re-enacted by a replay; false for rows that touch neither the
    // simulation nor the camera (help, statistics, screenshot, recording),
    // and for Escape, which in a replay is the user's own.
    bool replayed = true;
};

// Rows act in table order, so of two opposite keys held together the later
// row wins (S over R, G over C, I over N).
extern const KeyRow KeyTable[];
extern const int KeyRowCount;
constexpr int MaxKeyRows = 64;

// The row scripts call name, or null.
const KeyRow* findKeyRow(const char* name);
// Whether a row's key or button is down in the snapshot.
bool rowDown(const KeyRow& row, const uint8_t keys[256], const uint8_t buttons[4]);

// Runs the key rows of the tick's input that act this tick, in table order.
void runKeyRows(Session& s);

// Turns the camera by the tick's mouse motion (Enter restarts the angles from
// zero).
void turnCamera(Session& s);

// After the camera turned, so that they aim along this tick's view: runs the
// tool rows (attract and push act while the simulation runs), scrolls the
// help or turns the grab distance by the wheel, and takes hold of, pulls or
// lets go of a grabbed body.
void useTools(Session& s);

// Which rows were down when last looked at, one bit per row: part of the
// state a recording starts from.
uint64_t pressedRowBits(const Session& s);
void setPressedRowBits(Session& s, uint64_t bits);

// Ry(angles.y) * Rx(angles.x) * Rz(angles.z): roll, then pitch, then yaw. The
// fourth lanes of out are left as they are.
void rotationFromAngles(const Vec4& angles, Mat3& out);

// The help of a row: its own, or that of the line it shares.
const char* rowHelp(int row);

// The help: one line per action, "label  text", labels of rows that share a
// line joined by ", "; as a Markdown table for the README.
struct HelpLine {
    char keys[96];
    const char* text;
};
int helpLines(HelpLine* out, int capacity);
int helpLineCount();
// The same lines as the rows of a Markdown table ("| `H` | show or hide ... |").
std::string helpMarkdown();
