// The one key table: every key and mouse button the sandbox knows and the
// command it gives. The tick runs its rows (sandbox/controls.h), the input
// layer takes from it the keys it reads, tumbler-sim its key names,
// recordings their row names, and the on-screen help, --help and the README
// their lists.
#pragma once

#include <cstdint>
#include <string>

#include "sandbox/input.h"

// What a row does; sandbox/controls.cpp carries each out.
enum class Command : uint8_t {
    BuildScene,  // the row's scene, paused
    Blast, MoveLeft, MoveRight, MoveDown, MoveUp, MoveBack, MoveForward, ResetPosition,
    Run, Pause, ShowContacts, HideContacts, NormalMouse, InvertedMouse, Quit, SingleStep, Restart, Reload,
    ToggleHelp, ToggleStatistics, Screenshot, Record, FrameScene,
    Attract, Push, HoldGrab, GrabFurther, GrabNearer, ThrowBall, ThrowCube, ToggleJoints,
    TogglePointer, PreviousScene, NextScene, Inspect, SaveSnapshot, LoadSnapshot,
    // Between ticks, on the rewind timeline (sandbox/rewind.h).
    TickBack, TickForward, SecondBack, SecondForward, PlayBackwards, SwitchLine, CompareLines, CheckRun,
};

// The commands that act between ticks, on the rewind timeline
// (sandbox/rewind.h): the last of the list.
inline bool actsOnTheTimeline(Command c) { return c >= Command::TickBack; }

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
    Command command;
    // Re-enacted by a replay; false for rows that touch neither the
    // simulation nor the camera (help, statistics, screenshot, recording),
    // and for Escape, which in a replay is the user's own.
    bool replayed = true;
    int8_t scene = -1;  // BuildScene: the built-in scene's index (scenes/scenes.h)
};

// Rows act in table order, so of two opposite keys held together the later
// row wins (S over R, G over C, I over N).
extern const KeyRow KeyTable[];
extern const int KeyRowCount;

// The row scripts call name, or null.
const KeyRow* findKeyRow(const char* name);
// Whether a row's key or button is down in a tick's input.
bool rowDown(const KeyRow& row, const uint8_t keys[256], const uint8_t buttons[4]);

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
