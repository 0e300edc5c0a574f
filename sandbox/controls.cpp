#include "sandbox/controls.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "math/sin_cos.h"
#include "physics/world.h"
#include "sandbox/input.h"
#include "sandbox/recording.h"
#include "sandbox/scene_source.h"
#include "sandbox/session.h"
#include "scenes/grab_tool.h"
#include "scenes/throw_tool.h"
#include "scenes/tools.h"

namespace {

// A scene key rebuilds its scene in every tick it is held, so the scene
// stays at its start while the key is down; every scene starts paused.
template <int Scene>
void buildScene(Session& s) {
    startBuiltInScene(s, Scene);
    s.simulationRunning = false;
}

// Space while paused does nothing.
void blast(Session& s) {
    if (s.simulationRunning) triggerBlast(s.tools.blast, s.camera);
}

// Along the camera's axes as the last turnCamera (or this tick's scene
// build) left them: c0 right, c1 up, c2 back.
void moveLeft(Session& s) { s.camera.position -= s.camera.rotation.c0 * CameraStep; }
void moveRight(Session& s) { s.camera.position += s.camera.rotation.c0 * CameraStep; }
void moveDown(Session& s) { s.camera.position -= s.camera.rotation.c1 * CameraStep; }
void moveUp(Session& s) { s.camera.position += s.camera.rotation.c1 * CameraStep; }
void moveBack(Session& s) { s.camera.position += s.camera.rotation.c2 * CameraStep; }
void moveForward(Session& s) { s.camera.position -= s.camera.rotation.c2 * CameraStep; }
void resetPosition(Session& s) { s.camera.position = Vec4{0.0f, 0.5f, 6.0f, 1.0f}; }

// F: the camera backs off along its view until every body's bounds are in
// sight. A body is bounded by a sphere about its centre (a box's of its
// half-diagonal). With x and y its centre's offsets across the view, z along
// it, and a the half-angle of the vertical field of view (taken for both
// axes: the narrower one in any window wider than tall, and independent of
// the window, as everything a tick does must be), a sphere of radius r lies
// inside the view when z tan a >= |x| + r / cos a, likewise for y, and
// beyond the near plane when z - r >= 1. Backing off by d adds d to every
// z, so d is the largest shortfall, or 0. Bodies beyond MaxBackOff (flown
// off) are left out of sight rather than followed.
void frameScene(Session& s) {
    constexpr double TanHalfAngle = 0.63707026088403802;  // tan 32.5 degrees
    constexpr double CosHalfAngle = 0.84339144581288572;  // cos 32.5 degrees
    constexpr double NearPlane = 1.0, MaxBackOff = 400.0;
    const Mat3& axes = s.camera.rotation;  // c0 right, c1 up, c2 back
    const Vec4 eye = s.camera.position;
    double back = 0.0;
    auto include = [&](const Vec4& centre, double radius) {
        const double d[3] = {static_cast<double>(centre.x) - eye.x, static_cast<double>(centre.y) - eye.y,
                             static_cast<double>(centre.z) - eye.z};
        auto along = [&](const Vec4& axis) { return d[0] * axis.x + d[1] * axis.y + d[2] * axis.z; };
        const double x = along(axes.c0), y = along(axes.c1), z = -along(axes.c2);
        const double across = std::max(std::fabs(x), std::fabs(y)) + radius / CosHalfAngle;
        const double needed = std::max(across / TanHalfAngle - z, NearPlane + radius - z);
        if (needed <= MaxBackOff) back = std::max(back, needed);  // false for NaN too
    };
    const ColliderStore& shapes = s.world.colliders;
    for (uint32_t i = 0; i < shapes.sphereCount; ++i)
        if (shapes.spheres[i].body != 0) include(*shapes.spheres[i].position, shapes.spheres[i].radius);
    for (uint32_t i = 0; i < shapes.boxCount; ++i) {
        const BoxShape& box = shapes.boxes[i];
        if (box.body == 0) continue;
        const double h[3] = {box.halfExtent[0], box.halfExtent[1], box.halfExtent[2]};
        include(*box.position, std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]));
    }
    s.camera.position += axes.c2 * static_cast<float>(back);
}

void run(Session& s) { s.simulationRunning = true; }
void pause(Session& s) { s.simulationRunning = false; }
void showContactPoints(Session& s) { s.showContacts = true; }
void hideContactPoints(Session& s) { s.showContacts = false; }
void normalMouse(Session& s) { s.invertMouseY = false; }
void invertedMouse(Session& s) { s.invertMouseY = true; }
void quit(Session& s) { s.quitRequested = true; }

// Paused: one tick of simulation, then paused again. Running: pause.
void singleStep(Session& s) {
    if (s.simulationRunning)
        s.simulationRunning = false;
    else
        s.singleStepRequested = true;
}

// The current scene built afresh (a file reread), paused.
void restart(Session& s) { restartScene(s); }
void reload(Session& s) { reloadSceneFile(s); }

void toggleHelp(Session& s) { s.showHelp = !s.showHelp; }
void toggleStatistics(Session& s) { s.showStatistics = !s.showStatistics; }
void screenshot(Session& s) { s.screenshotRequested = true; }
void record(Session& s) { toggleRecording(s); }

// A throw is motion: while paused there is none to show, and the body would
// wait in front of the camera, filling the view, until the simulation runs.
// (Recordings of format 1 threw while paused too.)
bool throwRefusedWhilePaused(Session& s) {
    if (s.simulationRunning || behaviourVersion(s) < 2) return false;
    s.messages.showNote("no throw while paused: R runs the simulation");
    return true;
}
void throwABall(Session& s) {
    if (throwRefusedWhilePaused(s)) return;
    if (!throwBall(s.world, s.tools.throws, s.tools.grab, s.camera))
        s.messages.showNote("no throw: the camera is outside the arena");
}
void throwACube(Session& s) {
    if (throwRefusedWhilePaused(s)) return;
    if (!throwCube(s.world, s.tools.throws, s.tools.grab, s.camera))
        s.messages.showNote("no throw: the camera is outside the arena");
}

void attract(Session& s) {
    if (s.simulationRunning) attractTool(s.world, s.camera);
}
void push(Session& s) {
    if (s.simulationRunning) pushTool(s.world, s.camera);
}
void holdGrab(Session& s) { s.tools.grab.hold(); }
void grabFurther(Session& s) { s.tools.grab.further(); }
void grabNearer(Session& s) { s.tools.grab.nearer(); }

// angle + counts * sensitivity: the count made a float, both widened to
// double, multiplied by the double nearest the float sensitivity, rounded once.
float turned(float angle, int32_t counts, float sign) {
    const double step = static_cast<double>(static_cast<float>(counts)) * static_cast<double>(MouseSensitivity);
    return static_cast<float>(static_cast<double>(angle) + static_cast<double>(sign) * step);
}

constexpr Trigger Held = Trigger::Held;
constexpr Trigger Pressed = Trigger::Pressed;
constexpr Stage Keys = Stage::Keys;
constexpr Stage Tools = Stage::Tools;

void runRows(Session& s, Stage stage) {
    uint8_t* wasDown = s.rowWasDown;
    for (int i = 0; i < KeyRowCount; ++i) {
        const KeyRow& row = KeyTable[i];
        if (row.stage != stage) continue;
        const bool down = rowDown(row, s.input.keys, s.input.mouse.rgbButtons);
        const bool acts = row.trigger == Held ? down : down && !wasDown[i];
        if (down && !wasDown[i]) s.messages.userActed();
        wasDown[i] = down;
        if (acts) row.action(s);
    }
}

}  // namespace

// Every key and button the program knows. The first 22 rows and the rows of
// the left and right buttons are the sandbox's original controls, in their
// original order; the rows after each of them came later.
const KeyRow KeyTable[] = {
    // code         button keysym         name         label            help
    {DIK_1,         -1, XK_1,            "1",         "1",            "build scene 1 to 6, or 7 (J); a new scene starts paused", Held, Keys, buildScene<0>},
    {DIK_2,         -1, XK_2,            "2",         "2",            nullptr, Held, Keys, buildScene<1>},
    {DIK_3,         -1, XK_3,            "3",         "3",            nullptr, Held, Keys, buildScene<2>},
    {DIK_4,         -1, XK_4,            "4",         "4",            nullptr, Held, Keys, buildScene<3>},
    {DIK_5,         -1, XK_5,            "5",         "5",            nullptr, Held, Keys, buildScene<4>},
    {DIK_6,         -1, XK_6,            "6",         "6",            nullptr, Held, Keys, buildScene<5>},
    {DIK_J,         -1, XK_j,            "j",         "J",            nullptr, Held, Keys, buildScene<6>},
    {DIK_SPACE,     -1, XK_space,        "space",     "Space",        "blast: pull the bodies ahead together, then blow them apart (while running)", Held, Keys, blast},
    {DIK_LEFT,      -1, XK_Left,         "left",      "Left",         "move left / right", Held, Keys, moveLeft},
    {DIK_RIGHT,     -1, XK_Right,        "right",     "Right",        nullptr, Held, Keys, moveRight},
    {DIK_RCONTROL,  -1, XK_Control_R,    "rctrl",     "Right Ctrl",   "move down / up", Held, Keys, moveDown},
    {DIK_RSHIFT,    -1, XK_Shift_R,      "rshift",    "Right Shift",  nullptr, Held, Keys, moveUp},
    {DIK_DOWN,      -1, XK_Down,         "down",      "Down",         "move back / forward", Held, Keys, moveBack},
    {DIK_UP,        -1, XK_Up,           "up",        "Up",           nullptr, Held, Keys, moveForward},
    {DIK_RETURN,    -1, XK_Return,       "enter",     "Enter",        "back to the start position, looking straight ahead", Held, Keys, resetPosition},
    {DIK_R,         -1, XK_r,            "r",         "R",            "run / pause the simulation", Held, Keys, run},
    {DIK_S,         -1, XK_s,            "s",         "S",            nullptr, Held, Keys, pause},
    {DIK_C,         -1, XK_c,            "c",         "C",            "show / hide the contact points (red)", Held, Keys, showContactPoints},
    {DIK_G,         -1, XK_g,            "g",         "G",            nullptr, Held, Keys, hideContactPoints},
    {DIK_N,         -1, XK_n,            "n",         "N",            "normal / inverted vertical mouse look", Held, Keys, normalMouse},
    {DIK_I,         -1, XK_i,            "i",         "I",            nullptr, Held, Keys, invertedMouse},
    {DIK_ESCAPE,    -1, XK_Escape,       "escape",    "Esc",          "quit", Held, Keys, quit, false},
    {DIK_O,         -1, XK_o,            "o",         "O",            "single step: one tick of simulation while paused; pauses while running", Pressed, Keys, singleStep},
    {DIK_BACK,      -1, XK_BackSpace,    "backspace", "Backspace",    "restart the current scene, paused (a scene file is read again; if it no longer loads, its last version that did)", Pressed, Keys, restart},
    {DIK_L,         -1, XK_l,            "l",         "L",            "load the scene file loaded last from disk again, paused, also from a built-in scene; if it no longer loads, the scene goes on", Pressed, Keys, reload},
    {DIK_H,         -1, XK_h,            "h",         "H",            "show or hide this help (the wheel scrolls it)", Pressed, Keys, toggleHelp, false},
    {DIK_TAB,       -1, XK_Tab,          "tab",       "Tab",          "show or hide the statistics", Pressed, Keys, toggleStatistics, false},
    {DIK_F12,       -1, XK_F12,          "f12",       "F12",          "screenshot: tumbler-DATE-TIME.png in the current folder", Pressed, Keys, screenshot, false},
    {DIK_F9,        -1, XK_F9,           "f9",        "F9",           "start recording the run into tumbler-DATE-TIME.rec (the scene restarts), or stop", Pressed, Keys, record, false},
    {DIK_F,         -1, XK_f,            "f",         "F",            "frame the whole scene: back off along the view until every body is in sight", Pressed, Keys, frameScene},
    {0,              0, 0,               "lmb",       "left button",  "attract bodies to / push them away from the point 6 units ahead (while running)", Held, Tools, attract},
    {0,              1, 0,               "rmb",       "right button", nullptr, Held, Tools, push},
    {0,              2, 0,               "mmb",       "middle button", "grab the body under the crosshair and carry it (E for a touchpad); the wheel moves it nearer or further", Held, Tools, holdGrab},
    {DIK_E,         -1, XK_e,            "e",         "E",            nullptr, Held, Tools, holdGrab},
    {DIK_PRIOR,     -1, XK_Page_Up,      "pageup",    "Page Up",      "move a grabbed body further away / nearer", Held, Tools, grabFurther},
    {DIK_NEXT,      -1, XK_Page_Down,    "pagedown",  "Page Down",    nullptr, Held, Tools, grabNearer},
    {DIK_B,         -1, XK_b,            "b",         "B",            "throw a ball / a cube along the view at 20 m/s (while running)", Pressed, Tools, throwABall},
    {DIK_V,         -1, XK_v,            "v",         "V",            nullptr, Pressed, Tools, throwACube},
};
const int KeyRowCount = static_cast<int>(sizeof KeyTable / sizeof KeyTable[0]);
static_assert(sizeof KeyTable / sizeof KeyTable[0] <= MaxKeyRows, "wasDown and the devices' key codes hold MaxKeyRows");

const KeyRow* findKeyRow(const char* name) {
    for (int i = 0; i < KeyRowCount; ++i)
        if (std::strcmp(KeyTable[i].name, name) == 0) return &KeyTable[i];
    return nullptr;
}

bool rowDown(const KeyRow& row, const uint8_t keys[256], const uint8_t buttons[4]) {
    return row.button >= 0 ? buttons[row.button] != 0 : keys[row.code] != 0;
}

void runKeyRows(Session& s) { runRows(s, Keys); }

void turnCamera(Session& s) {
    const MouseState& mouse = s.input.mouse;
    Camera& camera = s.camera;
    const bool reset = s.input.keys[DIK_RETURN] != 0;
    const float yaw = reset ? 0.0f : camera.yaw;
    const float pitch = reset ? 0.0f : camera.pitch;
    // Moving the mouse away (negative lY) raises the view unless inverted;
    // moving it right turns the view right.
    const float newPitch = turned(pitch, mouse.lY, s.invertMouseY ? 1.0f : -1.0f);
    const float newYaw = turned(yaw, mouse.lX, -1.0f);
    camera.yaw = newYaw;
    camera.pitch = newPitch;
    rotationFromAngles(Vec4{newPitch, newYaw, 0.0f, 1.0f}, camera.rotation);
}

void useTools(Session& s) {
    const int32_t wheel = s.input.mouse.lZ;
    GrabState& grab = s.tools.grab;
    runRows(s, Tools);
    if (!grab.active && s.showHelp) s.messages.scrollHelp(wheel, helpLineCount());
    grab.turnWheel(wheel);
    grab.update(s.world, s.camera, s.simulationRunning || s.singleStepRequested);
}

uint64_t pressedRowBits(const Session& s) {
    uint64_t bits = 0;
    for (int i = 0; i < KeyRowCount; ++i)
        if (s.rowWasDown[i]) bits |= 1ull << i;
    return bits;
}

void setPressedRowBits(Session& s, uint64_t bits) {
    for (int i = 0; i < KeyRowCount; ++i) s.rowWasDown[i] = (bits >> i) & 1;
}

const char* rowHelp(int row) {
    while (row > 0 && KeyTable[row].help == nullptr) --row;
    return KeyTable[row].help;
}

int helpLineCount() {
    int n = 0;
    for (int i = 0; i < KeyRowCount; ++i) n += i == 0 || KeyTable[i].help != nullptr;
    return n;
}

int helpLines(HelpLine* out, int capacity) {
    int n = 0;
    for (int i = 0; i < KeyRowCount; ++i) {
        const KeyRow& row = KeyTable[i];
        if (row.help == nullptr && n > 0) {
            HelpLine& line = out[n - 1];
            std::strncat(line.keys, ", ", sizeof line.keys - std::strlen(line.keys) - 1);
            std::strncat(line.keys, row.label, sizeof line.keys - std::strlen(line.keys) - 1);
            continue;
        }
        if (n == capacity) break;
        std::snprintf(out[n].keys, sizeof out[n].keys, "%s", row.label);
        out[n].text = row.help;
        ++n;
    }
    return n;
}

void rotationFromAngles(const Vec4& angles, Mat3& out) {
    const double sa = roundedSin(angles.x), ca = roundedCos(angles.x);
    const double sb = roundedSin(angles.y), cb = roundedCos(angles.y);
    const double sc = roundedSin(angles.z), cc = roundedCos(angles.z);
    auto f = [](double value) { return static_cast<float>(value); };
    out.c0.x = f(cc * cb + sc * sb * sa);
    out.c0.y = f(sc * ca);
    out.c0.z = f(sc * sa * cb - cc * sb);
    out.c1.x = f(cc * sb * sa - sc * cb);
    out.c1.y = f(cc * ca);
    out.c1.z = f(cc * sa * cb + sc * sb);
    out.c2.x = f(sb * ca);
    out.c2.y = f(-sa);
    out.c2.z = f(cb * ca);
}

std::string helpMarkdown() {
    HelpLine lines[MaxKeyRows];
    const int n = helpLines(lines, MaxKeyRows);
    std::string table = "| Key or button | Action |\n|---|---|\n";
    for (int i = 0; i < n; ++i) table += std::string("| ") + lines[i].keys + " | " + lines[i].text + " |\n";
    return table;
}
