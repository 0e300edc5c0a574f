/*
 * Holds the one table that binds keys and mouse buttons to commands, and builds the help from the
 * same rows, so that the two cannot drift apart. findKeyRow looks a row up by name, and rowDown
 * reads a row's state from the key and button bytes of a tick. A row whose help is null belongs to
 * the nearest row above that has one: rowHelp walks up to it, and helpLines joins the labels onto
 * its line. Row order therefore matters, and row 0 must have a help text. Commands are only named
 * here, not carried out.
 */
#include "sandbox/key_table.h"

#include <X11/keysym.h>

#include <cstdio>
#include <cstring>

#include "sandbox/input.h"

namespace {

// These short names keep each row of the table on one line. They live in the unnamed namespace, so
// they cannot clash with the same words in other source files. A new command needs an alias here
// only if its row uses the short form.
constexpr Trigger Held = Trigger::Held;
constexpr Trigger Pressed = Trigger::Pressed;
// In the table, every Keys row after the first 22 uses Pressed; the Held ones are all among the
// original controls.
constexpr Stage Keys = Stage::Keys;
// Tools rows are the three mouse buttons and the keys that act on bodies: E, Page Up, Page Down,
// B, V and Q.
constexpr Stage Tools = Stage::Tools;
// Seven rows share this command and differ only in their last field, the scene's index from 0: key
// 1 carries 0, key 6 carries 5 and J carries 6.
constexpr Command BuildScene = Command::BuildScene;
constexpr Command Attract = Command::Attract;
constexpr Command Blast = Command::Blast;
constexpr Command FrameScene = Command::FrameScene;
constexpr Command GrabFurther = Command::GrabFurther;
constexpr Command GrabNearer = Command::GrabNearer;
constexpr Command HideContacts = Command::HideContacts;
// Bound twice, to the middle button and to E. The E row has no help of its own and is listed with
// the button's.
constexpr Command HoldGrab = Command::HoldGrab;
constexpr Command InvertedMouse = Command::InvertedMouse;
constexpr Command MoveBack = Command::MoveBack;
constexpr Command MoveDown = Command::MoveDown;
constexpr Command MoveForward = Command::MoveForward;
constexpr Command MoveLeft = Command::MoveLeft;
constexpr Command MoveRight = Command::MoveRight;
constexpr Command MoveUp = Command::MoveUp;
constexpr Command NormalMouse = Command::NormalMouse;
// Pause and Run are separate commands on S and R, not one toggle, so holding either key asks for
// the same state again instead of flipping it. The contact display (C and G) and the mouse look (N
// and I) are paired in the same way.
constexpr Command Pause = Command::Pause;
constexpr Command Push = Command::Push;
constexpr Command Quit = Command::Quit;
constexpr Command Record = Command::Record;
constexpr Command Reload = Command::Reload;
constexpr Command ResetPosition = Command::ResetPosition;
constexpr Command Restart = Command::Restart;
constexpr Command SaveSnapshot = Command::SaveSnapshot;
constexpr Command LoadSnapshot = Command::LoadSnapshot;
constexpr Command Run = Command::Run;
constexpr Command Screenshot = Command::Screenshot;
constexpr Command ShowContacts = Command::ShowContacts;
constexpr Command SingleStep = Command::SingleStep;
constexpr Command ThrowBall = Command::ThrowBall;
constexpr Command ThrowCube = Command::ThrowCube;
constexpr Command ToggleHelp = Command::ToggleHelp;
constexpr Command ToggleJoints = Command::ToggleJoints;
constexpr Command ToggleStatistics = Command::ToggleStatistics;
constexpr Command TogglePointer = Command::TogglePointer;
constexpr Command PreviousScene = Command::PreviousScene;
constexpr Command NextScene = Command::NextScene;
constexpr Command Inspect = Command::Inspect;
constexpr Command TickBack = Command::TickBack;
constexpr Command TickForward = Command::TickForward;
constexpr Command SecondBack = Command::SecondBack;
constexpr Command SecondForward = Command::SecondForward;
constexpr Command PlayBackwards = Command::PlayBackwards;
constexpr Command SwitchLine = Command::SwitchLine;
constexpr Command CompareLines = Command::CompareLines;
constexpr Command CheckRun = Command::CheckRun;

}  // namespace

// Every key and button the program knows. The first 22 rows and the rows of
// the left and right buttons are the sandbox's original controls, in their
// original order; the rows after each of them came later.
const KeyRow KeyTable[] = {
    // code         button keysym         name         label            help
    {DIK_1,         -1, XK_1,            "1",         "1",            "build scene 1 to 6, or 7 (J); a new scene starts paused", Held, Keys, BuildScene, true, 0},
    {DIK_2,         -1, XK_2,            "2",         "2",            nullptr, Held, Keys, BuildScene, true, 1},
    {DIK_3,         -1, XK_3,            "3",         "3",            nullptr, Held, Keys, BuildScene, true, 2},
    {DIK_4,         -1, XK_4,            "4",         "4",            nullptr, Held, Keys, BuildScene, true, 3},
    {DIK_5,         -1, XK_5,            "5",         "5",            nullptr, Held, Keys, BuildScene, true, 4},
    {DIK_6,         -1, XK_6,            "6",         "6",            nullptr, Held, Keys, BuildScene, true, 5},
    {DIK_J,         -1, XK_j,            "j",         "J",            nullptr, Held, Keys, BuildScene, true, 6},
    {DIK_SPACE,     -1, XK_space,        "space",     "Space",        "blast: pull the bodies ahead together, then blow them apart (while running)", Held, Keys, Blast},
    {DIK_LEFT,      -1, XK_Left,         "left",      "Left",         "move left / right", Held, Keys, MoveLeft},
    {DIK_RIGHT,     -1, XK_Right,        "right",     "Right",        nullptr, Held, Keys, MoveRight},
    {DIK_RCONTROL,  -1, XK_Control_R,    "rctrl",     "Right Ctrl",   "move down / up", Held, Keys, MoveDown},
    {DIK_RSHIFT,    -1, XK_Shift_R,      "rshift",    "Right Shift",  nullptr, Held, Keys, MoveUp},
    {DIK_DOWN,      -1, XK_Down,         "down",      "Down",         "move back / forward", Held, Keys, MoveBack},
    {DIK_UP,        -1, XK_Up,           "up",        "Up",           nullptr, Held, Keys, MoveForward},
    {DIK_RETURN,    -1, XK_Return,       "enter",     "Enter",        "back to the start position, looking straight ahead", Held, Keys, ResetPosition},
    {DIK_R,         -1, XK_r,            "r",         "R",            "run / pause the simulation", Held, Keys, Run},
    {DIK_S,         -1, XK_s,            "s",         "S",            nullptr, Held, Keys, Pause},
    {DIK_C,         -1, XK_c,            "c",         "C",            "show / hide the contact points (red)", Held, Keys, ShowContacts},
    {DIK_G,         -1, XK_g,            "g",         "G",            nullptr, Held, Keys, HideContacts},
    {DIK_N,         -1, XK_n,            "n",         "N",            "normal / inverted vertical mouse look", Held, Keys, NormalMouse},
    {DIK_I,         -1, XK_i,            "i",         "I",            nullptr, Held, Keys, InvertedMouse},
    {DIK_ESCAPE,    -1, XK_Escape,       "escape",    "Esc",          "quit", Held, Keys, Quit, false},
    {DIK_O,         -1, XK_o,            "o",         "O",            "single step: one tick of simulation while paused; pauses while running", Pressed, Keys, SingleStep},
    {DIK_BACK,      -1, XK_BackSpace,    "backspace", "Backspace",    "restart the current scene, paused (a scene file is read again; if it no longer loads, its last version that did)", Pressed, Keys, Restart},
    {DIK_L,         -1, XK_l,            "l",         "L",            "load the scene file loaded last from disk again, paused, also from a built-in scene; if it no longer loads, the scene goes on", Pressed, Keys, Reload},
    {DIK_H,         -1, XK_h,            "h",         "H",            "show or hide this help (the wheel scrolls it)", Pressed, Keys, ToggleHelp, false},
    {DIK_TAB,       -1, XK_Tab,          "tab",       "Tab",          "show or hide the statistics", Pressed, Keys, ToggleStatistics, false},
    {DIK_F12,       -1, XK_F12,          "f12",       "F12",          "screenshot: tumbler-DATE-TIME.png in the current folder", Pressed, Keys, Screenshot, false},
    {DIK_F9,        -1, XK_F9,           "f9",        "F9",           "start recording the run into tumbler-DATE-TIME.rec (the scene restarts), or stop", Pressed, Keys, Record, false},
    {DIK_F,         -1, XK_f,            "f",         "F",            "frame the whole scene: back off along the view until every body is in sight", Pressed, Keys, FrameScene},
    {0,              0, 0,               "lmb",       "left button",  "attract bodies to / push them away from the point 6 units ahead (while running)", Held, Tools, Attract},
    {0,              1, 0,               "rmb",       "right button", nullptr, Held, Tools, Push},
    {0,              2, 0,               "mmb",       "middle button", "grab the body under the crosshair and carry it (E for a touchpad); the wheel moves it nearer or further", Held, Tools, HoldGrab},
    {DIK_E,         -1, XK_e,            "e",         "E",            nullptr, Held, Tools, HoldGrab},
    {DIK_PRIOR,     -1, XK_Page_Up,      "pageup",    "Page Up",      "move a grabbed body further away / nearer", Held, Tools, GrabFurther},
    {DIK_NEXT,      -1, XK_Page_Down,    "pagedown",  "Page Down",    nullptr, Held, Tools, GrabNearer},
    {DIK_B,         -1, XK_b,            "b",         "B",            "throw a ball / a cube along the view at 20 m/s (while running)", Pressed, Tools, ThrowBall},
    {DIK_V,         -1, XK_v,            "v",         "V",            nullptr, Pressed, Tools, ThrowCube},
    {DIK_K,         -1, XK_k,            "k",         "K",            "show or hide the joints: thin lines from each body's centre to its anchor and between the anchors, hinge axes in blue", Pressed, Keys, ToggleJoints},
    // The panels. None is replayed: M and Q change only what is shown (in
    // pointer mode a tick sees no mouse, and recordings keep that), and
    // Home and End pick from a list that differs between machines, so what
    // a recording keeps is the scene they load (sandbox/scene_request.h).
    {DIK_M,         -1, XK_m,            "m",         "M",            "pointer mode: free the pointer for the panels (scene list, inspector; the left button picks a body), or look around again", Pressed, Keys, TogglePointer, false},
    {DIK_HOME,      -1, XK_Home,         "home",      "Home",         "load the previous / next scene of the scene list (paused)", Pressed, Keys, PreviousScene, false},
    {DIK_END,       -1, XK_End,          "end",       "End",          nullptr, Pressed, Keys, NextScene, false},
    {DIK_Q,         -1, XK_q,            "q",         "Q",            "inspect the body under the crosshair (its values, a plot of one); Q on nothing closes the inspector", Pressed, Tools, Inspect, false},
    // Snapshots: saved and loaded between ticks (sandbox/snapshot_keys.h);
    // a replay's are the user's own.
    {DIK_F5,        -1, XK_F5,           "f5",        "F5",           "save a snapshot of the whole state: tumbler-DATE-TIME.snap in the current folder", Pressed, Keys, SaveSnapshot, false},
    {DIK_F8,        -1, XK_F8,           "f8",        "F8",           "load the newest snapshot of the current folder: the run goes on from there, to the bit (not during a replay)", Pressed, Keys, LoadSnapshot, false},
    // Rewind: between ticks, on the timeline the sandbox keeps
    // (sandbox/rewind.h). Back in time, R plays the held future, S stops it
    // and any other input takes over: a new line of time, the old one kept.
    {DIK_COMMA,     -1, XK_comma,        "comma",     "Comma",        "back in time / forward along the held future by one tick", Pressed, Keys, TickBack, false},
    {DIK_PERIOD,    -1, XK_period,       "period",    "Period",       nullptr, Pressed, Keys, TickForward, false},
    {DIK_LBRACKET,  -1, XK_bracketleft,  "lbracket",  "[",            "back in time / forward by one second; back in time, R plays on, S stops, any other input takes over (a new line of time)", Pressed, Keys, SecondBack, false},
    {DIK_RBRACKET,  -1, XK_bracketright, "rbracket",  "]",            nullptr, Pressed, Keys, SecondForward, false},
    {DIK_P,         -1, XK_p,            "p",         "P",            "play backwards at real speed, or stop", Pressed, Keys, PlayBackwards, false},
    {DIK_SLASH,     -1, XK_slash,        "slash",     "/",            "switch to the line of time left last (the future before a take-over), at the same tick", Pressed, Keys, SwitchLine, false},
    {DIK_BACKSLASH, -1, XK_backslash,    "backslash", "\\",           "compare with the line left last: where they part, the bodies that differ first, that line drawn as a ghost; again: stop", Pressed, Keys, CompareLines, false},
    {DIK_EQUALS,    -1, XK_equal,        "equals",    "=",            "determinism check: run the current line again from its start and say whether it is identical", Pressed, Keys, CheckRun, false},
};
// Counted from the array, so a new row needs no other number changed.
const int KeyRowCount = static_cast<int>(sizeof KeyTable / sizeof KeyTable[0]);
// A 65th row would have no bit to be kept in. The table has 53 rows now, which leaves room for 11.
static_assert(sizeof KeyTable / sizeof KeyTable[0] <= MaxKeyRows, "sessions, recordings and the devices hold MaxKeyRows rows");

// Finds a row by its script name, such as "rctrl" or "lmb", comparing case and all; the label
// "Right Ctrl" does not match. The pointer leads into the constant table, so it stays valid for
// the whole run and must not be freed. name must not be null.
const KeyRow* findKeyRow(const char* name) {
    for (int i = 0; i < KeyRowCount; ++i)
        if (std::strcmp(KeyTable[i].name, name) == 0) return &KeyTable[i];
    // An unknown name gives null, which a caller has to test before using the row.
    return nullptr;
}

// A row is either a button or a key: button is -1 for keys and 0 to 2 for mouse buttons.
bool rowDown(const KeyRow& row, const uint8_t keys[256], const uint8_t buttons[4]) {
    // The button is tested first because button rows have code 0, which is no key of theirs. For
    // "rmb" this reads buttons[1], for "e" keys[0x12]. Any non-zero byte counts as down, not just
    // KeyHeld.
    return row.button >= 0 ? buttons[row.button] != 0 : keys[row.code] != 0;
}

// Gives the help that covers a row, walking up over rows without their own. Index 5, the key 6,
// ends at index 0; index 33, the key E, ends at 32, the middle button. row must lie in 0 to
// KeyRowCount - 1, as it is not checked.
const char* rowHelp(int row) {
    while (row > 0 && KeyTable[row].help == nullptr) --row;
    // Not null as long as row 0 has a help text, since the walk stops there at the latest.
    return KeyTable[row].help;
}

// Tells how many lines helpLines writes when given enough room: 34 for the 53 rows now in the
// table.
int helpLineCount() {
    int n = 0;
    // The test adds 1 or 0. Row 0 counts whatever its help is, just as helpLines opens a line for
    // it in any case, so the two must be changed together.
    for (int i = 0; i < KeyRowCount; ++i) n += i == 0 || KeyTable[i].help != nullptr;
    return n;
}

// Fills out with at most capacity lines and returns how many were written. Rows are taken in table
// order, and each line gathers the labels of a row with help and of the rows without help that
// follow it, so the first line's keys are "1, 2, 3, 4, 5, 6, J" if they fit.
int helpLines(HelpLine* out, int capacity) {
    int n = 0;
    for (int i = 0; i < KeyRowCount; ++i) {
        const KeyRow& row = KeyTable[i];
        // The n > 0 test keeps out[n - 1] inside the array: a first row without help would open a
        // line instead of joining one.
        if (row.help == nullptr && n > 0) {
            HelpLine& line = out[n - 1];
            // strncat's limit is the number of characters to add, not the buffer's size, and it
            // writes a terminator after them. The limit is therefore the size less the text
            // already there less 1; at a full buffer it is 0 and the labels are cut.
            std::strncat(line.keys, ", ", sizeof line.keys - std::strlen(line.keys) - 1);
            // The length is taken again because the separator has just made the text longer.
            std::strncat(line.keys, row.label, sizeof line.keys - std::strlen(line.keys) - 1);
            continue;
        }
        // Checked only when a new line is about to open, after the joining above, so the last line
        // that fits still receives all its labels. With capacity 1 the rows 2 to J are joined and
        // the loop ends at Space; with capacity 0 nothing is written.
        if (n == capacity) break;
        // Cuts a label that is too long and always terminates it, which the strncat calls above
        // rely on.
        std::snprintf(out[n].keys, sizeof out[n].keys, "%s", row.label);
        out[n].text = row.help;
        ++n;
    }
    return n;
}

// Writes the same lines as a Markdown table, so that a document made from it matches the help the
// program builds.
std::string helpMarkdown() {
    // Large enough for any table: each line starts from a row of its own, and the assertion above
    // holds the rows to MaxKeyRows.
    HelpLine lines[MaxKeyRows];
    const int n = helpLines(lines, MaxKeyRows);
    std::string table = "| Key or button | Action |\n|---|---|\n";
    // Labels and texts go in unescaped. A '|' in one of them would split its cell, so new rows
    // should avoid that character; no present row has it.
    for (int i = 0; i < n; ++i) table += std::string("| ") + lines[i].keys + " | " + lines[i].text + " |\n";
    return table;
}
